// Where the command-line tool's output goes, by what its name leads to: a
// file is replaced whole and keeps its mode, owner and group; a link is
// followed to the file it names; a device, FIFO or socket is written to.
// Under Wine, the rows Windows has. ("-", standard output, has a file of its
// own.)
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "tests/cli/targets_fixture.h"
#include "tests/support/file_bytes.h"
#include "tests/support/tool_under_test.h"

namespace {

namespace fs = std::filesystem;
using clitest::CliTargetTest;
using clitest::Text;
using tooltest::RunResult;

// Sets the umask for as long as it lives, then puts the old one back.
class UmaskFor {
public:
    explicit UmaskFor(mode_t mask) : previous_(::umask(mask)) {}
    ~UmaskFor() { ::umask(previous_); }
    UmaskFor(const UmaskFor&) = delete;
    UmaskFor& operator=(const UmaskFor&) = delete;

private:
    mode_t previous_;
};

mode_t CurrentUmask() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

struct stat LinkInfo(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return info;
}

void ExpectFile(const fs::path& path, mode_t mode, const std::string& png) {
    const struct stat info = LinkInfo(path);
    EXPECT_TRUE(S_ISREG(info.st_mode)) << path;
    EXPECT_EQ(info.st_mode & 07777, mode) << path;
    EXPECT_TRUE(Text(path) == png) << path << " does not hold the PNG";
}

void ExpectLink(const fs::path& path, const fs::path& target) {
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(path))) << path << " is no longer a link";
    std::error_code error;
    EXPECT_EQ(fs::read_symlink(path, error), target) << path;
}

// Everything a FIFO or a socket in the file system is sent, read on a thread
// of its own until the writer has gone and Received() is asked. Neither
// waits for ever when the tool never comes (or replaced the FIFO or socket
// with a file): the FIFO has a writer of our own, closed only when asked, so
// opening it never blocks; the socket is watched with a time limit.
class Receiver {
public:
    static std::unique_ptr<Receiver> OfFifo(const fs::path& path) {
        EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0);
        auto receiver = std::unique_ptr<Receiver>(new Receiver);
        // Read and write: opening a FIFO this way never waits for a peer.
        receiver->keeper_ = ::open(path.c_str(), O_RDWR);
        receiver->thread_ =
            std::thread([r = receiver.get(), name = path] { r->ReadAll(::open(name.c_str(), O_RDONLY)); });
        return receiver;
    }

    static std::unique_ptr<Receiver> OfSocket(const fs::path& path) {
        auto receiver = std::unique_ptr<Receiver>(new Receiver);
        const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        EXPECT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
        EXPECT_EQ(::listen(listener, 1), 0);
        receiver->listener_ = listener;
        // A connection made before Received() is asked is waiting by then,
        // so it is taken even when the stop comes first.
        receiver->thread_ = std::thread([r = receiver.get(), listener] {
            for (bool stopping = false; !stopping;) {
                stopping = r->stop_;
                pollfd ready{listener, POLLIN, 0};
                if (::poll(&ready, 1, 50) > 0) {
                    r->ReadAll(::accept(listener, nullptr, nullptr));
                    return;
                }
            }
        });
        return receiver;
    }

    ~Receiver() { Release(); }

    const std::string& Received() {
        Release();
        return received_;
    }

private:
    Receiver() = default;

    void ReadAll(int descriptor) {
        if (descriptor < 0) return;
        char buffer[65536];
        for (ssize_t got; (got = ::read(descriptor, buffer, sizeof buffer)) > 0;)
            received_.append(buffer, static_cast<size_t>(got));
        ::close(descriptor);
    }

    void Release() {
        stop_ = true;
        if (keeper_ >= 0) ::close(keeper_);
        keeper_ = -1;
        if (thread_.joinable()) thread_.join();
        if (listener_ >= 0) ::close(listener_);
        listener_ = -1;
    }

    int keeper_ = -1;    // the FIFO's writer of our own
    int listener_ = -1;  // the socket's
    std::atomic<bool> stop_{false};
    std::thread thread_;
    std::string received_;
};

