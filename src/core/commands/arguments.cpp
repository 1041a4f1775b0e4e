#include "core/data/commands.hpp"

#include "core/data/app_state.hpp"
#include "core/data/json.hpp"
#include "core/data/settings.hpp"
#include "core/data/text.hpp"

namespace vlm {
namespace {

constexpr std::size_t max_title = 120;
constexpr std::size_t max_body = 300;

std::string argument_error(std::string_view command, std::string_view argument,
                           const json::Error& error) {
    std::string text(command);
    text.append(": argument \"").append(argument).append("\": ").append(error.text());
    return text;
}

// The arguments object. Empty text and null mean no arguments: every argument is
// then missing.
template <std::size_t N>
std::expected<std::array<json::Field, N>, std::string>
argument_fields(json::Document& doc, std::string_view command, std::string_view args_json,
                const std::array<std::string_view, N>& names) {
    std::array<json::Field, N> fields;
    if (args_json.empty()) return fields;
    auto root = doc.parse(args_json);
    if (!root) return std::unexpected(std::string(command) + ": arguments: " + root.error().text());
    if (root->is_null()) return fields;
    auto object = root->get_object();
    if (!object) {
        return std::unexpected(std::string(command) + ": arguments: " + object.error().text());
    }
    return object->find(names);
}

// Strips the member name that a Field puts first in its error path: the
// argument error names the argument itself.
json::Error relative_to(const json::Field& field, json::Error error) {
    std::string_view path = error.path;
    if (path.starts_with(field.name())) {
        path.remove_prefix(field.name().size());
        if (path.starts_with('.')) path.remove_prefix(1);
        error.path = std::string(path);
    }
    return error;
}

std::string json_string(std::string_view text) {
    std::string out;
    json::append_string(out, text);
    return out;
}

} // namespace

std::expected<CacheProductsArgs, std::string> read_cache_products_args(std::string_view args_json) {
    constexpr std::string_view command = "cache_products";
    json::Document doc;
    auto fields = argument_fields<2>(doc, command, args_json, {"items", "at"});
    if (!fields) return std::unexpected(std::move(fields.error()));
    const auto& [items, at] = *fields;

    CacheProductsArgs args;
    auto items_value = items.value();
    if (!items_value)
        return std::unexpected(
            argument_error(command, "items", relative_to(items, items_value.error())));
    auto products = read_product_list(*items_value);
    if (!products) return std::unexpected(argument_error(command, "items", products.error()));
    args.items = std::move(*products);

    auto at_text = at.get_string();
    if (!at_text)
        return std::unexpected(argument_error(command, "at", relative_to(at, at_text.error())));
    args.at = std::string(*at_text);
    return args;
}

std::expected<NotifyArgs, std::string> read_notify_args(std::string_view args_json) {
    constexpr std::string_view command = "notify";
    json::Document doc;
    auto fields = argument_fields<2>(doc, command, args_json, {"title", "body"});
    if (!fields) return std::unexpected(std::move(fields.error()));
    const auto& [title, body] = *fields;
    auto t = title.get_string();
    if (!t) return std::unexpected(argument_error(command, "title", relative_to(title, t.error())));
    auto b = body.get_string();
    if (!b) return std::unexpected(argument_error(command, "body", relative_to(body, b.error())));
    return NotifyArgs{std::string(*t), std::string(*b)};
}

namespace {

std::optional<CommandResult> run(std::string_view command, std::string_view args_json,
                                 CommandContext& ctx) {
    if (command == "app_version") return json_string(ctx.version);

    if (command == "scanner_mode") {
        return std::string(scanner_enabled(ctx.state) ? "true" : "false");
    }

    if (command == "cache_products") {
        auto args = read_cache_products_args(args_json);
        if (!args) return std::unexpected(std::move(args.error()));
        auto saved = save_products(ctx.state, args->items, args->at);
        if (!saved) return std::unexpected(std::move(saved.error()));
        return std::string("null");
    }

    if (command == "cached_products") return read_products_json(ctx.state);

    if (command == "open_offline") {
        auto moved = ctx.shell.navigate(ctx.window_label, ctx.offline_url);
        if (!moved) return std::unexpected(std::move(moved.error()));
        return std::string("null");
    }

    if (command == "notify") {
        auto args = read_notify_args(args_json);
        if (!args) return std::unexpected(std::move(args.error()));
        auto shown = ctx.shell.show_notification(clean_text(args->title, max_title),
                                                 clean_text(args->body, max_body));
        if (!shown) return std::unexpected(std::move(shown.error()));
        return std::string("null");
    }

    return std::nullopt;
}

} // namespace

std::optional<CommandResult> dispatch(std::string_view command, std::string_view args_json,
                                      CommandContext& ctx) noexcept {
    // The shell calls this from a C callback, where an exception must not pass.
    // One escaping a locked section has marked that lock broken on its way out.
    try {
        return run(command, args_json, ctx);
    } catch (const std::exception& e) {
        try {
            return CommandResult(std::unexpected(std::string(command) + ": " + e.what()));
        } catch (...) {
        }
    } catch (...) {
    }
    return CommandResult(std::unexpected(std::string()));
}

} // namespace vlm
