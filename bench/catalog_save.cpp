// The catalog's save and read, against the raw file I/O of the same bytes.
//
// Two catalogs: the worst case the caps allow (300 products x 60 variants, every
// text at its longest, in multi-byte characters) and a typical one (300 x 4, short
// texts). A save is the whole of cache_products' work: read, parse, merge 20,
// serialise, write, flush, rename. "Raw" is what no store can avoid: read the
// file, write the same bytes to the temporary file, flush, rename. Both run
// interleaved in one loop, so disk and cache conditions are shared; the counters
// give the medians, their ratio, and the heap's high-water mark during one save.

#include "core/data/app_state.hpp"
#include "core/data/catalog.hpp"
#include "core/data/files.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <new>
#include <string>
#include <vector>

#include <fcntl.h>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

// ---- Heap accounting: every operator new in the process, simdjson's included ----

namespace {
std::atomic<long long> heap_live{0};
std::atomic<long long> heap_peak{0};

void* counted(void* p) {
    if (p != nullptr) {
        const auto size = static_cast<long long>(malloc_usable_size(p));
        const long long live = heap_live.fetch_add(size) + size;
        long long peak = heap_peak.load();
        while (live > peak && !heap_peak.compare_exchange_weak(peak, live)) {
        }
    }
    return p;
}
void uncounted(void* p) {
    if (p != nullptr) heap_live.fetch_sub(static_cast<long long>(malloc_usable_size(p)));
    std::free(p);
}
void* allocate(std::size_t size) {
    void* p = counted(std::malloc(size == 0 ? 1 : size));
    if (p == nullptr) throw std::bad_alloc();
    return p;
}
void* allocate_aligned(std::size_t size, std::align_val_t align) {
    const auto a = static_cast<std::size_t>(align);
    void* p = counted(std::aligned_alloc(a, (size + a - 1) / a * a));
    if (p == nullptr) throw std::bad_alloc();
    return p;
}
} // namespace

