/*
 * Checks how a second start of the program hands its working directory, arguments and activation
 * token to the instance already running. The first tests look at the message bytes alone, the next
 * at the choice of the socket path, and the last at InstanceGuard, mostly over real sockets with
 * forked children or threads as the other starts. There acquire() settles the role, listen()
 * starts delivery, and messages reach the test through Inbox. Exit status 0 of a child means
 * forwarded, not yet delivered, so wait_for() comes before reading an expected message.
 */
#include "core/desktop/single_instance.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vlm {
namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;
namespace fs = std::filesystem;

constexpr uid_t other_uid = 65534; // nobody

std::string fffd = "\xEF\xBF\xBD";

// The same bytes go in as directory and as sole argument, so both fields are checked. A round trip
// cannot tell which end did the replacing; DecodeEdges feeds raw bytes to the decoder for that.
TEST(SecondLaunchMessage, ReplacesUndecodableBytes) {
    // Each maximal ill-formed subsequence becomes one U+FFFD, as a browser decodes it.
    struct Case {
        std::string in, out;
    };
    // The count of marks depends on how far a sequence stays well formed. F0 9F 94 is a proper
    // start of a four-byte character, so its three bytes give one mark. In F4 90 80 80 the byte 90
    // may not follow F4, so F4 is one mark and the three continuation bytes left alone are one
    // each, four in total.
    const Case cases[] = {
        {"plain /home/ana", "plain /home/ana"},
        {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x94\xA7", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x94\xA7"},
        {"a\xFFz", "a" + fffd + "z"},
        {"\xE2\x82", fffd},                   // truncated at the end: one maximal subpart
        {"\xE2\x82z", fffd + "z"},            // truncated before an ASCII byte
        {"\xC0\xAF", fffd + fffd},            // overlong lead byte, then a lone continuation
        {"\xED\xA0\x80", fffd + fffd + fffd}, // UTF-16 surrogate
        {"\xF4\x90\x80\x80", fffd + fffd + fffd + fffd}, // above U+10FFFF
        {"\xF0\x9F\x94", fffd},
        {"\x80\x80", fffd + fffd},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        std::vector<std::string> args = {c.in};
        auto d = decode_second_launch(encode_second_launch(c.in, args));
        ASSERT_TRUE(d);
        EXPECT_EQ(d->cwd, c.out);
        EXPECT_EQ(d->args, std::vector<std::string>{c.out});
    }
}

// The framing is directory, two NULs, then the arguments with one NUL between neighbours. An empty
// argument is kept as nothing between two NULs, which is why "--flag" is followed by two of them.
TEST(SecondLaunchMessage, EncodesAndDecodes) {
    std::vector<std::string> args = {"/usr/bin/vlm-desktop", "--flag", "", "r\xE9sum\xE9.pdf"};
    std::string bytes = encode_second_launch("/home/ana/d\xFF", args);
    EXPECT_EQ(bytes, "/home/ana/d" + fffd + "\0\0/usr/bin/vlm-desktop\0--flag\0\0r"s + fffd +
                         "sum" + fffd + ".pdf");

    auto back = decode_second_launch(bytes);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->cwd, "/home/ana/d" + fffd);
    EXPECT_EQ(back->args, (std::vector<std::string>{"/usr/bin/vlm-desktop", "--flag", "",
                                                    "r" + fffd + "sum" + fffd + ".pdf"}));

    // A NUL inside a text cannot move the separator.
    std::vector<std::string> odd = {"a\0b"s};
    auto framed = decode_second_launch(encode_second_launch("x\0y"s, odd));
    ASSERT_TRUE(framed);
    EXPECT_EQ(framed->cwd, "x" + fffd + "y");
    EXPECT_EQ(framed->args, std::vector<std::string>{"a" + fffd + "b"});
}

