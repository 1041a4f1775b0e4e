#pragma once

// What a second launch hands the running instance over the instance socket.
//
// Message (no length prefix; the end of the stream ends it):
//   working directory, two NUL bytes, the arguments joined with one NUL,
//   every text UTF-8 with U+FFFD in place of undecodable bytes.
// A launch that was given an activation token adds one more field after the
// arguments: a NUL (none when there are no arguments), the byte 0xFF and the
// token. 0xFF never occurs in UTF-8, so the field cannot be mistaken for an
// argument, and a message without it is exactly the plain form. A reader that
// knows nothing of it sees one more argument, which it does not use anyway.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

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

// The longest message a running instance reads; a longer one is dropped.
inline constexpr std::size_t max_second_launch_bytes = std::size_t{1} << 20;

struct FittedSecondLaunch {
    std::string bytes;
    // The arguments, from the last one back, that had to be left out.
    std::size_t arguments_left_out = 0;
    // Whether the working directory had to be left out (sent empty).
    bool cwd_left_out = false;
};

// The message within `max_bytes`: the arguments that would make it longer are
// left out from the last one back, and the working directory when it alone is
// too long; the activation token always stays, so the window can still take
// the focus. Within the limit it is encode_second_launch's message.
FittedSecondLaunch fit_second_launch(std::string_view cwd, std::span<const std::string> args,
                                     std::string_view activation_token,
                                     std::size_t max_bytes = max_second_launch_bytes);

// The message for this process: its current directory (empty when it cannot
// be read), argv and the activation token of its environment, fitted.
FittedSecondLaunch this_process_second_launch(int argc, const char* const* argv);

} // namespace vlm
