/*
 * Turns the shell's menu model into a GTK menu bar and carries out what the user picks from it.
 * The model is first reduced to the entries Linux can show, with their labels translated and
 * mnemonics assigned, and GTK widgets are then made from that reduced list. Each item's "activate"
 * signal runs a stored action: program items pass their id to the handler, standard items act on
 * the main window or the loop, and About opens a dialog. Actions hold a plain pointer to the menu
 * bar, and the bar one to the shell, so both must outlive the signals.
 */
#include "shell/menu.hpp"

#include "core/desktop/mnemonics.hpp"
#include "shell/desktop_shell.hpp"
#include "shell/translation.hpp"
#include "shell/window.hpp"

#include <string>
#include <utility>
#include <variant>

namespace vlm::shell {
namespace {

struct Shortcut {
    guint key = 0;
    GdkModifierType mods{};
};

// The shell's accelerator syntax on GTK: CmdOrCtrl is Ctrl.
std::optional<Shortcut> gtk_shortcut(std::string_view text) {
    auto parsed = parse_accelerator(text);
    if (!parsed) return std::nullopt;
    // Lower case because Shift travels in the modifiers: a key named "R" becomes GDK_KEY_r. GDK
    // answers an unknown name with VoidSymbol, which leaves the item without a shortcut.
    guint key = gdk_keyval_to_lower(gdk_keyval_from_name(parsed->key.c_str()));
    if (key == GDK_KEY_VoidSymbol || key == 0) return std::nullopt;
    unsigned mods = 0;
    if (parsed->modifiers & modifier_ctrl) mods |= GDK_CONTROL_MASK;
    if (parsed->modifiers & modifier_shift) mods |= GDK_SHIFT_MASK;
    return Shortcut{key, static_cast<GdkModifierType>(mods)};
}

// The Linux equivalents of the standard items; the macOS-only ones have none.
struct StandardEntry {
    StandardItem kind;
    const char* label;
    char mnemonic; // the letter desktops give it
    guint key = 0; // with Ctrl; 0: no shortcut
    bool shift = false;
    const char* editing_command = nullptr; // what an Edit item asks of the page
};

// A standard item missing from this table is not shown on Linux, so adding a row is what makes one
// appear. A row that ends after the mnemonic, like Hide, has no shortcut and no editing command.
constexpr StandardEntry standard_entries[] = {
    {StandardItem::hide, NC_("menu", "Hide"), 'h'},
    {StandardItem::quit, NC_("menu", "Quit"), 'q', GDK_KEY_q},
    {StandardItem::undo, NC_("menu", "Undo"), 'u', GDK_KEY_z, false, WEBKIT_EDITING_COMMAND_UNDO},
    {StandardItem::redo, NC_("menu", "Redo"), 'r', GDK_KEY_z, true, WEBKIT_EDITING_COMMAND_REDO},
    {StandardItem::cut, NC_("menu", "Cut"), 't', GDK_KEY_x, false, WEBKIT_EDITING_COMMAND_CUT},
    {StandardItem::copy, NC_("menu", "Copy"), 'c', GDK_KEY_c, false, WEBKIT_EDITING_COMMAND_COPY},
    {StandardItem::paste, NC_("menu", "Paste"), 'p', GDK_KEY_v, false,
     WEBKIT_EDITING_COMMAND_PASTE},
    {StandardItem::select_all, NC_("menu", "Select All"), 'a', GDK_KEY_a, false,
     WEBKIT_EDITING_COMMAND_SELECT_ALL},
};
// The About item is the program's first, and desktops give it "A".
constexpr char about_mnemonic = 'a';

// Null means that the kind has no row, which is also the answer for a separator; callers test
// is_separator() first where the two must differ.
const StandardEntry* standard_entry(StandardItem kind) {
    for (const StandardEntry& entry : standard_entries)
        if (entry.kind == kind) return &entry;
    return nullptr;
}

std::optional<Shortcut> standard_shortcut(const StandardEntry& entry) {
    if (!entry.key) return std::nullopt;
    // Undo and Redo share the z key and differ only here: Ctrl+Z for one, Ctrl+Shift+Z for the
    // other.
    unsigned mods = GDK_CONTROL_MASK | (entry.shift ? GDK_SHIFT_MASK : 0);
    return Shortcut{entry.key, static_cast<GdkModifierType>(mods)};
}

// A label in the user's language: its translation, which carries the
// mnemonic its translator chose, or the English text and the letter it should have.
MnemonicLabel shown_label(const char* english, char preferred = 0) {
    // The last field says whether the translation already marks a letter. The preferred letter is
    // dropped here, since it was picked for the English word.
    if (const char* text = menu_translation_of(english))
        return MnemonicLabel{text, 0, !mnemonic_of(text).empty()};
    return MnemonicLabel{english, preferred};
}

// What an entry shows, and the letter it should have; nothing for a separator
// or an item Linux has no equivalent of.
std::optional<MnemonicLabel> label_of(const MenuEntry& entry) {
    const char* english = nullptr;
    char preferred = 0;
    if (auto* plain = std::get_if<MenuItem>(&entry)) {
        english = plain->label.c_str();
    } else if (auto* check = std::get_if<CheckMenuItem>(&entry)) {
        english = check->label.c_str();
    } else if (auto* about = std::get_if<AboutItem>(&entry)) {
        // An About item is labelled by the model but gets its letter here, unlike plain and check
        // items, which state no preference.
        english = about->label.c_str();
        preferred = about_mnemonic;
    } else if (const StandardEntry* standard = standard_entry(std::get<StandardItem>(entry))) {
        english = standard->label;
        preferred = standard->mnemonic;
    } else {
        return std::nullopt;
    }
    return shown_label(english, preferred);
}

bool is_separator(const MenuEntry& entry) {
    // The alternative is tested first because std::get throws when the variant holds another one.
    return std::holds_alternative<StandardItem>(entry) &&
           std::get<StandardItem>(entry) == StandardItem::separator;
}

void add_shortcut(GtkWidget* item, GtkAccelGroup* group, std::optional<Shortcut> shortcut) {
    if (shortcut)
        gtk_widget_add_accelerator(item, "activate", group, shortcut->key, shortcut->mods,
                                   GTK_ACCEL_VISIBLE);
}

} // namespace

// The result points at the model's own entries, so the model must outlive it and stay unchanged
// meanwhile.
std::vector<ShownMenu> shown_menus(const vlm::MenuBar& model) {
    std::vector<MnemonicLabel> titles;
    for (const Submenu& submenu : model.submenus)
        titles.push_back(shown_label(submenu.title.c_str()));
    // Titles are marked as one group, since they share the bar and their letters must be told
    // apart from each other.
    const std::vector<std::string> title_labels = mnemonic_labels(titles);
    std::vector<ShownMenu> menus;
    for (std::size_t n = 0; n < model.submenus.size(); ++n) {
        ShownMenu& menu = menus.emplace_back();
        menu.title = title_labels[n];
        // Leaving out the macOS-only items must not leave two separators together.
        // Mnemonics are told apart within one menu, among the items shown.
        std::vector<MnemonicLabel> labels;
        // Starting as if after a separator also drops one that would open the menu.
        bool after_separator = true;
        for (const MenuEntry& entry : model.submenus[n].entries) {
            const bool separator = is_separator(entry);
            const auto label = separator ? std::nullopt : label_of(entry);
            // A separator is skipped when it follows another, any other entry when it has no
            // label. Hide, separator, a macOS-only item, separator, Quit comes out as Hide,
            // separator, Quit.
            if (separator ? after_separator : !label) continue;
            menu.entries.push_back(&entry);
            if (label) labels.push_back(*label);
            after_separator = separator;
        }
        const std::vector<std::string> marked = mnemonic_labels(labels);
        // Separators have no marked label, so this index runs apart from the entries. For Hide,
        // separator, Quit the labels become marked[0], an empty string and marked[1], keeping
        // labels and entries the same length.
        std::size_t next = 0;
        for (const MenuEntry* entry : menu.entries)
            menu.labels.push_back(is_separator(*entry) ? std::string() : marked[next++]);
    }
    return menus;
}

Status GtkCheckItem::set_checked(bool checked) {
    // Setting the mark activates the item in GTK; that must not count as a choice.
    g_signal_handler_block(item_, handler_.id());
    gtk_check_menu_item_set_active(item_, checked);
    g_signal_handler_unblock(item_, handler_.id());
    // GTK's setter reports no failure, so the status is success on every call.
    return {};
}

// What choosing one item does; connected to its "activate".
struct MenuBar::Action {
    std::function<void()> run;
    void activated() { run(); }
};

const SignalConnection& MenuBar::on_activate(GtkWidget* item, std::function<void()> run) {
    // Each action has its own heap allocation, so the address given to the signal stays valid as
    // the list grows.
    auto& action = actions_.emplace_back(std::make_unique<Action>(std::move(run)));
    return connections_.emplace_back(
        connect_signal<&Action::activated>(item, "activate", action.get()));
}

std::expected<std::unique_ptr<MenuBar>, std::string> MenuBar::build(const vlm::MenuBar& model,
                                                                    DesktopShell& shell) {
    std::unique_ptr<MenuBar> self(new MenuBar());
    // Kept for later choices, which ask the shell for its main window and loop at that moment.
    self->shell_ = &shell;
    self->accelerators_ = GObjectPtr<GtkAccelGroup>::adopt(gtk_accel_group_new());
    // Held until the window takes it in.
    self->bar_ = GObjectPtr<GtkWidget>::adopt(GTK_WIDGET(g_object_ref_sink(gtk_menu_bar_new())));
    if (!self->bar_ || !self->accelerators_) return std::unexpected("cannot create the menu bar");
    // Mnemonics and omissions are settled by now; from here each entry gives exactly one widget.
    for (const ShownMenu& menu : shown_menus(model)) {
        GtkWidget* top = gtk_menu_item_new_with_mnemonic(menu.title.c_str());
        GtkWidget* items = gtk_menu_new();
        if (!top || !items) return std::unexpected("cannot create the menu " + menu.title);
        gtk_menu_set_accel_group(GTK_MENU(items), self->accelerators_.get());
        for (std::size_t n = 0; n < menu.entries.size(); ++n) {
            const MenuEntry& entry = *menu.entries[n];
            // Separators are made here and never reach item_for(), which relies on that.
            GtkWidget* item = is_separator(entry) ? gtk_separator_menu_item_new()
                                                  : self->item_for(entry, menu.labels[n]);
            // Appending hands the new item's floating reference to the menu, so nothing here has
            // to release it.
            gtk_menu_shell_append(GTK_MENU_SHELL(items), item);
        }
        gtk_menu_item_set_submenu(GTK_MENU_ITEM(top), items);
        gtk_menu_shell_append(GTK_MENU_SHELL(self->bar_.get()), top);
    }
    return self;
}

GtkWidget* MenuBar::program_item(const std::string& id, const std::string& label,
                                 const std::string& accelerator, const bool* checked) {
    // `checked` chooses the kind of item: null makes a plain one, otherwise it points at the
    // initial mark.
    GtkWidget* item = checked ? gtk_check_menu_item_new_with_mnemonic(label.c_str())
                              : gtk_menu_item_new_with_mnemonic(label.c_str());
    // Set before the handler is connected, so the initial mark is not taken for the user's choice.
    if (checked) gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), *checked);
    // The id is captured by value, because the action runs long after the model's entry was read.
    const SignalConnection& handler = on_activate(item, [this, id] { chosen(id); });
    // The check item needs this connection to silence it while the program itself changes the
    // mark. There is one slot, so it holds the check item built last.
    if (checked) scanner_ = std::make_unique<GtkCheckItem>(GTK_CHECK_MENU_ITEM(item), handler);
    add_shortcut(item, accelerators_.get(), gtk_shortcut(accelerator));
    return item;
}

