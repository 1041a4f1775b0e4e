#pragma once

// The menu bar as data: submenus, items, ids, labels and accelerator texts, in
// the order they appear. The GTK adapter turns it into widgets; the menu actions
// dispatch on the ids.

#include "core/base/translatable.hpp"

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vlm {

// Item ids of the program's own items besides the Go table's.
namespace menu_id {
inline constexpr std::string_view reload = "reload";
inline constexpr std::string_view offline = "offline";
inline constexpr std::string_view scanner = "scanner";
inline constexpr std::string_view help_scanner = "help-scanner";
inline constexpr std::string_view help_developer = "help-developer";
} // namespace menu_id

// One row of the Go menu: the item and the site page it opens.
struct GoRow {
    std::string_view id;
    std::string_view label;
    std::string_view accelerator;
    std::string_view path;
};

// Read in this order both to build the Go menu and to dispatch a click.
inline constexpr std::array<GoRow, 6> go_table = {{
    {"go-workspace", NC_("menu", "Workspace"), "CmdOrCtrl+1", "/workspace"},
    {"go-scan", NC_("menu", "Scan a part"), "CmdOrCtrl+2", "/workspace/scan"},
    {"go-requests", NC_("menu", "Ask for parts"), "CmdOrCtrl+3", "/workspace/requests"},
    {"go-cart", NC_("menu", "Cart"), "CmdOrCtrl+4", "/cart"},
    {"go-orders", NC_("menu", "Orders"), "CmdOrCtrl+5", "/account/orders"},
    {"go-search", NC_("menu", "Search the catalog"), "CmdOrCtrl+F", "/search"},
}};

// The developer record compiled in from packages/ui/brand/developer.json.
struct Developer {
    std::string name;
    std::string title;
    std::string portfolio; // an absolute URL

    friend bool operator==(const Developer&, const Developer&) = default;
};

// Reads a developer document: an object with "name", "title" and "portfolio"
// each exactly once and each a string; other members are ignored; only JSON
// white space may surround it.
std::expected<Developer, std::string> parse_developer(std::string_view text);

// The compiled-in record, parsed afresh on each call. A document that does not
// parse is a build fault: stops with "packages/ui/brand/developer.json".
Developer load_developer();
// The same for a given document (the compiled-in one is fixed, so tests use this).
Developer load_developer_from(std::string_view document);

// "<title>: <name>", the label of the Help item `help-developer`.
std::string developer_item_label(const Developer& developer);

// What the About panel is given. Short version, license and icon are not set.
struct AboutMetadata {
    std::string name;
    std::string version;
    std::vector<std::string> authors;
    std::string comments;
    std::string copyright;
    std::string website;
    std::string website_label;
    std::string credits;

    friend bool operator==(const AboutMetadata&, const AboutMetadata&) = default;
};

AboutMetadata about_metadata(const Developer& developer);

// ---- The tree ----

// A plain item. An empty accelerator means none.
struct MenuItem {
    std::string id;
    std::string label;
    std::string accelerator;

    friend bool operator==(const MenuItem&, const MenuItem&) = default;
};

struct CheckMenuItem {
    std::string id;
    std::string label;
    std::string accelerator;
    bool checked = false;

    friend bool operator==(const CheckMenuItem&, const CheckMenuItem&) = default;
};

// Items whose label and behaviour are the platform's.
enum class StandardItem {
    separator,
    services,
    hide,
    hide_others,
    show_all,
    quit,
    undo,
    redo,
    cut,
    copy,
    paste,
    select_all,
};

struct AboutItem {
    std::string label;
    AboutMetadata metadata;

    friend bool operator==(const AboutItem&, const AboutItem&) = default;
};

using MenuEntry = std::variant<MenuItem, CheckMenuItem, StandardItem, AboutItem>;

struct Submenu {
    std::string title;
    std::vector<MenuEntry> entries;

    friend bool operator==(const Submenu&, const Submenu&) = default;
};

// Submenus left to right: "Velmora", "File", "Edit", "Go", "Scanner", "Help".
struct MenuBar {
    std::vector<Submenu> submenus;

    friend bool operator==(const MenuBar&, const MenuBar&) = default;
};

// The whole menu bar; the scanner item starts checked as `scanner_checked`.
MenuBar build_menu(bool scanner_checked, const Developer& developer);

// ---- Accelerators ----

// Accelerator texts as the menu model writes them, and nothing else:
// "CmdOrCtrl" (Ctrl here) and "Shift", each at most once, then one key, an
// upper-case letter or a digit, joined by "+".
enum Modifier : std::uint8_t {
    modifier_ctrl = 1,  // "CmdOrCtrl"
    modifier_shift = 2, // "Shift"
};

struct Accelerator {
    std::uint8_t modifiers = 0; // Modifier bits
    // The key as an X keysym name, ready for gdk_keyval_from_name: "r", "1".
    std::string key;

    friend bool operator==(const Accelerator&, const Accelerator&) = default;
};

// Parses "CmdOrCtrl+Shift+O". Nothing when the text is not understood; the
// item then has no shortcut.
std::optional<Accelerator> parse_accelerator(std::string_view text);

} // namespace vlm
