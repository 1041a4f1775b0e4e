#include "core/commands/message.hpp"

namespace vlm {

std::optional<InvokeMessage> InvokeMessageReader::read(std::string_view text) {
    const std::size_t url_end = text.find('\n');
    if (url_end == std::string_view::npos) return std::nullopt;
    const std::size_t name_end = text.find('\n', url_end + 1);
    if (name_end == std::string_view::npos) return std::nullopt;
    auto name = doc_.parse(text.substr(url_end + 1, name_end - url_end - 1));
    if (!name) return std::nullopt;
    auto command = name->get_string();
    if (!command) return std::nullopt;
    return InvokeMessage{text.substr(0, url_end), *command, text.substr(name_end + 1)};
}

} // namespace vlm
