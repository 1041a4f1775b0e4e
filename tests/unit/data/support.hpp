/*
 * Several helpers here change the disk or the whole process in their constructor and put it back
 * in their destructor, so a test holds them as locals and nests those of one kind. The fakes
 * record requests in public vectors, and FakeShell can be told to fail some of them. The catalog
 * helpers seed and stored go through the store's own save and read functions, which keeps tests
 * free of the file's layout. File permissions do not bind root, so permission tests pass their
 * work through as_ordinary_user.
 */
#pragma once

// Test helpers for the data stores: a private temporary directory, file helpers,
// fakes of the platform interfaces, and product builders.

#include "core/base/platform.hpp"
#include "core/base/warning.hpp"
#include "core/data/app_state.hpp"
#include "core/data/catalog.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <grp.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vlm::test {

class TempDir {
  public:
    TempDir() {
        // mkdtemp replaces the six X characters in place, so it needs a writable buffer, and path_
        // is taken from it only afterwards.
        std::string pattern = (std::filesystem::temp_directory_path() / "vlm-data-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) std::abort();
        path_ = pattern;
    }
    // A copy would remove the same directory a second time, perhaps while the other object still
    // uses it.
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    ~TempDir() {
        std::error_code ignored;
        // A test may have taken the owner's rights away from the directory, and remove_all could
        // not empty it then. Errors go into a code because a destructor must not throw.
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ignored);
        std::filesystem::remove_all(path_, ignored);
    }
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

  private:
    std::filesystem::path path_;
};

// The names in `dir` that start with `prefix`, sorted.
inline std::vector<std::string> names_starting(const std::filesystem::path& dir,
                                               std::string_view prefix) {
    std::vector<std::string> names;
    // The iterator gives entries in no fixed order, hence the sort below. A symbolic link is
    // listed under its own name even when its target is gone.
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        std::string name = entry.path().filename().string();
        if (name.starts_with(prefix)) names.push_back(std::move(name));
    }
    std::sort(names.begin(), names.end());
    return names;
}

// While it lives, a write that would make a file larger than `bytes` fails with
// EFBIG ("File too large"), for root too: the stand-in for a full disk.
class FileSizeLimit {
  public:
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        // By default SIGXFSZ ends the process; ignored, it lets the write return EFBIG instead.
        previous_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = saved_;
        // Only the soft limit is lowered. The hard limit stays as it was, so the destructor can
        // raise the soft one again without privileges.
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;
    // The limit goes back first, so at no moment is the low limit in force with the signal's
    // former action.
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, previous_);
    }

  private:
    rlimit saved_{};
    void (*previous_)(int) = nullptr;
};

// The warnings said while it lives, instead of on stderr.
class CapturedWarnings {
  public:
    CapturedWarnings() {
        // The list is shared by all instances, so lines left by an earlier one are dropped here.
        lines().clear();
        previous_ = set_warning_sink([](std::string_view line) { lines().emplace_back(line); });
    }
    CapturedWarnings(const CapturedWarnings&) = delete;
    CapturedWarnings& operator=(const CapturedWarnings&) = delete;
    ~CapturedWarnings() { set_warning_sink(previous_); }
    // The reference points at the shared list, which the next CapturedWarnings empties; copy the
    // lines to keep them longer.
    const std::vector<std::string>& said() const { return lines(); }

  private:
    // A static list lets the sink reach it without capturing anything.
    static std::vector<std::string>& lines() {
        static std::vector<std::string> captured;
        return captured;
    }
    WarningSink previous_ = nullptr;
};

// Serves as both user id and group id in as_ordinary_user.
inline constexpr uid_t nobody = 65534;

// Asks for the effective id, because permission checks go by that and not by the real id.
inline bool is_root() {
    return ::geteuid() == 0;
}

// Runs `work` as a user whom file permissions bind: this process when it is
// not root, otherwise a child process that has become `nobody`. Returns the
// text `work` returns.
inline std::string as_ordinary_user(const std::function<std::string()>& work) {
    if (!is_root()) return work();
    int fds[2];
    if (::pipe(fds) != 0) return "no pipe";
    // The child works on a copy of the memory, so whatever `work` changes there, test failures
    // included, is lost to the parent. Only the returned text comes back, through the pipe.
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(fds[0]);
        // The order matters: once setuid has given up root, the process may no longer change its
        // groups.
        const bool dropped =
            ::setgroups(0, nullptr) == 0 && ::setgid(nobody) == 0 && ::setuid(nobody) == 0;
        const std::string out = dropped ? work() : "cannot become nobody";
        std::size_t done = 0;
        // A write to a pipe may take only part of the text, so the rest is sent from where the
        // last one stopped.
        while (done < out.size()) {
            const ssize_t n = ::write(fds[1], out.data() + done, out.size() - done);
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
        }
        ::_exit(0);
    }
    ::close(fds[1]);
    std::string out;
    char buffer[4096];
    // Reading ends when no write end is open, which is why the parent closed its own first. It
    // reads before it waits: a child with more text than the pipe holds would otherwise block in
    // write while the parent blocks in waitpid.
    for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;)
        out.append(buffer, static_cast<std::size_t>(n));
    ::close(fds[0]);
    ::waitpid(child, nullptr, 0);
    return out;
}