// A message counts once it holds two NULs side by side; the first such pair ends the directory. In
// "/home\0x\0y" the NULs are apart, so the decoder returns nothing instead of a partial launch.
TEST(SecondLaunchMessage, DecodeEdges) {
    struct Case {
        std::string in;
        bool ok;
        std::string cwd;
        std::vector<std::string> args;
    };
    // An empty rest means no arguments, not one empty argument, so "/home\0\0" gives {}. Otherwise
    // there is one argument more than there are NULs: in "/d\0\0\0\0" the first pair is the
    // separator and the two NULs left divide three empty texts.
    const Case cases[] = {
        {"", false, "", {}},
        {"/home", false, "", {}},
        {"/home\0"s, false, "", {}},
        {"/home\0x\0y"s, false, "", {}},
        {"\0\0"s, true, "", {}},
        {"/home\0\0"s, true, "/home", {}},
        {"\0\0prog"s, true, "", {"prog"}},
        {"/d\0\0prog\0"s, true, "/d", {"prog", ""}},
        {"/d\0\0\0\0"s, true, "/d", {"", "", ""}},
        {"/d\xC3\0\0p\xFF"s, true, "/d" + fffd, {"p" + fffd}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.in));
        auto d = decode_second_launch(c.in);
        ASSERT_EQ(d.has_value(), c.ok);
        if (!d) continue;
        EXPECT_EQ(d->cwd, c.cwd);
        EXPECT_EQ(d->args, c.args);
    }
}

