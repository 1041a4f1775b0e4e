// The catalog store's save on arbitrary bytes as saved.json, through the save
// that cache_products runs. Properties: a readable file is written back as it
// reads; a merge keeps only valid, trimmed, capped products, newest first; a file
// that is not a catalog is kept aside, never lost.

#include "core/data/catalog.hpp"
#include "core/data/text.hpp"
#include "store.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string_view>

namespace {

void require(bool condition) {
    if (!condition) std::abort();
}

bool clean(std::string_view text, std::size_t max_chars) {
    if (!vlm::is_valid_utf8(text) || vlm::count_chars(text) > max_chars) return false;
    return vlm::clean_text(text, max_chars) == text; // nothing left to clean
}

// The catalog in the store's file, which must read.
vlm::Saved stored(vlm::fuzz::Store& store) {
    auto text = store.text();
    require(text.has_value());
    require(vlm::read_products_json(store.state) == *text);
    auto saved = vlm::parse_saved(*text);
    require(saved.has_value());
    return std::move(*saved);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static vlm::fuzz::Store existing;
    static vlm::fuzz::Store alone;
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    existing.clear();
    existing.put(input);
    auto saved = vlm::parse_saved(input);
    if (!saved) {
        // Not a catalog: a save starts the empty one and keeps the bytes aside.
        require(vlm::save_products(existing.state, {}, "t").has_value());
        require(stored(existing) == vlm::Saved{});
        int copies = 0;
        for (const auto& entry : std::filesystem::directory_iterator(existing.dir)) {
            if (!entry.path().filename().string().starts_with(vlm::catalog::bad_file_name))
                continue;
            require(vlm::fuzz::Store::read(entry.path()) == input);
            ++copies;
        }
        require(copies == 1);
        return 0;
    }
    // A save of nothing new writes back what was read.
    require(vlm::save_products(existing.state, {}, "t").has_value());
    require(stored(existing) == *saved);

    // Merge what was read into itself: the first products as the incoming ones.
    const std::size_t n = std::min<std::size_t>(saved->items.size(), vlm::catalog::max_incoming);
    const std::vector<vlm::Product> incoming(saved->items.begin(),
                                             saved->items.begin() + static_cast<long>(n));
    require(vlm::save_products(existing.state, incoming, saved->at).has_value());
    const vlm::Saved merged = stored(existing);

    // Saving into nothing gives the validated, trimmed incoming products alone.
    alone.clear();
    require(vlm::save_products(alone.state, incoming, saved->at).has_value());
    const vlm::Saved just_incoming = stored(alone);
    const std::vector<vlm::Product>& accepted = just_incoming.items;
    if (accepted.empty()) {
        require(merged == *saved);
        return 0;
    }
    require(clean(merged.at, vlm::catalog::max_at) && merged.at == just_incoming.at);
    for (const vlm::Product& p : accepted) {
        require(vlm::is_valid_slug(p.slug));
        require(!p.variants.empty() && p.variants.size() <= vlm::catalog::max_variants);
        require(clean(p.name, vlm::catalog::max_product_name));
        require(clean(p.category, vlm::catalog::max_category));
        for (const vlm::Variant& v : p.variants) {
            require(vlm::is_valid_sku(v.sku));
            require(!v.base_price_cents || (*v.base_price_cents >= 0 &&
                                            *v.base_price_cents <= vlm::catalog::max_price_cents));
            require(clean(v.name, vlm::catalog::max_variant_name));
            require(clean(v.stock, vlm::catalog::max_stock));
        }
    }
    // Then the existing products whose slug was not saved again, up to the cap.
    std::vector<vlm::Product> expected = accepted;
    for (const vlm::Product& p : saved->items) {
        if (expected.size() == vlm::catalog::max_products) break;
        bool taken = false;
        for (const vlm::Product& q : accepted)
            taken |= q.slug == p.slug;
        if (!taken) expected.push_back(p);
    }
    require(merged.items == expected);
    return 0;
}
