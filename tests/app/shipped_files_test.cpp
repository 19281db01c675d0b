// Duoglint.exe and cli\duoglint.exe as files, read the way Windows reads them
// when it starts them (the manifest) and when it shows their properties (the
// version record): the built programs, or an unpacked release's.
#include <windows.h>

#include <algorithm>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "generated/version.h"
#include "tests/support/app_test_support.h"

namespace {

using apptest::ConsoleToolPath;
using apptest::ProgramPath;

struct ModuleFree {
    void operator()(HMODULE module) const { FreeLibrary(module); }
};
using UniqueModule = std::unique_ptr<std::remove_pointer_t<HMODULE>, ModuleFree>;

// The manifest Windows reads when it starts the program (RT_MANIFEST 1).
std::string EmbeddedManifest(const std::wstring& program) {
    const UniqueModule module(
        LoadLibraryExW(program.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE));
    if (!module) return {};
    HRSRC found = FindResourceW(module.get(), MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
    if (found == nullptr) return {};
    const auto* bytes = static_cast<const char*>(LockResource(LoadResource(module.get(), found)));
    return std::string(bytes, SizeofResource(module.get(), found));
}

// Every text inside <element ...>text</element>, trimmed.
std::vector<std::string> ElementTexts(const std::string& xml, const std::string& element) {
    const std::regex pattern("<" + element + "(\\s[^>]*)?>\\s*([^<]*?)\\s*</" + element + ">");
    std::vector<std::string> texts;
    for (auto it = std::sregex_iterator(xml.begin(), xml.end(), pattern); it != std::sregex_iterator(); ++it) {
        texts.push_back((*it)[2]);
    }
    return texts;
}

std::set<std::string> SupportedOsIds(const std::string& xml) {
    const std::regex pattern("<supportedOS\\s+Id=\"([^\"]+)\"");
    std::set<std::string> ids;
    for (auto it = std::sregex_iterator(xml.begin(), xml.end(), pattern); it != std::sregex_iterator(); ++it) {
        std::string id = (*it)[1];
        std::transform(id.begin(), id.end(), id.begin(), [](unsigned char c) { return std::tolower(c); });
        ids.insert(id);
    }
    return ids;
}

// The ids Microsoft gives each Windows in its application manifest documentation.
const std::set<std::string> kWindows7To11 = {
    "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}",  // Windows 7
    "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}",  // Windows 8
    "{1f676c76-80e1-4239-95bb-83d0f6d0da78}",  // Windows 8.1
    "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}",  // Windows 10 and 11
};

// Without supportedOS entries Windows treats a program as made for Vista;
// without a DPI declaration it stretches the dialog as a bitmap on a 150 %
// display. Wine shows neither, so the files themselves are read.
TEST(ShippedFilesTest, ManifestsDeclareWindowsVersionsAndDpiAwareness) {
    struct Case {
        std::wstring program;
        bool hasWindows;
    };
    for (const Case& c : {Case{ProgramPath(), true}, Case{ConsoleToolPath(), false}}) {
        SCOPED_TRACE(testing::Message() << "program " << c.program);
        const std::string manifest = EmbeddedManifest(c.program);
        ASSERT_FALSE(manifest.empty());
        EXPECT_EQ(SupportedOsIds(manifest), kWindows7To11);
        EXPECT_NE(manifest.find("level=\"asInvoker\""), std::string::npos);
        if (!c.hasWindows) continue;
        // System aware: the dialog does not lay itself out again when it moves
        // to a monitor of another DPI, so it must not claim per-monitor awareness.
        EXPECT_EQ(ElementTexts(manifest, "dpiAware"), std::vector<std::string>{"true"});
        EXPECT_EQ(ElementTexts(manifest, "dpiAwareness"), std::vector<std::string>{"system"});
    }
}

// A text of the version record as Explorer's Details tab shows it: from the
// record's first translation.
class VersionRecord {
public:
    explicit VersionRecord(const std::wstring& file) {
        DWORD ignored = 0;
        const DWORD size = GetFileVersionInfoSizeW(file.c_str(), &ignored);
        if (size == 0) return;
        bytes_.resize(size);
        if (!GetFileVersionInfoW(file.c_str(), 0, size, bytes_.data())) bytes_.clear();
    }
    bool Found() const { return !bytes_.empty(); }
    std::wstring Text(const wchar_t* name) {
        struct Translation {
            WORD language, codePage;
        }* translation = nullptr;
        UINT length = 0;
        if (!VerQueryValueW(bytes_.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translation),
                            &length) ||
            length < sizeof(Translation)) {
            return L"(no translation)";
        }
        wchar_t key[64];
        swprintf(key, 64, L"\\StringFileInfo\\%04x%04x\\%ls", translation->language, translation->codePage, name);
        void* text = nullptr;
        if (!VerQueryValueW(bytes_.data(), key, &text, &length) || text == nullptr) return L"(none)";
        return static_cast<const wchar_t*>(text);
    }

private:
    std::vector<BYTE> bytes_;
};

TEST(ShippedFilesTest, VersionRecordsNameTheProductItsVersionAndItsLicense) {
    const std::wstring shortVersion = L"" DUOGLINT_SHORT_VERSION, version = L"" DUOGLINT_VERSION;
    struct Case {
        std::wstring program, version, fileName;
    };
    for (const Case& c :
         {Case{ProgramPath(), shortVersion, L"Duoglint.exe"}, Case{ConsoleToolPath(), version, L"duoglint.exe"}}) {
        SCOPED_TRACE(testing::Message() << "program " << c.program);
        VersionRecord record(c.program);
        ASSERT_TRUE(record.Found());
        EXPECT_EQ(record.Text(L"ProductName"), L"Duoglint");
        EXPECT_EQ(record.Text(L"ProductVersion"), c.version);
        EXPECT_EQ(record.Text(L"FileVersion"), c.version);
        EXPECT_EQ(record.Text(L"OriginalFilename"), c.fileName);
        EXPECT_NE(record.Text(L"LegalCopyright").find(L"MIT License"), std::wstring::npos);
    }
}

}  // namespace
