#pragma once

// The six commands that page scripts invoke, and the dispatcher the shell calls
// for each invoke addressed to the application.
//
// Wire format: the arguments arrive as the JSON text of one object whose member
// names are the argument names; members a command does not name are ignored, and
// a command without arguments ignores the text altogether. A result is the JSON
// text of one value (compact); an error is a plain text. An argument that does
// not read as required is rejected before the command runs, with a text naming
// the command, the argument and the reason, e.g.
//     cache_products: argument "items": [2].variants[0].sku: expected a string
//     notify: argument "title": expected a string

#include "core/base/platform.hpp"
#include "core/data/catalog.hpp"

#include <array>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vlm {

struct AppState;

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

inline constexpr std::array<std::string_view, 6> command_names = {
    "app_version", "scanner_mode", "cache_products", "cached_products", "open_offline", "notify"};

using CommandResult = std::expected<std::string, std::string>;

// Runs the command named `command` (exact, case-sensitive) with the arguments in
// `args_json` (empty text = no arguments). nullopt: no such command, the invoke is
// not handled (the shell rejects it as unknown). Otherwise the JSON text of the
// result, or the error text. Never throws: a failure such as running out of
// memory becomes an error text.
std::optional<CommandResult> dispatch(std::string_view command, std::string_view args_json,
                                      CommandContext& ctx) noexcept;

// The argument readers, in the commands' order of arguments.
struct CacheProductsArgs {
    std::vector<Product> items;
    std::string at;
};
std::expected<CacheProductsArgs, std::string> read_cache_products_args(std::string_view args_json);

struct NotifyArgs {
    std::string title;
    std::string body;
};
std::expected<NotifyArgs, std::string> read_notify_args(std::string_view args_json);

} // namespace vlm