// The token travels as one last field behind the arguments, opened by the byte FF. That byte does
// not occur in UTF-8, and arguments are sent as valid UTF-8, so an argument cannot be taken for a
// token.
TEST(SecondLaunchMessage, CarriesAnActivationTokenAfterTheArguments) {
    const std::vector<std::string> args = {"/usr/bin/vlm-desktop", "notes.txt"};
    const std::string plain = "/home/ana\0\0/usr/bin/vlm-desktop\0notes.txt"s;
    // Without a token the message is the plain form, byte for byte.
    EXPECT_EQ(encode_second_launch("/home/ana", args), plain);
    EXPECT_EQ(encode_second_launch("/home/ana", args, ""), plain);

    struct Case {
        std::string name;
        std::vector<std::string> args;
        std::string token, bytes;
        std::vector<std::string> decoded_args; // an empty argument part reads as none
    };
    // With no arguments the FF follows the separator directly; otherwise a NUL comes before it.
    // Thus {"", ""} gives four NULs: two for the separator, one between the arguments, one before
    // the mark. {""} gives three and decodes to no arguments. The wayland literal is split after
    // \xFF because a hex escape takes in the hex digits that follow, and this token starts with
    // some.
    const Case cases[] = {
        {"wayland", args, "a1b2c3d4e5f60718293a4b5c6d7e8f90",
         plain + "\0\xFF"
                 "a1b2c3d4e5f60718293a4b5c6d7e8f90"s,
         args},
        {"x11", args, "launcher-4021-host.example-vlm-desktop-3_TIME81723",
         plain + "\0\xFFlauncher-4021-host.example-vlm-desktop-3_TIME81723"s, args},
        {"no arguments", {}, "t", "/home/ana\0\0\xFFt"s, {}},
        {"empty arguments", {"", ""}, "t", "/home/ana\0\0\0\0\xFFt"s, {"", ""}},
        {"one empty argument", {""}, "t", "/home/ana\0\0\0\xFFt"s, {}},
        {"unicode",
         {"p"},
         "gnome-shell/Velmora/caf\xC3\xA9-1",
         "/home/ana\0\0p\0\xFFgnome-shell/Velmora/caf\xC3\xA9-1"s,
         {"p"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string bytes = encode_second_launch("/home/ana", c.args, c.token);
        EXPECT_EQ(bytes, c.bytes);
        auto d = decode_second_launch(bytes);
        ASSERT_TRUE(d);
        EXPECT_EQ(*d, (SecondLaunch{"/home/ana", c.decoded_args, c.token}));
    }

    // A reader of the plain form splits the field off as one more argument.
    std::string bytes = encode_second_launch("/d", args, "tok");
    std::string_view rest = std::string_view(bytes).substr(bytes.find("\0\0"s) + 2);
    EXPECT_EQ(std::count(rest.begin(), rest.end(), '\0'), static_cast<long>(args.size()));
}

// Both ends apply the check, so a bad token costs the launch nothing but the token. The encoder
// leaves the whole field out, mark included, and the decoder drops the field without turning it
// into an argument.
TEST(SecondLaunchMessage, AnUnusableTokenIsNeitherSentNorTaken) {
    const std::vector<std::string> args = {"p"};
    // Ways to fail: empty, control characters including DEL, ill-formed UTF-8, and length. The
    // limit of 4096 bytes is inclusive, so 4097 is just too long.
    const std::string bad[] = {"",     "line\nbreak",         "tab\there", "del\x7F", "bad\xFFutf8",
                               "\xC3", std::string(4097, 'k')};
    for (const auto& token : bad) {
        SCOPED_TRACE(testing::PrintToString(token));
        EXPECT_FALSE(is_activation_token(token));
        EXPECT_EQ(encode_second_launch("/d", args, token), "/d\0\0p"s);
        // From a sender that does not check: the launch still counts, without the token.
        auto d = decode_second_launch("/d\0\0p\0\xFF"s + token);
        ASSERT_TRUE(d);
        EXPECT_EQ(*d, (SecondLaunch{"/d", {"p"}, ""}));
    }
    EXPECT_TRUE(is_activation_token(std::string(4096, 'k')));
    // A second field mark belongs to the first token, which then is unusable.
    auto d = decode_second_launch("/d\0\0p\0\xFFone\0\xFFtwo"s);
    ASSERT_TRUE(d);
    EXPECT_EQ(*d, (SecondLaunch{"/d", {"p"}, ""}));
}

TEST(SecondLaunchMessage, TheLaunchersToken) {
    struct Case {
        const char* xdg;
        const char* startup;
        std::string want;
    };
    // Unset, empty and unusable count the same: the choice falls to the second variable, and if
    // that fails too the result is the empty text, which the encoder treats as no token.
    const Case cases[] = {
        {nullptr, nullptr, ""},
        {"wl-token", nullptr, "wl-token"},
        {nullptr, "x11-id_TIME42", "x11-id_TIME42"},
        {"wl-token", "x11-id_TIME42", "wl-token"}, // a Wayland launcher sets both
        {"", "x11-id_TIME42", "x11-id_TIME42"},
        {"bad\ntoken", "x11-id_TIME42", "x11-id_TIME42"},
        {"bad\ntoken", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(
            std::pair{c.xdg ? c.xdg : "(unset)", c.startup ? c.startup : "(unset)"}));
        EXPECT_EQ(launch_activation_token(c.xdg, c.startup), c.want);
    }
}

TEST(SecondLaunchMessage, ThisProcess) {
    const char* argv[] = {"/opt/vlm-desktop", "https://example.com/x"};
    auto d = decode_second_launch(this_process_second_launch(2, argv));
    ASSERT_TRUE(d);
    EXPECT_EQ(d->cwd, fs::current_path().native());
    EXPECT_EQ(d->args, (std::vector<std::string>{"/opt/vlm-desktop", "https://example.com/x"}));

    ::setenv("XDG_ACTIVATION_TOKEN", "wl-token-1", 1);
    ::setenv("DESKTOP_STARTUP_ID", "x11-id_TIME7", 1);
    // With both variables set the XDG one wins; the next call sees the startup id alone. The
    // environment belongs to the whole process, so both are removed before the ASSERT, which could
    // otherwise leave the test early and let them leak into later ones.
    auto with = decode_second_launch(this_process_second_launch(2, argv));
    ::unsetenv("XDG_ACTIVATION_TOKEN");
    auto x11 = decode_second_launch(this_process_second_launch(2, argv));
    ::unsetenv("DESKTOP_STARTUP_ID");
    ASSERT_TRUE(with && x11);
    EXPECT_EQ(with->activation_token, "wl-token-1");
    EXPECT_EQ(x11->activation_token, "x11-id_TIME7");
    EXPECT_EQ(with->args, d->args);
}

// Makes a fresh directory and removes it with its contents at the end of scope. Keep it as a plain
// local or member: a copy would remove the directory while the other object still names it.
class TempDir {
  public:
    TempDir() {
        std::string tmpl = (fs::temp_directory_path() / "vlm-si-XXXXXX").native();
        if (::mkdtemp(tmpl.data()) == nullptr) std::abort();
        path_ = tmpl;
        ::chmod(path_.c_str(), 0700);
    }
    ~TempDir() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    const fs::path& path() const { return path_; }

  private:
    fs::path path_;
};

// The runtime directory is used if it is absolute, exists, is closed to writing by group and
// others, and leaves room for a socket address. Otherwise the path moves to the cache directory
// and no error is reported.
TEST(InstanceSocketPath, UsesOnlyARuntimeDirThatIsOurs) {
    TempDir dir, cache;
    const uid_t me = ::geteuid();
    const char* cache_home = cache.path().c_str();
    const fs::path fallback_dir = cache.path() / "com.velmora.desktop" / "instance";
    const fs::path fallback = fallback_dir / "com_velmora_desktop_si.sock";
    auto path = [&](const char* runtime_dir, uid_t uid = ::geteuid()) {
        auto p = instance_socket_path({runtime_dir, cache_home, nullptr}, uid);
        return p ? *p : fs::path("error: " + p.error());
    };
    EXPECT_EQ(path(dir.path().c_str()), dir.path() / "com_velmora_desktop_si.sock");
    EXPECT_EQ(path(nullptr), fallback);
    EXPECT_EQ(path(""), fallback);
    EXPECT_EQ(path("relative/dir"), fallback);
    EXPECT_EQ(path((dir.path() / "missing").c_str()), fallback);
    // Another user's directory, or one that others may write into, is not ours.
    ::chmod(dir.path().c_str(), 0770);
    EXPECT_EQ(path(dir.path().c_str()), fallback);
    ::chmod(dir.path().c_str(), 0707);
    EXPECT_EQ(path(dir.path().c_str()), fallback);
    ::chmod(dir.path().c_str(), 0755); // readable by others is fine
    EXPECT_EQ(path(dir.path().c_str()), dir.path() / "com_velmora_desktop_si.sock");
    // A path that does not fit a socket address falls back too.
    fs::path deep = dir.path() / std::string(120, 'd');
    fs::create_directory(deep);
    EXPECT_EQ(path(deep.c_str()), fallback);

    // The fallback is made private to this user, whatever the umask.
    struct stat st {};
    // The test has not made this directory; the path() calls above did. The mask 07777 also covers
    // the setuid, setgid and sticky bits, so nothing beyond plain 0700 passes.
    ASSERT_EQ(::lstat(fallback_dir.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    EXPECT_EQ(st.st_uid, me);
}

// The order of choice is runtime directory, cache home, then .cache in the home directory. A
// relative cache home counts as unset, so the first call ends at the third choice. The rows then
// show that an unfit fallback gives an error instead of being put right.
TEST(InstanceSocketPath, FallbackIsHomeCacheAndNeverShared) {
    TempDir home, other;
    const uid_t me = ::geteuid();
    auto p = instance_socket_path({nullptr, "relative", home.path().c_str()}, me);
    ASSERT_TRUE(p) << p.error();
    EXPECT_EQ(*p, home.path() / ".cache/com.velmora.desktop/instance/com_velmora_desktop_si.sock");

    struct Case {
        const char* name;
        std::function<void(const fs::path& dir)> prepare;
        uid_t uid;
        const char* says;
    };
    // The me + 1 row needs no root: the directory gets created by this user, so asking for the
    // next uid makes it someone else's. The link row points to a private directory of ours, so the
    // link itself is the reason for refusal.
    const Case cases[] = {
        {"another user's", [](const fs::path&) {}, me + 1, "not a private directory"},
        {"open to others",
         [](const fs::path& d) {
             fs::create_directories(d);
             ::chmod(d.c_str(), 0777);
         },
         me, "not a private directory"},
        {"a link to elsewhere",
         [&](const fs::path& d) {
             fs::create_directories(d.parent_path());
             fs::create_directory_symlink(other.path(), d);
         },
         me, "not a private directory"},
        {"a file in its place",
         [](const fs::path& d) {
             fs::create_directories(d.parent_path());
             std::ofstream(d) << "x";
         },
         me, "not a private directory"},
        {"too long for a socket", [](const fs::path&) {}, me, "too long"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir cache;
        fs::path base = cache.path();
        if (std::string_view(c.says) == "too long") base /= std::string(100, 'c');
        c.prepare(base / "com.velmora.desktop" / "instance");
        auto r = instance_socket_path({nullptr, base.c_str(), nullptr}, c.uid);
        ASSERT_FALSE(r) << *r;
        EXPECT_NE(r.error().find(c.says), std::string::npos) << r.error();
    }
    auto none = instance_socket_path({nullptr, nullptr, nullptr}, me);
    ASSERT_FALSE(none);
    EXPECT_NE(none.error().find("no private directory"), std::string::npos) << none.error();
}

// Collects what the listener hands over, from its thread.
class Inbox {
  public:
    // The returned function keeps a pointer to this Inbox and runs on the listener's thread, so
    // the Inbox must outlive the guard that calls it.
    SecondLaunchHandler handler() {
        return [this](SecondLaunch launch) {
            std::lock_guard lock(m_);
            got_.push_back(std::move(launch));
            cv_.notify_all();
        };
    }
    // Returns at once if n messages are already there, and false when the limit passes. More than
    // n also satisfies it, so tests of an exact number check the size afterwards.
    bool wait_for(std::size_t n, std::chrono::milliseconds limit = 10s) {
        std::unique_lock lock(m_);
        return cv_.wait_for(lock, limit, [&] { return got_.size() >= n; });
    }
    std::vector<SecondLaunch> got() {
        std::lock_guard lock(m_);
        return got_;
    }

  private:
    std::mutex m_;
    std::condition_variable cv_;
    std::vector<SecondLaunch> got_;
};

// Runs `body` in a child process; returns its exit status (-1 if it did not exit).
pid_t spawn(const std::function<int()>& body) {
    // The child leaves through _exit, so destructors of the state it copied from the parent do not
    // run; a TempDir destructor there would delete the directory the parent still uses. The parent
    // gets the pid at once and passes it to wait_exit for the status.
    pid_t pid = ::fork();
    if (pid == 0) ::_exit(body());
    return pid;
}
int wait_exit(pid_t pid) {
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

// What the program does on start: forward and exit 0, or carry on.
int launch(const fs::path& socket, std::string_view cwd, std::vector<std::string> args,
           std::string_view token = {}) {
    // 10 stands for listening and unguarded alike, so a child that did not reach the first
    // instance fails a test that expects 0.
    auto guard = InstanceGuard::acquire(socket, encode_second_launch(cwd, args, token));
    return guard.role() == InstanceGuard::Role::forwarded ? 0 : 10;
}

int raw_connect(const fs::path& socket) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, socket.c_str(), sizeof addr.sun_path - 1);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Leaves a socket file behind, as a crashed instance does.
void leave_stale_socket(const fs::path& socket) {
    // bind creates the file and close does not remove it, so it remains with nobody to answer a
    // connect. The ASSERTs in here end this helper, not the test that calls it.
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, socket.c_str(), sizeof addr.sun_path - 1);
    ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
    ::listen(fd, 1);
    ::close(fd);
    ASSERT_TRUE(fs::is_socket(socket));
}

// dir has to be declared before socket, whose initialiser reads it. Guards are locals of the test
// bodies, so they are gone before inbox and dir are destroyed.
class InstanceGuardTest : public testing::Test {
  protected:
    TempDir dir;
    fs::path socket = dir.path() / "com_velmora_desktop_si.sock";
    Inbox inbox;
};

TEST_F(InstanceGuardTest, SecondProcessForwardsAndExitsZero) {
    auto first = InstanceGuard::acquire(socket, "");
    ASSERT_EQ(first.role(), InstanceGuard::Role::listening) << first.error();
    first.listen(inbox.handler());

    pid_t child = spawn([&] {
        return launch(socket, "/srv/w\xFF", {"/usr/bin/vlm-desktop", "--x", "\xC3"}, "tok-1");
    });
    EXPECT_EQ(wait_exit(child), 0);
    ASSERT_TRUE(inbox.wait_for(1));
    auto got = inbox.got();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].cwd, "/srv/w" + fffd);
    EXPECT_EQ(got[0].args, (std::vector<std::string>{"/usr/bin/vlm-desktop", "--x", fffd}));
    EXPECT_EQ(got[0].activation_token, "tok-1");
}

// After acquire() the socket already takes connections, so the child can connect, send and exit
// before listen() is called; the kernel holds the message until then.
TEST_F(InstanceGuardTest, MessagesQueuedBeforeListenArrive) {
    auto first = InstanceGuard::acquire(socket, "");
    ASSERT_EQ(first.role(), InstanceGuard::Role::listening);
    EXPECT_EQ(wait_exit(spawn([&] { return launch(socket, "/a", {"p"}); })), 0);
    first.listen(inbox.handler());
    ASSERT_TRUE(inbox.wait_for(1));
    EXPECT_EQ(inbox.got()[0], (SecondLaunch{"/a", {"p"}, ""}));
}

TEST_F(InstanceGuardTest, StaleSocketIsReplacedAndStopLeavesTheFile) {
    leave_stale_socket(socket);
    {
        auto guard = InstanceGuard::acquire(socket, "");
        ASSERT_EQ(guard.role(), InstanceGuard::Role::listening) << guard.error();
        guard.listen(inbox.handler());
        EXPECT_EQ(wait_exit(spawn([&] { return launch(socket, "/", {"p"}); })), 0);
        ASSERT_TRUE(inbox.wait_for(1));
        // Only the owner may connect to the file.
        struct stat st {};
        ASSERT_EQ(::stat(socket.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
    }
    // Stopped (as after a crash or exit): the file stays, nobody answers.
    EXPECT_TRUE(fs::is_socket(socket));
    EXPECT_EQ(raw_connect(socket), -1);
    auto next = InstanceGuard::acquire(socket, "");
    EXPECT_EQ(next.role(), InstanceGuard::Role::listening) << next.error();
}

TEST_F(InstanceGuardTest, StaleNonSocketFileOfOursIsReplaced) {
    { std::ofstream(socket) << "junk"; }
    auto guard = InstanceGuard::acquire(socket, "");
    EXPECT_EQ(guard.role(), InstanceGuard::Role::listening) << guard.error();
    EXPECT_TRUE(fs::is_socket(socket));
}

TEST_F(InstanceGuardTest, RefusesFilesOfAnotherUser) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to chown";
    leave_stale_socket(socket);
    ASSERT_EQ(::lchown(socket.c_str(), other_uid, other_uid), 0);
    auto guard = InstanceGuard::acquire(socket, "secret\0\0args"s);
    EXPECT_EQ(guard.role(), InstanceGuard::Role::unguarded);
    EXPECT_NE(guard.error().find("another user"), std::string::npos) << guard.error();
    EXPECT_TRUE(fs::is_socket(socket)); // not deleted

    // A squatted lock file is refused the same way.
    fs::remove(socket);
    fs::path lock = socket.native() + ".lock";
    // The chown succeeds only if the first acquire() left the lock file behind. With the socket
    // file removed, the lock's owner is the reason left to refuse, and acquire() has to stop
    // before it creates a socket.
    ASSERT_EQ(::chown(lock.c_str(), other_uid, other_uid), 0);
    auto again = InstanceGuard::acquire(socket, "");
    EXPECT_EQ(again.role(), InstanceGuard::Role::unguarded);
    EXPECT_FALSE(fs::exists(socket));
}

// Once the directory and file modes are opened, the file system no longer keeps the stranger out,
// so the listener has to refuse by who the peer is.
TEST_F(InstanceGuardTest, DropsConnectionsFromOtherUsers) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to change uid";
    auto guard = InstanceGuard::acquire(socket, "");
    ASSERT_EQ(guard.role(), InstanceGuard::Role::listening);
    guard.listen(inbox.handler());
    // Open the door so the other user gets as far as the listener.
    ::chmod(dir.path().c_str(), 0755);
    ::chmod(socket.c_str(), 0666);
    // Codes 20 to 22 tell which step failed. The gid goes first because setuid gives up the right
    // to change it.
    pid_t stranger = spawn([&] {
        if (::setgid(other_uid) != 0 || ::setuid(other_uid) != 0) return 20;
        int fd = raw_connect(socket);
        if (fd < 0) return 21;
        std::string msg = encode_second_launch("/stranger", std::vector<std::string>{"x"});
        ssize_t n = ::send(fd, msg.data(), msg.size(), MSG_NOSIGNAL);
        ::close(fd);
        return n == static_cast<ssize_t>(msg.size()) || n < 0 ? 0 : 22;
    });
    EXPECT_EQ(wait_exit(stranger), 0);
    EXPECT_EQ(wait_exit(spawn([&] { return launch(socket, "/own", {"p"}); })), 0);
    ASSERT_TRUE(inbox.wait_for(1));
    std::this_thread::sleep_for(100ms);
    auto got = inbox.got();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].cwd, "/own");
}

