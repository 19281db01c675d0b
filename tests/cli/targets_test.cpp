// Where the command-line tool's output goes, by what its name leads to: a
// file is replaced whole and keeps its mode, owner and group; a link is
// followed to the file it names; a device, FIFO or socket is written to;
// "-" is standard output. Under Wine, the rows Windows has.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/file_bytes.h"
#include "tests/support/file_checks.h"
#include "tests/support/tool_under_test.h"

namespace {

namespace fs = std::filesystem;
using tooltest::RunResult;
using tooltest::ShellQuote;

std::string Text(const fs::path& path) {
    const std::vector<std::uint8_t> bytes = testsupport::ReadFileBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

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

class CliTargetTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(fs::exists(tooltest::ToolProgram())) << tooltest::ToolProgram() << " is not built";
        ASSERT_TRUE(testsupport::WriteRgbaPng(dir_ / "dark.png", 6, 4, filecheck::RandomRgba(6, 4, 7)));
        ASSERT_TRUE(testsupport::WriteRgbaPng(dir_ / "bright.png", 6, 4, filecheck::RandomRgba(6, 4, 8)));
        ASSERT_EQ(Run("-o reference.png").exitCode, 0);
        png_ = Text(dir_.path() / "reference.png");
        ASSERT_EQ(png_.compare(1, 3, "PNG"), 0);
    }

    RunResult Run(const std::string& args) { return tooltest::RunIn(dir_.path(), "dark.png bright.png " + args); }

    fs::path Path(const char* name) const { return dir_.path() / name; }

    testsupport::TempFolder dir_;
    std::string png_;  // what every case writes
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

// "-" is standard output: the PNG alone goes there, byte for byte what -o
// writes to a file, and every message goes to standard error.
TEST_F(CliTargetTest, DashWritesThePngToStandardOutput) {
    const struct {
        const char* args;
        const char* same;  // the same written to `file`
        const char* file;
    } cases[] = {
        {"-o -", "-o reference.png", "reference.png"},
        {"--preview-ignored -", "--preview-ignored ignored.png", "ignored.png"},
        {"-o - --max-bytes 100K", "-o budget.png --max-bytes 100K", "budget.png"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        // Through a pipe, as `duoglint ... -o - | next-program` does.
        const std::string command = "cd " + ShellQuote(dir_.path().string()) + " && { " + tooltest::ToolCommand() +
                                    " dark.png bright.png " + c.args + " 2>.err; echo $? >.code; } | cat >piped.png";
        ASSERT_EQ(std::system(command.c_str()), 0);
        EXPECT_EQ(Text(Path(".code")), "0\n") << Text(Path(".err"));
        EXPECT_NE(Text(Path(".err")).find("standard output"), std::string::npos) << Text(Path(".err"));
        ASSERT_EQ(Run(std::string(c.same) + " --force").exitCode, 0);
        EXPECT_TRUE(Text(Path("piped.png")) == Text(Path(c.file)));
        EXPECT_FALSE(fs::exists(Path("-")));
    }
    const struct {
        const char* args;
        const char* message;
    } refused[] = {
        {"-o - --preview-honoured -", "standard output is named for two outputs"},
    };
    for (const auto& c : refused) {
        const RunResult run = Run(c.args);
        EXPECT_EQ(run.exitCode, 1) << c.args;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_EQ(run.out, "");
    }
}

// Standard output opened by the shell on a picture (>> DARK): writing would
// destroy it before it is read.
TEST_F(CliTargetTest, DashRefusesAPictureAsStandardOutput) {
    // Wine cannot tell which file a standard output inherited from a Unix
    // shell is (GetFileInformationByHandle fails on it); Windows can, for a
    // redirection made by cmd.exe or PowerShell. Not run on Windows here.
    if (tooltest::UnderWine()) GTEST_SKIP() << "Wine cannot identify an inherited standard output";
    const std::string dark = Text(Path("dark.png"));
    const std::string append = "cd " + ShellQuote(dir_.path().string()) + " && " + tooltest::ToolCommand() +
                               " dark.png bright.png -o - >>dark.png 2>.err";
    EXPECT_NE(std::system(append.c_str()), 0);
    EXPECT_NE(Text(Path(".err")).find("standard output is one of the pictures"), std::string::npos);
    EXPECT_TRUE(Text(Path("dark.png")) == dark);
}

// A PNG is no use on a terminal and can upset it: refused as a usage error,
// with nothing drawn there.
TEST_F(CliTargetTest, DashRefusesATerminal) {
    // Wine turns a Unix terminal into a console of its own; the Windows
    // build's test is GetConsoleMode on standard output, which is what a
    // Windows console answers and what NUL does not.
    if (tooltest::UnderWine()) GTEST_SKIP() << "a terminal under Wine is Wine's console, not ours";
    const int terminal = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(terminal, 0);
    ASSERT_EQ(::grantpt(terminal), 0);
    ASSERT_EQ(::unlockpt(terminal), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, ::ptsname(terminal), O_RDWR | O_NOCTTY, 0);
    const std::string err = Path("err.txt");
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const std::string program = tooltest::ToolProgram(), dark = Path("dark.png"), bright = Path("bright.png");
    const char* argv[] = {program.c_str(), dark.c_str(), bright.c_str(), "-o", "-", nullptr};
    pid_t pid = 0;
    ASSERT_EQ(::posix_spawn(&pid, argv[0], &actions, nullptr, const_cast<char* const*>(argv), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 2);
    EXPECT_NE(Text(err).find("terminal"), std::string::npos) << Text(err);
    // Once the tool has gone, the terminal only reports its hang-up (an
    // error on reading), unless something was written to it.
    pollfd ready{terminal, POLLIN, 0};
    char drawn[64];
    const ssize_t got = ::poll(&ready, 1, 200) > 0 ? ::read(terminal, drawn, sizeof drawn) : 0;
    EXPECT_LE(got, 0) << "something was drawn on the terminal";
    ::close(terminal);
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
