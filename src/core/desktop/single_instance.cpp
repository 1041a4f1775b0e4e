#include "core/desktop/single_instance.hpp"

#include "core/base/config.hpp"
#include "core/base/system.hpp"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <expected>
#include <optional>
#include <string>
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

// The lock file beside the socket, "<socket>.lock", opened (not yet locked).
std::expected<UniqueFd, std::string> open_lock(const std::filesystem::path& socket_path) {
    std::string lock_path = socket_path.native() + ".lock";
    UniqueFd fd(::open(lock_path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd) return std::unexpected(system_error_text("instance lock " + lock_path, errno));
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0)
        return std::unexpected(system_error_text("instance lock", errno));
    if (st.st_uid != ::geteuid() || !S_ISREG(st.st_mode))
        return std::unexpected("instance lock " + lock_path + " belongs to another user");
    return fd;
}

// Connects to the instance socket; the errno when nobody takes the call.
std::expected<UniqueFd, int> connect_to(const sockaddr_un& addr, socklen_t addr_len) {
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd) return std::unexpected(errno);
    // Also bounds the connect: an instance whose backlog is full answers EAGAIN.
    set_timeout(fd.get(), SO_SNDTIMEO, send_timeout);
    while (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&addr), addr_len) != 0)
        if (errno != EINTR) return std::unexpected(errno);
    return fd;
}

bool send_all(int fd, std::string_view data, std::string& error) {
    while (!data.empty()) {
        ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) continue;
            error = system_error_text("second launch", errno);
            return false;
        }
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

