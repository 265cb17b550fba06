// Linked into the libFuzzer builds alone: a resize beyond 64 MiB fails, as
// it does in a fragmented 32-bit address space. Under ASan every huge buffer
// costs its whole shadow, which would cut the fuzzers to a few executions a
// second; the regression inputs replay the full-size resizes in every build.
#include <cstddef>

extern "C" void* __real_realloc(void* block, std::size_t size);

extern "C" void* __wrap_realloc(void* block, std::size_t size) {
    constexpr std::size_t kLargest = std::size_t{64} << 20;
    return size > kLargest ? nullptr : __real_realloc(block, size);
}
