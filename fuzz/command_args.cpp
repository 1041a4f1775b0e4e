// The commands' argument readers and the invoke of the local page on arbitrary
// argument text. The first byte picks the command. Properties: readable
// arguments written back out read the same; notify hands over clean, cut texts;
// every name but the commands' exact ones is an unknown command.

#include "core/base/platform.hpp"
#include "core/commands/arguments.hpp"
#include "core/commands/invoke.hpp"
#include "core/data/app_state.hpp"
#include "core/data/json.hpp"
#include "core/data/text.hpp"
#include "store.hpp"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

// Checks the argument readers and invoke against each other on one fuzz input, aborting on a
// broken property so that the fuzzer records a crash even where assert is disabled. The first byte
// modulo 4 selects a branch and the remaining bytes are its text: cache_products arguments, notify
// arguments, arguments for three other commands, or a command name. Shell, state and store are
// static and outlive an input, so the notify checks read texts just overwritten and the store is
// cleared before it is used.
void require(bool condition) {
    if (!condition) std::abort();
}

// Every call succeeds and only the last notification is remembered, so an error from invoke cannot
// have come from the shell.
struct QuietShell : vlm::Shell {
    std::string title;
    std::string body;
    bool has_window(std::string_view) const override { return true; }
    vlm::Status navigate(std::string_view, std::string_view) override { return {}; }
    vlm::Status evaluate_script(std::string_view, std::string_view) override { return {}; }
    vlm::Status focus(std::string_view) override { return {}; }
    vlm::Status unminimize(std::string_view) override { return {}; }
    vlm::Status open_url(std::string_view) override { return {}; }
    vlm::Status show_notification(std::string_view t, std::string_view b) override {
        title = t;
        body = b;
        return {};
    }
};

// Writes the arguments back as JSON for a second read. Empty strings and empty lists are written
// too; only the price can be left out.
std::string write_args(const vlm::CacheProductsArgs& args) {
    vlm::json::Writer w;
    w.begin_object().key("items").begin_array();
    for (const vlm::Product& p : args.items) {
        w.begin_object().key("slug").string(p.slug).key("name").string(p.name);
        w.key("category").string(p.category).key("variants").begin_array();
        for (const vlm::Variant& v : p.variants) {
            w.begin_object().key("sku").string(v.sku).key("name").string(v.name);
            // Tests presence, not value: a price of 0 is written as 0.
            if (v.base_price_cents) {
                w.key("base_price_cents").integer(*v.base_price_cents);
            } else if (v.sku.size() % 2 == 0) {
                // The SKU length picks the spelling, so both forms get tried yet an input always
                // repeats exactly: AB12 writes null, AB1 omits the key.
                w.key("base_price_cents").null(); // absent and null read alike
            }
            w.key("stock").string(v.stock).end_object();
        }
        w.end_array().end_object();
    }
    w.end_array().key("at").string(args.at).end_object();
    return w.take();
}

// A plain reference for clean_text: decode (ill-formed bytes as U+FFFD), drop
// U+0000..U+001F and U+007F..U+009F, keep the first `max_chars`.
std::string reference_clean(std::string_view text, std::size_t max_chars) {
    // Once the text is well-formed, the lead byte alone gives a sequence's length and its
    // continuation bytes are sure to exist.
    const std::string valid = vlm::to_valid_utf8(text);
    std::string out;
    std::size_t kept = 0;
    // Dropped characters do not use up the limit: a, U+0001, b with a limit of 2 gives ab. A limit
    // of 0 gives an empty text.
    for (std::size_t i = 0; i < valid.size() && kept < max_chars;) {
        const auto lead = static_cast<unsigned char>(valid[i]);
        const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        char32_t scalar = lead;
        if (length == 2) {
            // Two bytes are enough to decode, as U+009F is the highest scalar dropped. C2 85 gives
            // (2 << 6) | 5 = 0x85, a control; C3 A9 gives 0xE9, which is kept.
            scalar = ((lead & 0x1Fu) << 6) | (static_cast<unsigned char>(valid[i + 1]) & 0x3Fu);
        }
        const bool control = scalar < 0x20 || (scalar >= 0x7F && scalar <= 0x9F);
        // For three and four bytes scalar holds just the lead byte, so the length decides and they
        // are kept.
        if (!control || length > 2) {
            out.append(valid, i, length);
            ++kept;
        }
        i += length;
    }
    return out;
}

