// Parsing a realistic mix of URLs: site pages with queries, local pages, links elsewhere;
// and the navigation decision over the same mix. Reports URLs and bytes per second.

#include "core/commands/permissions.hpp"
#include "core/policy/navigation.hpp"
#include "core/policy/site.hpp"
#include "core/url/url.hpp"

#include <benchmark/benchmark.h>

#include <array>
#include <string_view>

namespace {

constexpr std::array<std::string_view, 16> mix = {
    "https://store.velmora.example/workspace",
    "https://store.velmora.example/parts/brake-pad-ceramic-4412?variant=front&qty=2",
    "https://store.velmora.example/api/desktop/products?slugs=brake-pad-4412,oil-filter-17,"
    "wiper-blade-22",
    "https://store.velmora.example/workspace/scan?code=VLM-000123-AB",
    "https://store.velmora.example/account/orders?page=3&sort=-date#order-88121",
    "https://store.velmora.example/search?q=spark%20plug&brand=Bosch&sort=price",
    "velmora://localhost/index.html",
    "velmora://localhost/index.html?offline",
    "velmora://localhost/offline.js",
    "https://www.example.com/manuals/service/2019/Brake%20System.pdf",
    "https://docs.velmora.example/guide/scanner#setup",
    "http://parts-supplier.example:8080/catalog/item?id=99812&ref=velmora",
    "mailto:orders@velmora.example?subject=Order%2088121",
    "tel:+1-555-0100",
    "https://xn--bcher-kva.example/katalog",
    "about:blank",
};

std::size_t mix_bytes() {
    std::size_t n = 0;
    for (auto u : mix)
        n += u.size();
    return n;
}

void BM_UrlParse(benchmark::State& state) {
    for (auto _ : state) {
        for (std::string_view u : mix) {
            auto url = vlm::url::Url::parse(u);
            benchmark::DoNotOptimize(url);
        }
    }
    state.SetItemsProcessed(std::int64_t(state.iterations()) * std::int64_t(mix.size()));
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(mix_bytes()));
}
BENCHMARK(BM_UrlParse);

void BM_UrlParseRelativeToSite(benchmark::State& state) {
    const auto& site = vlm::policy::site_url();
    constexpr std::array<std::string_view, 4> paths = {
        "/workspace", "/account/orders", "/workspace/scan?code=VLM-000123-AB", "../parts/x#y"};
    std::size_t bytes = 0;
    for (auto p : paths)
        bytes += p.size();
    for (auto _ : state) {
        for (std::string_view p : paths) {
            auto url = vlm::url::Url::parse(p, &site);
            benchmark::DoNotOptimize(url);
        }
    }
    state.SetItemsProcessed(std::int64_t(state.iterations()) * std::int64_t(paths.size()));
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(bytes));
}
BENCHMARK(BM_UrlParseRelativeToSite);

void BM_NavigationDecision(benchmark::State& state) {
    (void)vlm::policy::site_url();
    for (auto _ : state) {
        for (std::string_view u : mix) {
            auto decision = vlm::policy::navigation_decision(u);
            benchmark::DoNotOptimize(decision);
        }
    }
    state.SetItemsProcessed(std::int64_t(state.iterations()) * std::int64_t(mix.size()));
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(mix_bytes()));
}
BENCHMARK(BM_NavigationDecision);

void BM_CheckInvoke(benchmark::State& state) {
    (void)vlm::capability_table();
    for (auto _ : state) {
        for (std::string_view u : mix) {
            bool allowed = vlm::may_invoke("cache_products", "main", u);
            benchmark::DoNotOptimize(allowed);
        }
    }
    state.SetItemsProcessed(std::int64_t(state.iterations()) * std::int64_t(mix.size()));
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(mix_bytes()));
}
BENCHMARK(BM_CheckInvoke);

} // namespace

BENCHMARK_MAIN();
