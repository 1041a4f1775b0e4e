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

auto parse(std::string_view input, const Url* base) {
    return Url::parse(input, base);
}

} // namespace

url_bench::Rows url_bench::VLM_ROWS_FUNCTION() {
    return {
        [](benchmark::State& state, const Corpus& corpus) { store_row<Url>(state, corpus, parse); },
        [](benchmark::State& state, const Corpus& corpus) { wpt_row<Url>(state, corpus, parse); }};
}
