#pragma once

// What bench_url_parse feeds each URL parser it compares: realistic store URLs and the
// inputs of the web-platform-tests URL data. Every parser's rows live in a file of their
// own (the parser of an earlier revision is compiled into the same program under another
// namespace), so each timing loop calls its parser directly.

#include <benchmark/benchmark.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace url_bench {

struct WptCase {
    std::string input;
    std::optional<std::string> base;
};

struct Corpus {
    std::vector<std::string> store;
    std::vector<WptCase> wpt; // empty when urltestdata.json is not there
};

// Each row parses every input of its set once per iteration; a base is parsed before the
// timing starts.
struct Rows {
    void (*store)(benchmark::State&, const Corpus&);
    void (*wpt)(benchmark::State&, const Corpus&);
};

Rows velmora_rows();
Rows velmora_before_rows(); // with VLM_BENCH_URL_BEFORE
Rows ada_rows();            // with VLM_BENCH_ADA

// The per-URL figures: the time a URL takes (printed as 250n for 250 ns) and bytes a
// second.
inline void count(benchmark::State& state, std::size_t urls, std::size_t bytes) {
    state.counters["per_url"] = benchmark::Counter(
        double(urls), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(bytes));
}

// The two rows for a parser called as `parse(input, base)`, base a `const UrlType*`, that
// returns something that converts to bool and dereferences to a UrlType.
template <class UrlType, class Parse>
void store_row(benchmark::State& state, const Corpus& corpus, Parse parse) {
    std::size_t bytes = 0;
    for (const auto& input : corpus.store)
        bytes += input.size();
    for (auto _ : state) {
        for (const auto& input : corpus.store) {
            auto url = parse(input, nullptr);
            benchmark::DoNotOptimize(url);
        }
    }
    count(state, corpus.store.size(), bytes);
}

template <class UrlType, class Parse>
void wpt_row(benchmark::State& state, const Corpus& corpus, Parse parse) {
    std::vector<std::optional<UrlType>> bases;
    std::vector<const WptCase*> cases;
    std::size_t bytes = 0;
    for (const auto& c : corpus.wpt) {
        std::optional<UrlType> base;
        if (c.base) {
            auto parsed = parse(*c.base, nullptr);
            if (!parsed) continue;
            base = std::move(*parsed);
        }
        bases.push_back(std::move(base));
        cases.push_back(&c);
        bytes += c.input.size();
    }
    for (auto _ : state) {
        for (std::size_t i = 0; i < cases.size(); ++i) {
            auto url = parse(cases[i]->input, bases[i] ? &*bases[i] : nullptr);
            benchmark::DoNotOptimize(url);
        }
    }
    count(state, cases.size(), bytes);
}

} // namespace url_bench
