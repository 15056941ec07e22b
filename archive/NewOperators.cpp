// The program-wide allocation operators. This file is in the archive library
// so that every program linking the library allocates through them.

#include "CNewException.h"

#include <cstdlib>
#include <new>

namespace {

void* AllocateOrThrow(std::size_t size) {
    // malloc(0) may answer null; a zero-sized new still needs a unique pointer.
    void* block = std::malloc(size == 0 ? 1 : size);
    if (!block)
        throw CNewException();
    return block;
}

void* AllocateOrNull(std::size_t size) noexcept {
    return std::malloc(size == 0 ? 1 : size);
}

} // namespace

void* operator new(std::size_t size) {
    return AllocateOrThrow(size);
}
void* operator new[](std::size_t size) {
    return AllocateOrThrow(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return AllocateOrNull(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return AllocateOrNull(size);
}

void operator delete(void* block) noexcept {
    std::free(block);
}
void operator delete[](void* block) noexcept {
    std::free(block);
}
void operator delete(void* block, std::size_t) noexcept {
    std::free(block);
}
void operator delete[](void* block, std::size_t) noexcept {
    std::free(block);
}
void operator delete(void* block, const std::nothrow_t&) noexcept {
    std::free(block);
}
void operator delete[](void* block, const std::nothrow_t&) noexcept {
    std::free(block);
}
