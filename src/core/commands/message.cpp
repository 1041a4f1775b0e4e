/*
 * Splits a bridge message at its first two line feeds and decodes only the middle part, the
 * command name, as JSON. Both length checks come before the parse, so oversized input is never
 * parsed. The URL and arguments go back as views into the caller's text, unchecked here.
 */
#include "core/commands/message.hpp"

#include "core/commands/command.hpp"
#include "core/commands/invoke.hpp"

#include <algorithm>

namespace vlm {

namespace {

std::unexpected<std::string> malformed() {
    return std::unexpected(std::string("malformed invoke request"));
}

// The longest a command's name can be as JSON: every character as a \uXXXX
// escape, between its quotes.
std::size_t longest_name_json() {
    static const std::size_t longest = [] {
        std::size_t name = 0;
        for (const Command& command : commands())
            name = std::max(name, command.name.size());
        return 6 * name + 2;
    }();
    return longest;
}

std::string_view trim_json_space(std::string_view text) {
    constexpr std::string_view space = " \t\n\r";
    const std::size_t first = text.find_first_not_of(space);
    // Blank text yields an empty view; going on with npos would make substr throw.
    if (first == std::string_view::npos) return text.substr(text.size());
    return text.substr(first, text.find_last_not_of(space) - first + 1);
}

} // namespace

std::string oversized_invoke_message() {
    return "invoke request larger than " + std::to_string(max_invoke_message_bytes) + " bytes";
}

std::expected<InvokeMessage, std::string> InvokeMessageReader::read(std::string_view text) {
    if (text.size() > max_invoke_message_bytes) return std::unexpected(oversized_invoke_message());
    const std::size_t url_end = text.find('\n');
    if (url_end == std::string_view::npos) return malformed();
    const std::size_t name_end = text.find('\n', url_end + 1);
    if (name_end == std::string_view::npos) return malformed();
    const std::string_view written =
        trim_json_space(text.substr(url_end + 1, name_end - url_end - 1));
    // Too long to match any command even fully escaped, so it is refused as unknown without
    // decoding.
    if (written.size() > longest_name_json()) {
        if (!written.starts_with('"')) return malformed();
        std::string_view shown = written.substr(1);
        // The closing quote may be absent, as this text was never parsed.
        if (shown.ends_with('"')) shown.remove_suffix(1);
        return std::unexpected(unknown_command(shown));
    }
    auto name = doc_.parse(written);
    if (!name) {
        // JSON that a string of the page's made, but that holds no text.
        if (name.error().kind == json::Error::Kind::content)
            return std::unexpected("command name " + name.error().reason);
        return malformed();
    }
    auto command = name->get_string();
    if (!command) return malformed();
    return InvokeMessage{text.substr(0, url_end), *command, text.substr(name_end + 1)};
}

} // namespace vlm
