#pragma once
// ISA-L's routines as the writer calls them: each through a wrapper that
// leaves the vector registers as the rest of the program expects them.
#include <isa-l/crc.h>
#include <isa-l/igzip_lib.h>

#include <cstddef>
#include <cstdint>

namespace imaging::detail {

#if defined(__x86_64__)
__attribute__((target("avx"))) inline void ZeroUpperHalves() { __builtin_ia32_vzeroupper(); }

// Put directly after each call into ISA-L, in the same function.
//
// Under the Windows x64 convention xmm6 to xmm15 are the caller's, but the
// Windows build of isal_deflate returns with the upper halves of xmm8 to
// xmm14 changed, which can crash the caller. Declared clobbered here,
// they are saved on entry to the function this is inlined into and restored
// when it returns, and the compiler keeps nothing in them across the call.
// Under the System V convention the caller saves every vector register
// anyway, so there this costs nothing.
//
// ISA-L's AVX2 and AVX-512 routines also return with the upper halves of the
// 256- and 512-bit registers still in use. Ordinary SSE code that runs on the
// thread afterwards (the row filters, the composition, the resampler; a
// thread started later inherits the state) then pays on every instruction:
// twice its time, measured on an AMD EPYC. Clearing them costs nothing.
// vzeroupper is an AVX instruction, so only where AVX exists.
[[gnu::always_inline]] inline void AfterIsalCall() {
    asm volatile("" ::: "xmm6", "xmm7", "xmm8", "xmm9", "xmm10", "xmm11", "xmm12", "xmm13", "xmm14", "xmm15");
    static const bool hasAvx = __builtin_cpu_supports("avx");
    if (hasAvx) ZeroUpperHalves();
}
#else
// ISA-L has no assembly for other processors, and its portable C code keeps
// to the compiler's own registers.
inline void AfterIsalCall() {}
#endif

// Each wrapper does nothing but the call, so that no value of the caller's
// can be in a register between the call and AfterIsalCall.
[[gnu::noinline]] inline void IsalDeflateInit(isal_zstream* stream) {
    isal_deflate_init(stream);
    AfterIsalCall();
}

[[gnu::noinline]] inline int IsalDeflateSetDictionary(isal_zstream* stream, const std::uint8_t* dictionary,
                                                      std::uint32_t size) {
    // ISA-L only reads the dictionary, but takes it as non-const.
    const int result = isal_deflate_set_dict(stream, const_cast<std::uint8_t*>(dictionary), size);
    AfterIsalCall();
    return result;
}

[[gnu::noinline]] inline int IsalDeflate(isal_zstream* stream) {
    const int result = isal_deflate(stream);
    AfterIsalCall();
    return result;
}

[[gnu::noinline]] inline std::uint32_t IsalAdler32(std::uint32_t adler, const std::uint8_t* data, std::size_t size) {
    const std::uint32_t result = isal_adler32(adler, data, size);
    AfterIsalCall();
    return result;
}

[[gnu::noinline]] inline std::uint32_t IsalCrc32(std::uint32_t crc, const std::uint8_t* data, std::size_t size) {
    const std::uint32_t result = crc32_gzip_refl(crc, data, size);
    AfterIsalCall();
    return result;
}

}  // namespace imaging::detail
