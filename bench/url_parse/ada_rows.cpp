// ada's rows (ada::url_aggregator, its fastest URL type), the reference our parser is
// measured against. Built only when the reference folder is there.

#include "url_parse/corpus.hpp"

#include <ada.h>

namespace {

auto parse(std::string_view input, const ada::url_aggregator* base) {
    return ada::parse<ada::url_aggregator>(input, base);
}

} // namespace

url_bench::Rows url_bench::ada_rows() {
    return {[](benchmark::State& state, const Corpus& corpus) {
                store_row<ada::url_aggregator>(state, corpus, parse);
            },
            [](benchmark::State& state, const Corpus& corpus) {
                wpt_row<ada::url_aggregator>(state, corpus, parse);
            }};
}
