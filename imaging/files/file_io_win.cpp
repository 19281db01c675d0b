// File operations on Windows: wide paths, long ones through the \\?\ prefix;
// what an output path leads to, and the calls that create and replace files.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include "framework/handles.h"
#include "framework/paths.h"
#include "imaging/files/file_io.h"

namespace imaging {
namespace {

using plinth::misc::ToLongPath;

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// What a person or the system marks a file with, which outlives new contents.
constexpr DWORD kKeptAttributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

// The name a symbolic link finally leads to, without the \\?\ prefix the
// system adds; the link's own name when that cannot be told.
std::filesystem::path FinalName(HANDLE file, const std::filesystem::path& path) {
    const DWORD length = GetFinalPathNameByHandleW(file, nullptr, 0, FILE_NAME_NORMALIZED);
    if (length == 0) return path;
    std::wstring name(length, L'\0');
    const DWORD written = GetFinalPathNameByHandleW(file, name.data(), length, FILE_NAME_NORMALIZED);
    if (written == 0 || written >= length) return path;
    name.resize(written);
    if (name.compare(0, 8, L"\\\\?\\UNC\\") == 0) return L"\\\\" + name.substr(8);
    if (name.compare(0, 4, L"\\\\?\\") == 0) return name.substr(4);
    return name;
}

// The full form of a path (long ones with \\?\): ReplaceFileW works out the
// replaced file's folder from its name, which Wine's cannot do for a bare
// relative name.
std::wstring FullPath(const std::filesystem::path& path) {
    const DWORD length = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (length == 0) return ToLongPath(path);
    std::wstring full(length, L'\0');
    const DWORD written = GetFullPathNameW(path.c_str(), length, full.data(), nullptr);
    if (written == 0 || written >= length) return ToLongPath(path);
    full.resize(written);
    return ToLongPath(full);
}

// A handle from CreateFileW as a C runtime stream; closed with the stream.
std::FILE* StreamOver(HANDLE handle) {
    if (handle == INVALID_HANDLE_VALUE) return nullptr;
    const int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_WRONLY | _O_BINARY);
    if (descriptor < 0) {
        CloseHandle(handle);
        return nullptr;
    }
    std::FILE* file = _fdopen(descriptor, "wb");
    if (file == nullptr) _close(descriptor);
    return file;
}

}  // namespace

OutputPlace ExamineOutput(const std::filesystem::path& path) {
    // No access asked for: enough to learn what a file or folder is, even a
    // read-only one. A console (CON) opens only for a direction.
    const std::wstring name = ToLongPath(path);
    plinth::UniqueFile file(
        CreateFileW(name.c_str(), 0, kShareAll, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    const DWORD error = file ? ERROR_SUCCESS : GetLastError();
    if (!file && error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) {
        file.reset(CreateFileW(name.c_str(), GENERIC_WRITE, kShareAll, nullptr, OPEN_EXISTING, 0, nullptr));
        if (file && GetFileType(file.get()) != FILE_TYPE_DISK) return {OutputKind::Stream, path};
        file.reset();
    }
    if (!file) {
        const bool absent = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
        return {absent ? OutputKind::NewFile : OutputKind::Unreachable, path};
    }
    if (GetFileType(file.get()) != FILE_TYPE_DISK) return {OutputKind::Stream, path};
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(file.get(), &info)) return {OutputKind::Unreachable, path};
    if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return {OutputKind::Folder, path};
    // Replacing would take the mark off with the file; the person set it.
    if (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) return {OutputKind::ReadOnlyFile, path};
    const DWORD linkAttributes = GetFileAttributesW(ToLongPath(path).c_str());
    const bool link = linkAttributes != INVALID_FILE_ATTRIBUTES && (linkAttributes & FILE_ATTRIBUTE_REPARSE_POINT);
    return {OutputKind::ExistingFile, link ? FinalName(file.get(), path) : path};
}

namespace detail {

std::FILE* OpenForReading(const std::filesystem::path& path) { return _wfopen(ToLongPath(path).c_str(), L"rb"); }

std::FILE* CreateExclusive(const std::filesystem::path& path, const OutputPlace&) {
    const std::wstring name = ToLongPath(path);
    HANDLE handle = CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE && GetLastError() == ERROR_FILE_EXISTS) {
        // Left by a process of the same id that was ended while writing.
        DeleteFileW(name.c_str());
        handle = CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    }
    return StreamOver(handle);
}

std::FILE* OpenStream(const std::filesystem::path& path) {
    return StreamOver(CreateFileW(ToLongPath(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, 0, nullptr));
}

bool SeekTo(std::FILE* file, std::uint64_t offset) {
    if (offset > static_cast<std::uint64_t>(INT64_MAX)) return false;
    return _fseeki64(file, static_cast<__int64>(offset), SEEK_SET) == 0;
}

bool FlushToDisk(std::FILE* file) {
    if (std::fflush(file) != 0) return false;
    // Owned by the C runtime's FILE, which closes it.
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
    return handle != INVALID_HANDLE_VALUE && FlushFileBuffers(handle) != 0;
}

bool KeepOwnership(std::FILE*, const OutputPlace&) { return true; }

bool ReplaceFileWith(const std::filesystem::path& from, const OutputPlace& place) {
    const std::wstring source = FullPath(from), target = FullPath(place.path);
    if (place.kind == OutputKind::ExistingFile) {
        const DWORD attributes = GetFileAttributesW(target.c_str());
        // A folder put in the file's place since it was examined is not ours
        // to replace: Windows' ReplaceFileW refuses it, Wine's moves it aside.
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return false;
        // Unlike a rename, this keeps the replaced file's security
        // descriptor and creation time.
        if (ReplaceFileW(target.c_str(), source.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr)) {
            // Hidden and the like are set again by hand: not every
            // implementation of ReplaceFileW carries them over (Wine's does
            // not). The new contents are not backed up yet.
            if (attributes != INVALID_FILE_ATTRIBUTES)
                SetFileAttributesW(target.c_str(), (attributes & kKeptAttributes) | FILE_ATTRIBUTE_ARCHIVE);
            return true;
        }
        // Removed since it was examined: the new file simply takes its name.
        if (GetLastError() != ERROR_FILE_NOT_FOUND) return false;
    }
    return MoveFileExW(source.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

void RemoveFile(const std::filesystem::path& path) { DeleteFileW(ToLongPath(path).c_str()); }

unsigned long CurrentProcessId() { return GetCurrentProcessId(); }

}  // namespace detail
}  // namespace imaging
