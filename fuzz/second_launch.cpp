// Fuzzes the decoder of the second-launch message: any bytes a local peer may
// send. What it decodes is valid UTF-8 without NULs, and encoding it again gives
// back the input whenever the input was valid UTF-8.

#include "core/data/text.hpp"
#include "core/desktop/second_launch.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    auto launch = vlm::decode_second_launch(input);
    if (!launch) return 0;
    auto clean = [](std::string_view s) {
        return vlm::is_valid_utf8(s) && s.find('\0') == std::string_view::npos;
    };
    if (!clean(launch->cwd)) std::abort();
    for (const auto& a : launch->args)
        if (!clean(a)) std::abort();

    std::string again = vlm::encode_second_launch(launch->cwd, launch->args);
    if (vlm::is_valid_utf8(input) && again != input) std::abort();
    auto twice = vlm::decode_second_launch(again);
    if (!twice || *twice != *launch) std::abort();
    return 0;
}
