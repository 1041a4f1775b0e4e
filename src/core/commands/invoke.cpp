#include "core/commands/invoke.hpp"

#include "core/commands/permissions.hpp"

#include <exception>
#include <string>

namespace vlm {
namespace {

std::string rejection(std::string_view name, std::string_view reason) {
    std::string text(name);
    text.append(": ").append(reason);
    return text;
}

} // namespace

CommandResult invoke(std::string_view name, std::string_view args_json,
                     std::string_view document_url, CommandContext& ctx) noexcept {
    // The shell calls this from a C callback, where an exception must not pass.
    // One escaping a locked section has marked that lock broken on its way out.
    try {
        const Command* command = find_command(name);
        if (!command) return std::unexpected(rejection(name, "unknown command"));
        if (!may_invoke(name, ctx.window_label, document_url))
            return std::unexpected(rejection(name, "not allowed from this page"));
        return command->run(args_json, ctx);
    } catch (const std::exception& e) {
        try {
            return std::unexpected(rejection(name, e.what()));
        } catch (...) {
        }
    } catch (...) {
    }
    return std::unexpected(std::string());
}

} // namespace vlm
