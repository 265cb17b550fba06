// operator new through malloc, so that the wrapped allocator sees (and
// fails) the reader's C++ allocations as well: a sanitizer's operator new,
// or a shared C++ runtime's, would not call the wrapped malloc. A file of its
// own, so that no caller inlines it and sees a free of what new returned.
#include <cstdlib>
#include <new>

void* operator new(std::size_t size) {
    if (void* block = std::malloc(size == 0 ? 1 : size)) return block;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }
