#pragma once

// The commands' argument readers. An argument that does not read as required
// is rejected before the command runs, with a text naming the command, the
// argument and the reason; arguments are read in the command's order, so the
// first malformed one is named:
//     cache_products: argument "items": [2].variants[0].sku: expected a string
//     notify: argument "title": expected a string
//     notify: argument "body": "a\udc00" holds a lone surrogate (\udc00)

#include "core/data/catalog.hpp"

#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace vlm {

// For the commands that take none: the text is ignored, whatever it holds.
struct NoArgs {};
std::expected<NoArgs, std::string> read_no_args(std::string_view args_json);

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
