// The catalog file reader on arbitrary bytes, and the merge on whatever it reads.
// Properties: what the writer writes, the reader reads back unchanged; a merge
// keeps only valid, trimmed, capped products.

#include "core/data/catalog.hpp"
#include "core/data/text.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

void require(bool condition) {
    if (!condition) std::abort();
}

bool clean(std::string_view text, std::size_t max_chars) {
    if (!vlm::is_valid_utf8(text) || vlm::count_chars(text) > max_chars) return false;
    return vlm::clean_text(text, max_chars) == text; // nothing left to clean
}

void check_round_trip(const vlm::Saved& saved) {
    const std::string text = vlm::serialize_saved(saved);
    auto back = vlm::parse_saved(text);
    require(back.has_value());
    require(*back == saved);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    auto saved = vlm::parse_saved(input);
    if (!saved) return 0;
    check_round_trip(*saved);

    // Merge what was read into itself: the first products as the incoming ones.
    const std::size_t n = std::min<std::size_t>(saved->items.size(), vlm::catalog::max_incoming);
    const std::vector<vlm::Product> incoming(saved->items.begin(),
                                             saved->items.begin() + static_cast<long>(n));
    const vlm::Saved merged = vlm::merge_saved(*saved, incoming, saved->at);
    check_round_trip(merged);

    // Merging into nothing gives the validated, trimmed incoming products alone.
    const vlm::Saved alone = vlm::merge_saved({}, incoming, saved->at);
    const std::vector<vlm::Product>& accepted = alone.items;
    if (accepted.empty()) {
        require(merged == *saved);
        return 0;
    }
    require(clean(merged.at, vlm::catalog::max_at) && merged.at == alone.at);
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
