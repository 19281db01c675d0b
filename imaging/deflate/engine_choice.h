#pragma once
// Which deflate engine compresses: the choice the PNG writer's callers make
// and the engines are made by.

namespace imaging {

// The deflate implementation. Every build links ISA-L: with its assembly on
// 64-bit processors, as portable C (still faster than zlib) in the 32-bit
// ones. libdeflate's top levels parse near-optimally, for the smallest
// files at many times ISA-L's cost; it takes no dictionary, so its strips
// cannot refer back into the ones before them.
enum class DeflateEngine { Isal, Zlib, Libdeflate };

}  // namespace imaging