struct Connection {
    UniqueFd fd;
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
        bool accepting = connections.size() < options.max_connections && now >= accept_paused_until;
        fds.clear();
        fds.push_back({wake_fd, POLLIN, 0});
        fds.push_back({accepting ? listen_fd : -1, POLLIN, 0});
        auto wake_at = clock::time_point::max();
        if (!accepting && connections.size() < options.max_connections)
            wake_at = accept_paused_until;
        for (const auto& c : connections) {
            fds.push_back({c.fd.get(), POLLIN, 0});
            wake_at = std::min(wake_at, c.deadline);
        }
        int timeout = -1;
        if (wake_at != clock::time_point::max()) {
            auto ms = std::chrono::ceil<std::chrono::milliseconds>(wake_at - now).count();
            timeout = static_cast<int>(std::clamp<long long>(ms, 0, 60000));
        }
        if (::poll(fds.data(), fds.size(), timeout) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (fds[0].revents != 0) return; // woken to stop
        now = clock::now();

        // Read what arrived; finish, drop or expire each connection.
        std::vector<Connection> keep;
        keep.reserve(connections.size());
        for (std::size_t i = 0; i < connections.size(); ++i) {
            Connection& c = connections[i];
            ReadResult r = ReadResult::more;
            if (fds[i + 2].revents != 0) r = read_some(c, options.max_message);
            if (r == ReadResult::done) {
                deliver(handler, c.data);
            } else if (r == ReadResult::more && now < c.deadline) {
                keep.push_back(std::move(c));
            }
        }
        connections = std::move(keep);

        if (accepting && (fds[1].revents & POLLIN) != 0) {
            while (connections.size() < options.max_connections) {
                UniqueFd fd(::accept4(listen_fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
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

// Why another user could change what is in `cache`, or put another folder in
// its place: it must be theirs to write into, or a folder above it must let
// them move it. Nothing when neither: only root or `uid` own the way, and each
// folder above is closed to others' writes unless sticky (as /tmp is: there
// nobody moves what is not theirs).
std::optional<std::string> others_can_change(const std::filesystem::path& cache, uid_t uid) {
    std::error_code error;
    const std::filesystem::path real = std::filesystem::canonical(cache, error);
    if (error) return cache.native() + ": " + error.message();
    std::filesystem::path way;
    for (const auto& part : real) {
        way /= part;
        struct stat st {};
        if (::stat(way.c_str(), &st) != 0) return system_error_text(way.native(), errno);
        if (st.st_uid != 0 && st.st_uid != uid) return way.native() + " belongs to another user";
        const bool open = (st.st_mode & (S_IWGRP | S_IWOTH)) != 0;
        if (open && (way == real || (st.st_mode & S_ISVTX) == 0))
            return "others may write into " + way.native();
    }
    return std::nullopt;
}

} // namespace

std::expected<std::filesystem::path, std::string> instance_socket_path(const InstanceDirs& dirs,
                                                                       uid_t uid) {
    const std::string name = socket_stem() + ".sock";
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
    std::filesystem::create_directories(cache, ignored);
    if (auto why = others_can_change(cache, uid))
        return std::unexpected("instance directory " + dir.native() + ": " + *why);
    for (const auto& own : {app, dir}) {
        if (::mkdir(own.c_str(), 0700) != 0 && errno != EEXIST)
            return std::unexpected(system_error_text("instance directory " + own.native(), errno));
        if (!private_dir(own, own == dir ? name : std::string(), uid)) {
            return std::unexpected("instance directory " + own.native() +
                                   " is not a private directory of this user (or its path is "
                                   "too long for a socket)");
        }
    }
    return dir / name;
}

std::expected<std::filesystem::path, std::string> instance_socket_path() {
    return instance_socket_path(
        {std::getenv("XDG_RUNTIME_DIR"), std::getenv("XDG_CACHE_HOME"), std::getenv("HOME")},
        ::geteuid());
}

InstanceGuard InstanceGuard::acquire(const std::filesystem::path& socket_path,
                                     std::string_view message, std::chrono::milliseconds patience) {
    InstanceGuard guard;
    auto failed = [&](std::string why) {
        guard.role_ = Role::failed;
        guard.error_ = std::move(why);
        return std::move(guard);
    };
    const std::string& path = socket_path.native();

    sockaddr_un addr{};
    socklen_t addr_len = 0;
    if (!fill_address(socket_path, addr, addr_len))
        return failed("instance socket path too long: " + path);

    const uid_t self = ::geteuid();
    const auto deadline = std::chrono::steady_clock::now() + patience;
    UniqueFd lock_file; // opened once nobody answers
    bool locked = false;
    int binds = 0;
    while (true) {
        // Never talk to, or delete, a socket file that another user put there.
        struct stat st {};
        if (::lstat(path.c_str(), &st) == 0 && st.st_uid != self)
            return failed("instance socket " + path + " belongs to another user");

        // A live instance takes the launch, whoever holds the lock: the lock
        // only guards the takeover of a socket nobody answers on.
        auto peer = connect_to(addr, addr_len);
        if (peer) {
            lock_file.reset(); // never held while the message goes out
            if (peer_uid(peer->get()) != self)
                return failed("instance socket answered by another user");
            std::string error;
            if (!send_all(peer->get(), message, error))
                return failed("the running instance did not take the launch: " + error);
            guard.role_ = Role::forwarded;
            return guard;
        }
        const int err = peer.error();
        if (err == EAGAIN)
            return failed("the running instance does not answer on " + path +
                          " (it takes no more connections)");
        if (err != ENOENT && err != ECONNREFUSED)
            return failed(system_error_text("instance socket " + path, err));

        // Nobody answers. Without the lock, two launches that find it so can
        // each delete what the other just bound, and both run.
        if (!locked) {
            if (!lock_file) {
                auto opened = open_lock(socket_path);
                if (!opened) return failed(std::move(opened.error()));
                lock_file = std::move(*opened);
            }
            if (::flock(lock_file.get(), LOCK_EX | LOCK_NB) == 0) {
                // Ask once more: the launch that held the lock may be the
                // instance by now.
                locked = true;
                continue;
            }
            if (errno != EWOULDBLOCK && errno != EINTR)
                return failed(system_error_text("instance lock", errno));
            if (std::chrono::steady_clock::now() >= deadline)
                return failed("nobody answers on " + path + ", and another process has held " +
                              path + ".lock for " + std::to_string(patience.count()) +
                              " ms without starting an instance: this launch can neither "
                              "hand over nor become the instance");
            ::usleep(5000);
            continue;
        }

        // Nobody answers, under the lock: whatever is left there is ours and stale.
        if (::unlink(path.c_str()) != 0 && errno != ENOENT)
            return failed(system_error_text("instance socket " + path, errno));
        UniqueFd server(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
        if (!server) return failed(system_error_text("instance socket", errno));
        if (::bind(server.get(), reinterpret_cast<const sockaddr*>(&addr), addr_len) != 0) {
            // Bound by a launch that took no lock (an older version): ask it.
            if (errno == EADDRINUSE && ++binds < 3) continue;
            return failed(system_error_text("instance socket " + path, errno));
        }
        ::chmod(path.c_str(), 0600);
        if (::listen(server.get(), SOMAXCONN) != 0)
            return failed(system_error_text("instance socket", errno));
        int wake[2];
        if (::pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0)
            return failed(system_error_text("instance listener", errno));
        guard.role_ = Role::listening;
        guard.listen_fd_ = server.release();
        guard.wake_read_ = wake[0];
        guard.wake_write_ = wake[1];
        return guard;
    }
}

InstanceGuard::InstanceGuard(InstanceGuard&& other) noexcept
    : role_(other.role_), error_(std::move(other.error_)),
      listen_fd_(std::exchange(other.listen_fd_, -1)),
      wake_read_(std::exchange(other.wake_read_, -1)),
      wake_write_(std::exchange(other.wake_write_, -1)), thread_(std::move(other.thread_)) {
    other.role_ = Role::failed;
}

InstanceGuard& InstanceGuard::operator=(InstanceGuard&& other) noexcept {
    if (this != &other) {
        stop();
        role_ = std::exchange(other.role_, Role::failed);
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
