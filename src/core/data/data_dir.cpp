#include "core/data/data_dir.hpp"

#include "core/base/config.hpp"

#include <cstdlib>
#include <system_error>

namespace vlm {
namespace {

std::optional<std::string_view> env(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    return std::string_view(value);
}

bool usable(std::optional<std::string_view> value) {
    return value && !value->empty() && value->front() == '/';
}

} // namespace

std::expected<std::filesystem::path, std::string>
resolve_data_dir_from(std::optional<std::string_view> xdg_data_home,
                      std::optional<std::string_view> home) {
    if (usable(xdg_data_home)) return std::filesystem::path(*xdg_data_home) / config::identifier;
    if (usable(home)) {
        return std::filesystem::path(*home) / ".local" / "share" / config::identifier;
    }
    return std::unexpected(std::string(
        "no data directory: neither XDG_DATA_HOME nor HOME is set to an absolute path"));
}

std::expected<std::filesystem::path, std::string> resolve_data_dir() {
    return resolve_data_dir_from(env("XDG_DATA_HOME"), env("HOME"));
}

Status create_data_dir(const std::filesystem::path& dir) {
    std::error_code error;
    std::filesystem::create_directories(dir, error);
    if (error) return std::unexpected(error.message());
    // create_directories reports success when `dir` exists as a non-directory
    // on some library versions; a file in its place is not a data directory.
    if (!std::filesystem::is_directory(dir, error)) {
        return std::unexpected(error ? error.message()
                                     : std::make_error_code(std::errc::not_a_directory).message());
    }
    return {};
}

} // namespace vlm
