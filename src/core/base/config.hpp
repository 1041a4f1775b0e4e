#pragma once

// The application's fixed configuration and identity. Everything here is a
// constant of the program; nothing is read at run time.

#include "core/base/semver.hpp"

#include <velmora/build_config.hpp>

#include <array>
#include <string_view>

namespace vlm::config {

inline constexpr std::string_view product_name = "Velmora";
inline constexpr std::string_view version_text = "1.0.0";
inline constexpr SemVer version = parse_semver(version_text);
inline constexpr std::string_view identifier = "com.velmora.desktop";
inline constexpr std::string_view description = "Velmora desktop app";
inline constexpr std::string_view package_name = "vlm-desktop";
inline constexpr std::array<std::string_view, 1> authors = {"Velmora Parts Co."};

// The store, configured at build time (VELMORA_SITE).
inline constexpr std::string_view SITE = build::site;

// The configuration declares no window: `main` is created in code.
inline constexpr std::array<std::string_view, 0> windows = {};
// Capability identifiers, in their configured order.
inline constexpr std::array<std::string_view, 2> capabilities = {"local", "site"};
inline constexpr std::array<std::string_view, 5> bundle_icons = {
    "icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
    "icons/icon.ico"};
inline constexpr std::string_view minimum_macos_version = "10.13";

// The local origin: a custom scheme whose host is always "localhost".
inline constexpr std::string_view local_scheme = "velmora";
inline constexpr std::string_view local_root = "velmora://localhost/";
inline constexpr std::string_view local_page = "velmora://localhost/index.html";
inline constexpr std::string_view offline_reference = "index.html?offline";

// The one window and its web view.
inline constexpr std::string_view main_label = "main";
inline constexpr int window_width = 1280;
inline constexpr int window_height = 840;
inline constexpr int window_min_width = 900;
inline constexpr int window_min_height = 600;

} // namespace vlm::config