// Cleaning a text that is already clean and within the limit must change nothing.
bool clean(std::string_view text, std::size_t max_chars) {
    return vlm::is_valid_utf8(text) && vlm::count_chars(text) <= max_chars &&
           vlm::clean_text(text, max_chars) == text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Without a selector byte there is no branch to pick, and size - 1 below would wrap around.
    if (size == 0) return 0;
    const std::string_view args(reinterpret_cast<const char*>(data) + 1, size - 1);
    static QuietShell shell;
    static vlm::AppState state{"/nonexistent/vlm-fuzz", vlm::Settings{}, nullptr};
    vlm::CommandContext ctx{state, shell, "main", "velmora://localhost/index.html?offline",
                            "1.0.0"};
    constexpr std::string_view local_page = "velmora://localhost/index.html";

    switch (data[0] % 4) {
    case 0: {
        auto read = vlm::read_cache_products_args(args);
        if (!read) {
            // Invoke must refuse what the reader refuses, with the same message behind the
            // command's name.
            const auto result = vlm::invoke("cache_products", args, local_page, ctx);
            require(read.error().starts_with("argument") && !result &&
                    result.error() == "cache_products: " + read.error());
            return 0;
        }
        auto again = vlm::read_cache_products_args(write_args(*read));
        require(again.has_value());
        // Compares values, not text, since the input may differ in spacing or key order from what
        // write_args produces.
        require(again->items == read->items && again->at == read->at);
        // What the save stores of them reads back, and a save of nothing new
        // leaves it unchanged.
        static vlm::fuzz::Store store;
        store.clear();
        auto saved = vlm::save_products(store.state, read->items, read->at);
        // Too long a list is refused whole, not cut; exactly max_incoming items must still be
        // saved.
        if (read->items.size() > vlm::catalog::max_incoming) {
            require(!saved && saved.error() == vlm::catalog::too_many_products);
            return 0;
        }
        require(saved.has_value());
        const std::string first = vlm::read_products_json(store.state);
        require(vlm::parse_saved(first).has_value() && store.text() == first);
        // With no items even the new time must not be stored, so the text has to stay identical
        // byte for byte.
        require(vlm::save_products(store.state, {}, "later").has_value());
        require(vlm::read_products_json(store.state) == first);
        return 0;
    }
    case 1: {
        auto read = vlm::read_notify_args(args);
        auto result = vlm::invoke("notify", args, local_page, ctx);
        if (!read) {
            require(read.error().starts_with("argument") && !result &&
                    result.error() == "notify: " + read.error());
            return 0;
        }
        require(result.has_value() && *result == "null");
        require(clean(shell.title, 120) && clean(shell.body, 300));
        // A cleaner that returned nothing would pass the check above, so the exact text is
        // compared as well.
        require(shell.title == reference_clean(read->title, 120));
        require(shell.body == reference_clean(read->body, 300));
        // The notify arguments arrive as JSON, hence well-formed; try the raw
        // bytes too, ill-formed sequences included.
        for (std::size_t max : {0, 1, 7, 120}) {
            // A limit of 1 shows whether leading controls are skipped rather than counted.
            require(vlm::clean_text(args, max) == reference_clean(args, max));
        }
        return 0;
    }
    case 2: {
        // These commands must succeed whatever the argument text holds, malformed JSON included.
        for (std::string_view name : {"app_version", "scanner_mode", "open_offline"})
            require(vlm::invoke(name, args, local_page, ctx).has_value());
        return 0;
    }
    default: {
        // The argument text used as a command name: unknown unless exact.
        const auto result = vlm::invoke(args, "{}", local_page, ctx);
        // The whole message is compared because a known command may still fail on the empty
        // object, with a different error.
        const bool unknown = !result && result.error() == std::string(args) + ": unknown command";
        // Holds in both directions: a name that find_command knows is never reported as unknown,
        // and one it lacks always is.
        require(unknown == (vlm::find_command(args) == nullptr));
        return 0;
    }
    }
}
