#include "core/data/catalog.hpp"

#include "core/base/system.hpp"
#include "core/base/warning.hpp"
#include "core/data/app_state.hpp"
#include "core/data/files.hpp"
#include "core/data/text.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

namespace vlm {
namespace {

// The catalog as read from a document: views into the document's strings, so a
// save re-serialises the existing products without copying them into records.
struct VariantView {
    std::string_view sku;
    std::string_view name;
    std::optional<std::int64_t> base_price_cents;
    std::string_view stock;
};

struct ProductView {
    std::string_view slug;
    std::string_view name;
    std::string_view category;
    std::span<const VariantView> variants;
};

struct SavedView {
    std::string_view at;
    std::vector<ProductView> items;
    std::vector<VariantView> variant_store; // every product's variants, in order
};

template <class T>
std::unexpected<json::Error> propagate(json::Result<T>& result) {
    return std::unexpected(std::move(result.error()));
}

// Puts a member's value into `out`; false (and the error in `error`) when it
// does not read.
template <class T>
bool take(json::Result<T> result, T& out, std::optional<json::Error>& error) {
    if (!result) {
        error = std::move(result.error());
        return false;
    }
    out = std::move(*result);
    return true;
}

json::Result<VariantView> read_variant(json::Value value) {
    auto object = value.get_object();
    if (!object) return propagate(object);
    auto [sku, name, price, stock] = object->find<4>({"sku", "name", "base_price_cents", "stock"});
    VariantView out;
    std::optional<json::Error> error;
    if (take(sku.get_string(), out.sku, error) && take(name.get_string(), out.name, error) &&
        take(price.get_nullable_int64(), out.base_price_cents, error) &&
        take(stock.get_string(), out.stock, error))
        return out;
    return std::unexpected(std::move(*error));
}

// Reads one product; its variants go to the end of `variant_store` and the
// returned view's span is set by the caller once the store stops growing.
json::Result<ProductView> read_product(json::Value value, std::vector<VariantView>& variant_store,
                                       std::size_t& first_variant) {
    auto object = value.get_object();
    if (!object) return propagate(object);
    auto [slug, name, category, variants] =
        object->find<4>({"slug", "name", "category", "variants"});
    ProductView out;
    std::optional<json::Error> error;
    if (!take(slug.get_string(), out.slug, error) || !take(name.get_string(), out.name, error) ||
        !take(category.get_string(), out.category, error))
        return std::unexpected(std::move(*error));
    auto list = variants.get_array();
    if (!list) return propagate(list);
    first_variant = variant_store.size();
    std::size_t index = 0;
    for (json::Value v : *list) {
        auto variant = read_variant(v);
        if (!variant) {
            return std::unexpected(
                std::move(variant.error()).in_element(index).in_member("variants"));
        }
        variant_store.push_back(*variant);
        ++index;
    }
    return out;
}

// Reads an array of products into views, reusing the vectors' memory.
json::Result<bool> read_product_views(json::Array list, std::vector<ProductView>& items,
                                      std::vector<VariantView>& variant_store) {
    items.clear();
    variant_store.clear();
    std::vector<std::size_t> firsts;
    firsts.reserve(list.size() + 1);
    std::size_t index = 0;
    for (json::Value v : list) {
        std::size_t first = 0;
        auto product = read_product(v, variant_store, first);
        if (!product) return std::unexpected(std::move(product.error()).in_element(index));
        items.push_back(*product);
        firsts.push_back(first);
        ++index;
    }
    // The store has stopped growing: point each product at its variants.
    firsts.push_back(variant_store.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
        items[i].variants = std::span<const VariantView>(variant_store)
                                .subspan(firsts[i], firsts[i + 1] - firsts[i]);
    }
    return true;
}

json::Result<bool> read_saved_view(json::Value root, SavedView& out) {
    auto object = root.get_object();
    if (!object) return propagate(object);
    auto [at, items] = object->find<2>({"at", "items"});
    auto a = at.get_string();
    if (!a) return propagate(a);
    out.at = *a;
    auto list = items.get_array();
    if (!list) return propagate(list);
    auto read = read_product_views(*list, out.items, out.variant_store);
    if (!read) return std::unexpected(std::move(read.error()).in_member("items"));
    return true;
}

enum class FileState {
    ok,
    missing,
    unreadable,        // a damaged text, or an entry the system cannot read (a directory,
                       // a link loop, no permission, an I/O error): moved aside by a save
    short_of_resources // memory or descriptors ran out: the file may be fine
};

// Loads the file into `doc` and `out`; on any failure `out` is the empty catalog
// and `error` (when given) says why.
FileState load_view(json::Document& doc, const std::filesystem::path& file, SavedView& out,
                    std::string* error = nullptr) {
    auto root = doc.load(file);
    FileState state = FileState::ok;
    if (!root) {
        if (error != nullptr) *error = std::move(root.error().text);
        switch (root.error().kind) {
        case json::LoadError::Kind::missing:
            state = FileState::missing;
            break;
        case json::LoadError::Kind::unreadable:
        case json::LoadError::Kind::invalid:
            state = FileState::unreadable;
            break;
        case json::LoadError::Kind::resources:
            state = FileState::short_of_resources;
            break;
        }
    } else if (auto read = read_saved_view(*root, out); !read) {
        if (error != nullptr) *error = read.error().text();
        state = FileState::unreadable;
    }
    if (state != FileState::ok) {
        out.at = {};
        out.items.clear();
        out.variant_store.clear();
    }
    return state;
}

// ---- Damaged copies ----

// saved.json.bad-20240501T100000.123456Z, in UTC: names of one length, so that
// their order is the order of the moves. A second move within the same
// microsecond adds "-1", "-2", ...
std::string damaged_copy_name(std::chrono::system_clock::time_point when, int repeat) {
    const auto micros =
        std::chrono::duration_cast<std::chrono::microseconds>(when.time_since_epoch()).count();
    const std::time_t seconds = static_cast<std::time_t>(micros / 1'000'000);
    std::tm utc{};
    ::gmtime_r(&seconds, &utc);
    char stamp[80];
    std::snprintf(stamp, sizeof stamp, "-%04d%02d%02dT%02d%02d%02d.%06dZ", utc.tm_year + 1900,
                  utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec,
                  static_cast<int>(micros % 1'000'000));
    std::string name(catalog::bad_file_name);
    name.append(stamp);
    if (repeat > 0) name.append("-").append(std::to_string(repeat));
    return name;
}

// Whether `name` is a damaged copy this program made (earlier versions kept one,
// named saved.json.bad), as opposed to anything else a user keeps beside it.
bool is_damaged_copy(std::string_view name) {
    if (!name.starts_with(catalog::bad_file_name)) return false;
    name.remove_prefix(catalog::bad_file_name.size());
    if (name.empty()) return true;
    constexpr std::string_view shape = "-ddddddddTdddddd.ddddddZ"; // d: a digit
    if (name.size() < shape.size()) return false;
    for (std::size_t i = 0; i < shape.size(); ++i) {
        const bool digit = name[i] >= '0' && name[i] <= '9';
        if (shape[i] == 'd' ? !digit : name[i] != shape[i]) return false;
    }
    name.remove_prefix(shape.size());
    return name.empty() || (name.size() >= 2 && name.front() == '-' &&
                            name.find_first_not_of("0123456789", 1) == std::string_view::npos);
}

// Moves the unreadable entry at `file` (a file, a directory, a link: whatever it
// is) aside under a time-stamped name, then keeps only the newest three copies.
// Returns the copy's path, or the errno of the failed move.
std::expected<std::filesystem::path, int> move_aside(const std::filesystem::path& file) {
    const std::filesystem::path dir = file.parent_path();
    const auto now = std::chrono::system_clock::now();
    std::filesystem::path copy;
    for (int repeat = 0;; ++repeat) {
        copy = dir / damaged_copy_name(now, repeat);
        const int error = rename_no_replace(file, copy);
        if (error == 0) break;
        if (error != EEXIST || repeat == 100) return std::unexpected(error);
    }

    // The older copies, oldest first. The new one is never among them, even when
    // the clock was set back since an older one was made.
    std::vector<std::string> older;
    std::error_code error;
    for (std::filesystem::directory_iterator it(dir, error), end; !error && it != end;
         it.increment(error)) {
        std::string name = it->path().filename().string();
        if (is_damaged_copy(name) && name != copy.filename()) older.push_back(std::move(name));
    }
    std::sort(older.begin(), older.end());
    for (std::size_t i = 0; i + catalog::kept_damaged_copies < older.size() + 1; ++i) {
        std::error_code ignored; // a copy that stays is no reason to fail the save
        std::filesystem::remove_all(dir / older[i], ignored);
    }
    return copy;
}

std::string owned(std::string_view text) {
    return std::string(text);
}

Product to_owned(const ProductView& p) {
    Product out{owned(p.slug), owned(p.name), owned(p.category), {}};
    out.variants.reserve(p.variants.size());
    for (const VariantView& v : p.variants) {
        out.variants.push_back(
            Variant{owned(v.sku), owned(v.name), v.base_price_cents, owned(v.stock)});
    }
    return out;
}

Saved to_owned(const SavedView& view) {
    Saved out{owned(view.at), {}};
    out.items.reserve(view.items.size());
    for (const ProductView& p : view.items)
        out.items.push_back(to_owned(p));
    return out;
}

bool valid_price(const std::optional<std::int64_t>& price) {
    return !price || (*price >= 0 && *price <= catalog::max_price_cents);
}

// The incoming products that survive validation, trimmed, in their order.
std::vector<Product> accept_incoming(std::span<const Product> incoming) {
    std::vector<Product> accepted;
    for (const Product& p : incoming) {
        if (!is_valid_slug(p.slug)) continue;
        Product out;
        for (const Variant& v : p.variants) {
            if (out.variants.size() == catalog::max_variants) break;
            if (!is_valid_sku(v.sku) || !valid_price(v.base_price_cents)) continue;
            out.variants.push_back(Variant{v.sku, clean_text(v.name, catalog::max_variant_name),
                                           v.base_price_cents,
                                           clean_text(v.stock, catalog::max_stock)});
        }
        if (out.variants.empty()) continue;
        out.slug = p.slug;
        out.name = clean_text(p.name, catalog::max_product_name);
        out.category = clean_text(p.category, catalog::max_category);
        accepted.push_back(std::move(out));
    }
    return accepted;
}

bool slug_taken(std::span<const Product> accepted, std::string_view slug) {
    for (const Product& p : accepted) {
        if (p.slug == slug) return true;
    }
    return false;
}

// The merged list, in order: the accepted products, then the existing ones whose
// slug is not taken, up to the cap. `emit` receives each product.
template <class Emit>
void for_each_merged(std::span<const Product> accepted, std::span<const ProductView> existing,
                     Emit&& emit) {
    std::size_t count = 0;
    for (const Product& p : accepted) {
        emit(p);
        ++count;
    }
    for (const ProductView& p : existing) {
        if (count == catalog::max_products) return;
        if (slug_taken(accepted, p.slug)) continue;
        emit(p);
        ++count;
    }
}

// ---- Serialisation ----

// Every text written is known to be well-formed UTF-8: views into a parsed
// document, and accepted products (validated ASCII identifiers, cleaned texts).
void put_string(std::string& out, std::string_view text) {
    json::append_valid_string(out, text);
}

template <class V>
void append_variant(std::string& out, const V& v) {
    out.append(R"({"sku":)");
    put_string(out, v.sku);
    out.append(R"(,"name":)");
    put_string(out, v.name);
    out.append(R"(,"base_price_cents":)");
    if (v.base_price_cents) {
        json::append_integer(out, *v.base_price_cents);
    } else {
        out.append("null");
    }
    out.append(R"(,"stock":)");
    put_string(out, v.stock);
    out.push_back('}');
}

template <class P>
void append_product(std::string& out, const P& p) {
    out.append(R"({"slug":)");
    put_string(out, p.slug);
    out.append(R"(,"name":)");
    put_string(out, p.name);
    out.append(R"(,"category":)");
    put_string(out, p.category);
    out.append(R"(,"variants":[)");
    bool first = true;
    for (const auto& v : p.variants) {
        if (!first) out.push_back(',');
        first = false;
        append_variant(out, v);
    }
    out.append("]}");
}

// Writes {"at":...,"items":[ into `out`, then calls `fill` with an appender for
// each product, then ]}.
template <class Fill>
void serialize_into(std::string& out, std::string_view at, std::size_t size_hint, Fill&& fill) {
    out.clear();
    // Slack for the escaper, which asks for room for its worst case.
    out.reserve(size_hint + 16384);
    out.append(R"({"at":)");
    put_string(out, at);
    out.append(R"(,"items":[)");
    bool first = true;
    fill([&](const auto& product) {
        if (!first) out.push_back(',');
        first = false;
        append_product(out, product);
    });
    out.append("]}");
}

void serialize_view(std::string& out, const SavedView& view, std::size_t size_hint) {
    serialize_into(out, view.at, size_hint, [&](auto&& append) {
        for (const ProductView& p : view.items)
            append(p);
    });
}

// Memory reused from one save to the next on the same thread: the parser's
// buffers, the file's bytes, the record views and the output text. Without it,
// a save of a large catalog spends about as long faulting in fresh pages as it
// spends parsing. It holds no catalog state between calls, only capacity (a few
// times the largest file seen).
struct Scratch {
    json::Document doc;
    SavedView view;
    std::string text;
};

Scratch& scratch() {
    thread_local Scratch memory;
    return memory;
}

// Errors of the file work name the operation, then the file: "cannot save the
// catalog: /d/saved.json: No space left on device".
std::unexpected<std::string> save_failed(std::string_view detail) {
    std::string text("cannot save the catalog: ");
    text.append(detail);
    return std::unexpected(std::move(text));
}

std::filesystem::path catalog_file(const AppState& state) {
    return state.dir / catalog::file_name;
}

} // namespace

bool is_valid_slug(std::string_view slug) {
    if (slug.empty() || slug.size() > catalog::max_slug) return false;
    for (char c : slug) {
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) return false;
    }
    return true;
}

