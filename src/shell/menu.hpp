#pragma once

// The menu bar on GTK: builds GtkMenuBar widgets from the core's menu model,
// with accelerators, and reports each chosen program item by its id.

#include "core/base/platform.hpp"
#include "core/desktop/menu.hpp"
#include "shell/glib_ptr.hpp"
#include "shell/signal.hpp"

#include <optional>

#include <gtk/gtk.h>

#include <deque>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vlm::shell {

class DesktopShell;

// One menu as it is shown: its title and its entries (the items Linux has no
// equivalent of left out, no two separators together), each with its label in
// the user's language and its mnemonic marked; a separator's label is empty.
struct ShownMenu {
    std::string title;
    std::vector<const MenuEntry*> entries;
    std::vector<std::string> labels;
};
// The menus of `model`, left to right; they point into `model`.
std::vector<ShownMenu> shown_menus(const vlm::MenuBar& model);

// The scanner's check item: sets its mark without reporting a choice.
class GtkCheckItem final : public CheckItem {
  public:
    GtkCheckItem(GtkCheckMenuItem* item, const SignalConnection& handler)
        : item_(item), handler_(handler) {}
    Status set_checked(bool checked) override;

  private:
    GtkCheckMenuItem* item_;
    const SignalConnection& handler_; // the item's choice, held by the menu bar
};

class MenuBar {
  public:
    using ItemHandler = std::function<void(std::string_view id)>;

    // Creates the widgets; the first failure is returned as an error.
    static std::expected<std::unique_ptr<MenuBar>, std::string> build(const vlm::MenuBar& model,
                                                                      DesktopShell& shell);
    ~MenuBar();
    MenuBar(const MenuBar&) = delete;
    MenuBar& operator=(const MenuBar&) = delete;

    GtkWidget* widget() const { return bar_.get(); }
    GtkAccelGroup* accelerators() const { return accelerators_.get(); }
    CheckItem* scanner_item() const { return scanner_.get(); }

    // Program items report nothing until a handler is set.
    void set_handler(ItemHandler handler) { handler_ = std::move(handler); }

  private:
    struct Action;
    MenuBar() = default;
    GtkWidget* item_for(const MenuEntry& entry, const std::string& label);
    GtkWidget* program_item(const std::string& id, const std::string& label,
                            const std::string& accelerator, const bool* checked);
    // Runs `run` when `item` is chosen; the connection lives as long as the menu bar.
    const SignalConnection& on_activate(GtkWidget* item, std::function<void()> run);

    void chosen(const std::string& id) const;
    void standard(StandardItem kind);
    void about();
    void about_answered(int response);

    GObjectPtr<GtkWidget> bar_;
    GObjectPtr<GtkAccelGroup> accelerators_;
    ItemHandler handler_;
    DesktopShell* shell_ = nullptr;
    AboutMetadata about_;
    GtkWidget* about_dialog_ = nullptr; // while it is open
    SignalConnection about_response_;
    std::deque<std::unique_ptr<Action>> actions_;
    std::deque<SignalConnection> connections_; // stable addresses: the check item keeps one
    std::unique_ptr<GtkCheckItem> scanner_;
};

} // namespace vlm::shell
