// ada's rows (ada::url_aggregator, its fastest URL type), the reference our parser is
// measured against. Built only when the reference folder is there.

#include "url_parse/corpus.hpp"

#include <ada.h>

namespace {

void store(benchmark::State& state, const url_bench::Corpus& corpus) {
    std::size_t bytes = 0;
    for (const auto& input : corpus.store)
        bytes += input.size();
    for (auto _ : state) {
        for (const auto& input : corpus.store) {
            auto url = ada::parse<ada::url_aggregator>(input);
            benchmark::DoNotOptimize(url);
        }
    }
    url_bench::count(state, corpus.store.size(), bytes);
}

void wpt(benchmark::State& state, const url_bench::Corpus& corpus) {
    std::vector<std::optional<ada::url_aggregator>> bases;
    std::vector<const url_bench::WptCase*> cases;
    std::size_t bytes = 0;
    for (const auto& c : corpus.wpt) {
        std::optional<ada::url_aggregator> base;
        if (c.base) {
            auto parsed = ada::parse<ada::url_aggregator>(*c.base);
            if (!parsed) continue;
            base = std::move(*parsed);
        }
        bases.push_back(std::move(base));
        cases.push_back(&c);
        bytes += c.input.size();
    }
    for (auto _ : state) {
        for (std::size_t i = 0; i < cases.size(); ++i) {
            auto url =
                ada::parse<ada::url_aggregator>(cases[i]->input, bases[i] ? &*bases[i] : nullptr);
            benchmark::DoNotOptimize(url);
        }
    }
    url_bench::count(state, cases.size(), bytes);
}

} // namespace

url_bench::Rows url_bench::ada_rows() {
    return {store, wpt};
}
