// Fuzzes the decoder of the second-launch message: any bytes a local peer may
// send. What it decodes is valid UTF-8 without NULs, encoding it again (its
// activation token too) reads back the same, and gives back the input whenever
// the input was valid UTF-8.

#include "core/desktop/second_launch.hpp"
#include "core/data/text.hpp"

#include <algorithm>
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

    std::string again =
        vlm::encode_second_launch(launch->cwd, launch->args, launch->activation_token);
    if (vlm::is_valid_utf8(input) && again != input) std::abort();
    auto twice = vlm::decode_second_launch(again);
    if (!twice || *twice != *launch) std::abort();

    // Fitted into a third of the room, it still reads: within the room, the
    // token kept, the arguments a first part of the whole.
    const std::string& token = launch->activation_token;
    const std::size_t room = 2 + (token.empty() ? 0 : 2 + token.size()) + again.size() / 3;
    auto fitted = vlm::fit_second_launch(launch->cwd, launch->args, token, room);
    auto cut = vlm::decode_second_launch(fitted.bytes);
    if (fitted.bytes.size() > room || !cut || cut->activation_token != token) std::abort();
    if (cut->args.size() > launch->args.size() ||
        !std::equal(cut->args.begin(), cut->args.end(), launch->args.begin()))
        std::abort();
    return 0;
}
