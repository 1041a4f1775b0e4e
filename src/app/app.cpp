#include "app/app.hpp"

#include "app/command_line.hpp"

#include "core/assets/asset.hpp"
#include "core/base/config.hpp"
#include "core/base/warning.hpp"
#include "core/commands/invoke.hpp"
#include "core/data/app_state.hpp"
#include "core/data/data_dir.hpp"
#include "core/data/settings.hpp"
#include "core/desktop/menu.hpp"
#include "core/desktop/menu_actions.hpp"
#include "core/desktop/single_instance.hpp"
#include "core/desktop/window_state.hpp"
#include "core/desktop/zoom.hpp"
#include "core/policy/navigation.hpp"
#include "core/policy/site.hpp"
#include "shell/accessibility.hpp"
#include "shell/bridge.hpp"
#include "shell/desktop_shell.hpp"
#include "shell/desktop_style.hpp"
#include "shell/geometry.hpp"
#include "shell/menu.hpp"
#include "shell/scheme.hpp"
#include "shell/web_context.hpp"
#include "shell/window.hpp"

#include <gtk/gtk.h>

#include <csignal>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

namespace vlm::app {
namespace {

// Everything the running application owns, declared in the order it is made.
struct Application {
    // Facilities, in registration order.
    std::optional<InstanceGuard> guard;
    shell::WindowGeometry geometry;
    shell::DesktopShell desktop; // notifications, URL opener, windows by label
    shell::DesktopStyle style;   // the desktop's light or dark style, followed
    // Built by the shell.
    std::unique_ptr<shell::WebContext> web;
    std::unique_ptr<shell::InvokeBridge> bridge;
    // Made by the setup hook.
    std::unique_ptr<shell::MenuBar> menu_bar;
    std::unique_ptr<AppState> state;
    std::unique_ptr<shell::MainWindow> main;
    bool automation = false;
};

// One invoke from the main window's page.
CommandResult run_command(Application& app, std::string_view cmd, std::string_view args,
                          std::string_view document_url) {
    // The window, and so any page that could invoke, exists only after the state.
    if (!app.state)
        return std::unexpected(std::string(cmd) + ": the application is still starting");
    CommandContext context{*app.state, app.desktop, config::main_label, policy::local_offline_url(),
                           config::version_text};
    return invoke(cmd, args, document_url, context);
}

shell::WindowHooks window_hooks(Application& app) {
    return {
        .navigation =
            [&app](std::string_view url) {
                auto decision = policy::navigation_decision(url);
                if (decision.open_external) (void)app.desktop.open_url(*decision.open_external);
                return decision.allow;
            },
        .new_window =
            [&app](std::string_view url) {
                auto decision = policy::new_window_decision(url);
                switch (decision.action) {
                case policy::NewWindowDecision::Action::navigate_main:
                    (void)app.desktop.navigate(config::main_label, decision.url);
                    break;
                case policy::NewWindowDecision::Action::open_external:
                    (void)app.desktop.open_url(decision.url);
                    break;
                case policy::NewWindowDecision::Action::nothing:
                    break;
                }
            },
    };
}

// The setup hook: runs once, when the event loop is ready.
Status setup(Application& app) {
    // The data directory and the settings in it.
    auto dir = resolve_data_dir();
    if (!dir) return std::unexpected(dir.error());
    if (auto made = create_data_dir(*dir); !made) return made;
    Settings settings = load_settings(*dir);
    // The store's website data below it, before any page loads; where it
    // cannot be kept, the store only forgets the login when the program ends.
    (void)app.web->keep_website_data();

    // The menus, with the About metadata from the developer record.
    auto menu_bar = [&] {
        Developer developer = load_developer();
        return shell::MenuBar::build(build_menu(settings.scanner, developer), app.desktop);
    }();
    if (!menu_bar) return std::unexpected(menu_bar.error());
    app.menu_bar = std::move(*menu_bar);

    // The state record, before any menu action or command can use it.
    app.state = std::make_unique<AppState>(*dir, settings, app.menu_bar->scanner_item());

    app.menu_bar->set_handler([&app](std::string_view id) {
        menu::MenuContext context{app.desktop, *app.state};
        menu::handle_menu_event(id, context);
    });

    // The main window, which holds the menu bar, so that its accelerators work
    // from the window's first frame. The page zoom is kept in a file of its own,
    // beside the settings.
    const std::filesystem::path zoom_file = *dir / zoom::file_name;
    shell::WindowOptions options{
        .title = std::string(config::product_name),
        .start_page = std::string(config::local_page),
        .width = config::window_width,
        .height = config::window_height,
        .min_width = config::window_min_width,
        .min_height = config::window_min_height,
        .document_start_script = std::string(assets::document_start_script()),
        .automation = app.automation,
        .zoom_percent = zoom::load(zoom_file),
        .zoom_changed = [zoom_file](int percent) { (void)zoom::save(zoom_file, percent); },
    };
    auto window =
        shell::MainWindow::create(app.web->context(), options, window_hooks(app), *app.bridge,
                                  app.menu_bar->widget(), app.menu_bar->accelerators());
    if (!window) return std::unexpected(window.error());
    app.main = std::move(*window);
    app.desktop.set_main(app.main.get());
    app.web->set_automation_view(app.main->view());
    app.geometry.attach(app.main->window(), std::string(config::main_label),
                        [main = app.main.get()] { return main->menu_bar_height(); });
    app.main->show();
    return {};
}

void second_launch(Application& app, std::string activation_token) {
    // On the listener's thread: the window work goes to the main thread, and
    // nothing is done once the quit has begun.
    app.desktop.loop().post([&app, token = std::move(activation_token)] {
        if (app.desktop.has_window(config::main_label)) {
            (void)app.desktop.unminimize(config::main_label);
            (void)app.desktop.focus(config::main_label, token);
        }
    });
}

[[noreturn]] void build_failed(const std::string& error) {
    std::fprintf(stderr, "%.*s: %s\n", static_cast<int>(config::description.size()),
                 config::description.data(), error.c_str());
    std::exit(1);
}

} // namespace

int run(int argc, char** argv) {
    // The command line first: --help, --version and a wrong option end here,
    // before anything could reach a running instance or the user's files.
    auto parsed = parse_command_line(argc, argv);
    if (!parsed.run) return parsed.exit_status;

    Application app;
    app.automation = parsed.run->automation;

    // A second launch hands over to the running instance and ends here.
    auto socket = instance_socket_path();
    if (socket) app.guard = InstanceGuard::acquire(*socket, this_process_second_launch(argc, argv));
    if (app.guard && app.guard->role() == InstanceGuard::Role::forwarded) return 0;
    if (app.guard && app.guard->role() == InstanceGuard::Role::listening) {
        app.guard->listen([&app](SecondLaunch launch) {
            second_launch(app, std::move(launch.activation_token));
        });
    } else {
        // Two windows would then write one data directory: never pass silently.
        warn("running without the single-instance guard: " +
             (socket ? app.guard->error() : socket.error()));
    }

    // Window geometry: read now, applied when the window exists.
    const auto data_dir = resolve_data_dir();
    if (data_dir) app.geometry.load(*data_dir / window_state_file_name);

    // Notifications: the session bus and the server's capabilities, in the background.
    app.desktop.start_notifications();
    // The page commands, behind the capability check.
    app.bridge = std::make_unique<shell::InvokeBridge>(
        [&app](std::string_view cmd, std::string_view args, std::string_view url) {
            return run_command(app, cmd, args, url);
        });

    // The toolkit and the web context.
    g_set_prgname(config::identifier.data());
    g_set_application_name(config::product_name.data());
    if (!gtk_init_check(&argc, &argv)) build_failed("cannot open the display");
    gdk_set_program_class(config::identifier.data());
    shell::name_application_for_screen_readers();
    // The desktop's light or dark style, from its settings portal, in the background.
    app.style.start();
    // A store's pages gain nothing from the DMABUF renderer, and measured here
    // it costs ~110 MB and, with software GL, most of a core while idle. The
    // environment still decides when it sets the variable.
    g_setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", FALSE);
    auto web = shell::WebContext::create(app.automation,
                                         data_dir ? std::optional(*data_dir) : std::nullopt);
    if (!web) build_failed(web.error());
    app.web = std::move(*web);
    shell::set_default_window_icon(config::identifier.data(), assets::window_icon());

    // The rest once the loop runs, at its first iteration.
    app.desktop.loop().post_first([&app] {
        if (auto done = setup(app); !done) {
            std::fprintf(stderr, "Failed to setup app: error encountered during setup hook: %s\n",
                         done.error().c_str());
            std::exit(1);
        }
    });

    // A session that ends (SIGTERM) or Ctrl+C in a terminal quits like the
    // menu's Quit, so the window's geometry is still written.
    app.desktop.loop().quit_on({SIGTERM, SIGINT, SIGHUP});

    app.desktop.loop().run();

    // On exit: geometry is written, the listener stops.
    app.geometry.save();
    if (app.guard) app.guard->stop();
    return 0;
}

} // namespace vlm::app
