/*
 * Sends menu ids to handle_menu_event and compares the complete, ordered list of requests the
 * shell received. The fixture gives each test its own directory and AppState, and its click method
 * empties the log first, so a result belongs to one id alone. Ids are tried with and without the
 * main window, since most actions need it. The scanner tests also look at the menu mark, the state
 * and the saved file.
 */
#include "core/desktop/menu_actions.hpp"

#include "core/base/config.hpp"
#include "core/desktop/menu.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vlm::menu {
namespace {

namespace fs = std::filesystem;

// Records every request; the window "main" exists unless told otherwise.
class FakeShell : public Shell {
  public:
    bool main_exists = true;
    bool refuse = false; // every request fails
    std::vector<std::string> calls;

    bool has_window(std::string_view label) const override {
        // Asked about any label but the main one, the fake answers no.
        return main_exists && label == config::main_label;
    }
    Status navigate(std::string_view label, std::string_view url) override {
        return record("navigate " + std::string(label) + " " + std::string(url));
    }
    Status evaluate_script(std::string_view label, std::string_view script) override {
        return record("evaluate " + std::string(label) + " " + std::string(script));
    }
    Status focus(std::string_view label) override { return record("focus " + std::string(label)); }
    Status unminimize(std::string_view label) override {
        return record("unminimize " + std::string(label));
    }
    Status open_url(std::string_view url) override { return record("open " + std::string(url)); }
    // The body is left out of the log; only the title can be checked.
    Status show_notification(std::string_view title, std::string_view) override {
        return record("notify " + std::string(title));
    }

  private:
    // Logs the call before refusing it, so a test can see that a request was made even though it
    // failed.
    Status record(std::string call) {
        calls.push_back(std::move(call));
        if (refuse) return std::unexpected(std::string("refused"));
        return {};
    }
};

class FakeCheckItem : public CheckItem {
  public:
    // Empty until the first set_checked, which tells an untouched mark from one set to false.
    std::optional<bool> checked;
    Status set_checked(bool on) override {
        checked = on;
        return {};
    }
};

class MenuActions : public testing::Test {
  protected:
    MenuActions() {
        std::string tmpl = (fs::temp_directory_path() / "vlm-menu-XXXXXX").native();
        if (::mkdtemp(tmpl.data()) == nullptr) std::abort();
        dir = tmpl;
        // Built here because the directory's name is known only now, hence the optional. The state
        // keeps the address of item, which is declared before it and so outlives it.
        state.emplace(dir, Settings{false}, &item);
    }
    ~MenuActions() override {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }

    // Returns the requests of this one click. The context is given no toggle of its own, so its
    // default one runs.
    std::vector<std::string> click(std::string_view id) {
        shell.calls.clear();
        MenuContext context{shell, *state};
        handle_menu_event(id, context);
        return shell.calls;
    }

    fs::path dir;
    FakeShell shell;
    FakeCheckItem item;
    std::optional<AppState> state;
};

// Expected addresses follow the configured site, so a change of site does not break the cases.
std::string site(std::string_view path) {
    return std::string(config::SITE) + std::string(path);
}

TEST_F(MenuActions, EachIdDoesItsAction) {
    using Calls = std::vector<std::string>;
    // Taken from the compiled-in record, so editing the developer's portfolio does not break the
    // help-developer case.
    const std::string portfolio = load_developer().portfolio;
    struct Case {
        std::string id;
        Calls with_main;
        Calls without_main;
    };
    // Every entry that works on the window does nothing without it; help-developer only asks the
    // shell to open a link, so it acts either way. Ids must match exactly: another case, a
    // trailing space or the bare "go-" prefix leads to no request.
    const std::vector<Case> cases = {
        {"reload", {"evaluate main location.reload()"}, {}},
        {"offline", {"navigate main velmora://localhost/index.html?offline"}, {}},
        {"go-workspace", {"navigate main " + site("/workspace"), "focus main"}, {}},
        {"go-scan", {"navigate main " + site("/workspace/scan"), "focus main"}, {}},
        {"go-requests", {"navigate main " + site("/workspace/requests"), "focus main"}, {}},
        {"go-cart", {"navigate main " + site("/cart"), "focus main"}, {}},
        {"go-orders", {"navigate main " + site("/account/orders"), "focus main"}, {}},
        {"go-search", {"navigate main " + site("/search"), "focus main"}, {}},
        {"help-scanner", {"navigate main " + site("/workspace/scan"), "focus main"}, {}},
        {"help-developer", {"open " + portfolio}, {"open " + portfolio}},
        // Not the program's ids: nothing, whatever the window.
        {"Go-Orders", {}, {}},
        {"GO-SCAN", {}, {}},
        {"go-orders ", {}, {}},
        {"go-", {}, {}},
        {"", {}, {}},
        {"quit", {}, {}},
        {"about", {}, {}},
        {"Reload", {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        shell.main_exists = true;
        EXPECT_EQ(click(c.id), c.with_main);
        shell.main_exists = false;
        EXPECT_EQ(click(c.id), c.without_main);
    }
    // None of these touched the scanner setting.
    EXPECT_FALSE(item.checked);
    // No file means that no click led to a save.
    EXPECT_FALSE(fs::exists(dir / "settings.json"));
}

TEST_F(MenuActions, FocusEvenWhenTheNavigationIsRefused) {
    shell.refuse = true;
    // Both requests appear although the first returned an error, so focusing does not depend on
    // the navigation's result. The offline entry asks for no focus at all.
    EXPECT_EQ(click("go-cart"),
              (std::vector<std::string>{"navigate main " + site("/cart"), "focus main"}));
    EXPECT_EQ(click("offline"),
              std::vector<std::string>{"navigate main velmora://localhost/index.html?offline"});
}

TEST_F(MenuActions, ScannerToggles) {
    EXPECT_EQ(click("scanner"),
              std::vector<std::string>{"evaluate main window.__vlm && window.__vlm.scanner(true)"});
    EXPECT_EQ(item.checked, true);
    EXPECT_TRUE(scanner_enabled(*state));

    // Without the window it still toggles; only the page push is skipped.
    shell.main_exists = false;
    EXPECT_TRUE(click("scanner").empty());
    EXPECT_EQ(item.checked, false);
    EXPECT_FALSE(scanner_enabled(*state));
    // Reads the file again, which shows that the toggle was saved and not only changed in memory.
    EXPECT_EQ(load_settings(dir), Settings{false});
}

TEST_F(MenuActions, UsesTheGivenToggle) {
    // Static, so the lambda can count without a capture. It is set to zero again because a static
    // keeps its value when the test is repeated in one process.
    static int toggles = 0;
    toggles = 0;
    MenuContext context{shell, *state, [](AppState&, Shell&) { ++toggles; }};
    handle_menu_event("scanner", context);
    handle_menu_event("Scanner", context);
    // Two events but one toggle: "Scanner" with a capital is not an id.
    EXPECT_EQ(toggles, 1);
}

// Needs no AppState, so it runs without the fixture. Without the main window neither the
// navigation nor the focus is requested.
TEST(NavigateSite, ResolvesAgainstTheSite) {
    FakeShell shell;
    navigate_site(shell, "/account/orders");
    EXPECT_EQ(shell.calls,
              (std::vector<std::string>{"navigate main " + site("/account/orders"), "focus main"}));
    shell.calls.clear();
    shell.main_exists = false;
    navigate_site(shell, "/account/orders");
    EXPECT_TRUE(shell.calls.empty());
}

} // namespace
} // namespace vlm::menu
