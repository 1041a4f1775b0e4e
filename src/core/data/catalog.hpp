#pragma once

// The saved catalog: the products of the pages the user opened, kept in
// saved.json in the data directory so that the offline page can list them.
//
// saved.json is one compact JSON object: {"at":...,"items":[product...]}, a
// product {"slug","name","category","variants":[variant...]}, a variant {"sku",
// "name","base_price_cents","stock"}, members in exactly that order, prices as
// decimal integers or null. Every member is required except base_price_cents
// (null or absent); a member given twice, of the wrong type, a fractional price,
// or anything but white space after the object makes the whole file unreadable,
// and an unreadable or missing file reads as the empty catalog. Unknown members
// are skipped and not kept.
//
// Everything stored came from a web page: identifiers are validated (a record
// that fails is dropped, never repaired), free text is cleaned of control
// characters and cut, and every list is capped.

#include "core/base/platform.hpp"
#include "core/data/json.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vlm {

struct AppState;

struct Variant {
    std::string sku;  // part number
    std::string name; // may be empty
    std::optional<std::int64_t> base_price_cents;
    std::string stock;
    bool operator==(const Variant&) const = default;
};

struct Product {
    std::string slug; // the catalog's key
    std::string name;
    std::string category;
    std::vector<Variant> variants;
    bool operator==(const Product&) const = default;
};

struct Saved {
    std::string at;             // when the site produced the newest stored list; "" = nothing saved
    std::vector<Product> items; // newest first
    bool operator==(const Saved&) const = default;
};

namespace catalog {
inline constexpr std::size_t max_incoming = 20;  // products in one save
inline constexpr std::size_t max_variants = 60;  // variants kept per product
inline constexpr std::size_t max_products = 300; // products kept after a save
inline constexpr std::size_t max_slug = 120;
inline constexpr std::size_t max_sku = 64;
inline constexpr std::size_t max_at = 40;
inline constexpr std::size_t max_product_name = 200;
inline constexpr std::size_t max_category = 120;
inline constexpr std::size_t max_variant_name = 160;
inline constexpr std::size_t max_stock = 40;
inline constexpr std::int64_t max_price_cents = 100'000'000; // one million dollars

inline constexpr std::string_view file_name = "saved.json";
// Where an unreadable saved.json is moved before a save replaces it: this name
// followed by the time of the move, saved.json.bad-20240501T100000.123456Z.
inline constexpr std::string_view bad_file_name = "saved.json.bad";
inline constexpr std::size_t kept_damaged_copies = 3; // the newest; older ones are removed

inline constexpr std::string_view too_many_products = "too many products";
inline constexpr std::string_view poisoned_lock = "poisoned lock: another task failed inside";
} // namespace catalog

// 1 to 120 characters, each a-z, 0-9 or "-".
bool is_valid_slug(std::string_view slug);
// 1 to 64 characters, each A-Z, a-z, 0-9, ".", "_" or "-".
bool is_valid_sku(std::string_view sku);

// Reads a JSON array of products (the "items" of a save request). The error's
// path says which product and member failed: "[2].variants[0].sku".
json::Result<std::vector<Product>> read_product_list(json::Value items);

// Reads a whole catalog from JSON text with the reader of the store; an error
// says why it is unreadable. The store itself never builds these records: it is
// for checking what the store wrote.
json::Result<Saved> parse_saved(std::string_view text);

// The save of cache_products: at most 20 products ("too many products" otherwise,
// nothing touched), then under saved_lock: read saved.json, merge, rewrite it
// (even when nothing survived) through a new saved.tmp.XXXXXX (replace_file),
// flushed, then renamed.
//
// The merge validates and trims the incoming products (dropping what fails), puts
// the survivors first, in their order, followed by the existing products whose
// slug none of them has, keeps the first 300, and takes `at` (cleaned, 40
// characters). When nothing survives, the existing catalog is written back
// unchanged. Existing products are kept as they are, not validated again.
//
// A broken lock fails with "poisoned lock: another task failed inside".
//
// A saved.json that cannot be read (damaged, a directory, a link loop, no
// permission, an I/O error) is moved aside under a time-stamped
// saved.json.bad-... name, said on stderr, and the save goes on as for the empty
// catalog; the newest three such copies are kept. If it cannot be moved either,
// or memory or descriptors ran out reading it, the save fails and the file stays.
// The errors of the file work name the operation and the file: "cannot save the
// catalog: /d/saved.json: No space left on device".
Status save_products(AppState& state, std::span<const Product> incoming, std::string_view at);

// The read of cached_products: the catalog under saved_lock (a broken lock is
// taken all the same) as the compact JSON text of the file's form; the empty
// catalog when the file is missing or unreadable.
std::string read_products_json(AppState& state);

} // namespace vlm
