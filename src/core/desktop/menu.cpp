/*
 * Builds the menu bar and the About data as plain values, and parses accelerator text into a key
 * and modifier bits. The developer record comes from JSON built into the program; it feeds both
 * the About data and a Help item. Accelerators stay as text in the menu entries, and
 * parse_accelerator decodes them separately.
 */
#include "core/desktop/menu.hpp"

#include "core/base/config.hpp"
#include "core/base/fatal.hpp"
#include "core/data/json.hpp"

#include <velmora/build_config.hpp>
#include <velmora/developer_json.hpp>

#include <utility>

namespace vlm {

namespace {

// English, as every label of the model; the shell shows their translations.
constexpr std::string_view tagline =
    N_("Parts, stock and orders from the Velmora store, at your bench.");
constexpr std::string_view copyright = N_("Copyright \u00A9 2025 Velmora Parts Co.");

} // namespace

// Stops at the first failure, whether in the syntax, the root's type or a field's type, and
// returns that error's text; a partly filled Developer is never returned.
std::expected<Developer, std::string> parse_developer(std::string_view text) {
    json::Document doc;
    auto root = doc.parse(text);
    if (!root) return std::unexpected(root.error().text());
    auto object = root->get_object();
    if (!object) return std::unexpected(object.error().text());
    auto [name, title, portfolio] = object->find<3>({"name", "title", "portfolio"});
    Developer d;
    for (auto [field, out] : {std::pair{&name, &d.name}, std::pair{&title, &d.title},
                              std::pair{&portfolio, &d.portfolio}}) {
        // The result is copied into a std::string, so the Developer doesn't depend on doc, which
        // is destroyed on return.
        auto s = field->get_string();
        if (!s) return std::unexpected(s.error().text());
        *out = std::string(*s);
    }
    return d;
}

Developer load_developer() {
    return load_developer_from(build::developer_json);
}

Developer load_developer_from(std::string_view document) {
    auto developer = parse_developer(document);
    // The dereference below needs a value, so this path relies on fatal not returning.
    if (!developer) fatal("packages/ui/brand/developer.json");
    return std::move(*developer);
}

std::string developer_item_label(const Developer& d) {
    return d.title + ": " + d.name;
}

AboutMetadata about_metadata(const Developer& d) {
    AboutMetadata m;
    m.name = config::product_name;
    m.version = config::version_text;
    m.authors = {d.name + " (" + d.title + ")"};
    m.comments = tagline;
    m.copyright = copyright;
    m.website = config::SITE;
    m.website_label = build::site_host;
    m.credits = d.title + ": " + d.name + " \u2014 " + d.portfolio;
    return m;
}

MenuBar build_menu(bool scanner_checked, const Developer& developer) {
    using enum StandardItem;
    // Copies its views into owned strings, which lets a caller pass a temporary such as the result
    // of developer_item_label.
    auto plain = [](std::string_view id, std::string_view label, std::string_view accel) {
        return MenuEntry{MenuItem{std::string(id), std::string(label), std::string(accel)}};
    };

    Submenu app{"Velmora",
                {AboutItem{NC_("menu", "About Velmora"), about_metadata(developer)}, separator,
                 services, separator, hide, hide_others, show_all, separator, quit}};
    Submenu file{NC_("menu", "File"),
                 {plain(menu_id::reload, NC_("menu", "Reload"), "CmdOrCtrl+R"),
                  plain(menu_id::offline, NC_("menu", "Saved catalog"), "CmdOrCtrl+Shift+O")}};
    Submenu edit{NC_("menu", "Edit"), {undo, redo, separator, cut, copy, paste, select_all}};
    // Starts empty; its entries follow in the order of go_table.
    Submenu go{NC_("menu", "Go"), {}};
    for (const GoRow& row : go_table)
        go.entries.push_back(plain(row.id, row.label, row.accelerator));
    Submenu scanner{
        NC_("menu", "Scanner"),
        {CheckMenuItem{std::string(menu_id::scanner), NC_("menu", "Barcode scanner mode"),
                       "CmdOrCtrl+Shift+S", scanner_checked}}};
    Submenu help{NC_("menu", "Help"),
                 {plain(menu_id::help_scanner, NC_("menu", "Using a barcode scanner"), ""),
                  plain(menu_id::help_developer, developer_item_label(developer), "")}};

    MenuBar bar;
    // Goes through pointers so that each submenu can be moved; an initializer list of Submenu
    // values would hold const copies. The order here is the order in the bar.
    for (Submenu* s : {&app, &file, &edit, &go, &scanner, &help})
        bar.submenus.push_back(std::move(*s));
    return bar;
}

namespace {

// Matching is case-sensitive, and an unknown name makes parse_accelerator reject the whole text.
std::optional<std::uint8_t> modifier_bit(std::string_view name) {
    if (name == "CmdOrCtrl") return modifier_ctrl;
    if (name == "Shift") return modifier_shift;
    return std::nullopt;
}

// An upper-case letter or a digit; GDK names a letter's key by its lower case.
std::optional<std::string> key_name(std::string_view key) {
    // Rejects an empty part as well as longer names such as "F5".
    if (key.size() != 1) return std::nullopt;
    char c = key[0];
    if (c >= 'A' && c <= 'Z') return std::string(1, static_cast<char>(c - 'A' + 'a'));
    if (c >= '0' && c <= '9') return std::string(1, c);
    return std::nullopt;
}

} // namespace

// Each part before a "+" must be a modifier and the last part must be the key: "CmdOrCtrl+Shift+S"
// sets both bits, then yields key "s". Empty text gives nullopt.
std::optional<Accelerator> parse_accelerator(std::string_view text) {
    Accelerator accel;
    while (true) {
        std::size_t plus = text.find('+');
        // With no "+" left, plus is npos and substr takes the whole remainder.
        std::string_view part = text.substr(0, plus);
        if (plus == std::string_view::npos) {
            auto key = key_name(part);
            if (!key) return std::nullopt;
            accel.key = std::move(*key);
            return accel;
        }
        auto bit = modifier_bit(part);
        // A repeated modifier is refused, so "Shift+Shift+S" gives nullopt.
        if (!bit || (accel.modifiers & *bit) != 0) return std::nullopt;
        accel.modifiers = static_cast<std::uint8_t>(accel.modifiers | *bit);
        // After a trailing "+" the text is empty, and the next pass rejects it as a key.
        text.remove_prefix(plus + 1);
    }
}

} // namespace vlm
