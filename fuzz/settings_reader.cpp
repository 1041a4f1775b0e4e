// The settings reader on arbitrary bytes. Property: the written forms read back
// as what was written, and a file that reads as on names "scanner" or is an array.

#include "core/data/settings.hpp"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool written_forms_read_back =
        vlm::parse_settings(vlm::settings_text({true})).scanner &&
        !vlm::parse_settings(vlm::settings_text({false})).scanner;
    if (!written_forms_read_back) std::abort();

    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const vlm::Settings settings = vlm::parse_settings(input);
    if (settings.scanner && input.find("scanner") == std::string_view::npos &&
        input.find('[') == std::string_view::npos) {
        // "scanner" may also be spelled with escapes: \u0073canner.
        if (input.find("\\u") == std::string_view::npos) std::abort();
    }
    return 0;
}
