// A process saving the catalog in a loop is killed at random moments; whatever
// the moment, saved.json must afterwards be one of the states that were written.

#include "core/data/app_state.hpp"
#include "core/data/catalog.hpp"
#include "support.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <random>
#include <string>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace vlm {
namespace {

Product numbered(int n) {
    std::vector<Variant> variants;
    for (int v = 0; v < 5; ++v) {
        variants.push_back(Variant{"SKU-" + std::to_string(n) + "-" + std::to_string(v),
                                   "Variant name \xC3\xA9 " + std::to_string(v), n * 10 + v,
                                   "12 in stock"});
    }
    return Product{"p-" + std::to_string(n), "Product " + std::to_string(n), "Category",
                   std::move(variants)};
}

// The catalog after saves 1..k, one product each, at = "k".
Saved state_after(int k) {
    Saved saved{k == 0 ? "" : std::to_string(k), {}};
    for (int n = k; n >= 1 && saved.items.size() < catalog::max_products; --n) {
        saved.items.push_back(numbered(n));
    }
    return saved;
}

[[noreturn]] void save_forever(const std::filesystem::path& dir) {
    AppState state{dir, Settings{}, nullptr};
    const Saved current = test::stored(state);
    int k = current.at.empty() ? 0 : std::stoi(current.at);
    for (;;) {
        ++k;
        const Product p = numbered(k);
        if (!save_products(state, {&p, 1}, std::to_string(k))) _exit(2);
    }
}

TEST(CatalogCrashSafety, KilledMidSaveLeavesAWrittenState) {
    test::TempDir dir;
    std::mt19937 random(12345);
    std::uniform_int_distribution<int> delay_us(0, 8000);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    int kills = 0;
    int temp_left = 0; // kills that caught a save between creating and renaming its saved.tmp…
    int last_k = 0;
    while (kills < 400 && std::chrono::steady_clock::now() < deadline) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) save_forever(dir.path());
        ::usleep(static_cast<useconds_t>(delay_us(random)));
        ASSERT_EQ(::kill(child, SIGKILL), 0);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the saving process stopped by itself";
        ++kills;
        // Each save removes what the last kill left: they never pile up.
        const auto temporary = test::names_starting(dir.path(), "saved.tmp");
        ASSERT_LE(temporary.size(), 1u) << "after kill " << kills;
        temp_left += static_cast<int>(temporary.size());

        const auto text = test::read_text(dir / "saved.json");
        if (!text) {
            ASSERT_EQ(last_k, 0) << "saved.json disappeared";
            continue;
        }
        auto saved = parse_saved(*text);
        ASSERT_TRUE(saved) << "after kill " << kills << ": " << saved.error().text();
        const int k = std::stoi(saved->at);
        ASSERT_GE(k, last_k);
        ASSERT_EQ(*saved, state_after(k)) << "after kill " << kills;
        last_k = k;
    }
    EXPECT_TRUE(test::names_starting(dir.path(), "saved.json.bad").empty());
    EXPECT_GT(last_k, 0);
    RecordProperty("kills", kills);
    RecordProperty("saves", last_k);
    std::printf("[ crash-safety ] %d kills, %d with saved.tmp present, %d saves completed\n", kills,
                temp_left, last_k);
}

} // namespace
} // namespace vlm
