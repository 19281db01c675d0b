#pragma once
// The PNG writer's words that its inner parts (strips, deflate engines)
// share with its callers: which deflate engine, and how a write ended.

namespace imaging {

// The deflate implementation. Every build links ISA-L: with its assembly on
// 64-bit processors, as portable C (still faster than zlib) in the 32-bit
// ones. libdeflate's top levels parse near-optimally, for the smallest
// files at many times ISA-L's cost; it takes no dictionary, so its strips
// cannot refer back into the ones before them.
enum class DeflateEngine { Isal, Zlib, Libdeflate };

// How a write ended.
enum class PngWriteResult {
    Ok,
    InvalidSize,
    OutOfMemory,
    DeflateFailed,  // the deflate engine refused a strip, for another reason than memory
    ProducerFailed,
    CannotCreate,
    WriteFailed,
    TargetReadOnly,  // a file marked read-only (Windows) is not replaced
};

}  // namespace imaging