TEST_F(InstanceGuardTest, PeerThatNeverClosesBlocksNobody) {
    auto guard = InstanceGuard::acquire(socket, "");
    ASSERT_EQ(guard.role(), InstanceGuard::Role::listening);
    // The deadline is set far above the 10 s wait below, so the second launch arrives in time only
    // if the stuck peer is not waited for.
    guard.listen(inbox.handler(), {.read_timeout = 60s});
    int stuck = raw_connect(socket);
    ASSERT_GE(stuck, 0);
    ASSERT_EQ(::send(stuck, "/half\0", 6, MSG_NOSIGNAL), 6);
    EXPECT_EQ(wait_exit(spawn([&] { return launch(socket, "/next", {"p"}); })), 0);
    EXPECT_TRUE(inbox.wait_for(1, 10s)); // far sooner than the stuck peer's deadline
    ::close(stuck);
}

TEST_F(InstanceGuardTest, SlowPeerIsDroppedAtItsDeadline) {
    auto guard = InstanceGuard::acquire(socket, "");
    ASSERT_EQ(guard.role(), InstanceGuard::Role::listening);
    guard.listen(inbox.handler(), {.read_timeout = 200ms});
    int slow = raw_connect(socket);
    ASSERT_GE(slow, 0);
    // These bytes are a complete message, but a message ends when its sender closes. This peer
    // does not, so after 200 ms the listener closes the connection and poll wakes up; read
    // returning 0 is that close.
    std::string msg = encode_second_launch("/slow", std::vector<std::string>{"p"});
    ASSERT_EQ(::send(slow, msg.data(), msg.size(), MSG_NOSIGNAL), static_cast<ssize_t>(msg.size()));
    // Never closes: the listener hangs up on it and delivers nothing.
    pollfd p{slow, POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, 10000), 1);
    char c;
    EXPECT_EQ(::read(slow, &c, 1), 0);
    ::close(slow);
    EXPECT_TRUE(inbox.got().empty());
}