// `label` is the entry's label with its mnemonic marked.
GtkWidget* MenuBar::item_for(const MenuEntry& entry, const std::string& label) {
    if (auto* plain = std::get_if<MenuItem>(&entry))
        return program_item(plain->id, label, plain->accelerator, nullptr);
    if (auto* check = std::get_if<CheckMenuItem>(&entry))
        return program_item(check->id, label, check->accelerator, &check->checked);
    if (auto* about = std::get_if<AboutItem>(&entry)) {
        // Kept until the item is chosen, when about() fills the dialog from it.
        about_ = about->metadata;
        GtkWidget* item = gtk_menu_item_new_with_mnemonic(label.c_str());
        on_activate(item, [this] { this->about(); });
        return item;
    }
    StandardItem kind = std::get<StandardItem>(entry);
    GtkWidget* item = gtk_menu_item_new_with_mnemonic(label.c_str());
    on_activate(item, [this, kind] { standard(kind); });
    // The lookup is dereferenced unchecked: shown_menus() has already left out every kind without
    // a row in the table.
    add_shortcut(item, accelerators_.get(), standard_shortcut(*standard_entry(kind)));
    return item;
}

MenuBar::~MenuBar() {
    // The dialog is a window of its own, not a child of the bar, so it has to be destroyed
    // explicitly if still open.
    if (about_dialog_) gtk_widget_destroy(about_dialog_);
}

