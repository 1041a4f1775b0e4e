#pragma once

// The page zoom of the window: the steps Ctrl+plus and Ctrl+minus move
// through, and the file that keeps the level across restarts,
// .page-zoom.json in the data folder: {"percent":125}. A missing or damaged
// file, or a level that is no step, means 100 %.

#include "core/base/platform.hpp"

#include <array>
#include <filesystem>
#include <string>
#include <string_view>

namespace vlm::zoom {

inline constexpr std::string_view file_name = ".page-zoom.json";
inline constexpr int default_percent = 100;
// As browsers step; the smallest and largest are where the keys stop.
inline constexpr std::array<int, 13> steps = {50,  67,  75,  80,  90,  100, 110,
                                              125, 150, 175, 200, 250, 300};

// The next step above or below `percent` (which need not be a step itself);
// the largest and smallest steps stay as they are.
int larger(int percent);
int smaller(int percent);

// The level a file's text gives; default_percent unless it is one of `steps`.
int parse(std::string_view text);
std::string text(int percent);

int load(const std::filesystem::path& file);
// Written whole through a temporary file; the error is the system's.
Status save(const std::filesystem::path& file, int percent);

} // namespace vlm::zoom
