/*
 * Tests how one running instance of a program takes over later launches through a Unix socket. The
 * path tests check which directory instance_socket_path accepts and what it refuses to create. The
 * guard tests call InstanceGuard::acquire, which ends as listening, forwarded or failed; a
 * listening guard then needs listen() before an Inbox receives messages on the listener's thread.
 * Other launches are mostly played by forked children, whose exit status reports the role they
 * got. Stale files, a held lock, foreign users and slow peers are set up by hand with plain system
 * calls.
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

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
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

// Giving files to this user or becoming it takes root, so the tests that do so skip themselves
// otherwise.
constexpr uid_t other_uid = 65534; // nobody

// U+FFFD, the replacement character, in UTF-8; expected wherever a launch carried bytes that are
// not valid UTF-8.
const std::string fffd = "\xEF\xBF\xBD";

// A fresh directory for one test, removed with everything in it when the object goes out of scope.
class TempDir {
  public:
    TempDir() {
        std::string tmpl = (fs::temp_directory_path() / "vlm-si-XXXXXX").native();
        // mkdtemp writes the chosen name over the XXXXXX in place, so it needs a writable string,
        // and path_ may be set only afterwards.
        if (::mkdtemp(tmpl.data()) == nullptr) std::abort();
        path_ = tmpl;
        ::chmod(path_.c_str(), 0700);
    }
    ~TempDir() {
        std::error_code ec;
        // The overload with an error code reports a failed removal there instead of throwing out
        // of the destructor.
        fs::remove_all(path_, ec);
    }
    const fs::path& path() const { return path_; }

  private:
    fs::path path_;
};

TEST(InstanceSocketPath, UsesOnlyARuntimeDirThatIsOurs) {
    TempDir dir, cache;
    const uid_t me = ::geteuid();
    const char* cache_home = cache.path().c_str();
    const fs::path fallback_dir = cache.path() / "com.velmora.desktop" / "instance";
    const fs::path fallback = fallback_dir / "com_velmora_desktop_si.sock";
    // Turns a failure into a path starting with "error: ", so that a failed EXPECT_EQ prints the
    // reason instead of reading an empty result.
    auto path = [&](const char* runtime_dir, uid_t uid = ::geteuid()) {
        auto p = instance_socket_path({runtime_dir, cache_home, nullptr}, uid);
        return p ? *p : fs::path("error: " + p.error());
    };
    // In a runtime directory the socket lies directly in it; under the cache folder it gets two
    // folders of its own.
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
    // Only the write bits of group and others count: 0770 and 0707 each have one, 0755 has none.
    EXPECT_EQ(path(dir.path().c_str()), dir.path() / "com_velmora_desktop_si.sock");
    // A path that does not fit a socket address falls back too.
    fs::path deep = dir.path() / std::string(120, 'd');
    fs::create_directory(deep);
    // The folder's name alone has 120 characters, while sun_path holds 108 bytes on Linux, so no
    // socket could be bound below it.
    EXPECT_EQ(path(deep.c_str()), fallback);

    // The fallback is made private to this user, whatever the umask.
    struct stat st {};
    // The calls above already made this folder: asking for the path also creates the fallback
    // directory. lstat looks at the entry itself, so a link would not pass for a directory.
    ASSERT_EQ(::lstat(fallback_dir.c_str(), &st), 0);
    // The mask 07777 includes the setuid, setgid and sticky bits, so none of those may be set
    // either.
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    EXPECT_EQ(st.st_uid, me);
}

TEST(InstanceSocketPath, FallbackIsHomeCacheAndNeverShared) {
    TempDir home, other;
    const uid_t me = ::geteuid();
    // A relative cache folder is ignored just as an unset one is, and .cache in the home folder is
    // used.
    auto p = instance_socket_path({nullptr, "relative", home.path().c_str()}, me);
    ASSERT_TRUE(p) << p.error();
    EXPECT_EQ(*p, home.path() / ".cache/com.velmora.desktop/instance/com_velmora_desktop_si.sock");

    // Each case lays out the instance folder with prepare, asks for the path as uid, and expects
    // an error containing says.
    struct Case {
        const char* name;
        std::function<void(const fs::path& dir)> prepare;
        uid_t uid;
        const char* says;
    };
    // In the first case nothing is prepared: the folders belong to the user running the test, and
    // asking as me + 1 makes them another user's.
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
             // Only the parent is made, so that the link can take the folder's own name. Its
             // target is a private directory of the same user, so a check that followed the link
             // would accept it.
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
        {"the program's folder a link",
         [&](const fs::path& d) {
             // Here the link stands one level higher, in place of com.velmora.desktop, so checking
             // the last folder alone would not notice it.
             fs::create_directories(d.parent_path().parent_path());
             fs::create_directory_symlink(other.path(), d.parent_path());
         },
         me, "not a private directory"},
        {"too long for a socket", [](const fs::path&) {}, me, "too long"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir cache;
        fs::path base = cache.path();
        // The comparison goes through string_view to compare text, not pointers. 100 characters
        // here and 57 for the folders and socket name below exceed the 108 bytes of sun_path.
        if (std::string_view(c.says) == "too long") base /= std::string(100, 'c');
        c.prepare(base / "com.velmora.desktop" / "instance");
        auto r = instance_socket_path({nullptr, base.c_str(), nullptr}, c.uid);
        ASSERT_FALSE(r) << *r;
        EXPECT_NE(r.error().find(c.says), std::string::npos) << r.error();
    }
    EXPECT_TRUE(fs::is_empty(other.path())) << "nothing made through a link";

    // The way there: nobody else may write into the cache folder, nor move it
    // or a folder above it.
    struct Way {
        const char* name;
        mode_t above, cache;
        uid_t above_owner;
        const char* says; // nullptr: usable
    };
    // The sticky bit helps only above the cache folder: there it stops others from renaming or
    // removing an entry they do not own. In the cache folder itself others could still create
    // entries, so 01777 is refused.
    const Way ways[] = {
        {"a cache folder others write into", 0755, 0777, me, "others may write into"},
        {"a shared sticky cache folder", 0755, 01777, me, "others may write into"},
        {"a folder above open to others", 0777, 0700, me, "others may write into"},
        {"a sticky folder above, as /tmp", 01777, 0700, me, nullptr},
        {"a folder above of another user", 0755, 0700, other_uid, "belongs to another user"},
    };
    for (const Way& w : ways) {
        SCOPED_TRACE(w.name);
        if (w.above_owner != me && me != 0) continue; // needs root to chown
        TempDir top;
        const fs::path cache = top.path() / "cache";
        fs::create_directory(cache);
        ::chmod(cache.c_str(), w.cache);
        ::chmod(top.path().c_str(), w.above);
        // A group of -1 leaves the group unchanged; for the cases owned by me the call changes
        // nothing.
        ASSERT_EQ(::chown(top.path().c_str(), w.above_owner, static_cast<gid_t>(-1)), 0);
        auto r = instance_socket_path({nullptr, cache.c_str(), nullptr}, me);
        if (w.says == nullptr) {
            EXPECT_TRUE(r) << r.error();
            continue;
        }
        ASSERT_FALSE(r) << *r;
        EXPECT_NE(r.error().find(w.says), std::string::npos) << r.error();
        // The folders above have to be checked before the first one is created, or a refused
        // launch would leave something behind.
        EXPECT_FALSE(fs::exists(cache / "com.velmora.desktop")) << "nothing made on the way";
        ::chown(top.path().c_str(), me, static_cast<gid_t>(-1)); // for its removal
    }

    // With no runtime directory, cache folder or home there is nothing to fall back to, and the
    // result is an error rather than a shared place such as /tmp.
    auto none = instance_socket_path({nullptr, nullptr, nullptr}, me);
    ASSERT_FALSE(none);
    EXPECT_NE(none.error().find("no private directory"), std::string::npos) << none.error();
}

// Collects what the listener hands over, from its thread.
class Inbox {
  public:
    // The handler keeps a pointer to this Inbox, so the Inbox must outlive the guard that calls
    // it. In the fixture it does: guards are locals of the test body, gone before the members.
    SecondLaunchHandler handler() {
        return [this](SecondLaunch launch) {
            std::lock_guard lock(m_);
            got_.push_back(std::move(launch));
            cv_.notify_all();
        };
    }
    // Returns true as soon as at least n launches are in, false at the limit. Since more may have
    // come, tests that care about the exact number check the size of got() too.
    bool wait_for(std::size_t n, std::chrono::milliseconds limit = 10s) {
        std::unique_lock lock(m_);
        return cv_.wait_for(lock, limit, [&] { return got_.size() >= n; });
    }
    std::vector<SecondLaunch> got() {
        // Returns a copy made under the lock, so a test can read it while the listener's thread
        // may still append.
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
    pid_t pid = ::fork();
    // _exit ends the child without unwinding or exit handlers. Otherwise the child would remove
    // the parent's TempDir, or return into the test runner and run the remaining tests a second
    // time.
    if (pid == 0) ::_exit(body());
    return pid;
}
int wait_exit(pid_t pid) {
    int status = 0;
    // A child killed by a signal gives -1, which no exit status can equal, as those lie between 0
    // and 255.
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

// What the program does on start: forward and exit 0, or carry on.
int launch(const fs::path& socket, std::string_view cwd, std::vector<std::string> args,
           std::string_view token = {}) {
    auto guard = InstanceGuard::acquire(socket, encode_second_launch(cwd, args, token));
    // Listening and failed both give 10, so an expected 0 means that the message was handed over
    // to another instance.
    return guard.role() == InstanceGuard::Role::forwarded ? 0 : 10;
}

// Connects without the guard's code, to act as a peer that misbehaves or to see whether anyone
// answers. The caller owns the descriptor; -1 means that the connection failed.
int raw_connect(const fs::path& socket) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // Copying one byte less than the array holds leaves the zero from addr{} at the end, so the
    // path stays terminated.
    std::strncpy(addr.sun_path, socket.c_str(), sizeof addr.sun_path - 1);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Leaves a socket file behind, as a crashed instance does.
void leave_stale_socket(const fs::path& socket) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, socket.c_str(), sizeof addr.sun_path - 1);
    // A failed ASSERT leaves only this helper, and the calling test goes on. Closing a bound
    // socket does not remove its file, and later connections to it are refused.
    ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
    ::listen(fd, 1);
    ::close(fd);
    ASSERT_TRUE(fs::is_socket(socket));
}

class InstanceGuardTest : public testing::Test {
  protected:
    // The order matters: socket is built from dir, and members are initialised in the order they
    // are declared.
    TempDir dir;
    fs::path socket = dir.path() / "com_velmora_desktop_si.sock";
    Inbox inbox;
};

TEST_F(InstanceGuardTest, SecondProcessForwardsAndExitsZero) {
    auto first = InstanceGuard::acquire(socket, "");
    ASSERT_EQ(first.role(), InstanceGuard::Role::listening) << first.error();
    first.listen(inbox.handler());

    pid_t child = spawn([&] {
        // The byte FF never occurs in UTF-8, and C3 opens a sequence that does not go on. Each
        // becomes one replacement character on arrival.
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

TEST_F(InstanceGuardTest, MessagesQueuedBeforeListenArrive) {
    auto first = InstanceGuard::acquire(socket, "");
    ASSERT_EQ(first.role(), InstanceGuard::Role::listening);
    // The child has finished before listen() is called. The socket already takes connections after
    // acquire(), and the kernel keeps the message until it is read.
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
        // Shows that the replaced socket works, not merely that the role says so.
        EXPECT_EQ(wait_exit(spawn([&] { return launch(socket, "/", {"p"}); })), 0);
        ASSERT_TRUE(inbox.wait_for(1));
        // Only the owner may connect to the file.
        struct stat st {};
        ASSERT_EQ(::stat(socket.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
    }
    // Stopped (as after a crash or exit): the file stays, nobody answers.
    EXPECT_TRUE(fs::is_socket(socket));
    // The file alone does not mean that an instance runs: connecting to it fails, and this lets
    // the next launch take over.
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
    // The s suffix keeps the zero bytes inside the message; a plain literal would end at the first
    // one. The role must be failed, not forwarded, as the socket's owner is someone else.
    auto guard = InstanceGuard::acquire(socket, "secret\0\0args"s);
    EXPECT_EQ(guard.role(), InstanceGuard::Role::failed);
    EXPECT_NE(guard.error().find("another user"), std::string::npos) << guard.error();
    EXPECT_TRUE(fs::is_socket(socket)); // not deleted

    // A squatted lock file is refused the same way.
    fs::remove(socket);
    fs::path lock = socket.native() + ".lock";
    { std::ofstream(lock) << ""; }
    ASSERT_EQ(::chown(lock.c_str(), other_uid, other_uid), 0);
    auto again = InstanceGuard::acquire(socket, "");
    EXPECT_EQ(again.role(), InstanceGuard::Role::failed);
    // With the lock refused, the launch must stop before it leaves a socket file of its own.
    EXPECT_FALSE(fs::exists(socket));
}

TEST_F(InstanceGuardTest, DropsConnectionsFromOtherUsers) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to change uid";
    auto guard = InstanceGuard::acquire(socket, "");
    ASSERT_EQ(guard.role(), InstanceGuard::Role::listening);
    guard.listen(inbox.handler());
    // Open the door so the other user gets as far as the listener.
    ::chmod(dir.path().c_str(), 0755);
    ::chmod(socket.c_str(), 0666);
    pid_t stranger = spawn([&] {
        // The group has to change first, since after setuid the process no longer has the right to
        // do it. The different exit codes tell which step failed.
        if (::setgid(other_uid) != 0 || ::setuid(other_uid) != 0) return 20;
        int fd = raw_connect(socket);
        if (fd < 0) return 21;
        // The message is well formed, so only the sender's user can be the reason for it not to
        // arrive.
        std::string msg = encode_second_launch("/stranger", std::vector<std::string>{"x"});
        ssize_t n = ::send(fd, msg.data(), msg.size(), MSG_NOSIGNAL);
        ::close(fd);
        // A failed send is fine too: the listener may have hung up already, and MSG_NOSIGNAL turns
        // the SIGPIPE into an error.
        return n == static_cast<ssize_t>(msg.size()) || n < 0 ? 0 : 22;
    });
    EXPECT_EQ(wait_exit(stranger), 0);
    EXPECT_EQ(wait_exit(spawn([&] { return launch(socket, "/own", {"p"}); })), 0);
    ASSERT_TRUE(inbox.wait_for(1));
    // Leaves time for a wrongly accepted message to show up before the count is checked.
    std::this_thread::sleep_for(100ms);
    auto got = inbox.got();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].cwd, "/own");
}

TEST_F(InstanceGuardTest, PeerThatNeverClosesBlocksNobody) {
    auto guard = InstanceGuard::acquire(socket, "");
    ASSERT_EQ(guard.role(), InstanceGuard::Role::listening);
    // The read timeout is longer than the 10s wait below, so the next launch can arrive in time
    // only if the stuck peer does not hold up the others.
    guard.listen(inbox.handler(), {.read_timeout = 60s});
    int stuck = raw_connect(socket);
    ASSERT_GE(stuck, 0);
    // Six bytes are the five of "/half" and the zero written out; the peer then stays connected
    // with its message unfinished.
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
    // The message is complete, but its end is marked by the sender closing the connection, so
    // without that it counts as unfinished.
    std::string msg = encode_second_launch("/slow", std::vector<std::string>{"p"});
    ASSERT_EQ(::send(slow, msg.data(), msg.size(), MSG_NOSIGNAL), static_cast<ssize_t>(msg.size()));
    // Never closes: the listener hangs up on it and delivers nothing.
    pollfd p{slow, POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, 10000), 1);
    char c;
    // A read of 0 is the end of the stream: the listener closed its side.
    EXPECT_EQ(::read(slow, &c, 1), 0);
    ::close(slow);
    EXPECT_TRUE(inbox.got().empty());
}

TEST_F(InstanceGuardTest, OversizedMessageIsDropped) {
    auto guard = InstanceGuard::acquire(socket, "");
    ASSERT_EQ(guard.role(), InstanceGuard::Role::listening);
    guard.listen(inbox.handler(), {.max_message = 1024});
    // The sender still exits 0, since forwarded means only that the bytes were handed over. The
    // argument's 4000 bytes alone exceed the limit of 1024.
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
    // Nothing is ever written to this pipe. The children's reads return at end of file, once every
    // write end is closed; so each child closes its copy first and the parent closes the last one
    // after listen().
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
    // A set, so that a launch delivered twice could not stand in for one that got lost.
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
    // Sized in advance, so each thread fills its own slot and no element moves; optional, because
    // a guard exists only once acquire() returns.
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
    int listening = 0, forwarded = 0;
    for (auto& g : guards) {
        if (g->role() == InstanceGuard::Role::listening) {
            ++listening;
            // Listening starts after all threads have joined, so the other launches were forwarded
            // while their messages waited in the socket's queue.
            g->listen(inbox.handler());
        } else if (g->role() == InstanceGuard::Role::forwarded) {
            ++forwarded;
        }
    }
    EXPECT_EQ(listening, 1);
    // One listening and seven forwarded make eight, so no launch may end as failed.
    EXPECT_EQ(forwarded, n - 1);
    EXPECT_TRUE(inbox.wait_for(n - 1));
}

// Holds "<socket>.lock" as another launch may: one stopped mid-start (Ctrl+Z),
// or any process of the user that opened the file.
class LockHolder {
  public:
    explicit LockHolder(const fs::path& socket)
        : fd_(::open((socket.native() + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600)) {
        // A flock belongs to the open file, not the process, so it also shuts out a guard in this
        // same process. Closing the descriptor releases it.
        EXPECT_EQ(::flock(fd_, LOCK_EX | LOCK_NB), 0);
    }
    // A copy would close the same descriptor a second time.
    LockHolder(const LockHolder&) = delete;
    LockHolder& operator=(const LockHolder&) = delete;
    ~LockHolder() { ::close(fd_); }

  private:
    int fd_;
};

TEST_F(InstanceGuardTest, ALiveInstanceTakesTheLaunchWhoeverHoldsTheLock) {
    auto first = InstanceGuard::acquire(socket, "");
    ASSERT_EQ(first.role(), InstanceGuard::Role::listening) << first.error();
    first.listen(inbox.handler());
    // LockHolder expects to get the lock at once, so a running instance must not keep it after
    // acquire().
    LockHolder held(socket);
    EXPECT_EQ(wait_exit(spawn([&] { return launch(socket, "/held", {"p"}, "tok-2"); })), 0);
    ASSERT_TRUE(inbox.wait_for(1));
    EXPECT_EQ(inbox.got()[0], (SecondLaunch{"/held", {"p"}, "tok-2"}));
}

TEST_F(InstanceGuardTest, NobodyAnsweringAndTheLockHeldFailsWithoutATakeover) {
    leave_stale_socket(socket);
    {
        LockHolder held(socket);
        // The third argument limits how long the launch waits for the lock; the error then names
        // the lock file.
        auto guard = InstanceGuard::acquire(socket, "", 200ms);
        EXPECT_EQ(guard.role(), InstanceGuard::Role::failed);
        EXPECT_NE(guard.error().find(socket.native() + ".lock"), std::string::npos)
            << guard.error();
        EXPECT_TRUE(fs::is_socket(socket));
        EXPECT_EQ(raw_connect(socket), -1); // nobody took it over
    }
    // The holder gone, the next launch takes over.
    auto next = InstanceGuard::acquire(socket, "");
    EXPECT_EQ(next.role(), InstanceGuard::Role::listening) << next.error();
}

// A launch that waits for the lock hands over as soon as the holder, the
// launch before it, listens.
TEST_F(InstanceGuardTest, AWaitingLaunchHandsOverOnceTheHolderListens) {
    // The lock stays held to the end of the test, so the launch can succeed only by noticing the
    // socket, not by getting the lock.
    LockHolder held(socket);
    int server = -1;
    std::jthread holder([&] {
        // Gives acquire() time to start waiting before anything listens.
        std::this_thread::sleep_for(200ms);
        server = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strncpy(addr.sun_path, socket.c_str(), sizeof addr.sun_path - 1);
        EXPECT_EQ(::bind(server, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
        EXPECT_EQ(::listen(server, 4), 0);
    });
    const std::string message = encode_second_launch("/late", std::vector<std::string>{"p"});
    auto guard = InstanceGuard::acquire(socket, message, 10s);
    // Joining before server is read makes the thread's write to it visible and avoids a race.
    holder.join();
    EXPECT_EQ(guard.role(), InstanceGuard::Role::forwarded) << guard.error();
    const int peer = ::accept(server, nullptr, nullptr);
    ASSERT_GE(peer, 0);
    // One byte more than expected: with MSG_WAITALL the call returns a smaller count only at end
    // of file, so an exact match shows that nothing followed and that the sender closed.
    std::string got(message.size() + 1, '\0');
    EXPECT_EQ(::recv(peer, got.data(), got.size(), MSG_WAITALL),
              static_cast<ssize_t>(message.size()));
    got.resize(message.size());
    EXPECT_EQ(got, message);
    ::close(peer);
    ::close(server);
}

TEST_F(InstanceGuardTest, ALaunchTooLongForTheListenerArrivesCutWithItsToken) {
    auto guard = InstanceGuard::acquire(socket, "");
    ASSERT_EQ(guard.role(), InstanceGuard::Role::listening);
    guard.listen(inbox.handler());
    // Each long argument has 716,800 bytes, both together 1,433,600. One fits into a message and
    // two do not, so exactly the last is left out, while the token is kept.
    const std::vector<std::string> args = {"/usr/bin/vlm-desktop", std::string(700 * 1024, 'a'),
                                           std::string(700 * 1024, 'b')};
    EXPECT_EQ(wait_exit(spawn([&] {
                  auto fitted = fit_second_launch("/big", args, "tok-big");
                  if (fitted.arguments_left_out != 1) return 11;
                  return InstanceGuard::acquire(socket, fitted.bytes).role() ==
                                 InstanceGuard::Role::forwarded
                             ? 0
                             : 10;
              })),
              0);
    ASSERT_TRUE(inbox.wait_for(1));
    EXPECT_EQ(inbox.got()[0], (SecondLaunch{"/big", {args[0], args[1]}, "tok-big"}));
}

TEST_F(InstanceGuardTest, TooLongPathFails) {
    // A name of 200 characters cannot fit into sun_path; this has to end as failed with a reason,
    // not with a shortened path.
    auto guard = InstanceGuard::acquire(dir.path() / std::string(200, 's'), "");
    EXPECT_EQ(guard.role(), InstanceGuard::Role::failed);
    EXPECT_FALSE(guard.error().empty());
}

} // namespace
} // namespace vlm
