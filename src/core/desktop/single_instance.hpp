#pragma once

// One running instance per user. The first process listens on a Unix socket;
// a later launch connects, hands over its working directory and arguments,
// and exits.
//
// Message (no length prefix; the end of the stream ends it):
//   working directory, two NUL bytes, the arguments joined with one NUL,
//   every text UTF-8 with U+FFFD in place of undecodable bytes.
// A launch that was given an activation token adds one more field after the
// arguments: a NUL (none when there are no arguments), the byte 0xFF and the
// token. 0xFF never occurs in UTF-8, so the field cannot be mistaken for an
// argument, and a message without it is exactly the plain form. A reader that
// knows nothing of it sees one more argument, which it does not use anyway.

#include <chrono>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <sys/types.h>

namespace vlm {

// What a second launch carries. `args` starts with the program path.
struct SecondLaunch {
    std::string cwd;
    std::vector<std::string> args;
    // What the launcher gave the new process to let its window take the focus
    // (Wayland's XDG_ACTIVATION_TOKEN, X11's DESKTOP_STARTUP_ID); empty when none.
    std::string activation_token;

    friend bool operator==(const SecondLaunch&, const SecondLaunch&) = default;
};

// Whether `token` can be handed on: 1 to 4096 bytes of UTF-8 without control
// characters, as a compositor's or a launcher's token is.
bool is_activation_token(std::string_view token);

// The token a launcher gave this process: XDG_ACTIVATION_TOKEN's value, else
// DESKTOP_STARTUP_ID's (GIO's launchers set both on Wayland, only the second
// on X11); empty when neither holds a usable token.
std::string launch_activation_token(const char* xdg_activation_token,
                                    const char* desktop_startup_id);

// The message bytes. A NUL inside a text (which the OS never hands us) is
// replaced by U+FFFD so it cannot shift the framing. A token that is not
// `is_activation_token` is left out.
std::string encode_second_launch(std::string_view cwd, std::span<const std::string> args,
                                 std::string_view activation_token = {});

// Reads a message back. Nothing when the two-NUL separator is missing.
// An empty argument part gives no arguments. A token field that does not hold
// a usable token is dropped; the rest of the message still counts.
std::optional<SecondLaunch> decode_second_launch(std::string_view message);

// The message for this process: its current directory (empty when it cannot
// be read), argv and the activation token of its environment.
std::string this_process_second_launch(int argc, const char* const* argv);

// Where the socket may go; each may be null (unset).
struct InstanceDirs {
    const char* runtime_dir; // $XDG_RUNTIME_DIR
    const char* cache_home;  // $XDG_CACHE_HOME
    const char* home;        // $HOME
};

// The socket path for `uid`: "<runtime_dir>/com_velmora_desktop_si.sock" when
// `runtime_dir` is an absolute directory owned by `uid` that neither group nor
// others can write. Else the same name in "<cache>/com.velmora.desktop/instance"
// (cache: $XDG_CACHE_HOME, or $HOME/.cache), a directory created 0700 that must
// then be `uid`'s own, not a link, and closed to others' writes. Fails, saying
// why, when neither will do: the caller runs unguarded and must say so.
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
    std::size_t max_message = std::size_t{1} << 20;
    // Connections read at once; more wait in the backlog.
    std::size_t max_connections = 64;
};

class InstanceGuard {
  public:
    enum class Role {
        forwarded, // another instance runs and has the message: exit with status 0
        listening, // this is the running instance; call listen()
        unguarded, // neither: run without a guard (see error())
    };

    // Connects to `socket_path` and forwards `message`, or takes the path
    // over when nobody answers there. A lock file beside the socket
    // ("<path>.lock") serialises launches that start at the same moment.
    static InstanceGuard acquire(const std::filesystem::path& socket_path,
                                 std::string_view message);

    InstanceGuard(InstanceGuard&& other) noexcept;
    InstanceGuard& operator=(InstanceGuard&& other) noexcept;
    InstanceGuard(const InstanceGuard&) = delete;
    InstanceGuard& operator=(const InstanceGuard&) = delete;
    ~InstanceGuard();

    Role role() const noexcept { return role_; }
    // Why the guard is unguarded; for a forwarded launch, why the message may
    // not have arrived whole (empty when it did).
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

    Role role_ = Role::unguarded;
    std::string error_;
    int listen_fd_ = -1;
    int wake_read_ = -1;
    int wake_write_ = -1;
    std::jthread thread_;
};

} // namespace vlm
