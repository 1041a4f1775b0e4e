#include "core/commands/invoke.hpp"

#include "core/commands/permissions.hpp"

#include <exception>
#include <string>

namespace vlm {
namespace {

// `text` cut after at most `max` bytes, never inside a character, with an
// ellipsis after a cut.
std::string& cut(std::string& text, std::size_t max) {
    if (text.size() <= max) return text;
    std::size_t keep = max;
    while (keep > 0 && (static_cast<unsigned char>(text[keep]) & 0xC0) == 0x80)
        --keep;
    text.resize(keep);
    return text.append("\u2026");
}

std::string rejection(std::string_view name, std::string_view reason) {
    std::string text(name.substr(0, max_shown_name_bytes + 1));
    cut(text, max_shown_name_bytes).append(": ").append(reason);
    return text;
}

CommandResult run(std::string_view name, std::string_view args_json, std::string_view document_url,
                  CommandContext& ctx) {
    const Command* command = find_command(name);
    if (!command) return std::unexpected(unknown_command(name));
    if (!may_invoke(name, ctx.window_label, document_url))
        return std::unexpected(rejection(name, "not allowed from this page"));
    auto result = command->run(args_json, ctx);
    if (!result) cut(result.error(), max_error_bytes);
    return result;
}

} // namespace

std::string unknown_command(std::string_view name) {
    return rejection(name, "unknown command");
}

CommandResult invoke(std::string_view name, std::string_view args_json,
                     std::string_view document_url, CommandContext& ctx) noexcept {
    // The shell calls this from a C callback, where an exception must not pass.
    // One escaping a locked section has marked that lock broken on its way out.
    try {
        return run(name, args_json, document_url, ctx);
    } catch (const std::exception& e) {
        try {
            std::string text = rejection(name, e.what());
            return std::unexpected(std::move(cut(text, max_error_bytes)));
        } catch (...) {
        }
    } catch (...) {
    }
    return std::unexpected(std::string());
}

} // namespace vlm
