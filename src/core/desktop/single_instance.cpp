/*
 * Lets one running instance of a user receive the launches that follow it. A launch packs its
 * working directory, arguments and activation token into one message, finds a private socket path
 * and calls acquire, which either sends the message to the instance already there or binds the
 * socket itself. The one that binds then calls listen, whose thread reads messages until their
 * senders close and hands them decoded to the handler. A setup that fails leaves the guard
 * unguarded, with the reason as text. Stopping wakes the thread through a pipe and joins it before
 * the descriptors close.
 */
#include "core/desktop/single_instance.hpp"

#include "core/base/config.hpp"
#include "core/data/text.hpp"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <expected>
#include <utility>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace vlm {

namespace {

constexpr std::string_view replacement = "\xEF\xBF\xBD"; // U+FFFD

// Sole owner of a file descriptor, closed on destruction; -1 means it holds none. Early returns in
// the functions below rely on it to close what they opened.
class Fd {
  public:
    Fd() = default;
    explicit Fd(int fd) noexcept : fd_(fd) {}
    Fd(Fd&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
    Fd& operator=(Fd&& o) noexcept {
        // The source is emptied before the old descriptor is closed, so exactly one object owns
        // the moved one.
        if (this != &o) reset(std::exchange(o.fd_, -1));
        return *this;
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { reset(); }

    int get() const noexcept { return fd_; }
    explicit operator bool() const noexcept { return fd_ >= 0; }
    int release() noexcept { return std::exchange(fd_, -1); }
    void reset(int fd = -1) noexcept {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }

  private:
    int fd_ = -1;
};

std::string errno_text(std::string_view what, int err) {
    std::string s(what);
    s += ": ";
    s += std::strerror(err);
    return s;
}

// "com.velmora.desktop" -> "com_velmora_desktop_si"
std::string socket_stem() {
    std::string s(config::identifier);
    std::replace(s.begin(), s.end(), '.', '_');
    std::replace(s.begin(), s.end(), '-', '_');
    return s + "_si";
}

bool fill_address(const std::filesystem::path& path, sockaddr_un& addr, socklen_t& len) {
    const std::string& native = path.native();
    addr = {};
    addr.sun_family = AF_UNIX;
    // The comparison is >= because the terminating NUL needs a byte as well: with the 108-byte
    // sun_path of Linux, the longest accepted path has 107 bytes.
    if (native.empty() || native.size() >= sizeof addr.sun_path) return false;
    std::memcpy(addr.sun_path, native.data(), native.size());
    // The length covers the header, the path and its NUL. With a 2-byte header, "/a.sock" gives 2
    // + 7 + 1 = 10.
    len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + native.size() + 1);
    return true;
}

// The kernel supplies these credentials, not the peer's message. On failure the result is empty,
// which compares unequal to any uid, so callers treat an unknown peer as a stranger.
std::optional<uid_t> peer_uid(int fd) {
    ucred cred{};
    socklen_t len = sizeof cred;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof cred)
        return std::nullopt;
    return cred.uid;
}

void set_timeout(int fd, int option, std::chrono::milliseconds ms) {
    timeval tv{};
    // Splits milliseconds into seconds and microseconds: 1500 becomes 1 and 500000.
    tv.tv_sec = static_cast<time_t>(ms.count() / 1000);
    tv.tv_usec = static_cast<suseconds_t>((ms.count() % 1000) * 1000);
    ::setsockopt(fd, SOL_SOCKET, option, &tv, sizeof tv);
}

// A second launch must never hang on an instance that has stopped answering.
constexpr std::chrono::milliseconds send_timeout{3000};
constexpr std::chrono::milliseconds lock_wait{3000};

// Takes "<socket>.lock" exclusively. Without it two launches that find the
// same stale socket can each delete what the other just bound, and both run.
std::expected<Fd, std::string> take_lock(const std::filesystem::path& socket_path) {
    std::string lock_path = socket_path.native() + ".lock";
    // O_NOFOLLOW makes the open fail if the last path component is a symbolic link, and O_CLOEXEC
    // keeps the lock from being inherited by programs started later.
    Fd fd(::open(lock_path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd) return std::unexpected(errno_text("instance lock " + lock_path, errno));
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return std::unexpected(errno_text("instance lock", errno));
    if (st.st_uid != ::geteuid() || !S_ISREG(st.st_mode))
        return std::unexpected("instance lock " + lock_path + " belongs to another user");
    auto deadline = std::chrono::steady_clock::now() + lock_wait;
    // The lock is polled without blocking because a blocking flock has no time limit. The first
    // try happens before the deadline is looked at, so a free lock is taken at once.
    while (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK && errno != EINTR)
            return std::unexpected(errno_text("instance lock", errno));
        if (std::chrono::steady_clock::now() > deadline)
            return std::unexpected(std::string("instance lock: timed out"));
        ::usleep(5000);
    }
    // The lock lasts as long as the returned descriptor stays open. The file itself stays on disk:
    // removing it would let another launch create and lock a new file of the same name while this
    // one is still held.
    return fd;
}

// A stream socket may accept only part of the data, so the loop continues with the rest. If the
// send timeout set on the socket expires, send fails with EAGAIN and that is reported like other
// errors.
bool send_all(int fd, std::string_view data, std::string& error) {
    while (!data.empty()) {
        // MSG_NOSIGNAL turns a peer that has gone away into an EPIPE error instead of a SIGPIPE,
        // which would end the process by default.
        ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) continue;
            error = errno_text("second launch", errno);
            return false;
        }
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

struct Connection {
    Fd fd;
    std::string data;
    // Set once when the connection is accepted; arriving data does not extend it, so a slow
    // trickle cannot keep a connection open.
    std::chrono::steady_clock::time_point deadline;
};

// The states mean: nothing more to read for now, the peer closed and the message is complete, or
// the connection is to be discarded.
enum class ReadResult { more, done, drop };

// The format has no length field, so the end of the stream marks the end of the message. Reading
// goes on until then or until the non-blocking socket has no more data.
ReadResult read_some(Connection& c, std::size_t max_message) {
    char buf[65536];
    while (true) {
        ssize_t n = ::read(c.fd.get(), buf, sizeof buf);
        if (n > 0) {
            // Tested before appending, so the buffer stays within the limit. A message of exactly
            // max_message bytes is accepted, one byte more drops the connection.
            if (c.data.size() + static_cast<std::size_t>(n) > max_message) return ReadResult::drop;
            c.data.append(buf, static_cast<std::size_t>(n));
            continue;
        }
        if (n == 0) return ReadResult::done;
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return ReadResult::more;
        return ReadResult::drop;
    }
}

// Runs on the listener thread, so a slow handler delays the other connections. A message that does
// not decode is ignored.
void deliver(const SecondLaunchHandler& handler, std::string_view message) {
    auto launch = decode_second_launch(message);
    if (!launch) return;
    try {
        handler(std::move(*launch));
    } catch (...) {
        // The handler's failure is its own; keep serving later launches.
    }
}

// All open connections are read side by side, so a peer that never closes
// holds up nobody but itself, and only until its deadline.
void serve(std::stop_token stop, int listen_fd, int wake_fd, const SecondLaunchHandler& handler,
           const ListenerOptions& options) {
    using clock = std::chrono::steady_clock;
    const uid_t self = ::geteuid();
    std::vector<Connection> connections;
    std::vector<pollfd> fds;
    clock::time_point accept_paused_until{};

    while (!stop.stop_requested()) {
        auto now = clock::now();
        // Accepting stops while the table is full or during the pause after a failed accept;
        // waiting peers stay in the kernel's queue meanwhile.
        bool accepting = connections.size() < options.max_connections && now >= accept_paused_until;
        fds.clear();
        fds.push_back({wake_fd, POLLIN, 0});
        // poll skips a negative descriptor, so the slot remains even when not accepting. The
        // layout is fixed: 0 is the wake pipe, 1 the listener, and connection i is at i + 2.
        fds.push_back({accepting ? listen_fd : -1, POLLIN, 0});
        auto wake_at = clock::time_point::max();
        // Only a pause needs a timed wake-up for accepting. With a full table, a connection that
        // finishes or expires ends the wait.
        if (!accepting && connections.size() < options.max_connections)
            wake_at = accept_paused_until;
        for (const auto& c : connections) {
            fds.push_back({c.fd.get(), POLLIN, 0});
            wake_at = std::min(wake_at, c.deadline);
        }
        int timeout = -1;
        if (wake_at != clock::time_point::max()) {
            // Rounding up matters: 0.4 ms left gives a timeout of 1, while truncation would give 0
            // and spin until the deadline. A deadline already past is clamped to 0, and the 60000
            // cap merely causes an extra pass.
            auto ms = std::chrono::ceil<std::chrono::milliseconds>(wake_at - now).count();
            timeout = static_cast<int>(std::clamp<long long>(ms, 0, 60000));
        }
        if (::poll(fds.data(), fds.size(), timeout) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (fds[0].revents != 0) return; // woken to stop
        // The clock is read again because poll may have waited long enough for deadlines to pass.
        now = clock::now();

        // Read what arrived; finish, drop or expire each connection.
        std::vector<Connection> keep;
        keep.reserve(connections.size());
        for (std::size_t i = 0; i < connections.size(); ++i) {
            Connection& c = connections[i];
            ReadResult r = ReadResult::more;
            // Any event counts, not just POLLIN: a hang-up or an error is also settled by reading,
            // which then reports the end or the failure.
            if (fds[i + 2].revents != 0) r = read_some(c, options.max_message);
            // A completed message is delivered even if its deadline has just passed; the deadline
            // only ends connections that are still unfinished.
            if (r == ReadResult::done) {
                deliver(handler, c.data);
            } else if (r == ReadResult::more && now < c.deadline) {
                keep.push_back(std::move(c));
            }
        }
        // Replacing the vector closes the connections that were not moved into keep.
        connections = std::move(keep);

        // New connections are added only after the loop above, since they have no slot in this
        // round's fds.
        if (accepting && (fds[1].revents & POLLIN) != 0) {
            // The listening socket is non-blocking, so this takes everything queued and ends on
            // EAGAIN or at the connection limit.
            while (connections.size() < options.max_connections) {
                Fd fd(::accept4(listen_fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
                if (!fd) {
                    if (errno == EAGAIN || errno == EWOULDBLOCK) break;
                    if (errno == EINTR || errno == ECONNABORTED) continue;
                    // Out of descriptors or memory: back off instead of spinning.
                    accept_paused_until = clock::now() + std::chrono::milliseconds(100);
                    break;
                }
                // Only our own user may bring this instance forward.
                if (peer_uid(fd.get()) != self) continue;
                connections.push_back({std::move(fd), {}, now + options.read_timeout});
            }
        }
    }
}

} // namespace

namespace {

// NUL separates the fields of a message, so a NUL inside a text becomes U+FFFD; otherwise it would
// split one field into two.
void append_text(std::string& out, std::string_view text) {
    std::string valid = to_valid_utf8(text);
    for (char c : valid) {
        if (c == '\0') {
            out += replacement;
        } else {
            out.push_back(c);
        }
    }
}

} // namespace

// Starts the token field; never part of UTF-8 text.
constexpr char token_mark = '\xFF';
constexpr std::size_t max_token_bytes = 4096;

// Applied when a token is picked, encoded and decoded. Refusing control characters also keeps NUL,
// the field separator, out of the token.
bool is_activation_token(std::string_view token) {
    if (token.empty() || token.size() > max_token_bytes || !is_valid_utf8(token)) return false;
    return std::none_of(token.begin(), token.end(), [](char c) {
        auto u = static_cast<unsigned char>(c);
        return u < 0x20 || u == 0x7F;
    });
}

// The first variable that holds an acceptable token wins, so an empty or malformed XDG token falls
// through to the startup id.
std::string launch_activation_token(const char* xdg_activation_token,
                                    const char* desktop_startup_id) {
    for (const char* token : {xdg_activation_token, desktop_startup_id})
        if (token != nullptr && is_activation_token(token)) return token;
    return {};
}

// The layout is the directory, two NULs, the arguments joined by single NULs, then the marked
// token. For "/d", arguments "a" and "b" and token "t" that is "/d" NUL NUL "a" NUL "b" NUL, the
// mark, "t".
std::string encode_second_launch(std::string_view cwd, std::span<const std::string> args,
                                 std::string_view activation_token) {
    std::string out;
    append_text(out, cwd);
    out.append(2, '\0');
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (i > 0) out.push_back('\0');
        append_text(out, args[i]);
    }
    if (is_activation_token(activation_token)) {
        // Without arguments the mark follows the two NULs directly; the decoder looks for it in
        // both places.
        if (!args.empty()) out.push_back('\0');
        out.push_back(token_mark);
        out.append(activation_token);
    }
    return out;
}

std::optional<SecondLaunch> decode_second_launch(std::string_view message) {
    // The encoder leaves no NUL inside the directory, so the first one ends it and a second must
    // follow directly. "/d" with a single NUL is refused, while "/d" with two is a launch without
    // arguments.
    std::size_t sep = message.find('\0');
    if (sep == std::string_view::npos || sep + 1 >= message.size() || message[sep + 1] != '\0')
        return std::nullopt;
    SecondLaunch launch;
    launch.cwd = to_valid_utf8(message.substr(0, sep));
    std::string_view rest = message.substr(sep + 2);
    // The token field, in the place of the first argument or after a NUL.
    std::optional<std::string_view> token;
    if (rest.starts_with(token_mark)) {
        token = rest.substr(1);
        rest = {};
    } else if (auto at = rest.find(std::string_view("\0\xFF", 2)); at != rest.npos) {
        token = rest.substr(at + 2);
        rest = rest.substr(0, at);
    }
    // A malformed token is left out, but the directory and arguments are still used.
    if (token && is_activation_token(*token)) launch.activation_token = *token;
    // Splitting an empty rest would yield one empty argument instead of none.
    if (rest.empty()) return launch;
    // Empty fields are kept: "a" NUL NUL "b" gives three arguments, the middle one empty.
    while (true) {
        std::size_t end = rest.find('\0');
        launch.args.push_back(to_valid_utf8(rest.substr(0, end)));
        if (end == std::string_view::npos) break;
        rest.remove_prefix(end + 1);
    }
    return launch;
}

std::string this_process_second_launch(int argc, const char* const* argv) {
    std::string cwd;
    std::error_code ec;
    auto path = std::filesystem::current_path(ec);
    // If the working directory cannot be read, the message still goes out with an empty one.
    if (!ec) cwd = path.native();
    std::vector<std::string> args;
    for (int i = 0; i < argc; ++i)
        args.emplace_back(argv[i] != nullptr ? argv[i] : "");
    return encode_second_launch(cwd, args,
                                launch_activation_token(std::getenv("XDG_ACTIVATION_TOKEN"),
                                                        std::getenv("DESKTOP_STARTUP_ID")));
}

namespace {

bool absolute(const char* dir) {
    return dir != nullptr && dir[0] == '/';
}

// `dir` as a place for the socket: a directory of `uid` that nobody else may
// write into, and short enough for a socket address.
bool private_dir(const std::filesystem::path& dir, const std::string& name, uid_t uid) {
    struct stat st {};
    sockaddr_un addr{};
    socklen_t len = 0;
    // lstat looks at the entry itself, so a symbolic link is refused even if it points to a
    // suitable directory. fill_address is called only for its length check; the address it fills
    // is discarded.
    return ::lstat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == uid &&
           (st.st_mode & (S_IWGRP | S_IWOTH)) == 0 && fill_address(dir / name, addr, len);
}

} // namespace

std::expected<std::filesystem::path, std::string> instance_socket_path(const InstanceDirs& dirs,
                                                                       uid_t uid) {
    const std::string name = socket_stem() + ".sock";
    // An unsuitable runtime directory is not an error; the search moves on to the cache directory.
    if (absolute(dirs.runtime_dir) && private_dir(dirs.runtime_dir, name, uid))
        return std::filesystem::path(dirs.runtime_dir) / name;

    // Never a shared directory such as /tmp: another user could take the name
    // first and so switch the guard off.
    std::filesystem::path cache;
    if (absolute(dirs.cache_home)) {
        cache = dirs.cache_home;
    } else if (absolute(dirs.home)) {
        cache = std::filesystem::path(dirs.home) / ".cache";
    } else {
        return std::unexpected(std::string(
            "no private directory for the instance socket: XDG_RUNTIME_DIR, XDG_CACHE_HOME "
            "and HOME give none"));
    }
    const std::filesystem::path app = cache / config::identifier;
    const std::filesystem::path dir = app / "instance";
    std::error_code ignored;
    // The error can be ignored because a missing parent makes the second mkdir below fail, and
    // that failure is reported.
    std::filesystem::create_directories(cache, ignored);
    ::mkdir(app.c_str(), 0700);
    // EEXIST is the normal case after the first launch. It says nothing about what exists there,
    // so private_dir checks owner, type and mode next.
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
        return std::unexpected(errno_text("instance directory " + dir.native(), errno));
    if (!private_dir(dir, name, uid)) {
        return std::unexpected("instance directory " + dir.native() +
                               " is not a private directory of this user (or its path is too "
                               "long for a socket)");
    }
    return dir / name;
}

std::expected<std::filesystem::path, std::string> instance_socket_path() {
    return instance_socket_path(
        {std::getenv("XDG_RUNTIME_DIR"), std::getenv("XDG_CACHE_HOME"), std::getenv("HOME")},
        ::geteuid());
}

// The file lock is held until this function returns, so launches of one user go through the steps
// below one at a time. The result is forwarded (an instance was reached), listening (this process
// owns the socket) or unguarded (the reason is in error_).
InstanceGuard InstanceGuard::acquire(const std::filesystem::path& socket_path,
                                     std::string_view message) {
    InstanceGuard guard;
    auto unguarded = [&](std::string why) {
        guard.role_ = Role::unguarded;
        guard.error_ = std::move(why);
        // guard belongs to the enclosing function, so the lambda has to move it out explicitly.
        return std::move(guard);
    };

    sockaddr_un addr{};
    socklen_t addr_len = 0;
    if (!fill_address(socket_path, addr, addr_len))
        return unguarded("instance socket path too long: " + socket_path.native());

    auto lock = take_lock(socket_path);
    if (!lock) return unguarded(std::move(lock.error()));

    const uid_t self = ::geteuid();
    // Two rounds: a bind that loses a race to another launch connects again.
    for (int round = 0; round < 2; ++round) {
        // Never talk to, or delete, a socket file that another user put there.
        struct stat st {};
        if (::lstat(socket_path.c_str(), &st) == 0 && st.st_uid != self)
            return unguarded("instance socket " + socket_path.native() +
                             " belongs to another user");

        Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        if (!fd) return unguarded(errno_text("instance socket", errno));
        // Set before connecting because on Linux the send timeout also bounds a connect that waits
        // on a full queue.
        set_timeout(fd.get(), SO_SNDTIMEO, send_timeout);
        if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&addr), addr_len) == 0) {
            // Checked before anything is sent, so the directory and arguments do not reach a
            // process of another user.
            if (peer_uid(fd.get()) != self)
                return unguarded("instance socket answered by another user");
            guard.role_ = Role::forwarded;
            // A failed send leaves the role forwarded and puts the reason in error_, so callers
            // must look at both. Closing the socket on return tells the reader that the message is
            // complete.
            send_all(fd.get(), message, guard.error_);
            return guard;
        }
        int err = errno;
        // Only these two errors show that no one listens: there is no file, or a file without a
        // listener. Others, such as a timeout, may come from a live instance, so its socket file
        // must not be deleted.
        if (err != ENOENT && err != ECONNREFUSED)
            return unguarded(errno_text("instance socket " + socket_path.native(), err));

