/*
 * Turns a command's JSON argument text into a typed struct, or into an error text that names the
 * argument at fault. A reader parses into a local document, picks its members by name, then
 * converts them in order and stops at the first failure. The structs own their strings, because
 * the document ends with the reader's call.
 */
#include "core/commands/arguments.hpp"

#include "core/data/json.hpp"

#include <algorithm>

namespace vlm {
namespace {

std::string argument_error(std::string_view argument, const json::Error& error) {
    std::string text("argument \"");
    text.append(argument).append("\": ").append(error.text());
    return text;
}

// A text that does not parse; when the parser says where (a lone surrogate, a
// number out of range), the member it names is the argument.
std::string unreadable_arguments(json::Error error) {
    const std::string_view path = error.path;
    // With no path, or one that starts at an array element, there is no member to name, so the
    // text as a whole is blamed.
    if (path.empty() || path.front() == '[') return "arguments: " + error.text();
    // npos is the largest value, so min picks whichever separator comes first, or npos when there
    // is neither. For "items[2].name" end is 5: the argument is "items" and the path left is
    // "[2].name". For "a.b" the dot goes too, leaving "b".
    const std::size_t end = std::min(path.find('.'), path.find('['));
    // Copied before error.path is replaced, since `path` is a view into it.
    std::string argument(path.substr(0, end));
    error.path = end == std::string_view::npos
                     ? std::string()
                     : std::string(path.substr(path[end] == '.' ? end + 1 : end));
    return argument_error(argument, error);
}

// The arguments object. Empty text and null mean no arguments: every argument is
// then missing.
template <std::size_t N>
std::expected<std::array<json::Field, N>, std::string>
argument_fields(json::Document& doc, std::string_view args_json,
                const std::array<std::string_view, N>& names) {
    // These fields carry only their names, so reading one fails as missing and the error can still
    // name it.
    std::array<json::Field, N> absent;
    for (std::size_t i = 0; i < N; ++i)
        absent[i] = json::Field(names[i]);
    // Tested before the parse, because empty text is not valid JSON and would be rejected there.
    if (args_json.empty()) return absent;
    auto root = doc.parse(args_json);
    if (!root) return std::unexpected(unreadable_arguments(std::move(root.error())));
    if (root->is_null()) return absent;
    auto object = root->get_object();
    if (!object) return std::unexpected("arguments: " + object.error().text());
    return object->find(names);
}

// Strips the member name that a Field puts first in its error path: the
// argument error names the argument itself.
json::Error relative_to(const json::Field& field, json::Error error) {
    std::string_view path = error.path;
    // "title" becomes an empty path and "items[2].sku" becomes "[2].sku"; a path without the name
    // stays as it is.
    if (path.starts_with(field.name())) {
        path.remove_prefix(field.name().size());
        if (path.starts_with('.')) path.remove_prefix(1);
        error.path = std::string(path);
    }
    return error;
}

std::expected<std::string, std::string> string_argument(const json::Field& field) {
    auto text = field.get_string();
    if (!text)
        return std::unexpected(argument_error(field.name(), relative_to(field, text.error())));
    return std::string(*text);
}

} // namespace

// Cannot fail; it returns an expected so that `run` can treat it like the other readers.
std::expected<NoArgs, std::string> read_no_args(std::string_view) {
    return NoArgs{};
}

std::expected<CacheProductsArgs, std::string> read_cache_products_args(std::string_view args_json) {
    json::Document doc;
    auto fields = argument_fields<2>(doc, args_json, {"items", "at"});
    if (!fields) return std::unexpected(std::move(fields.error()));
    const auto& [items, at] = *fields;

    CacheProductsArgs args;
    auto items_value = items.value();
    if (!items_value)
        return std::unexpected(argument_error("items", relative_to(items, items_value.error())));
    auto products = read_product_list(*items_value);
    // Paths from read_product_list start inside the array, as in "[2].slug", so there is no member
    // name to strip.
    if (!products) return std::unexpected(argument_error("items", products.error()));
    args.items = std::move(*products);

    auto at_text = string_argument(at);
    if (!at_text) return std::unexpected(std::move(at_text.error()));
    args.at = std::move(*at_text);
    return args;
}

std::expected<NotifyArgs, std::string> read_notify_args(std::string_view args_json) {
    json::Document doc;
    auto fields = argument_fields<2>(doc, args_json, {"title", "body"});
    if (!fields) return std::unexpected(std::move(fields.error()));
    const auto& [title, body] = *fields;
    auto t = string_argument(title);
    if (!t) return std::unexpected(std::move(t.error()));
    auto b = string_argument(body);
    if (!b) return std::unexpected(std::move(b.error()));
    return NotifyArgs{std::move(*t), std::move(*b)};
}

} // namespace vlm
