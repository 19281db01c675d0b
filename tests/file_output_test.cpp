// Durable file output through WritePngFile: the file appears whole or not at
// all, an old file stays until the new one is complete, nothing is left
// beside it, and names in any script work.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "framework/strings.h"
#include "imaging/file_output.h"
#include "imaging/png_writer.h"
#include "support/file_bytes.h"
#include "support/png_decode.h"
#include "support/png_writer_cases.h"
#include "support/temp_folder.h"

namespace {

using namespace imaging;
using namespace testsupport;
namespace fs = std::filesystem;

// Lists the names in the folder, so tests can see that no temporary file was left beside the
// target.
std::vector<fs::path> FileNames(const TempFolder& folder) {
    std::vector<fs::path> names;
    for (const auto& entry : fs::directory_iterator(folder.path())) names.push_back(entry.path().filename());
    return names;
}

std::string ReadFile(const fs::path& path) {
    // Returns the file's bytes as a std::string, for comparison with encoder output or with text
    // written earlier.
    const std::vector<std::uint8_t> bytes = ReadFileBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

// Paths as the writer takes them. Outside Windows the file system's names
// are UTF-8, which std::filesystem only converts to wide under a UTF-8 locale.
std::wstring Wide(const fs::path& path) {
#ifdef _WIN32
    // On Windows the path's own wide form is passed as is.
    return path.wstring();
#else
    // Converts the UTF-8 name directly instead of relying on the locale.
    return plinth::misc::FromUtf8(path.string());
#endif
}

fs::path FromWide(const std::wstring& path) {
#ifdef _WIN32
    return fs::path(path);
#else
    // The reverse conversion: the wide name becomes UTF-8 before building the path.
    return fs::path(plinth::misc::ToUtf8(path));
#endif
}

TEST(WritePngFile, WritesWhatEncodePngMakes) {
    TempFolder folder;
    const fs::path target = folder.path() / "out.png";
    const PngWriteOptions options = Options(2, 16);
    // The file must equal the in-memory encoding for the same size, content and options, and it
    // must be the folder's only entry.
    ASSERT_EQ(WritePngFile(Wide(target), 300, 100, ProducerOf(Content::Photo), options), PngWriteResult::Ok);
    EXPECT_TRUE(ReadFile(target) == EncodeOrFail(300, 100, Content::Photo, options));
    EXPECT_EQ(FileNames(folder), std::vector<fs::path>{"out.png"});
}

TEST(WritePngFile, ReplacesAnExistingFileOnlyWhenComplete) {
    TempFolder folder;
    const fs::path target = folder.path() / "out.png";
    ASSERT_TRUE(WriteFileBytes(target, std::string("old picture")));
    bool oldFileKeptWhileWriting = true;
    bool temporaryFileSeen = true;
    // At every strip request, while rows are being produced, this checks that the target still
    // holds the old text and that the temporary file beside it exists. Each flag stays false once
    // its check has failed.
    const RowProducer producer = [&](int firstRow, int endRow, const PixelView& strip) {
        oldFileKeptWhileWriting = oldFileKeptWhileWriting && ReadFile(target) == "old picture";
        temporaryFileSeen = temporaryFileSeen && fs::exists(FromWide(TemporaryPathFor(Wide(target))));
        return ProducerOf(Content::Photo)(firstRow, endRow, strip);
    };
    ASSERT_EQ(WritePngFile(Wide(target), 64, 64, producer, Options(2, 8)), PngWriteResult::Ok);
    EXPECT_TRUE(oldFileKeptWhileWriting);
    EXPECT_TRUE(temporaryFileSeen);
    // Decoded pixels are compared, which also shows that nothing of the old content remains.
    const auto decoded = DecodePng(ReadFile(target));
    ASSERT_TRUE(decoded);
    EXPECT_TRUE(decoded->rgba == ExpectedRgba(Content::Photo, 64, 64));
    EXPECT_EQ(FileNames(folder), std::vector<fs::path>{"out.png"});
}

TEST(WritePngFile, KeepsTheOldFileWhenTheProducerFailsMidway) {
    // Runs once with 1 and once with 3 as the first Options argument.
    for (const int threads : {1, 3}) {
        TempFolder folder;
        const fs::path target = folder.path() / "out.png";
        ASSERT_TRUE(WriteFileBytes(target, std::string("old picture")));
        const RowProducer producer = [](int firstRow, int endRow, const PixelView& strip) {
            // The producer fails at the first strip starting at row 40 or later, after the earlier
            // strips have succeeded.
            return firstRow < 40 && ProducerOf(Content::Random)(firstRow, endRow, strip);
        };
        EXPECT_EQ(WritePngFile(Wide(target), 500, 100, producer, Options(threads, 8)),
                  PngWriteResult::ProducerFailed);
        // The old content survives, and the folder listing below shows that the temporary file was
        // removed.
        EXPECT_EQ(ReadFile(target), "old picture");
        EXPECT_EQ(FileNames(folder), std::vector<fs::path>{"out.png"}) << threads << " threads";
    }
}

TEST(WritePngFile, CannotCreateInAMissingFolder) {
    TempFolder folder;
    // The parent folder does not exist, so not even the temporary file can be created.
    const fs::path target = folder.path() / "missing" / "out.png";
    EXPECT_EQ(WritePngFile(Wide(target), 8, 8, ProducerOf(Content::Flat), Options(1, 0)),
              PngWriteResult::CannotCreate);
    EXPECT_TRUE(FileNames(folder).empty());
}

TEST(WritePngFile, RefusesAnInvalidSizeWithoutCreatingAFile) {
    TempFolder folder;
    const fs::path target = folder.path() / "out.png";
    // Width 0 is refused before any file is created.
    EXPECT_EQ(WritePngFile(Wide(target), 0, 8, ProducerOf(Content::Flat), Options(1, 0)),
              PngWriteResult::InvalidSize);
    EXPECT_TRUE(FileNames(folder).empty());
}

TEST(TemporaryPathFor, NamesAFileBesideTheTarget) {
    TempFolder folder;
    // A non-ASCII name containing a space checks that the wide conversion round-trips on every
    // platform.
    const fs::path target = folder.path() / u8"写真 1.png";
    const fs::path temporary = FromWide(TemporaryPathFor(Wide(target)));
    EXPECT_EQ(temporary.parent_path(), target.parent_path());
    EXPECT_NE(temporary.filename(), target.filename());
    // The temporary name contains the full target name followed by a fixed marker.
    EXPECT_NE(Wide(temporary.filename()).find(L"写真 1.png.duoglint-tmp-"), std::wstring::npos);
}

TEST(WritePngFile, WritesUnicodeNames) {
    TempFolder folder;
    const fs::path target = folder.path() / u8"写真 1.png";
    ASSERT_EQ(WritePngFile(Wide(target), 5, 5, ProducerOf(Content::Photo), Options(1, 0)), PngWriteResult::Ok);
    EXPECT_EQ(FileNames(folder), std::vector<fs::path>{target.filename()});
}

#ifndef _WIN32

TEST(WritePngFile, PassesPngcheck) {
    // The test is skipped, not failed, where pngcheck cannot be found.
    if (std::system("command -v pngcheck >/dev/null 2>&1") != 0) GTEST_SKIP() << "pngcheck is not installed";
    TempFolder folder;
    const fs::path target = folder.path() / "checked.png";
    ASSERT_EQ(WritePngFile(Wide(target), 1201, 900, ProducerOf(Content::Photo), Options(2, 0)),
              PngWriteResult::Ok);
    // Single quotes keep a path with spaces in one shell word; exit status 0 means pngcheck
    // accepted the file.
    const std::string command = "pngcheck -q '" + target.string() + "'";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
}

#endif

}  // namespace
