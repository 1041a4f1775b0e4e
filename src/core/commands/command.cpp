/*
 * Holds the command bodies and the table that ties each name to a reader and a body. A call enters
 * through the row's `run` instantiation, which reads the arguments, stops if that fails, and
 * otherwise moves them into the body. Success is JSON text, so a body with nothing to report
 * returns null; a body's own error passes through without the command's name.
 */
#include "core/commands/command.hpp"

#include "core/commands/arguments.hpp"
#include "core/data/app_state.hpp"
#include "core/data/catalog.hpp"
#include "core/data/json.hpp"
#include "core/data/settings.hpp"
#include "core/data/text.hpp"

namespace vlm {
namespace {

constexpr std::size_t max_title = 120;
constexpr std::size_t max_body = 300;

CommandResult app_version(NoArgs, CommandContext& ctx) {
    std::string out;
    json::append_string(out, ctx.version);
    return out;
}

CommandResult scanner_mode(NoArgs, CommandContext& ctx) {
    // Both words are complete JSON values, so they need no quoting.
    return std::string(scanner_enabled(ctx.state) ? "true" : "false");
}

CommandResult cache_products(CacheProductsArgs args, CommandContext& ctx) {
    auto saved = save_products(ctx.state, args.items, args.at);
    if (!saved) return std::unexpected(std::move(saved.error()));
    return std::string("null");
}

CommandResult cached_products(NoArgs, CommandContext& ctx) {
    return read_products_json(ctx.state);
}

CommandResult open_offline(NoArgs, CommandContext& ctx) {
    auto moved = ctx.shell.navigate(ctx.window_label, ctx.offline_url);
    if (!moved) return std::unexpected(std::move(moved.error()));
    return std::string("null");
}

CommandResult notify(NotifyArgs args, CommandContext& ctx) {
    auto shown = ctx.shell.show_notification(clean_text(args.title, max_title),
                                             clean_text(args.body, max_body));
    if (!shown) return std::unexpected(std::move(shown.error()));
    return std::string("null");
}

// A row's `run`: the arguments first, named in an error after the command; then the body.
template <auto read, auto body>
CommandResult run(std::string_view name, std::string_view args_json, CommandContext& ctx) {
    auto args = read(args_json);
    if (!args) return std::unexpected(std::string(name) + ": " + args.error());
    return body(std::move(*args), ctx);
}

// Each pair of template arguments yields a separate function with the signature of
// Command::runner, so a row is just a name and a pointer. A reader whose result does not fit its
// body's parameter fails to compile.
constexpr Command table[] = {
    {"app_version", run<read_no_args, app_version>},
    {"scanner_mode", run<read_no_args, scanner_mode>},
    {"cache_products", run<read_cache_products_args, cache_products>},
    {"cached_products", run<read_no_args, cached_products>},
    {"open_offline", run<read_no_args, open_offline>},
    {"notify", run<read_notify_args, notify>},
};

} // namespace

std::span<const Command> commands() {
    return table;
}

// The pointer leads into the static table, so it stays valid for the life of the process.
const Command* find_command(std::string_view name) {
    for (const Command& command : table)
        if (command.name == name) return &command;
    return nullptr;
}

} // namespace vlm
