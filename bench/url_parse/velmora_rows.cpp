// Our parser's rows. This file is also compiled against the URL code of an earlier
// revision (with `vlm` renamed and VLM_ROWS_FUNCTION set), for before/after figures from
// one run.

#include "url_parse/corpus.hpp"

#include "core/url/url.hpp"

#ifndef VLM_ROWS_FUNCTION
#define VLM_ROWS_FUNCTION velmora_rows
#endif

namespace {

using vlm::url::Url;

void store(benchmark::State& state, const url_bench::Corpus& corpus) {
    std::size_t bytes = 0;
    for (const auto& input : corpus.store)
        bytes += input.size();
    for (auto _ : state) {
        for (const auto& input : corpus.store) {
            auto url = Url::parse(input);
            benchmark::DoNotOptimize(url);
        }
    }
    url_bench::count(state, corpus.store.size(), bytes);
}

void wpt(benchmark::State& state, const url_bench::Corpus& corpus) {
    std::vector<std::optional<Url>> bases;
    std::vector<const url_bench::WptCase*> cases;
    std::size_t bytes = 0;
    for (const auto& c : corpus.wpt) {
        std::optional<Url> base;
        if (c.base) {
            base = Url::parse(*c.base);
            if (!base) continue;
        }
        bases.push_back(std::move(base));
        cases.push_back(&c);
        bytes += c.input.size();
    }
    for (auto _ : state) {
        for (std::size_t i = 0; i < cases.size(); ++i) {
            auto url = Url::parse(cases[i]->input, bases[i] ? &*bases[i] : nullptr);
            benchmark::DoNotOptimize(url);
        }
    }
    url_bench::count(state, cases.size(), bytes);
}

} // namespace

url_bench::Rows url_bench::VLM_ROWS_FUNCTION() {
    return {store, wpt};
}