// The limit of 1024 bytes is the listener's; the sender still exits 0 and does not learn that its
// 4000-byte argument was dropped. The small launch afterwards shows that the listener carries on.
TEST_F(InstanceGuardTest, OversizedMessageIsDropped) {
    auto guard = InstanceGuard::acquire(socket, "");
    ASSERT_EQ(guard.role(), InstanceGuard::Role::listening);
    guard.listen(inbox.handler(), {.max_message = 1024});
    EXPECT_EQ(wait_exit(spawn([&] { return launch(socket, "/big", {std::string(4000, 'a')}); })),
              0);
    EXPECT_EQ(wait_exit(spawn([&] { return launch(socket, "/small", {"p"}); })), 0);
    ASSERT_TRUE(inbox.wait_for(1));
    std::this_thread::sleep_for(100ms);
    auto got = inbox.got();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].cwd, "/small");
}

TEST_F(InstanceGuardTest, TwentyConcurrentForwardersAllArrive) {
    auto guard = InstanceGuard::acquire(socket, "");
    ASSERT_EQ(guard.role(), InstanceGuard::Role::listening);
    // Closing the pipe is the starting signal: no byte is written, and read returns at end of file
    // in the waiting children. That needs every write end closed, so a child first closes its
    // inherited copy; otherwise it would wait for itself.
    int gate[2];
    ASSERT_EQ(::pipe(gate), 0);
    std::vector<pid_t> children;
    for (int i = 0; i < 20; ++i) {
        children.push_back(spawn([&, i] {
            ::close(gate[1]);
            char c;
            (void)::read(gate[0], &c, 1); // released together
            return launch(socket, "/w", {"vlm-desktop", std::to_string(i)});
        }));
    }
    guard.listen(inbox.handler());
    ::close(gate[0]);
    ::close(gate[1]);
    for (pid_t c : children)
        EXPECT_EQ(wait_exit(c), 0);
    ASSERT_TRUE(inbox.wait_for(20));
    std::set<std::string> seen;
    for (const auto& m : inbox.got()) {
        ASSERT_EQ(m.args.size(), 2u);
        seen.insert(m.args[1]);
    }
    EXPECT_EQ(seen.size(), 20u);
}

