// The deflate engines through the writer: all in every build, every level
// readable, the zlib header describing the level, and (on 64-bit Windows)
// ISA-L's assembly leaving the caller's registers as the convention says.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "imaging/png/png_writer.h"
#include "tests/support/png_decode.h"
#include "tests/support/png_writer_cases.h"

namespace {

using namespace imaging;
using namespace testsupport;

// Asking for an engine gets that engine: the pictures are the same either
// way, only the time would show a build that deflates with zlib when asked
// for ISA-L (the Windows programs took ten times as long). Asked for each
// engine's default, such a build would write the same deflate stream twice.
TEST(EncodePng, EveryBuildHasEveryEngine) {
    std::vector<std::string> streams;
    for (const DeflateEngine engine : kEngines) {
        const std::string stream = ZlibStream(EncodeOrFail(333, 200, Content::Photo, Options(2, 9, 45455, engine)));
        ASSERT_GT(stream.size(), 2u) << Name(engine);
        // Past the zlib header, whose level field differs anyway.
        for (std::size_t i = 0; i < streams.size(); ++i) {
            EXPECT_TRUE(streams[i] != stream.substr(2)) << Name(engine) << " gave " << Name(kEngines[i]) << "'s stream";
        }
        streams.push_back(stream.substr(2));
    }
}

TEST(EncodePng, EveryLevelRoundTrips) {
    const std::vector<std::uint8_t> expected = ExpectedRgba(Content::Photo, 257, 90);
    for (const DeflateEngine engine : kEngines) {
        // Out-of-range levels are clamped to the engine's range.
        for (const int level : {-1, 0, 1, 2, 3, 4, 6, 9, 10, 12, 100}) {
            PngWriteOptions options = Options(2, 8, 45455, engine);
            options.level = level;
            const auto decoded = DecodePng(EncodeOrFail(257, 90, Content::Photo, options));
            ASSERT_TRUE(decoded) << Name(engine) << " level " << level;
            EXPECT_TRUE(decoded->rgba == expected) << Name(engine) << " level " << level;
        }
    }
}

// The zlib header's FLEVEL (the top two bits of its second byte) as zlib
// itself sets it: 0 for levels 0 and 1, 1 for 2 to 5, 2 for the default 6,
// 3 for 7 to 9. Below zero means the default, above 9 is clamped to 9.
// libdeflate's own zlib wrapper maps its levels the same way, its 10 to 12
// to 3.
TEST(EncodePng, ZlibHeaderNamesTheLevel) {
    const struct {
        DeflateEngine engine;
        int level;
        int field;
    } kLevels[] = {
        {DeflateEngine::Zlib, -1, 2},       {DeflateEngine::Zlib, 0, 0},        {DeflateEngine::Zlib, 1, 0},
        {DeflateEngine::Zlib, 2, 1},        {DeflateEngine::Zlib, 5, 1},        {DeflateEngine::Zlib, 6, 2},
        {DeflateEngine::Zlib, 7, 3},        {DeflateEngine::Zlib, 9, 3},        {DeflateEngine::Zlib, 100, 3},
        {DeflateEngine::Libdeflate, -1, 2}, {DeflateEngine::Libdeflate, 1, 0},  {DeflateEngine::Libdeflate, 5, 1},
        {DeflateEngine::Libdeflate, 6, 2},  {DeflateEngine::Libdeflate, 12, 3},
    };
    for (const auto& c : kLevels) {
        PngWriteOptions options = Options(1, 0, 45455, c.engine);
        options.level = c.level;
        const std::string stream = ZlibStream(EncodeOrFail(20, 10, Content::Photo, options));
        ASSERT_GE(stream.size(), 2u);
        EXPECT_EQ(static_cast<std::uint8_t>(stream[1]) >> 6, c.field) << Name(c.engine) << " level " << c.level;
    }
}

#if defined(_WIN64) && defined(__x86_64__)

// Calls `function` with xmm6 to xmm15 all holding the 16 bytes at `pattern`,
// then stores what each holds in `after` (10 times 16 bytes), keeping the
// caller's own values of them. The Windows x64 convention lets a callee
// change xmm0 to xmm5 only.
extern "C" void CallWithKnownVectorRegisters(void (*function)(), std::uint8_t* after, const std::uint8_t* pattern);
asm(R"(
    .text
    .globl CallWithKnownVectorRegisters
CallWithKnownVectorRegisters:
    push %rbx
    push %rsi
    push %rdi
    sub $208, %rsp
    movdqu %xmm6, 48(%rsp)
    movdqu %xmm7, 64(%rsp)
    movdqu %xmm8, 80(%rsp)
    movdqu %xmm9, 96(%rsp)
    movdqu %xmm10, 112(%rsp)
    movdqu %xmm11, 128(%rsp)
    movdqu %xmm12, 144(%rsp)
    movdqu %xmm13, 160(%rsp)
    movdqu %xmm14, 176(%rsp)
    movdqu %xmm15, 192(%rsp)
    mov %rcx, %rbx
    mov %rdx, %rsi
    movdqu (%r8), %xmm6
    movdqu (%r8), %xmm7
    movdqu (%r8), %xmm8
    movdqu (%r8), %xmm9
    movdqu (%r8), %xmm10
    movdqu (%r8), %xmm11
    movdqu (%r8), %xmm12
    movdqu (%r8), %xmm13
    movdqu (%r8), %xmm14
    movdqu (%r8), %xmm15
    call *%rbx
    movdqu %xmm6, 0(%rsi)
    movdqu %xmm7, 16(%rsi)
    movdqu %xmm8, 32(%rsi)
    movdqu %xmm9, 48(%rsi)
    movdqu %xmm10, 64(%rsi)
    movdqu %xmm11, 80(%rsi)
    movdqu %xmm12, 96(%rsi)
    movdqu %xmm13, 112(%rsi)
    movdqu %xmm14, 128(%rsi)
    movdqu %xmm15, 144(%rsi)
    movdqu 48(%rsp), %xmm6
    movdqu 64(%rsp), %xmm7
    movdqu 80(%rsp), %xmm8
    movdqu 96(%rsp), %xmm9
    movdqu 112(%rsp), %xmm10
    movdqu 128(%rsp), %xmm11
    movdqu 144(%rsp), %xmm12
    movdqu 160(%rsp), %xmm13
    movdqu 176(%rsp), %xmm14
    movdqu 192(%rsp), %xmm15
    add $208, %rsp
    pop %rdi
    pop %rsi
    pop %rbx
    ret
)");

bool encodedEveryLevel = false;

// ISA-L at each level, on this thread, with a dictionary from earlier strips.
void EncodeWithIsalOnThisThread() {
    encodedEveryLevel = true;
    for (const int level : {0, 1, 2, 3}) {
        PngWriteOptions options = Options(1, 16, 45455, DeflateEngine::Isal);
        options.level = level;
        std::string png;
        encodedEveryLevel =
            encodedEveryLevel && EncodePng(300, 100, ProducerOf(Content::Photo), options, &png) == PngWriteResult::Ok;
    }
}

TEST(EncodePng, IsalKeepsTheRegistersTheWindowsConventionLeavesToTheCaller) {
    const std::uint8_t pattern[16] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF,
                                      0xFE, 0xDC, 0xBA, 0x98, 0x76, 0x54, 0x32, 0x10};
    std::uint8_t after[10 * 16] = {};
    CallWithKnownVectorRegisters(&EncodeWithIsalOnThisThread, after, pattern);
    EXPECT_TRUE(encodedEveryLevel);
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(std::memcmp(after + 16 * i, pattern, 16), 0) << "xmm" << 6 + i << " changed";
    }
}

#endif

}  // namespace
