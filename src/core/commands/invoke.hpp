#pragma once

// One invoke from a page, as the shell hands it over: the command looked up by
// its exact name, the calling document checked against the capability table,
// then the command run. The answer is the result's JSON text or a rejection:
//     <name>: unknown command           no command has that name
//     <name>: not allowed from this page  the capability table refuses it
//     <name>: arguments: <reason>       the arguments are not an object
//     <name>: argument "<arg>": <reason>  the first malformed argument
//     the command's own error text       the command failed
// Whatever the page sent, a rejection stays small: a name is said back with at
// most its first 200 bytes, and an error text with at most its first 1,000
// (each cut between characters, an ellipsis, U+2026, after a cut).

#include "core/commands/command.hpp"

#include <cstddef>
#include <string>
#include <string_view>

namespace vlm {

inline constexpr std::size_t max_shown_name_bytes = 200;
inline constexpr std::size_t max_error_bytes = 1000;

// "<name>: unknown command", the name cut after max_shown_name_bytes.
std::string unknown_command(std::string_view name);

// `document_url` is the calling document's own URL; the calling window is
// ctx.window_label. Never throws: a failure such as running out of memory
// becomes an error text.
CommandResult invoke(std::string_view name, std::string_view args_json,
                     std::string_view document_url, CommandContext& ctx) noexcept;

} // namespace vlm
