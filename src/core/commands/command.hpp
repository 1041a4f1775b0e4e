#pragma once

// The commands that page scripts invoke, as one table: a row per command with
// its name and how it runs (its arguments read first, then its body). The
// dispatcher, the capability check and the bridge's rejections all read it;
// a new command is one more row.
//
// Wire format: the arguments arrive as the JSON text of one object whose member
// names are the argument names; members a command does not name are ignored, and
// a command without arguments ignores the text altogether. A result is the JSON
// text of one value (compact); an error is a plain text.

#include "core/base/platform.hpp"

#include <expected>
#include <span>
#include <string>
#include <string_view>

namespace vlm {

struct AppState;

// What a command may reach: the state record, the desktop, and a few fixed values.
struct CommandContext {
    AppState& state;
    Shell& shell;
    // The label of the window whose page made the call ("main").
    std::string_view window_label;
    // Where open_offline moves that window: velmora://localhost/index.html?offline.
    std::string_view offline_url;
    // The package version, as app_version answers it ("1.0.0").
    std::string_view version;
};

using CommandResult = std::expected<std::string, std::string>;

struct Command {
    // Exact and case-sensitive. A page needs the permission "allow-" + the name
    // with hyphens for underscores ("allow-cache-products").
    std::string_view name;
    // Reads the arguments and, when they read as required, runs the body.
    // Given the row's own name, for the argument errors.
    CommandResult (*runner)(std::string_view name, std::string_view args_json, CommandContext& ctx);

    CommandResult run(std::string_view args_json, CommandContext& ctx) const {
        return runner(name, args_json, ctx);
    }
};

// Every command, in a fixed order.
std::span<const Command> commands();

// The row named exactly `name`, or null.
const Command* find_command(std::string_view name);

} // namespace vlm