TEST_F(InstanceGuardTest, SimultaneousStartsOverAStaleFileMakeOneInstance) {
    leave_stale_socket(socket);
    constexpr int n = 8;
    // Sized up front with one slot per thread, so the threads write without a lock and no
    // reallocation moves a slot. The results are read after the joins.
    std::vector<std::optional<InstanceGuard>> guards(n);
    {
        std::atomic<bool> go{false}; // outlives the threads, which join at the block's end
        std::vector<std::jthread> threads;
        for (int i = 0; i < n; ++i) {
            threads.emplace_back([&, i] {
                while (!go)
                    std::this_thread::yield();
                guards[i].emplace(InstanceGuard::acquire(
                    socket,
                    encode_second_launch("/", std::vector<std::string>{std::to_string(i)})));
            });
        }
        go = true;
    }
    // An unguarded result counts in neither sum, so 1 and 7 account for the eight starts. The
    // seven messages were sent before the winner's listen() and wait in the socket until then.
    int listening = 0, forwarded = 0;
    for (auto& g : guards) {
        if (g->role() == InstanceGuard::Role::listening) {
            ++listening;
            g->listen(inbox.handler());
        } else if (g->role() == InstanceGuard::Role::forwarded) {
            ++forwarded;
        }
    }
    EXPECT_EQ(listening, 1);
    EXPECT_EQ(forwarded, n - 1);
    EXPECT_TRUE(inbox.wait_for(n - 1));
}

TEST_F(InstanceGuardTest, TooLongPathRunsUnguarded) {
    // 200 letters exceed a socket address. The start is not refused: the guard reports unguarded,
    // with the reason in error().
    auto guard = InstanceGuard::acquire(dir.path() / std::string(200, 's'), "");
    EXPECT_EQ(guard.role(), InstanceGuard::Role::unguarded);
    EXPECT_FALSE(guard.error().empty());
}

} // namespace
} // namespace vlm
