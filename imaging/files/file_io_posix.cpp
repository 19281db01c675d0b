// File operations on POSIX systems, where a path is bytes: what an output
// path leads to, and the calls that create, keep and replace files there.
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <limits>
#include <optional>

#include "imaging/files/file_io.h"

namespace imaging {
namespace {

// As many links as Linux itself follows in one lookup before it gives up.
constexpr int kMaxLinks = 40;

// Where the link `link` points, read as the kernel reads it: a relative
// target is relative to the folder holding the link.
std::optional<std::string> FollowLink(const std::string& link) {
    std::string target(4096, '\0');
    const ssize_t length = ::readlink(link.c_str(), target.data(), target.size());
    if (length <= 0 || static_cast<std::size_t>(length) >= target.size()) return std::nullopt;
    target.resize(static_cast<std::size_t>(length));
    const std::size_t slash = link.rfind('/');
    if (target.front() == '/' || slash == std::string::npos) return target;
    return link.substr(0, slash + 1) + target;
}

OutputKind KindOf(mode_t mode) {
    if (S_ISREG(mode)) return OutputKind::ExistingFile;
    if (S_ISDIR(mode)) return OutputKind::Folder;
    return OutputKind::Stream;
}

}  // namespace

OutputPlace ExamineOutput(const std::filesystem::path& path) {
    std::string name = path.native();
    struct stat info {};
    // Through every link at once first: /dev/stdout and /proc/self/fd/N lead
    // to pipes and terminals whose link targets are not names at all, and
    // such a thing is opened by the name given.
    if (::stat(name.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) return {KindOf(info.st_mode), path};
    for (int links = 0; links <= kMaxLinks; ++links) {
        if (::lstat(name.c_str(), &info) != 0) {
            return {errno == ENOENT ? OutputKind::NewFile : OutputKind::Unreachable, name};
        }
        if (!S_ISLNK(info.st_mode)) return {KindOf(info.st_mode), name};
        const std::optional<std::string> target = FollowLink(name);
        if (!target) return {OutputKind::Unreachable, path};
        name = *target;
    }
    return {OutputKind::Unreachable, path};
}

namespace detail {
namespace {

std::FILE* StreamOver(int descriptor) {
    if (descriptor < 0) return nullptr;
    std::FILE* file = ::fdopen(descriptor, "wb");
    if (file == nullptr) ::close(descriptor);
    return file;
}

// A socket in the file system is not opened but connected to.
int ConnectTo(const std::string& name) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (name.size() >= sizeof address.sun_path) return -1;
    std::memcpy(address.sun_path, name.data(), name.size());
    const int descriptor = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (descriptor < 0) return -1;
    if (::connect(descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(descriptor);
        return -1;
    }
    return descriptor;
}

}  // namespace

std::FILE* OpenForReading(const std::filesystem::path& path) { return std::fopen(path.c_str(), "rb"); }

std::FILE* CreateExclusive(const std::filesystem::path& path, const OutputPlace& place) {
    mode_t mode = 0666;
    struct stat replaced {};
    if (place.kind == OutputKind::ExistingFile && ::stat(place.path.c_str(), &replaced) == 0)
        mode = replaced.st_mode & 0777;
    const std::string& name = path.native();
    const int flags = O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC;
    int descriptor = ::open(name.c_str(), flags, mode);
    if (descriptor < 0 && errno == EEXIST) {
        // Left by a process of the same id that was killed while writing.
        // Never opened as it is: it may be a link planted to point elsewhere.
        ::unlink(name.c_str());
        descriptor = ::open(name.c_str(), flags, mode);
    }
    return StreamOver(descriptor);
}

std::FILE* OpenStream(const std::filesystem::path& path) {
    const std::string& name = path.native();
    struct stat info {};
    if (::stat(name.c_str(), &info) == 0 && S_ISSOCK(info.st_mode)) return StreamOver(ConnectTo(name));
    // No O_CREAT: should the device have gone, nothing is made in its place.
    return StreamOver(::open(name.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC));
}

bool SeekTo(std::FILE* file, std::uint64_t offset) {
    // off_t is 32 bits in a 32-bit build without large-file support: an
    // offset past it would wrap to somewhere inside the file.
    if (offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) return false;
    return fseeko(file, static_cast<off_t>(offset), SEEK_SET) == 0;
}

bool FlushToDisk(std::FILE* file) { return std::fflush(file) == 0 && ::fsync(::fileno(file)) == 0; }

bool KeepOwnership(std::FILE* file, const OutputPlace& place) {
    struct stat replaced {};
    if (place.kind != OutputKind::ExistingFile || ::stat(place.path.c_str(), &replaced) != 0) return true;
    const int descriptor = ::fileno(file);
    // Only root may give a file to another user; a member of the file's
    // group may still give it that group. Owner before mode: a change of
    // owner clears the set-id bits, which only go with the owner they were
    // given by.
    const bool owned = ::fchown(descriptor, replaced.st_uid, replaced.st_gid) == 0;
    const bool grouped = owned || ::fchown(descriptor, static_cast<uid_t>(-1), replaced.st_gid) == 0;
    const bool moded = ::fchmod(descriptor, replaced.st_mode & (owned ? 07777 : 0777)) == 0;
    return grouped && moded;
}

bool ReplaceFileWith(const std::filesystem::path& from, const OutputPlace& place) {
    return std::rename(from.c_str(), place.path.c_str()) == 0;
}

void RemoveFile(const std::filesystem::path& path) { std::remove(path.c_str()); }

unsigned long CurrentProcessId() { return static_cast<unsigned long>(::getpid()); }

}  // namespace detail
}  // namespace imaging
