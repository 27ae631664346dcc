// The program's operator new, counted while a test asks. Include it in one source of a test
// executable only: it replaces the global allocation functions.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace newcount
{
inline std::atomic<bool> gCounting{false};
inline std::atomic<int32_t> gNews{0};
} // namespace newcount

// Every plain and nothrow form, so that no block passes between this allocator and the runtime's.
void* operator new(size_t size, const std::nothrow_t&) noexcept
{
    if (newcount::gCounting.load(std::memory_order_relaxed))
        ++newcount::gNews;
    return std::malloc(size ? size : 1);
}

void* operator new(size_t size)
{
    if (void* p = operator new(size, std::nothrow))
        return p;
    throw std::bad_alloc();
}

void* operator new[](size_t size)
{
    return operator new(size);
}

void* operator new[](size_t size, const std::nothrow_t& tag) noexcept
{
    return operator new(size, tag);
}

void operator delete(void* p) noexcept
{
    std::free(p);
}

// GCC inlines this delete into the containers' deallocation and then takes its free() for a
// mismatch with the replaced operator new the pointer came from, though that one allocates with
// malloc(): every new here pairs with a delete that frees.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p, size_t) noexcept
{
    std::free(p);
}
#pragma GCC diagnostic pop

void operator delete[](void* p) noexcept
{
    std::free(p);
}

void operator delete[](void* p, size_t) noexcept
{
    std::free(p);
}

void operator delete(void* p, const std::nothrow_t&) noexcept
{
    std::free(p);
}

void operator delete[](void* p, const std::nothrow_t&) noexcept
{
    std::free(p);
}
