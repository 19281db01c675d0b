// The command-line tool's previews, the output as a viewer that honours or
// ignores its gamma shows it: written alone or beside the output, checked
// pixel by pixel, and never written when the run fails.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/cli/cli_fixture.h"
#include "tests/support/file_bytes.h"
#include "tests/support/file_checks.h"
#include "tests/support/png_files.h"
#include "tests/support/tool_under_test.h"

namespace fs = std::filesystem;
using synthesis::SynthesisParams;
using namespace filecheck;
using testsupport::ReadFileBytes;

namespace {

using clitest::CliTest;
using tooltest::RunResult;

// Each case runs the tool on the fixture's dark.png and bright.png with the same settings plus the
// case's own arguments, then checks that exactly the listed files appear, each named in the
// output, and that each holds the expected pixels.
TEST_F(CliTest, WritesPreviewsAloneOrBesideTheOutput) {
    const struct {
        const char* args;
        std::vector<std::string> written;
    } cases[] = {
        {"--preview-honoured h.png", {"h.png"}},
        {"--preview-ignored i.png", {"i.png"}},
        {"--preview-ignored=i.png --preview-honoured h.png", {"h.png", "i.png"}},
        {"-o out.png --preview-honoured h.png", {"out.png", "h.png"}},
        {"--preview-ignored i.png -o out.png --preview-honoured h.png", {"out.png", "h.png", "i.png"}},
    };
    const auto dark = testsupport::ReadPngRaw(dir_ / "dark.png").rgba,
               bright = testsupport::ReadPngRaw(dir_ / "bright.png").rgba;
    // These mirror the options on the command line below, so the expected pixels are worked from
    // the same settings the tool is given.
    const SynthesisParams params{0.3, 240, 200, 20};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        const RunResult run =
            Run(std::string("dark.png bright.png --gamma 0.3 --fade1 240 --fade2 200 --shift 20 ") + c.args);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        // One line of output per file written: the third case writes h.png and i.png, so two
        // lines.
        EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), static_cast<long>(c.written.size())) << run.out;
        // Every name is checked both ways: a listed file must exist and be named in the output,
        // and an unlisted one must not exist.
        for (const char* name : {"out.png", "h.png", "i.png"}) {
            const bool expected = std::find(c.written.begin(), c.written.end(), name) != c.written.end();
            EXPECT_EQ(fs::exists(dir_ / name), expected) << name;
            if (expected) {
                EXPECT_NE(run.out.find(name), std::string::npos) << run.out;
            }
        }
        if (fs::exists(dir_ / "out.png")) ExpectComposedPng(dir_ / "out.png", 6, 4, dark, bright, params);
        if (fs::exists(dir_ / "h.png"))
            ExpectPreviewPng(dir_ / "h.png", 6, 4, dark, bright, params, 30000, synthesis::Viewer::Honouring);
        if (fs::exists(dir_ / "i.png"))
            ExpectPreviewPng(dir_ / "i.png", 6, 4, dark, bright, params, 30000, synthesis::Viewer::Ignoring);
        // Clearing all three after each case keeps a file from one case from passing the next
        // case's existence check.
        for (const char* name : {"out.png", "h.png", "i.png"}) fs::remove(dir_ / name);
    }
}

// Each case fails, and none of the three outputs may exist afterwards, even when some of its
// outputs were valid, as h.png and out.png are in the third case.
TEST_F(CliTest, PreviewFailuresWriteNothing) {
    // The folder serves as a bad output name and as a path step, so ./sub/../dark.png names a
    // picture and sub/../h.png names h.png.
    fs::create_directories(dir_ / "sub");
    // A file with known bytes, so the already-exists case can prove it is left untouched.
    std::ofstream(dir_ / "old.png") << "old";
    const struct {
        const char* args;
        int exitCode;
        const char* message;
    } cases[] = {
        {"dark.png bright.png --preview-honoured no/such/h.png", 1, "cannot create 'no/such/h.png'"},
        {"dark.png bright.png -o out.png --preview-ignored no/such/i.png", 1, "cannot create 'no/such/i.png'"},
        {"dark.png bright.png --preview-honoured h.png --preview-ignored no/i.png -o out.png", 1, "cannot create"},
        {"dark.png bright.png -o out.png --preview-honoured old.png", 1, "already exists"},
        {"dark.png bright.png --preview-ignored sub", 1, "is a folder"},
        {"dark.png bright.png --preview-honoured ./sub/../dark.png --force", 1, "is one of the pictures"},
        {"dark.png bright.png -o out.png --preview-honoured ./out.png", 1, "named for two outputs"},
        {"dark.png bright.png --preview-honoured h.png --preview-ignored sub/../h.png", 1, "named for two outputs"},
        {"none.png bright.png --preview-honoured h.png", 1, "cannot find 'none.png'"},
        {"dark.png tall.png --preview-ignored i.png", 1, "differ in size"},
        {"dark.png bright.png --preview-honoured h.png --gamma x", 2, "--gamma"},
        {"dark.png bright.png --preview-honoured", 2, "--preview-honoured"},
        {"dark.png bright.png -q", 2, "--output"},
        {"dark.png bright.png --preview-ignored ''", 2, "file name"},
    };
    // The table's codes set problems with files or pictures (1) apart from malformed command lines
    // (2).
    for (const auto& c : cases) {
        const RunResult run = Run(c.args);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.args << "\n" << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << c.args << "\n" << run.err;
        for (const char* name : {"out.png", "h.png", "i.png"}) EXPECT_FALSE(fs::exists(dir_ / name)) << c.args;
    }
    // Even without --force in that case, the old file must keep its bytes.
    EXPECT_EQ(ReadFileBytes<std::string>(dir_ / "old.png"), "old");
}

}  // namespace
