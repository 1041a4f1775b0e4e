/*
 * Writes and reads the message a second launch sends. All encoding happens in fit_second_launch:
 * encode_second_launch calls it without a limit, this_process_second_launch with the default one.
 * decode_second_launch undoes the framing, which works because append_text keeps NUL out of the
 * texts and 0xFF is never valid UTF-8.
 */
#include "core/desktop/second_launch.hpp"

#include "core/data/text.hpp"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace vlm {

namespace {

constexpr std::string_view replacement = "\xEF\xBF\xBD"; // U+FFFD

// NUL is itself valid UTF-8, so it has to be replaced separately. Each one grows from one byte to
// three, which is why the size limit is checked on the converted text.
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

bool is_activation_token(std::string_view token) {
    if (token.empty() || token.size() > max_token_bytes || !is_valid_utf8(token)) return false;
    return std::none_of(token.begin(), token.end(), [](char c) {
        // With a signed char, bytes from 0x80 up would compare below 0x20 and a non-ASCII token
        // would be refused.
        auto u = static_cast<unsigned char>(c);
        return u < 0x20 || u == 0x7F;
    });
}

std::string launch_activation_token(const char* xdg_activation_token,
                                    const char* desktop_startup_id) {
    for (const char* token : {xdg_activation_token, desktop_startup_id})
        if (token != nullptr && is_activation_token(token)) return token;
    return {};
}

std::string encode_second_launch(std::string_view cwd, std::span<const std::string> args,
                                 std::string_view activation_token) {
    return fit_second_launch(cwd, args, activation_token, std::string::npos).bytes;
}

std::optional<SecondLaunch> decode_second_launch(std::string_view message) {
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
    if (token && is_activation_token(*token)) launch.activation_token = *token;
    // Without this return the loop would turn an empty rest into one empty argument.
    if (rest.empty()) return launch;
    while (true) {
        std::size_t end = rest.find('\0');
        launch.args.push_back(to_valid_utf8(rest.substr(0, end)));
        if (end == std::string_view::npos) break;
        rest.remove_prefix(end + 1);
    }
    return launch;
}

FittedSecondLaunch fit_second_launch(std::string_view cwd, std::span<const std::string> args,
                                     std::string_view activation_token, std::size_t max_bytes) {
    FittedSecondLaunch fitted;
    std::string& out = fitted.bytes;
    const bool token = is_activation_token(activation_token);
    // What the token field takes at most: a NUL, the mark and the token.
    const std::size_t reserved = token ? 2 + activation_token.size() : 0;
    append_text(out, cwd);
    // With max_bytes 20 and a 5-byte token, 7 bytes are reserved, so a converted directory of 11
    // bytes still fits (11 + 2 + 7) and one of 12 is dropped.
    if (out.size() + 2 + reserved > max_bytes) {
        out.clear();
        fitted.cwd_left_out = !cwd.empty();
    }
    out.append(2, '\0');
    std::string text;
    for (std::size_t i = 0; i < args.size(); ++i) {
        text.clear();
        append_text(text, args[i]);
        if (out.size() + (i > 0 ? 1 : 0) + text.size() + reserved > max_bytes) {
            // Stopping at the first argument that does not fit keeps the sent ones an unbroken run
            // from the start, even if a later one is shorter. Of 5 arguments, stopping at index 3
            // leaves out 2.
            fitted.arguments_left_out = args.size() - i;
            break;
        }
        if (i > 0) out.push_back('\0');
        out += text;
    }
    if (token) {
        // False when no argument was written, also for an empty list (0 < 0); the mark then
        // directly follows the two NULs, where the decoder looks first.
        if (fitted.arguments_left_out < args.size()) out.push_back('\0');
        out.push_back(token_mark);
        out.append(activation_token);
    }
    return fitted;
}

FittedSecondLaunch this_process_second_launch(int argc, const char* const* argv) {
    std::string cwd;
    std::error_code ec;
    auto path = std::filesystem::current_path(ec);
    if (!ec) cwd = path.native();
    std::vector<std::string> args;
    // A null entry becomes an empty argument, since a std::string must not be built from a null
    // pointer.
    for (int i = 0; i < argc; ++i)
        args.emplace_back(argv[i] != nullptr ? argv[i] : "");
    return fit_second_launch(cwd, args,
                             launch_activation_token(std::getenv("XDG_ACTIVATION_TOKEN"),
                                                     std::getenv("DESKTOP_STARTUP_ID")));
}

} // namespace vlm
