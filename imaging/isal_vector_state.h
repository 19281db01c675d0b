#pragma once
// A guard around ISA-L calls that leaves the vector registers as ordinary
// SSE code expects them.
namespace imaging::detail {

#if defined(__x86_64__)
// ISA-L's AVX2 and AVX-512 routines return with the upper halves of the
// vector registers still in use. Ordinary SSE code that runs on the thread
// afterwards (the row filters, the composition, the resampler; a thread
// started later inherits the state) then pays on every instruction: twice
// its time, measured on an AMD EPYC. Clearing them after each call costs
// nothing. vzeroupper is an AVX instruction, so only where AVX exists.
__attribute__((target("avx"))) inline void ZeroUpperHalves() { __builtin_ia32_vzeroupper(); }

class CleanVectorState {
public:
    CleanVectorState() = default;
    ~CleanVectorState() {
        static const bool hasAvx = __builtin_cpu_supports("avx");
        if (hasAvx) ZeroUpperHalves();
    }
    CleanVectorState(const CleanVectorState&) = delete;
    CleanVectorState& operator=(const CleanVectorState&) = delete;
};
#else
// ISA-L has no assembly for other processors, and its portable C code keeps
// to the compiler's own registers.
class CleanVectorState {
public:
    CleanVectorState() {}
    ~CleanVectorState() {}
    CleanVectorState(const CleanVectorState&) = delete;
    CleanVectorState& operator=(const CleanVectorState&) = delete;
};
#endif

}  // namespace imaging::detail