        // Nobody answers: whatever is left there is ours and stale.
        if (::unlink(socket_path.c_str()) != 0 && errno != ENOENT)
            return unguarded(errno_text("instance socket " + socket_path.native(), errno));
        Fd server(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
        if (!server) return unguarded(errno_text("instance socket", errno));
        if (::bind(server.get(), reinterpret_cast<const sockaddr*>(&addr), addr_len) != 0) {
            // Something else bound the name after the unlink; the next round tries to connect to
            // it.
            if (errno == EADDRINUSE) continue;
            return unguarded(errno_text("instance socket " + socket_path.native(), errno));
        }
        ::chmod(socket_path.c_str(), 0600);
        // Listening starts while the file lock is still held, so the next launch finds a socket
        // that takes connections. They queue in the kernel until the listener thread runs.
        if (::listen(server.get(), SOMAXCONN) != 0)
            return unguarded(errno_text("instance socket", errno));
        int wake[2];
        if (::pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0)
            return unguarded(errno_text("instance listener", errno));
        // The guard takes ownership only now that each step has succeeded; on the returns above,
        // Fd closes the server socket.
        guard.role_ = Role::listening;
        guard.listen_fd_ = server.release();
        guard.wake_read_ = wake[0];
        guard.wake_write_ = wake[1];
        return guard;
    }
    return unguarded("instance socket " + socket_path.native() + " is taken");
}

