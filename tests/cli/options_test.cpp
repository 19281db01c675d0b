// The value texts the command-line tool's options take.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cli/main.h"
#include "cli/options.h"
#include "cli/status_line.h"
#include "tests/support/file_checks.h"
#include "tests/support/png_files.h"

namespace {

TEST(ParseByteCount, CountsBinaryAndDecimalUnits) {
    const struct {
        const char* text;
        std::optional<std::uint64_t> bytes;
    } cases[] = {
        {"1234", 1234},
        {"1234b", 1234},
        {"500K", 500 * 1024},
        {"500k", 500 * 1024},
        {"1KiB", 1024},
        {"20kB", 20000},
        {"8M", 8 * 1024 * 1024},
        {"8MiB", 8 * 1024 * 1024},
        {"8mb", 8000000},
        {"2G", 2ull << 30},
        {"2GB", 2000000000},
        {"8589934592G", 1ull << 63},  // the largest count taken
        {"8589934593G", std::nullopt},
        {"18446744073709551616", std::nullopt},  // beyond 64 bits
        {"0", std::nullopt},
        {"0K", std::nullopt},
        {"", std::nullopt},
        {"K", std::nullopt},
        {"8.5M", std::nullopt},
        {"-5", std::nullopt},
        {"+5", std::nullopt},
        {" 8M", std::nullopt},
        {"8 M", std::nullopt},
        {"8MM", std::nullopt},
        {"8iB", std::nullopt},
        {"0x10", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(cli::ParseByteCount(c.text), c.bytes) << '"' << c.text << '"';
    }
}

TEST(StrictNumbers, TakeOnlyAWholePlainNumber) {
    EXPECT_EQ(cli::ParseStrictDouble("0.023"), 0.023);
    EXPECT_EQ(cli::ParseStrictDouble("+1e-2"), 0.01);
    EXPECT_EQ(cli::ParseStrictDouble("-.5"), -0.5);
    for (const char* text : {"", "1x", "inf", "nan", "0x10", "1e999", "++1", "+-1", " 1", "1d-2", "+"}) {
        EXPECT_EQ(cli::ParseStrictDouble(text), std::nullopt) << '"' << text << '"';
    }
    EXPECT_EQ(cli::ParseStrictInt("-2147483648"), INT32_MIN);
    EXPECT_EQ(cli::ParseStrictInt("+210"), 210);
    for (const char* text : {"", "2147483648", "2.5", "010x", "0x10", "++1", "+-1", " 1", "１", "+"}) {
        EXPECT_EQ(cli::ParseStrictInt(text), std::nullopt) << '"' << text << '"';
    }
}

// The progress line must never wrap: a wrapped line cannot be drawn over.
// Widths worked by hand: kana and kanji take two columns each.
TEST(FitToColumns, KeepsTheEndThatFits) {
    const std::string longPath = "writing '/home/someone/" + std::string(60, 'a') + "/out.png'";
    const struct {
        std::string text;
        std::size_t columns;
        std::string fitted;
    } kCases[] = {
        {"writing 'out.png'", 17, "writing 'out.png'"},
        {"writing 'out.png'", 12, "...'out.png'"},
        {longPath, 20, "..." + std::string(8, 'a') + "/out.png'"},
        {"あいうえお", 10, "あいうえお"},
        {"あいうえお", 9, "...うえお"},  // 3 + 2 + 2 + 2
        {"あいうえお", 8, "...えお"},    // a third kana would make 9
        {"x 写真.png", 9, "...真.png"},  // 3 + 2 + 4
        {"x 写真.png", 8, "....png"},    // no half of a kanji
        {"abcdef", 2, ".."},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.text + " in " + std::to_string(c.columns));
        const std::string fitted = cli::FitToColumns(c.text, c.columns);
        EXPECT_EQ(fitted, c.fitted);
        EXPECT_LE(cli::TerminalColumns(fitted), c.columns);
    }
    EXPECT_EQ(cli::TerminalColumns("写真 ok"), 7u);
}

// What a front end drawing its own progress hears from a run: each stage as
// it starts (no percentage; scaling too, though these need none), then the
// writing's percentages, rising to 100.
std::vector<std::pair<std::string, int>> heard;

void Hear(const std::string& stage, int percent) { heard.emplace_back(stage, percent); }

TEST(StatusListener, HearsEachStageThenTheWritingsPercentages) {
    const filecheck::TempDir dir;
    // 1024 x 1024 out: several strips, so several percentages.
    ASSERT_TRUE(testsupport::WriteRgbaPng(dir / "dark.png", 512, 512, filecheck::RandomRgba(512, 512, 1)));
    ASSERT_TRUE(testsupport::WriteRgbaPng(dir / "bright.png", 512, 512, filecheck::RandomRgba(512, 512, 2)));
    heard.clear();
    cli::SetStatusListener(Hear);
    const int exitCode = cli::Main({"duoglint", dir / "dark.png", dir / "bright.png", "-o", dir / "out.png", "-q"});
    cli::SetStatusListener(nullptr);
    ASSERT_EQ(exitCode, 0);

    std::vector<std::string> stages;
    std::vector<int> percents;
    for (const auto& [stage, percent] : heard) {
        if (percent < 0) {
            stages.push_back(stage);
        } else {
            EXPECT_EQ(stage, stages.back()) << "a percentage belongs to the stage under way";
            percents.push_back(percent);
        }
    }
    std::string named;
    for (const std::string& stage : stages) named += "[" + stage + "]";
    ASSERT_EQ(stages.size(), 3u) << named;
    EXPECT_EQ(stages[0], "decoding");
    EXPECT_EQ(stages[1], "scaling");
    EXPECT_EQ(stages[2].rfind("writing '", 0), 0u) << stages[2];
    ASSERT_GE(percents.size(), 2u);
    for (std::size_t i = 1; i < percents.size(); ++i) EXPECT_GT(percents[i], percents[i - 1]);
    EXPECT_EQ(percents.back(), 100);

    // Nothing is heard once the listener is gone.
    heard.clear();
    ASSERT_EQ(cli::Main({"duoglint", dir / "dark.png", dir / "bright.png", "-o", dir / "again.png", "-q"}), 0);
    EXPECT_TRUE(heard.empty());
}

}  // namespace
