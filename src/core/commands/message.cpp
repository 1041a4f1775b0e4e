/*
 * Cuts a message at its first two line feeds and parses only the name between them.
 */
#include "core/commands/message.hpp"

namespace vlm {

namespace {

std::unexpected<std::string> malformed() {
    return std::unexpected(std::string("malformed invoke request"));
}

} // namespace

std::expected<InvokeMessage, std::string> InvokeMessageReader::read(std::string_view text) {
    const std::size_t url_end = text.find('\n');
    if (url_end == std::string_view::npos) return malformed();
    const std::size_t name_end = text.find('\n', url_end + 1);
    if (name_end == std::string_view::npos) return malformed();
    // With url_end 3 and name_end 9 this takes the 5 bytes from 4 to 8, without either line feed.
    auto name = doc_.parse(text.substr(url_end + 1, name_end - url_end - 1));
    if (!name) {
        // JSON that a string of the page's made, but that holds no text.
        if (!name.error().reason.starts_with("not valid JSON"))
            return std::unexpected("command name " + name.error().reason);
        return malformed();
    }
    auto command = name->get_string();
    if (!command) return malformed();
    // Later line feeds stay in the arguments, which may also be empty.
    return InvokeMessage{text.substr(0, url_end), *command, text.substr(name_end + 1)};
}

} // namespace vlm