// A running thread may move along because it uses descriptor numbers, which stay the same. The
// source ends up with no descriptors, so its destructor closes nothing.
InstanceGuard::InstanceGuard(InstanceGuard&& other) noexcept
    : role_(other.role_), error_(std::move(other.error_)),
      listen_fd_(std::exchange(other.listen_fd_, -1)),
      wake_read_(std::exchange(other.wake_read_, -1)),
      wake_write_(std::exchange(other.wake_write_, -1)), thread_(std::move(other.thread_)) {
    other.role_ = Role::unguarded;
}

InstanceGuard& InstanceGuard::operator=(InstanceGuard&& other) noexcept {
    if (this != &other) {
        // The old thread has to be woken and joined first. Assigning over a running jthread
        // requests a stop and joins, but would not wake it from poll.
        stop();
        role_ = std::exchange(other.role_, Role::unguarded);
        error_ = std::move(other.error_);
        listen_fd_ = std::exchange(other.listen_fd_, -1);
        wake_read_ = std::exchange(other.wake_read_, -1);
        wake_write_ = std::exchange(other.wake_write_, -1);
        thread_ = std::move(other.thread_);
    }
    return *this;
}

InstanceGuard::~InstanceGuard() {
    stop();
}

void InstanceGuard::listen(SecondLaunchHandler handler, ListenerOptions options) {
    // A second call while the thread exists does nothing, and after stop the listener descriptor
    // is -1, so listening cannot be restarted.
    if (role_ != Role::listening || listen_fd_ < 0 || thread_.joinable() || !handler) return;
    // The thread gets descriptors and copies only, never `this`: the guard may move.
    thread_ = std::jthread([listen_fd = listen_fd_, wake_fd = wake_read_,
                            handler = std::move(handler), options](std::stop_token stop) {
        serve(std::move(stop), listen_fd, wake_fd, handler, options);
    });
}

// The stop request alone does not interrupt poll, so a byte on the pipe wakes it. The join must
// come before closing, or the thread could use a descriptor number already reused elsewhere. The
// handler must not call this, since it runs on the thread being joined.
void InstanceGuard::stop() noexcept {
    if (thread_.joinable()) {
        thread_.request_stop();
        char b = 1;
        while (::write(wake_write_, &b, 1) < 0 && errno == EINTR) {
        }
        thread_.join();
    }
    // The socket file stays behind; the next launch gets a refused connection there and removes
    // it.
    close_fds();
}

// Resetting each descriptor to -1 makes a repeated call harmless, as when the destructor runs
// after an explicit stop.
void InstanceGuard::close_fds() noexcept {
    for (int* fd : {&listen_fd_, &wake_read_, &wake_write_}) {
        if (*fd >= 0) ::close(*fd);
        *fd = -1;
    }
}

} // namespace vlm