bool is_valid_sku(std::string_view sku) {
    if (sku.empty() || sku.size() > catalog::max_sku) return false;
    for (char c : sku) {
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '.' || c == '_' || c == '-')) {
            return false;
        }
    }
    return true;
}

json::Result<std::vector<Product>> read_product_list(json::Value items) {
    auto list = items.get_array();
    if (!list) return propagate(list);
    std::vector<ProductView> views;
    std::vector<VariantView> variant_store;
    auto read = read_product_views(*list, views, variant_store);
    if (!read) return propagate(read);
    std::vector<Product> products;
    products.reserve(views.size());
    for (const ProductView& p : views)
        products.push_back(to_owned(p));
    return products;
}

json::Result<Saved> parse_saved(std::string_view text) {
    json::Document doc;
    auto root = doc.parse(text);
    if (!root) return propagate(root);
    SavedView view;
    auto read = read_saved_view(*root, view);
    if (!read) return propagate(read);
    return to_owned(view);
}

Status save_products(AppState& state, std::span<const Product> incoming, std::string_view at) {
    if (incoming.size() > catalog::max_incoming) {
        return std::unexpected(std::string(catalog::too_many_products));
    }
    auto guard = state.saved_lock.lock();
    if (guard.broken()) return std::unexpected(std::string(catalog::poisoned_lock));

    const std::filesystem::path file = catalog_file(state);
    Scratch& memory = scratch();
    std::string read_error;
    const FileState file_state = load_view(memory.doc, file, memory.view, &read_error);
    // Running short says nothing about the file, which may be perfectly good:
    // saving over it would replace the user's catalog with the incoming products.
    if (file_state == FileState::short_of_resources) {
        return save_failed(file_text(file) + ": " + read_error);
    }

    const std::vector<Product> accepted = accept_incoming(incoming);
    // The existing text's length plus the incoming products bounds the output.
    std::size_t size_hint = memory.doc.text_size();
    for (const Product& p : accepted)
        size_hint += 256 + p.variants.size() * 1024;
    std::string& text = memory.text;
    if (accepted.empty()) {
        serialize_view(text, memory.view, size_hint);
    } else {
        const std::string new_at = clean_text(at, catalog::max_at);
        serialize_into(text, new_at, size_hint, [&](auto&& append) {
            for_each_merged(accepted, memory.view.items, append);
        });
    }

    // An unreadable catalog is moved aside, not overwritten: it may still hold
    // the user's products, and the save below would otherwise destroy the only
    // copy. Left in place it would fail every later save.
    if (file_state == FileState::unreadable) {
        auto copy = move_aside(file);
        if (!copy) {
            return save_failed(file_text(file) + ": cannot be read (" + read_error +
                               ") nor moved aside: " + system_error_text(copy.error()));
        }
        warn(file_text(file) + " could not be read (" + read_error + "); moved it to " +
             file_text(*copy) + " and started an empty catalog");
    }
    auto written = replace_file(file, text);
    if (!written) return save_failed(std::move(written.error()));
    return {};
}

std::string read_products_json(AppState& state) {
    Scratch& memory = scratch();
    {
        auto guard = state.saved_lock.lock();
        load_view(memory.doc, catalog_file(state), memory.view);
    }
    std::string out;
    serialize_view(out, memory.view, memory.doc.text_size());
    return out;
}

} // namespace vlm
