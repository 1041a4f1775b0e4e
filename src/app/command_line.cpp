#include "app/command_line.hpp"

#include "core/base/config.hpp"
#include "shell/glib_ptr.hpp"
#include "shell/translation.hpp"

#include <glib.h>

#include <clocale>
#include <cstdio>
#include <string>
#include <vector>

namespace vlm::app {
namespace {

using OptionContextPtr = shell::GlibPtr<GOptionContext, g_option_context_free>;

} // namespace

Parsed parse_command_line(int argc, char** argv) {
    gboolean version = FALSE;
    gboolean automation = FALSE;
    std::vector<GOptionEntry> entries{
        {"version", 0, G_OPTION_FLAG_NONE, G_OPTION_ARG_NONE, &version,
         N_("Print the version and exit"), nullptr},
    };
    if constexpr (build::automation)
        entries.push_back({"automation", 0, G_OPTION_FLAG_NONE, G_OPTION_ARG_NONE, &automation,
                           N_("Let WebKitWebDriver drive the window (builds for testing)"),
                           nullptr});
    entries.push_back({});

    // The parser's messages in the user's language and encoding; GTK would
    // set the same locale a moment later.
    std::setlocale(LC_ALL, "");
    shell::start_translation();
    // The usage names the program as it is installed, whatever argv[0] says.
    g_set_prgname(config::package_name.data());
    OptionContextPtr context(g_option_context_new(nullptr));
    g_option_context_set_translation_domain(context.get(), GETTEXT_PACKAGE);
    g_option_context_set_summary(context.get(),
                                 N_("The Velmora parts store in a window of its own."));
    g_option_context_add_main_entries(context.get(), entries.data(), nullptr);

    // The parser takes out what it reads; the caller's argv stays whole, since a
    // second launch hands every argument over as it was given.
    std::vector<std::string> copies(argv, argv + argc);
    std::vector<char*> args;
    for (std::string& arg : copies)
        args.push_back(arg.data());
    args.push_back(nullptr);
    int n = argc;
    char** view = args.data();
    GError* raw = nullptr;
    // --help and -h print the usage and exit 0 inside the parser.
    const bool parsed = g_option_context_parse(context.get(), &n, &view, &raw);
    shell::GErrorPtr error(raw);
    if (!parsed) {
        shell::GCharPtr usage(g_option_context_get_help(context.get(), TRUE, nullptr));
        std::fprintf(stderr, "%s: %s\n\n%s", config::package_name.data(),
                     shell::error_text(error).c_str(), usage.get());
        return {std::nullopt, 2};
    }
    if (version) {
        std::printf("%s %s\n", config::product_name.data(), config::version_text.data());
        return {std::nullopt, 0};
    }
    return {Options{.automation = automation != FALSE}, 0};
}

} // namespace vlm::app