// While it lives, every new descriptor fails with EMFILE ("Too many open files").
class NoMoreDescriptors {
  public:
    NoMoreDescriptors() {
        ::getrlimit(RLIMIT_NOFILE, &saved_);
        // dup returns the lowest unused number. With 0 to 4 open it gives 5, and a limit of 5 then
        // allows only numbers below 5, all of them taken. Descriptors already open keep working,
        // but closing one during this object's life frees a place. Descriptor 0 must be open for
        // the probe.
        const int lowest_free = ::dup(0);
        ::close(lowest_free);
        rlimit limit = saved_;
        limit.rlim_cur = static_cast<rlim_t>(lowest_free);
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
    NoMoreDescriptors(const NoMoreDescriptors&) = delete;
    NoMoreDescriptors& operator=(const NoMoreDescriptors&) = delete;
    ~NoMoreDescriptors() { ::setrlimit(RLIMIT_NOFILE, &saved_); }

  private:
    rlimit saved_{};
};

// A file that cannot be opened gives nullopt, while an empty file gives an empty string.
inline std::optional<std::string> read_text(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void write_text(const std::filesystem::path& file, std::string_view text) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

// Only has_window looks at `windows`; the other methods record or accept a request for whatever
// label they get. A request refused through navigate_error or notify_error is not recorded.
struct FakeShell : Shell {
    std::vector<std::string> windows = {"main"};
    std::vector<std::pair<std::string, std::string>> navigations;
    std::vector<std::pair<std::string, std::string>> scripts;
    std::vector<std::pair<std::string, std::string>> notifications;
    std::optional<std::string> navigate_error;
    std::optional<std::string> notify_error;

    bool has_window(std::string_view label) const override {
        for (const auto& w : windows) {
            if (w == label) return true;
        }
        return false;
    }
    Status navigate(std::string_view label, std::string_view url) override {
        if (navigate_error) return std::unexpected(*navigate_error);
        navigations.emplace_back(label, url);
        return {};
    }
    Status evaluate_script(std::string_view label, std::string_view script) override {
        scripts.emplace_back(label, script);
        return {};
    }
    Status focus(std::string_view) override { return {}; }
    Status unminimize(std::string_view) override { return {}; }
    Status open_url(std::string_view) override { return {}; }
    Status show_notification(std::string_view title, std::string_view body) override {
        if (notify_error) return std::unexpected(*notify_error);
        notifications.emplace_back(title, body);
        return {};
    }
};

// Keeps the whole history, so a test can tell a mark set twice from one set once.
struct FakeCheckItem : CheckItem {
    std::vector<bool> marks;
    Status set_checked(bool checked) override {
        marks.push_back(checked);
        return {};
    }
};

// Leaves `lock` marked broken, the way a holder that fails abnormally does.
template <class Lockable>
void break_lock(Lockable& lock) {
    try {
        // The guard must live inside the try block: it is destroyed while the exception unwinds,
        // and that is how the lock learns that its holder failed.
        auto guard = lock.lock();
        throw std::runtime_error("holder failed");
    } catch (const std::runtime_error&) {
    }
}

inline Variant variant(std::string sku, std::optional<std::int64_t> price = 100,
                       std::string name = "Variant", std::string stock = "In stock") {
    return Variant{std::move(sku), std::move(name), price, std::move(stock)};
}

inline Product product(std::string slug, std::vector<Variant> variants = {},
                       std::string name = "Product", std::string category = "Category") {
    // An empty list is filled with one variant, so two products built with defaults share the sku
    // "SKU-1".
    if (variants.empty()) variants.push_back(variant("SKU-1"));
    return Product{std::move(slug), std::move(name), std::move(category), std::move(variants)};
}

// The catalog as the page reads it (cached_products), as records.
inline Saved stored(AppState& state) {
    // A catalog that does not parse marks the test as failed and yields an empty record, so the
    // caller still runs on.
    auto saved = parse_saved(read_products_json(state));
    if (!saved) {
        ADD_FAILURE() << "the store's own text does not read back: " << saved.error().text();
        return {};
    }
    return std::move(*saved);
}

// Replaces the catalog with `products`, in that order, through the store's own
// save (in batches of 20, the oldest first); every product must be valid.
inline void seed(AppState& state, std::span<const Product> products, std::string_view at) {
    std::filesystem::remove(state.dir / catalog::file_name);
    std::size_t end = products.size();
    // Works from the end of the list towards its start. With 45 products and batches of 20 it
    // saves 25 to 44, then 5 to 24, then 0 to 4, so the first products are saved last. A failed
    // assertion leaves only this function, not the calling test.
    while (end > 0) {
        const std::size_t begin = end > catalog::max_incoming ? end - catalog::max_incoming : 0;
        ASSERT_TRUE(save_products(state, products.subspan(begin, end - begin), at));
        end = begin;
    }
}

inline std::vector<std::string> slugs(const Saved& saved) {
    std::vector<std::string> out;
    for (const Product& p : saved.items)
        out.push_back(p.slug);
    return out;
}

} // namespace vlm::test
