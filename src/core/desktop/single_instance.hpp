#pragma once

// One running instance per user. The first process listens on a Unix socket;
// a later launch connects, hands over its working directory and arguments,
// and exits.
//
// The message is second_launch.hpp's.

#include "core/desktop/second_launch.hpp"

#include <chrono>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <thread>

#include <sys/types.h>

namespace vlm {

// Where the socket may go; each may be null (unset).
struct InstanceDirs {
    const char* runtime_dir; // $XDG_RUNTIME_DIR
    const char* cache_home;  // $XDG_CACHE_HOME
    const char* home;        // $HOME
};

// The socket path for `uid`: "<runtime_dir>/com_velmora_desktop_si.sock" when
// `runtime_dir` is an absolute directory owned by `uid` that neither group nor
// others can write. Else the same name in "<cache>/com.velmora.desktop/instance"
// (cache: $XDG_CACHE_HOME, or $HOME/.cache): both folders are made 0700 and must
// then be `uid`'s own, not links, and closed to others' writes; no other user
// may write into the cache folder, and every folder above it belongs to root or
// `uid` and is closed to others' writes unless sticky (as /tmp is), so nobody
// else can move or replace any folder on the way. Fails, saying why, when
// neither will do: the caller runs unguarded and must say so.
std::expected<std::filesystem::path, std::string> instance_socket_path(const InstanceDirs& dirs,
                                                                       uid_t uid);
// The same from the environment and the effective uid.
std::expected<std::filesystem::path, std::string> instance_socket_path();

// Called on the listener's thread, once per complete message from a process
// of the same user.
using SecondLaunchHandler = std::function<void(SecondLaunch launch)>;

struct ListenerOptions {
    // A peer that neither finishes nor closes within this time is dropped.
    std::chrono::milliseconds read_timeout{5000};
    // A longer message is dropped.
    std::size_t max_message = max_second_launch_bytes;
    // Connections read at once; more wait in the backlog.
    std::size_t max_connections = 64;
};

class InstanceGuard {
  public:
    enum class Role {
        forwarded, // another instance runs and has the whole message: exit with status 0
        listening, // this is the running instance; call listen()
        failed,    // neither (see error()): say so and exit with a failure status,
                   // for a second window would write the same files
    };

    // How long a launch that finds nobody answering waits for another launch
    // that holds the lock, to become the instance or to give the lock up.
    static constexpr std::chrono::milliseconds default_patience{3000};

    // Connects to `socket_path` and forwards `message` to the instance that
    // answers there, whatever else is going on. Only when nobody answers does
    // it take the path over, under a lock file beside the socket
    // ("<path>.lock") that serialises the launches that find it so; one that
    // cannot have the lock within `patience`, while still nobody answers, fails.
    static InstanceGuard acquire(const std::filesystem::path& socket_path, std::string_view message,
                                 std::chrono::milliseconds patience = default_patience);

    InstanceGuard(InstanceGuard&& other) noexcept;
    InstanceGuard& operator=(InstanceGuard&& other) noexcept;
    InstanceGuard(const InstanceGuard&) = delete;
    InstanceGuard& operator=(const InstanceGuard&) = delete;
    ~InstanceGuard();

    Role role() const noexcept { return role_; }
    // Why the guard failed; empty otherwise.
    const std::string& error() const noexcept { return error_; }

    // Starts accepting second launches on a background thread. Only for
    // `listening`; a second call does nothing.
    void listen(SecondLaunchHandler handler, ListenerOptions options = {});

    // Stops the listener and closes the socket; the socket file stays (the
    // next start finds it unanswered and replaces it). Idempotent.
    void stop() noexcept;

  private:
    InstanceGuard() = default;
    void close_fds() noexcept;

    Role role_ = Role::failed;
    std::string error_;
    int listen_fd_ = -1;
    int wake_read_ = -1;
    int wake_write_ = -1;
    std::jthread thread_;
};

} // namespace vlm
