/*
 * Decides whether a page may call a command, using one capability table built from the policy, the
 * site URL and the command names.
 */
#include "core/commands/permissions.hpp"

#include "core/commands/command.hpp"
#include "core/policy/site.hpp"

#include <vector>

namespace vlm {

const policy::CapabilityTable& capability_table() {
    // Built by the first caller while concurrent ones wait; later calls reuse it.
    static const policy::CapabilityTable table = [] {
        std::vector<std::string_view> names;
        for (const Command& command : commands())
            names.push_back(command.name);
        return policy::CapabilityTable::build(policy::capabilities, policy::site_url(), names);
    }();
    return table;
}

bool may_invoke(std::string_view name, std::string_view window_label,
                std::string_view document_url) {
    return capability_table().check(name, window_label, window_label, document_url);
}

} // namespace vlm
