// Durable file output through WritePngFile: the file appears whole or not at
// all, an old file stays until the new one is complete, nothing is left
// beside it, and names in any script work.
#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/resource.h>
#endif

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "imaging/files/file_output.h"
#include "imaging/files/output_place.h"
#include "imaging/png/png_writer.h"
#include "tests/support/file_bytes.h"
#include "tests/support/png_decode.h"
#include "tests/support/png_writer_cases.h"
#include "tests/support/temp_folder.h"

namespace {

using namespace imaging;
using namespace testsupport;
namespace fs = std::filesystem;

std::vector<fs::path> FileNames(const TempFolder& folder) {
    std::vector<fs::path> names;
    for (const auto& entry : fs::directory_iterator(folder.path())) names.push_back(entry.path().filename());
    return names;
}

TEST(WritePngFile, WritesWhatEncodePngMakes) {
    TempFolder folder;
    const fs::path target = folder.path() / "out.png";
    const PngWriteOptions options = Options(2, 16);
    ASSERT_EQ(WritePngFile(target, 300, 100, ProducerOf(Content::Photo), options), PngWriteResult::Ok);
    EXPECT_TRUE(ReadFileBytes<std::string>(target) == EncodeOrFail(300, 100, Content::Photo, options));
    EXPECT_EQ(FileNames(folder), std::vector<fs::path>{"out.png"});
}

TEST(WritePngFile, ReplacesAnExistingFileOnlyWhenComplete) {
    TempFolder folder;
    const fs::path target = folder.path() / "out.png";
    ASSERT_TRUE(WriteFileBytes(target, std::string("old picture")));
    bool oldFileKeptWhileWriting = true;
    bool temporaryFileSeen = true;
    const RowProducer producer = [&](int firstRow, int endRow, const PixelView& strip) {
        oldFileKeptWhileWriting = oldFileKeptWhileWriting && ReadFileBytes<std::string>(target) == "old picture";
        temporaryFileSeen = temporaryFileSeen && fs::exists(TemporaryPathFor(target));
        return ProducerOf(Content::Photo)(firstRow, endRow, strip);
    };
    ASSERT_EQ(WritePngFile(target, 64, 64, producer, Options(2, 8)), PngWriteResult::Ok);
    EXPECT_TRUE(oldFileKeptWhileWriting);
    EXPECT_TRUE(temporaryFileSeen);
    const auto decoded = DecodePng(ReadFileBytes<std::string>(target));
    ASSERT_TRUE(decoded);
    EXPECT_TRUE(decoded->rgba == ExpectedRgba(Content::Photo, 64, 64));
    EXPECT_EQ(FileNames(folder), std::vector<fs::path>{"out.png"});
}

TEST(WritePngFile, KeepsTheOldFileWhenTheProducerFailsMidway) {
    for (const int threads : {1, 3}) {
        TempFolder folder;
        const fs::path target = folder.path() / "out.png";
        ASSERT_TRUE(WriteFileBytes(target, std::string("old picture")));
        const RowProducer producer = [](int firstRow, int endRow, const PixelView& strip) {
            return firstRow < 40 && ProducerOf(Content::Random)(firstRow, endRow, strip);
        };
        EXPECT_EQ(WritePngFile(target, 500, 100, producer, Options(threads, 8)), PngWriteResult::ProducerFailed);
        EXPECT_EQ(ReadFileBytes<std::string>(target), "old picture");
        EXPECT_EQ(FileNames(folder), std::vector<fs::path>{"out.png"}) << threads << " threads";
    }
}

// The last step can fail too: here a folder with a file in it takes the
// output's place while the picture is being written, so the rename over it
// is refused. The folder stays as it is and the temporary file goes.
TEST(WritePngFile, ReportsAFailedRenameAndLeavesNoTemporaryFile) {
    for (const bool existing : {false, true}) {
        SCOPED_TRACE(existing ? "replacing a file" : "a new file");
        TempFolder folder;
        const fs::path target = folder.path() / "out.png";
        if (existing) {
            ASSERT_TRUE(WriteFileBytes(target, std::string("old picture")));
        }
        bool blocked = false;
        const RowProducer producer = [&](int firstRow, int endRow, const PixelView& strip) {
            if (!blocked) {
                std::error_code error;
                fs::remove(target, error);
                blocked = fs::create_directory(target, error) &&
                          WriteFileBytes(target / "inside.txt", std::string("not to be lost"));
            }
            return ProducerOf(Content::Photo)(firstRow, endRow, strip);
        };
        std::error_code reason;
        EXPECT_EQ(WritePngFile(target, 64, 64, producer, Options(2, 8), &reason), PngWriteResult::WriteFailed);
        ASSERT_TRUE(blocked);
#ifdef _WIN32
        // The folder is refused before any call the C library could explain:
        // no reason, rather than a stale one.
        EXPECT_FALSE(reason) << reason.message();
#else
        EXPECT_EQ(reason, std::errc::is_a_directory) << reason.message();
#endif
        EXPECT_EQ(FileNames(folder), std::vector<fs::path>{"out.png"});
        EXPECT_TRUE(fs::is_directory(target));
        EXPECT_EQ(ReadFileBytes<std::string>(target / "inside.txt"), "not to be lost");
    }
}

TEST(WritePngFile, CannotCreateInAMissingFolder) {
    TempFolder folder;
    const fs::path target = folder.path() / "missing" / "out.png";
    EXPECT_EQ(WritePngFile(target, 8, 8, ProducerOf(Content::Flat), Options(1, 0)), PngWriteResult::CannotCreate);
    EXPECT_TRUE(FileNames(folder).empty());
}

TEST(WritePngFile, RefusesAnInvalidSizeWithoutCreatingAFile) {
    TempFolder folder;
    const fs::path target = folder.path() / "out.png";
    EXPECT_EQ(WritePngFile(target, 0, 8, ProducerOf(Content::Flat), Options(1, 0)), PngWriteResult::InvalidSize);
    EXPECT_TRUE(FileNames(folder).empty());
}

TEST(TemporaryPathFor, NamesAFileBesideTheTarget) {
    TempFolder folder;
    const fs::path target = folder.path() / u8"写真 1.png";
    const fs::path temporary = TemporaryPathFor(target);
    EXPECT_EQ(temporary.parent_path(), target.parent_path());
    EXPECT_NE(temporary.filename(), target.filename());
    EXPECT_NE(temporary.filename().u8string().find(u8"写真 1.png.duoglint-tmp-"), std::u8string::npos);
}

TEST(WritePngFile, WritesUnicodeNames) {
    TempFolder folder;
    const fs::path target = folder.path() / u8"写真 1.png";
    ASSERT_EQ(WritePngFile(target, 5, 5, ProducerOf(Content::Photo), Options(1, 0)), PngWriteResult::Ok);
    EXPECT_EQ(FileNames(folder), std::vector<fs::path>{target.filename()});
}

#ifndef _WIN32
// A POSIX name is bytes: Latin-1 and Shift_JIS names, as old archives hold,
// are written under those very bytes, and a temporary file beside them goes.
TEST(WritePngFile, WritesNamesInAnyEncodingByTheirBytes) {
    TempFolder folder;
    for (const char* name : {"caf\xE9.png", "\x93\xFA\x96\x7B.png"}) {
        SCOPED_TRACE(name);
        const fs::path target = folder.path() / name;
        ASSERT_EQ(WritePngFile(target, 5, 5, ProducerOf(Content::Photo), Options(1, 0)), PngWriteResult::Ok);
        ASSERT_EQ(WritePngFile(target, 6, 6, ProducerOf(Content::Photo), Options(1, 0)), PngWriteResult::Ok);
        std::FILE* file = std::fopen((folder.path().string() + "/" + name).c_str(), "rb");
        ASSERT_NE(file, nullptr);
        std::fclose(file);
        EXPECT_TRUE(DecodePng(ReadFileBytes<std::string>(target)));
    }
    EXPECT_EQ(FileNames(folder).size(), 2u);
}
#endif

#ifdef _WIN32

// A file on Windows carries more than its bytes: the attributes and
// security descriptor a replace hands on, and the read-only mark, which a
// replace must not take off.
TEST(WritePngFile, KeepsAttributesAndRefusesReadOnlyFiles) {
    TempFolder folder;
    const std::wstring hidden = folder / L"hidden.png";
    ASSERT_TRUE(WriteFileBytes(hidden, std::string("old picture")));
    ASSERT_TRUE(SetFileAttributesW(hidden.c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE));
    ASSERT_EQ(WritePngFile(hidden, 8, 8, ProducerOf(Content::Photo), Options(1, 0)), PngWriteResult::Ok);
    EXPECT_NE(GetFileAttributesW(hidden.c_str()) & FILE_ATTRIBUTE_HIDDEN, 0u);
    ASSERT_TRUE(DecodePng(ReadFileBytes<std::string>(hidden)));

    const std::wstring locked = folder / L"locked.png";
    ASSERT_TRUE(WriteFileBytes(locked, std::string("old picture")));
    ASSERT_TRUE(SetFileAttributesW(locked.c_str(), FILE_ATTRIBUTE_READONLY));
    EXPECT_EQ(WritePngFile(locked, 8, 8, ProducerOf(Content::Photo), Options(1, 0)), PngWriteResult::TargetReadOnly);
    EXPECT_EQ(ReadFileBytes<std::string>(locked), "old picture");
    EXPECT_NE(GetFileAttributesW(locked.c_str()) & FILE_ATTRIBUTE_READONLY, 0u);
    SetFileAttributesW(locked.c_str(), FILE_ATTRIBUTE_NORMAL);  // so the folder can go
    EXPECT_EQ(FileNames(folder).size(), 2u);
}

// NUL is the null device, in any folder: written to, never replaced by a file.
TEST(WritePngFile, WritesToTheNullDevice) {
    EXPECT_EQ(WritePngFile(L"NUL", 8, 8, ProducerOf(Content::Photo), Options(1, 0)), PngWriteResult::Ok);
    EXPECT_EQ(ExamineOutput(L"NUL").kind, OutputKind::Stream);
}

#else

// Lowers this process's file size limit for a while, as a full disk would
// stop a file growing: writes past it fail (EFBIG) instead of raising
// SIGXFSZ.
class FileSizeLimit {
public:
    explicit FileSizeLimit(std::uint64_t bytes) {
        previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &previous_);
        rlimit lowered = previous_;
        lowered.rlim_cur = static_cast<rlim_t>(bytes);
        set_ = setrlimit(RLIMIT_FSIZE, &lowered) == 0;
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &previous_);
        std::signal(SIGXFSZ, previousHandler_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

    bool Set() const { return set_; }

private:
    rlimit previous_{};
    void (*previousHandler_)(int) = SIG_DFL;
    bool set_ = false;
};

// A file the disk will not take whole fails at a write midway or at the
// flush of its last bytes; either way the old file stays and nothing is left
// beside it.
TEST(WritePngFile, KeepsTheOldFileWhenItCannotBeWrittenWhole) {
    const PngWriteOptions options = Options(2, 8);
    const std::uint64_t size = EncodeOrFail(300, 100, Content::Random, options).size();
    for (const std::uint64_t limit : {size / 2, size - 1}) {
        SCOPED_TRACE(std::to_string(limit) + " of " + std::to_string(size) + " bytes");
        TempFolder folder;
        const fs::path target = folder.path() / "out.png";
        ASSERT_TRUE(WriteFileBytes(target, std::string("old picture")));
        PngWriteResult result = PngWriteResult::Ok;
        std::error_code reason;
        {
            const FileSizeLimit limited(limit);
            ASSERT_TRUE(limited.Set());
            result = WritePngFile(target, 300, 100, ProducerOf(Content::Random), options, &reason);
        }
        EXPECT_EQ(result, PngWriteResult::WriteFailed);
        // The system's own reason, as the tools show it.
        EXPECT_EQ(reason, std::errc::file_too_large) << reason.message();
        EXPECT_TRUE(ReadFileBytes<std::string>(target) == "old picture") << "the old file was replaced";
        EXPECT_EQ(FileNames(folder), std::vector<fs::path>{"out.png"});
    }
}

// Written into a stream, the failed write keeps its reason too; what the
// stream took stays (a stream cannot be taken back).
TEST(WritePngStream, GivesTheSystemsReasonForAFailedWrite) {
    const PngWriteOptions options = Options(2, 8);
    const std::uint64_t size = EncodeOrFail(300, 100, Content::Random, options).size();
    TempFolder folder;
    std::FILE* stream = std::fopen((folder.path() / "stream.png").c_str(), "wb");
    ASSERT_NE(stream, nullptr);
    PngWriteResult result = PngWriteResult::Ok;
    std::error_code reason;
    {
        const FileSizeLimit limited(size / 2);
        ASSERT_TRUE(limited.Set());
        result = WritePngStream(stream, 300, 100, ProducerOf(Content::Random), options, &reason);
    }
    std::fclose(stream);
    EXPECT_EQ(result, PngWriteResult::WriteFailed);
    EXPECT_EQ(reason, std::errc::file_too_large) << reason.message();
}

TEST(WritePngFile, PassesPngcheck) {
    if (std::system("command -v pngcheck >/dev/null 2>&1") != 0) GTEST_SKIP() << "pngcheck is not installed";
    TempFolder folder;
    const fs::path target = folder.path() / "checked.png";
    ASSERT_EQ(WritePngFile(target, 1201, 900, ProducerOf(Content::Photo), Options(2, 0)), PngWriteResult::Ok);
    const std::string command = "pngcheck -q '" + target.string() + "'";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
}

#endif

}  // namespace
