// The native side of one invoke: reading the bridge's message and running
// app_version behind the capability check, from the local page and from a site
// page. Against the round trip through WebKit (~300 µs), what this costs is the
// bridge's own share on the UI thread.

#include "core/commands/invoke.hpp"
#include "core/base/config.hpp"
#include "core/base/platform.hpp"
#include "core/commands/message.hpp"
#include "core/commands/permissions.hpp"
#include "core/data/app_state.hpp"

#include <benchmark/benchmark.h>

#include <string>

namespace {

// app_version reaches nothing of the desktop.
struct NoShell : vlm::Shell {
    bool has_window(std::string_view) const override { return false; }
    vlm::Status navigate(std::string_view, std::string_view) override { return {}; }
    vlm::Status evaluate_script(std::string_view, std::string_view) override { return {}; }
    vlm::Status focus(std::string_view) override { return {}; }
    vlm::Status unminimize(std::string_view) override { return {}; }
    vlm::Status open_url(std::string_view) override { return {}; }
    vlm::Status show_notification(std::string_view, std::string_view) override { return {}; }
};

void run(benchmark::State& state, const std::string& message) {
    NoShell shell;
    vlm::AppState app_state{"/nonexistent", vlm::Settings{}, nullptr};
    vlm::CommandContext ctx{app_state, shell, "main", "velmora://localhost/index.html?offline",
                            vlm::config::version_text};
    (void)vlm::capability_table();
    vlm::InvokeMessageReader reader;
    for (auto _ : state) {
        auto request = reader.read(message);
        auto result = vlm::invoke(request->command, request->args_json, request->document_url, ctx);
        benchmark::DoNotOptimize(result);
    }
}

void BM_InvokeFromSitePage(benchmark::State& state) {
    run(state, std::string(vlm::config::SITE) + "/workspace\n\"app_version\"\n{}");
}
BENCHMARK(BM_InvokeFromSitePage);

void BM_InvokeFromLocalPage(benchmark::State& state) {
    run(state, "velmora://localhost/index.html\n\"app_version\"\n{}");
}
BENCHMARK(BM_InvokeFromLocalPage);

} // namespace

BENCHMARK_MAIN();
