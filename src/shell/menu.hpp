#pragma once

// The menu bar on GTK: builds GtkMenuBar widgets from the core's menu model,
// with accelerators, and reports each chosen program item by its id.

#include "core/base/platform.hpp"
#include "core/desktop/menu.hpp"

#include <optional>

#include <gtk/gtk.h>

#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vlm::shell {

class DesktopShell;

// The scanner's check item: sets its mark without reporting a choice.
class GtkCheckItem final : public CheckItem {
  public:
    GtkCheckItem(GtkCheckMenuItem* item, gulong handler) : item_(item), handler_(handler) {}
    Status set_checked(bool checked) override;

  private:
    GtkCheckMenuItem* item_;
    gulong handler_;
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

    GtkWidget* widget() const { return bar_; }
    GtkAccelGroup* accelerators() const { return accelerators_; }
    CheckItem* scanner_item() const { return scanner_.get(); }

    // Program items report nothing until a handler is set.
    void set_handler(ItemHandler handler) { handler_ = std::move(handler); }

    // Public for the signal trampolines.
    void chosen(const std::string& id) const;
    void standard(StandardItem kind);
    void about() const;

  private:
    MenuBar() = default;
    GtkWidget* item_for(const MenuEntry& entry);
    GtkWidget* program_item(const std::string& id, const std::string& label,
                            const std::string& accelerator, const bool* checked);

    GtkWidget* bar_ = nullptr; // floating until packed into the window
    GtkAccelGroup* accelerators_ = nullptr;
    std::unique_ptr<GtkCheckItem> scanner_;
    ItemHandler handler_;
    DesktopShell* shell_ = nullptr;
    AboutMetadata about_;
};

} // namespace vlm::shell
