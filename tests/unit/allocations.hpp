#pragma once

// Counts heap allocations with a replaced global operator new. Include it in
// one source file of a test program only: the replacement is the program's.

#include <atomic>
#include <cstdlib>
#include <new>

namespace vlm::test {
inline std::atomic<std::size_t> allocation_count{0};

// How many allocations `f` makes.
template <typename F>
std::size_t allocations_of(F&& f) {
    const std::size_t before = allocation_count.load();
    f();
    return allocation_count.load() - before;
}
} // namespace vlm::test

// Every form that allocates with malloc is replaced, so that each pair
// matches (a sanitizer checks that what one form allocates the same frees).
namespace vlm::test {
inline void* counted_allocation(std::size_t size) noexcept {
    ++allocation_count;
    return std::malloc(size == 0 ? 1 : size);
}
} // namespace vlm::test

void* operator new(std::size_t size) {
    if (void* p = vlm::test::counted_allocation(size)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
    return operator new(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return vlm::test::counted_allocation(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return vlm::test::counted_allocation(size);
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}