void MenuBar::chosen(const std::string& id) const {
    // With no handler set, a choice does nothing.
    if (handler_) handler_(id);
}

void MenuBar::about() {
    // At most one dialog exists: choosing About again brings the open one forward.
    if (about_dialog_) return gtk_window_present(GTK_WINDOW(about_dialog_));
    MainWindow* main = shell_->main_window();
    GtkWidget* dialog = gtk_about_dialog_new();
    auto* panel = GTK_ABOUT_DIALOG(dialog);
    gtk_about_dialog_set_program_name(panel, about_.name.c_str());
    gtk_about_dialog_set_version(panel, about_.version.c_str());
    std::vector<const gchar*> authors;
    for (const auto& a : about_.authors)
        authors.push_back(a.c_str());
    // GTK reads the authors up to a null pointer. The strings still belong to about_, and the
    // array only has to last for the call.
    authors.push_back(nullptr);
    gtk_about_dialog_set_authors(panel, authors.data());
    gtk_about_dialog_set_comments(panel, _(about_.comments.c_str()));
    gtk_about_dialog_set_copyright(panel, _(about_.copyright.c_str()));
    gtk_about_dialog_set_website(panel, about_.website.c_str());
    gtk_about_dialog_set_website_label(panel, about_.website_label.c_str());
    const gchar* credits[] = {about_.credits.c_str(), nullptr};
    gtk_about_dialog_add_credit_section(panel, _("Credits"), credits);
    // Without a main window the dialog is still shown, only with no parent to stay above.
    if (main) gtk_window_set_transient_for(GTK_WINDOW(dialog), main->window());
    gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
    about_dialog_ = dialog;
    about_response_ = connect_signal<&MenuBar::about_answered>(dialog, "response", this);
    gtk_widget_show(dialog);
}

void MenuBar::about_answered(int) {
    // Any response closes the dialog. The pointer is cleared before the widget is destroyed, so
    // the next About builds a new dialog and the destructor does not destroy this one again.
    about_response_.disconnect();
    gtk_widget_destroy(std::exchange(about_dialog_, nullptr));
}

void MenuBar::standard(StandardItem kind) {
    MainWindow* main = shell_->main_window();
    // Quit comes before the window check because it must work even when there is no main window.
    if (kind == StandardItem::quit) {
        shell_->loop().quit();
    } else if (!main) {
        return;
    } else if (kind == StandardItem::hide) {
        // Hide minimizes the window, so the user can bring it back from the desktop.
        gtk_window_iconify(main->window());
    } else if (const StandardEntry* entry = standard_entry(kind); entry && entry->editing_command) {
        // The web view applies the command to whatever has the focus or selection in the page.
        // Kinds without a command are ignored.
        webkit_web_view_execute_editing_command(main->view(), entry->editing_command);
    }
}

} // namespace vlm::shell
