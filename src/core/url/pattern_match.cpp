#include "core/url/pattern_match.hpp"

#include "core/url/pattern_init.hpp"

#include <array>
#include <vector>

namespace vlm::url::pattern {

namespace {

// Matching: what the standard's generated regular expression does, on the part list.
// "^" + each part + "$", where a fixed part is its text, a segment wildcard is
// "[^<delimiter>]+?" (lazy) and a full wildcard ".*" (greedy), each wrapped in its prefix
// and suffix. The backtracking below tries the alternatives in the order a regular
// expression engine does, so the groups come out the same.

struct Matcher {
    const Component& component;
    std::string_view input;
    std::string_view* groups; // one per wildcard part, or null when not wanted

    bool match(std::size_t part_index, std::size_t group, std::size_t pos) const {
        if (part_index == component.parts.size()) return pos == input.size();
        const Part& part = component.parts[part_index];
        const std::string_view rest = input.substr(pos);
        if (part.type == PartType::fixed_text) {
            if (!rest.starts_with(part.value)) return false;
            return match(part_index + 1, group, pos + part.value.size());
        }
        if (!rest.starts_with(part.prefix)) return false;
        const std::size_t start = pos + part.prefix.size();
        auto rest_matches = [&](std::size_t end) {
            if (!input.substr(end).starts_with(part.suffix)) return false;
            if (groups != nullptr) groups[group] = input.substr(start, end - start);
            return match(part_index + 1, group + 1, end + part.suffix.size());
        };
        if (part.type == PartType::segment_wildcard) {
            // One or more code points other than the delimiter, as few as possible first.
            for (std::size_t end = start + 1; end <= input.size(); ++end) {
                if (component.delimiter != 0 && input[end - 1] == component.delimiter) break;
                if (rest_matches(end)) return true;
            }
            return false;
        }
        // A full wildcard: any code points, as many as possible first.
        for (std::size_t end = input.size() + 1; end-- > start;)
            if (rest_matches(end)) return true;
        return false;
    }
};

} // namespace

bool component_matches(const Component& component, std::string_view input,
                       std::string_view* groups) {
    return Matcher{component, input, groups}.match(0, 0, 0);
}

// https://urlpattern.spec.whatwg.org/#protocol-component-matches-a-special-scheme
bool protocol_component_matches_special_scheme(const Component& protocol) {
    for (std::string_view scheme : {"ftp", "file", "http", "https", "ws", "wss"})
        if (component_matches(protocol, scheme)) return true;
    return false;
}

} // namespace vlm::url::pattern

namespace vlm::url {

using pattern::Component;
using pattern::component_matches;
using pattern::InitType;
using pattern::invalid;
using pattern::Part;
using pattern::PartType;

namespace {

// The eight component strings of a URL, as the standard's match takes them.
std::array<std::string_view, pattern_component_count> url_components(const Url& url) {
    return {url.scheme(),
            url.username(),
            url.password(),
            url.hostname(),
            url.port(),
            url.pathname(),
            url.query().value_or(std::string_view()),
            url.fragment().value_or(std::string_view())};
}

std::optional<PatternMatch>
match_components(const std::array<Component, pattern_component_count>& components,
                 const std::array<std::string_view, pattern_component_count>& inputs) {
    PatternMatch result;
    std::vector<std::string_view> groups;
    for (std::size_t i = 0; i < pattern_component_count; ++i) {
        const Component& component = components[i];
        groups.assign(component.group_count, {});
        if (!component_matches(component, inputs[i], groups.data())) return std::nullopt;
        ComponentMatch& out = result.components[i];
        out.input = std::string(inputs[i]);
        std::size_t g = 0;
        for (const Part& part : component.parts)
            if (part.type != PartType::fixed_text)
                out.groups.emplace_back(part.name, std::string(groups[g++]));
    }
    return result;
}

} // namespace

bool UrlPattern::test(const Url& url) const {
    const auto inputs = url_components(url);
    for (std::size_t i = 0; i < pattern_component_count; ++i)
        if (!component_matches(components_[i], inputs[i])) return false;
    return true;
}

std::optional<PatternMatch> UrlPattern::exec(const Url& url) const {
    return match_components(components_, url_components(url));
}

std::optional<PatternMatch> UrlPattern::exec(std::string_view input,
                                             std::optional<std::string_view> base_url) const {
    std::optional<Url> base;
    if (base_url) {
        base = Url::parse(*base_url);
        if (!base) return std::nullopt;
    }
    const auto url = Url::parse(input, base ? &*base : nullptr);
    if (!url) return std::nullopt;
    return exec(*url);
}

std::expected<std::optional<PatternMatch>, PatternError>
UrlPattern::exec(const PatternInit& input, std::optional<std::string_view> base_url) const {
    if (base_url) return invalid("a base URL may not be given with a dictionary");
    PatternInit defaults;
    for (auto& component : defaults.components)
        component = "";
    const auto processed = pattern::process_init(input, InitType::url, defaults);
    if (!processed) return std::optional<PatternMatch>(); // an input that fails matches nothing
    std::array<std::string_view, pattern_component_count> inputs;
    for (std::size_t i = 0; i < pattern_component_count; ++i)
        inputs[i] = *processed->components[i];
    return match_components(components_, inputs);
}

} // namespace vlm::url