// What --force replaces is the contents: a file keeps its kind, mode, owner
// and group, a link stays a link.
TEST_F(CliTargetTest, ForceReplacesContentsNotWhatTheTargetIs) {
    if (tooltest::UnderWine()) GTEST_SKIP() << "POSIX modes, links, FIFOs and devices; Windows rows follow";
    // The usual umask, which a file made anew would have taken group write
    // and set-id bits off: modes 664 and 2755 show the old mode was given back.
    const UmaskFor usual(022);
    const mode_t freshMode = 0666 & ~CurrentUmask();
    const bool root = ::geteuid() == 0;
    std::unique_ptr<Receiver> receiver;
    const auto oldFile = [this](const char* name, mode_t mode) {
        ASSERT_TRUE(testsupport::WriteFileBytes(Path(name), std::string("old")));
        ASSERT_EQ(::chmod(Path(name).c_str(), mode), 0);
    };
    struct Case {
        const char* name;
        const char* target;  // as given to -o
        std::function<void()> make;
        std::function<void()> check;
        bool rootOnly = false;
    };
    const Case cases[] = {
        {"new file", "t.png", [] {}, [&] { ExpectFile(Path("t.png"), freshMode, png_); }},
        {"mode 600", "t.png", [&] { oldFile("t.png", 0600); }, [&] { ExpectFile(Path("t.png"), 0600, png_); }},
        {"mode 640", "t.png", [&] { oldFile("t.png", 0640); }, [&] { ExpectFile(Path("t.png"), 0640, png_); }},
        {"mode 755", "t.png", [&] { oldFile("t.png", 0755); }, [&] { ExpectFile(Path("t.png"), 0755, png_); }},
        {"mode 664", "t.png", [&] { oldFile("t.png", 0664); }, [&] { ExpectFile(Path("t.png"), 0664, png_); }},
        {"mode 2755, set-group-id", "t.png", [&] { oldFile("t.png", 02755); },
         [&] { ExpectFile(Path("t.png"), 02755, png_); }},
        {"read-only, mode 444", "t.png", [&] { oldFile("t.png", 0444); },
         [&] { ExpectFile(Path("t.png"), 0444, png_); }},
        {"another user's file", "t.png",
         [&] {
             oldFile("t.png", 0640);
             ASSERT_EQ(::chown(Path("t.png").c_str(), 1, 2), 0);
         },
         [&] {
             ExpectFile(Path("t.png"), 0640, png_);
             EXPECT_EQ(LinkInfo(Path("t.png")).st_uid, 1u);
             EXPECT_EQ(LinkInfo(Path("t.png")).st_gid, 2u);
         },
         true},
        {"symbolic link", "t.png",
         [&] {
             oldFile("real.png", 0600);
             fs::create_symlink("real.png", Path("t.png"));
         },
         [&] {
             ExpectLink(Path("t.png"), "real.png");
             ExpectFile(Path("real.png"), 0600, png_);
         }},
        {"dangling link", "t.png", [&] { fs::create_symlink("made.png", Path("t.png")); },
         [&] {
             ExpectLink(Path("t.png"), "made.png");
             ExpectFile(Path("made.png"), freshMode, png_);
         }},
        {"chain of two links, relative to their folders", "sub/t.png",
         [&] {
             fs::create_directories(Path("sub"));
             oldFile("real.png", 0640);
             fs::create_symlink("../hop.png", Path("sub/t.png"));
             fs::create_symlink("real.png", Path("hop.png"));
         },
         [&] {
             ExpectLink(Path("sub/t.png"), "../hop.png");
             ExpectLink(Path("hop.png"), "real.png");
             ExpectFile(Path("real.png"), 0640, png_);
             EXPECT_FALSE(fs::exists(Path("sub/real.png")));
         }},
        {"hard link: the output becomes a file of its own", "t.png",
         [&] {
             oldFile("t.png", 0644);
             fs::create_hard_link(Path("t.png"), Path("other.png"));
         },
         [&] {
             ExpectFile(Path("t.png"), 0644, png_);
             EXPECT_EQ(Text(Path("other.png")), "old");
         }},
        {"FIFO with a reader", "t.fifo", [&] { receiver = Receiver::OfFifo(Path("t.fifo")); },
         [&] {
             EXPECT_TRUE(S_ISFIFO(LinkInfo(Path("t.fifo")).st_mode));
             EXPECT_TRUE(receiver->Received() == png_);
         }},
        {"socket with a listener", "t.sock", [&] { receiver = Receiver::OfSocket(Path("t.sock")); },
         [&] {
             EXPECT_TRUE(S_ISSOCK(LinkInfo(Path("t.sock")).st_mode));
             EXPECT_TRUE(receiver->Received() == png_);
         }},
        // Made here with the numbers of the null device, so writing to it
        // is harmless; the machine's own /dev/null is never touched.
        {"character device", "t.dev",
         [&] { ASSERT_EQ(::mknod(Path("t.dev").c_str(), S_IFCHR | 0666, makedev(1, 3)), 0); },
         [&] {
             const struct stat info = LinkInfo(Path("t.dev"));
             EXPECT_TRUE(S_ISCHR(info.st_mode));
             EXPECT_EQ(info.st_rdev, makedev(1, 3));
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.rootOnly && !root) {
            std::printf("skipped '%s': only root may make it\n", c.name);
            continue;
        }
        for (const char* name : {"t.png", "real.png", "made.png", "hop.png", "other.png", "t.fifo", "t.sock", "t.dev"})
            fs::remove(Path(name));
        fs::remove_all(Path("sub"));
        c.make();
        const RunResult run = Run(std::string("-o ") + c.target + " --force");
        EXPECT_EQ(run.exitCode, 0) << run.err;
        c.check();
        receiver.reset();
        for (const auto& entry : fs::recursive_directory_iterator(dir_.path()))
            EXPECT_EQ(entry.path().filename().string().find(".duoglint-tmp-"), std::string::npos) << entry.path();
    }
}

// An existing file of any kind still needs --force; a loop of links or a
// folder reached through a link is refused before anything is made.
TEST_F(CliTargetTest, TargetsThatAreNotReplacedWithoutAsking) {
    if (tooltest::UnderWine()) GTEST_SKIP() << "POSIX links, FIFOs and devices";
    fs::create_symlink("loop2", Path("loop1"));
    fs::create_symlink("loop1", Path("loop2"));
    fs::create_directories(Path("folder"));
    fs::create_symlink("folder", Path("to-folder"));
    fs::create_symlink("dark.png", Path("to-dark"));
    ASSERT_EQ(::mkfifo(Path("fifo").c_str(), 0600), 0);
    const struct {
        const char* args;
        const char* message;
    } cases[] = {
        {"-o fifo", "'fifo' already exists (use --force"},
        {"-o loop1 --force", "cannot reach 'loop1'"},
        {"-o to-folder --force", "'to-folder' is a folder"},
        {"-o to-dark --force", "'to-dark' is one of the pictures"},
    };
    for (const auto& c : cases) {
        const RunResult run = Run(c.args);
        EXPECT_EQ(run.exitCode, 1) << c.args;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << c.args << "\n" << run.err;
    }
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(Path("loop1"))));
    EXPECT_TRUE(fs::is_directory(Path("folder")));
}

// The Windows rows: NUL is a device, and a file marked read-only is
// refused, not made writable. Under Wine a file without write permission is
// a read-only one.
TEST_F(CliTargetTest, WindowsDevicesAndReadOnlyFiles) {
    if (!tooltest::UnderWine()) GTEST_SKIP() << "Windows names and attributes";
    const RunResult nul = Run("-o NUL --force");
    EXPECT_EQ(nul.exitCode, 0) << nul.err;
    EXPECT_FALSE(fs::exists(Path("NUL")));
    EXPECT_FALSE(fs::exists(Path("nul")));

    ASSERT_TRUE(testsupport::WriteFileBytes(Path("locked.png"), std::string("old")));
    fs::permissions(Path("locked.png"), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    const RunResult locked = Run("-o locked.png --force");
    EXPECT_EQ(locked.exitCode, 1);
    EXPECT_NE(locked.err.find("cannot replace 'locked.png': it is read-only"), std::string::npos) << locked.err;
    EXPECT_EQ(Text(Path("locked.png")), "old");
    EXPECT_EQ(fs::status(Path("locked.png")).permissions() & fs::perms::owner_write, fs::perms::none);
}

}  // namespace