void* operator new(std::size_t size) {
    return allocate(size);
}
void* operator new[](std::size_t size) {
    return allocate(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return counted(std::malloc(size == 0 ? 1 : size));
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return counted(std::malloc(size == 0 ? 1 : size));
}
void* operator new(std::size_t size, std::align_val_t align) {
    return allocate_aligned(size, align);
}
void* operator new[](std::size_t size, std::align_val_t align) {
    return allocate_aligned(size, align);
}
void operator delete(void* p) noexcept {
    uncounted(p);
}
void operator delete[](void* p) noexcept {
    uncounted(p);
}
void operator delete(void* p, std::size_t) noexcept {
    uncounted(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    uncounted(p);
}
void operator delete(void* p, std::align_val_t) noexcept {
    uncounted(p);
}
void operator delete[](void* p, std::align_val_t) noexcept {
    uncounted(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept {
    uncounted(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept {
    uncounted(p);
}

namespace {

using vlm::Product;
using vlm::Variant;

// Characters of 2, 3 and 4 bytes (about 3 on average), with a quotation mark,
// which needs an escape, as every 50th character.
std::string text_of(std::size_t chars, std::size_t seed) {
    static const char* const pieces[] = {"\xC3\xA9", "\xE6\x97\xA5", "\xF0\x9F\x94\xA7",
                                         "\xD0\x96", "\xE2\x82\xAC", "\xF0\x9F\x93\xA6"};
    std::string out;
    for (std::size_t i = 0; i < chars; ++i) {
        out.append((i + seed) % 50 == 49 ? "\"" : pieces[(i + seed) % 6]);
    }
    return out;
}

std::string padded_number(std::size_t n, std::size_t width, char fill) {
    std::string digits = std::to_string(n);
    return std::string(width - digits.size(), fill) + digits;
}

Product worst_product(std::size_t n) {
    Product p{padded_number(n, vlm::catalog::max_slug, 'p'),
              text_of(vlm::catalog::max_product_name, n),
              text_of(vlm::catalog::max_category, n),
              {}};
    for (std::size_t v = 0; v < vlm::catalog::max_variants; ++v) {
        p.variants.push_back(Variant{padded_number(n * 100 + v, vlm::catalog::max_sku, 'S'),
                                     text_of(vlm::catalog::max_variant_name, v), 100000000,
                                     text_of(vlm::catalog::max_stock, v + 1)});
    }
    return p;
}

Product typical_product(std::size_t n) {
    Product p{"brake-pad-" + std::to_string(n), "Ceramic brake pad set, front axle", "Brakes", {}};
    for (std::size_t v = 0; v < 4; ++v) {
        p.variants.push_back(Variant{"BP-" + std::to_string(n) + "-" + std::to_string(v),
                                     "Size " + std::to_string(v), 1999 + static_cast<int>(v),
                                     "12 in stock"});
    }
    return p;
}

using Maker = Product (*)(std::size_t);

struct Fixture {
    std::filesystem::path dir;
    std::unique_ptr<vlm::AppState> state;
    std::size_t next = 0;
    Maker make;

    enum class Fill { here, in_child };
    explicit Fixture(Maker maker, Fill where = Fill::here) : make(maker) {
        const bool in_child = where == Fill::in_child;
        std::string pattern =
            (std::filesystem::temp_directory_path() / "vlm-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) std::abort();
        dir = pattern;
        state = std::make_unique<vlm::AppState>(dir, vlm::Settings{}, nullptr);
        // A full catalog, through the store's own save, 20 at a time, as a
        // session that has saved before would have it. A first save is measured
        // in a process that has never saved: there the child saves.
        if (!in_child) {
            fill();
            return;
        }
        const pid_t child = ::fork();
        if (child < 0) std::abort();
        if (child == 0) {
            fill();
            _exit(0);
        }
        int status = 0;
        if (::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
            std::abort();
        next = vlm::catalog::max_products;
    }
    void fill() {
        while (next < vlm::catalog::max_products) {
            if (!vlm::save_products(*state, incoming(), "2024-05-01T10:00:00.000Z")) std::abort();
        }
    }
    ~Fixture() { std::filesystem::remove_all(dir); }

    std::vector<Product> incoming() {
        std::vector<Product> batch;
        for (std::size_t i = 0; i < vlm::catalog::max_incoming; ++i)
            batch.push_back(make(next++));
        return batch;
    }
};

// What any store pays: read the file, write its bytes to the temporary file,
// flush, rename.
// The buffer is the store's own kind (not zero-filled) and is reused, as the
// store reuses its own.
void raw_io(const std::filesystem::path& file, vlm::ByteBuffer& buffer) {
    auto length = vlm::read_file(file, SIZE_MAX / 2, 64, buffer);
    if (!length) std::abort();
    if (!vlm::replace_file(file, std::string_view(buffer.data.get(), *length))) std::abort();
}

// The resident-set high-water mark, reset between measurements through
// /proc/self/clear_refs (Linux 4.0 and later).
void reset_peak_rss() {
    const int fd = ::open("/proc/self/clear_refs", O_WRONLY | O_CLOEXEC);
    if (fd < 0) return;
    if (::write(fd, "5", 1) != 1) {
    }
    ::close(fd);
}
long long rss_kb(const char* field) {
    std::FILE* f = std::fopen("/proc/self/status", "r");
    if (f == nullptr) return 0;
    char line[256];
    long long value = 0;
    const std::size_t n = std::strlen(field);
    while (std::fgets(line, sizeof line, f) != nullptr) {
        if (std::strncmp(line, field, n) == 0) value = std::atoll(line + n);
    }
    std::fclose(f);
    return value;
}

double seconds_of(auto&& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void save_vs_raw(benchmark::State& bench, Maker maker) {
    Fixture fixture(maker);
    const auto file = fixture.dir / "saved.json";
    std::vector<double> saves;
    std::vector<double> raws;
    long long peak = 0;
    bool raw_first = true;
    vlm::ByteBuffer raw_buffer;
    for (auto _ : bench) {
        bench.PauseTiming();
        std::vector<Product> batch = fixture.incoming();
        bench.ResumeTiming();
        auto raw = [&] { raws.push_back(seconds_of([&] { raw_io(file, raw_buffer); })); };
        if (raw_first) raw();
        heap_peak.store(heap_live.load());
        const long long base = heap_live.load();
        const double t = seconds_of([&] {
            if (!vlm::save_products(*fixture.state, batch, "2024-05-01T10:00:00.000Z")) {
                std::abort();
            }
        });
        peak = std::max(peak, heap_peak.load() - base);
        saves.push_back(t);
        if (!raw_first) raw();
        raw_first = !raw_first;
        bench.SetIterationTime(t);
    }
    const double save_ms = 1e3 * median(saves);
    const double raw_ms = 1e3 * median(raws);
    bench.counters["file_MB"] = static_cast<double>(std::filesystem::file_size(file)) / 1e6;
    bench.counters["save_ms"] = save_ms;
    bench.counters["raw_io_ms"] = raw_ms;
    bench.counters["ratio"] = save_ms / raw_ms;
    // New allocations during a save once the reused buffers exist; the first
    // save's figures are printed before the table.
    bench.counters["heap_peak_MB"] = static_cast<double>(peak) / 1e6;
    struct rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    bench.counters["max_rss_MB"] = static_cast<double>(usage.ru_maxrss) / 1e3;
}

// The read of cached_products: the file as the page gets it.
void read_vs_raw(benchmark::State& bench, Maker maker) {
    Fixture fixture(maker);
    const auto file = fixture.dir / "saved.json";
    std::vector<double> reads;
    std::vector<double> raws;
    long long peak = 0;
    vlm::ByteBuffer buffer;
    for (auto _ : bench) {
        raws.push_back(seconds_of(
            [&] { benchmark::DoNotOptimize(vlm::read_file(file, SIZE_MAX / 2, 64, buffer)); }));
        heap_peak.store(heap_live.load());
        const long long base = heap_live.load();
        const double t =
            seconds_of([&] { benchmark::DoNotOptimize(vlm::read_products_json(*fixture.state)); });
        peak = std::max(peak, heap_peak.load() - base);
        reads.push_back(t);
        bench.SetIterationTime(t);
    }
    bench.counters["read_ms"] = 1e3 * median(reads);
    bench.counters["raw_read_ms"] = 1e3 * median(raws);
    bench.counters["ratio"] = median(reads) / median(raws);
    bench.counters["heap_peak_MB"] = static_cast<double>(peak) / 1e6;
}

} // namespace

BENCHMARK_CAPTURE(save_vs_raw, worst, worst_product)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(3);
BENCHMARK_CAPTURE(save_vs_raw, typical, typical_product)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1);
BENCHMARK_CAPTURE(read_vs_raw, worst_json, worst_product)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(read_vs_raw, typical_json, typical_product)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

namespace {

struct Peak {
    double rss_growth_mb;   // resident growth over the process before the save
    double rss_retained_mb; // of which still resident after it (reused buffers)
    double heap_peak_mb;    // bytes allocated at the high point (reserved, not all touched)
};

// One first save in a child process, so that nothing from earlier saves is reused.
Peak first_save_peak(Maker maker) {
    int fds[2];
    if (::pipe(fds) != 0) std::abort();
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(fds[0]);
        Fixture fixture(maker, Fixture::Fill::in_child);
        std::vector<Product> batch = fixture.incoming();
        reset_peak_rss();
        const long long before = rss_kb("VmRSS:");
        heap_peak.store(heap_live.load());
        const long long heap_before = heap_live.load();
        if (!vlm::save_products(*fixture.state, batch, "2024-05-01T10:00:00.000Z")) std::abort();
        const Peak peak{static_cast<double>(rss_kb("VmHWM:") - before) / 1e3,
                        static_cast<double>(rss_kb("VmRSS:") - before) / 1e3,
                        static_cast<double>(heap_peak.load() - heap_before) / 1e6};
        if (::write(fds[1], &peak, sizeof peak) != sizeof peak) std::abort();
        _exit(0);
    }
    ::close(fds[1]);
    Peak peak{};
    if (::read(fds[0], &peak, sizeof peak) != sizeof peak) std::abort();
    ::close(fds[0]);
    ::waitpid(child, nullptr, 0);
    return peak;
}

} // namespace

int main(int argc, char** argv) {
    for (auto [name, maker] : {std::pair{"worst", &worst_product}, {"typical", &typical_product}}) {
        const Peak peak = first_save_peak(maker);
        std::printf("first %s save: resident growth %.1f MB (%.1f MB kept for reuse), "
                    "heap high point %.1f MB\n",
                    name, peak.rss_growth_mb, peak.rss_retained_mb, peak.heap_peak_mb);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
