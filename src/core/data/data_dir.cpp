#include "core/data/data_dir.hpp"

#include "core/base/config.hpp"
#include "core/base/system.hpp"
#include "core/base/warning.hpp"
#include "core/data/files.hpp"

#include <cerrno>
#include <cstdlib>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

namespace {

// mkdir -p, each folder it makes 0700 whatever the umask.
std::error_code make_private_dirs(const std::filesystem::path& dir) {
    struct stat info {};
    if (::stat(dir.c_str(), &info) == 0)
        return S_ISDIR(info.st_mode) ? std::error_code()
                                     : make_error_code(std::errc::not_a_directory);
    if (errno != ENOENT) return {errno, std::generic_category()};
    if (const auto parent = dir.parent_path(); !parent.empty() && parent != dir)
        if (auto error = make_private_dirs(parent)) return error;
    if (::mkdir(dir.c_str(), 0700) != 0) {
        if (errno != EEXIST) return {errno, std::generic_category()};
        return {}; // made at this moment by another launch
    }
    ::chmod(dir.c_str(), 0700); // the umask may have taken the owner's bits too
    return {};
}

} // namespace

Status create_data_dir(const std::filesystem::path& dir) {
    if (auto error = make_private_dirs(dir)) return std::unexpected(error.message());
    std::error_code error;
    if (!std::filesystem::is_directory(dir, error)) {
        return std::unexpected(error ? error.message()
                                     : std::make_error_code(std::errc::not_a_directory).message());
    }
    // A folder left readable by an earlier version is closed now; where that
    // is not ours to do (another owner), it stays as it is.
    ::chmod(dir.c_str(), 0700);
    return {};
}

Status create_own_dir(const std::filesystem::path& dir) {
    if (const auto parent = dir.parent_path(); !parent.empty() && parent != dir)
        if (auto error = make_private_dirs(parent))
            return std::unexpected(file_text(parent) + ": " + error.message());
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
            return std::unexpected(file_error_text(dir, errno));
        UniqueFd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!fd) {
            const int error = errno;
            struct stat info {};
            if (::lstat(dir.c_str(), &info) != 0 || !S_ISLNK(info.st_mode))
                return std::unexpected(file_error_text(dir, error));
            if (::unlink(dir.c_str()) != 0 && errno != ENOENT)
                return std::unexpected(file_error_text(dir, errno));
            warn(file_text(dir) +
                 " was a link: it is replaced by a folder of the program's own, and what it "
                 "pointed to is left as it was");
            continue;
        }
        struct stat info {};
        if (::fstat(fd.get(), &info) != 0) return std::unexpected(file_error_text(dir, errno));
        if (info.st_uid != ::geteuid())
            return std::unexpected(file_text(dir) + " belongs to another user");
        // The umask may have taken the owner's bits, or an earlier version left it open.
        ::fchmod(fd.get(), 0700);
        return {};
    }
    return std::unexpected(file_text(dir) + " keeps being replaced by a link");
}

} // namespace vlm
