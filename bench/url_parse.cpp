// Parsing a realistic mix of URLs: site pages with queries, local pages, links elsewhere;
// and the navigation decision over the same mix. Reports URLs and bytes per second.
//
// The url/* rows compare the parser, on store URLs and on the inputs of the WPT URL data,
// with ada (when its reference build is there) and with the parser of an earlier revision
// (when configured with VELMORA_BENCH_URL_BEFORE), side by side in one run.

#include "core/commands/permissions.hpp"
#include "core/policy/navigation.hpp"
#include "core/policy/site.hpp"
#include "core/url/url.hpp"
#include "url/wpt_data.hpp"
#include "url_parse/corpus.hpp"

#include <benchmark/benchmark.h>
#include <simdjson.h>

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

// Sums the view lengths, without terminators; the products URL split over two literals is one
// joined entry. One pass over mix handles exactly this many bytes.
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
            // Makes the result count as used; otherwise the optimizer could drop a parse whose
            // result nothing reads.
            benchmark::DoNotOptimize(url);
        }
    }
    // An iteration is one whole pass, so 1000 iterations report 16000 URLs.
    state.SetItemsProcessed(std::int64_t(state.iterations()) * std::int64_t(mix.size()));
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(mix_bytes()));
}
BENCHMARK(BM_UrlParse);

void BM_UrlParseRelativeToSite(benchmark::State& state) {
    const auto& site = vlm::policy::site_url();
    // By URL resolution, the first three replace the base's path, while the last climbs from it
    // with a dot segment. Only these texts count as bytes, 71 a pass, not the base.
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

// site_url() is called once before the loop, so that any setup on first use is not charged to the
// first iteration.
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

// The capability table is asked for ahead of the loop for the same reason as the site URL above.
void BM_CheckInvoke(benchmark::State& state) {
    (void)vlm::capability_table();
    for (auto _ : state) {
        for (std::string_view u : mix) {
            // The first two arguments stay fixed, so the URL is all that varies within a pass.
            bool allowed = vlm::may_invoke("cache_products", "main", u);
            benchmark::DoNotOptimize(allowed);
        }
    }
    state.SetItemsProcessed(std::int64_t(state.iterations()) * std::int64_t(mix.size()));
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(mix_bytes()));
}
BENCHMARK(BM_CheckInvoke);

// Pages of a parts store as its customers reach them: ASCII, lower case, a path and often
// a query; 65 bytes on average.
const std::vector<std::string> store_urls = {
    "https://store.velmora.example/products/deep-groove-ball-bearing-6204?variant=2rs",
    "https://store.velmora.example/categories/bearings/ball?page=2&sort=price",
    "https://store.velmora.example/products/hex-bolt-m8x40-a2?qty=50",
    "https://store.velmora.example/search?q=timing+belt&brand=gates",
    "https://store.velmora.example/products/v-belt-spa-1250/reviews",
    "https://store.velmora.example/account/orders/88121#shipping",
    "https://store.velmora.example/products/o-ring-nbr-20x2?variant=70",
    "https://store.velmora.example/cart?add=oil-seal-35x52x7&qty=4",
    "https://store.velmora.example/workspace/scan?code=VLM-000123-AB",
    "https://store.velmora.example/images/products/6204-2rs/front.webp",
    "https://store.velmora.example/products/shaft-collar-20mm?ref=related",
    "https://store.velmora.example/brands/skf/bearings?in_stock=1",
};

// Every input of urltestdata.json with its base, failures included; none when the file
// is not there.
std::vector<url_bench::WptCase> wpt_cases() {
    std::vector<url_bench::WptCase> cases;
    const auto text = vlm::test::read_wpt_file("urltestdata.json");
    // Missing data gives an empty list instead of an error, and the url/wpt rows are then left
    // out.
    if (!text) return cases;
    // The elements and string views read below point into this parser's memory, so it must outlive
    // the loop.
    simdjson::dom::parser parser;
    simdjson::dom::array entries;
    if (parser.parse(*text).get(entries) != simdjson::SUCCESS) return cases;
    for (simdjson::dom::element entry : entries) {
        simdjson::dom::object object;
        std::string_view input;
        // get() returns an error code that is zero on success. The data mixes plain strings in as
        // comments; these are not objects and are skipped, as is an entry without a string input.
        if (entry.get(object) != simdjson::SUCCESS || object["input"].get(input)) continue;
        url_bench::WptCase c{std::string(input), std::nullopt};
        std::string_view base;
        // A null or absent base fails to read as a string and leaves the optional empty, which
        // means parsing without a base.
        if (object["base"].get(base) == simdjson::SUCCESS) c.base = std::string(base);
        cases.push_back(std::move(c));
    }
    return cases;
}

// The callbacks registered here run only later, so corpus must stay alive until the benchmarks
// have finished.
void register_url_rows(const url_bench::Corpus& corpus) {
    std::vector<std::pair<std::string, url_bench::Rows>> parsers = {
        {"velmora", url_bench::velmora_rows()}};
#ifdef VLM_BENCH_URL_BEFORE
    // The name is joined by literal concatenation, so the macro has to expand to a string literal.
    parsers.emplace_back("velmora@" VLM_BENCH_URL_BEFORE, url_bench::velmora_before_rows());
#endif
#ifdef VLM_BENCH_ADA
    parsers.emplace_back("ada", url_bench::ada_rows());
#endif
    for (const auto& [name, rows] : parsers) {
        // Adapts a function taking state and corpus to the one-argument form the library calls.
        // The function pointer is captured by value because the parsers vector is gone by the time
        // the rows run.
        const auto row = [&corpus](auto* run) {
            return [run, &corpus](benchmark::State& state) { run(state, corpus); };
        };
        benchmark::RegisterBenchmark(("url/store/" + name).c_str(), row(rows.store));
        // Without cases this row would time an empty loop.
        if (!corpus.wpt.empty())
            benchmark::RegisterBenchmark(("url/wpt/" + name).c_str(), row(rows.wpt));
    }
}

} // namespace

int main(int argc, char** argv) {
    // Static, so the reference held by the callbacks stays valid through the run and Shutdown.
    static const url_bench::Corpus corpus{store_urls, wpt_cases()};
    register_url_rows(corpus);
    // Initialize removes the flags it knows from argv, so it must precede the check for leftovers.
    // A mistyped flag then ends the program with 1 before anything is timed.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
