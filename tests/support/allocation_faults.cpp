/*
 * Stands between the program and the C allocator to fail one chosen allocation and to account for
 * the blocks that stay allocated. The wrapped functions ask the shared plan whether to fail, pass
 * the call on to the real allocator and record the result in a fixed table. An AllocationFaults
 * object resets and arms that plan, and its getters read it. There is one plan for the process, so
 * constructing a second object wipes the counts of the first.
 */
#include "allocation_faults.h"

#include <cstdint>

#if __has_include(<valgrind/valgrind.h>)
#include <valgrind/valgrind.h>
#define TITLEMAP_UNDER_VALGRIND (RUNNING_ON_VALGRIND != 0)
#else
#define TITLEMAP_UNDER_VALGRIND false
#endif

extern "C" {
// With the linker's wrap option, calls to malloc reach __wrap_malloc, and the __real_ names reach
// the allocator itself.
void* __real_malloc(std::size_t size);
void* __real_calloc(std::size_t count, std::size_t size);
void* __real_realloc(void* block, std::size_t size);
void __real_free(void* block);
}

namespace {

// No allocation here: the allocator itself must not recurse. The blocks
// still allocated are kept in an open-addressed table, so that a read
// holding thousands of blocks at once costs no scan of them all.
constexpr std::size_t kTracked = 8192;  // a power of two
char freedSlot;
void* const kFreed = &freedSlot;  // marks a slot whose block was freed
struct FaultPlan {
    bool armed = false;
    int failAt = 0;
    int attempts = 0;
    const char* failedCall = nullptr;
    void* live[kTracked] = {};
    std::size_t sizes[kTracked] = {};
    int overflow = 0;
    std::size_t liveBytes = 0;
    std::size_t peakBytes = 0;
} plan;

std::size_t slotOf(const void* block) {
    // The shift by 4 drops low address bits that alignment tends to keep at zero. Shifting the
    // 64-bit product by 51 leaves 13 bits, 0 to 8191, which matches kTracked; a change of table
    // size needs a new shift.
    return static_cast<std::size_t>((reinterpret_cast<std::uintptr_t>(block) >> 4) * 0x9E3779B97F4A7C15u >> 51) &
           (kTracked - 1);
}

bool shouldFail(const char* call) {
    if (!plan.armed) return false;
    ++plan.attempts;
    // Only the exact number fails, and later calls go through. The count is at least 1 here, so a
    // failAt of 0 never matches.
    if (plan.attempts != plan.failAt) return false;
    plan.failedCall = call;
    return true;
}

void track(void* block, std::size_t size) {
    if (!plan.armed || block == nullptr) return;
    for (std::size_t probe = 0, slot = slotOf(block); probe < kTracked; ++probe, slot = (slot + 1) & (kTracked - 1)) {
        if (plan.live[slot] == nullptr || plan.live[slot] == kFreed) {
            plan.live[slot] = block;
            plan.sizes[slot] = size;
            plan.liveBytes += size;
            if (plan.liveBytes > plan.peakBytes) plan.peakBytes = plan.liveBytes;
            return;
        }
    }
    ++plan.overflow;  // counted as still allocated, so a test notices
}

// This works when disarmed too, so a block freed after stop() still leaves the count. A block from
// before arming is simply not found.
void untrack(void* block) {
    if (block == nullptr) return;
    for (std::size_t probe = 0, slot = slotOf(block); probe < kTracked; ++probe, slot = (slot + 1) & (kTracked - 1)) {
        if (plan.live[slot] == nullptr) return;
        if (plan.live[slot] == block) {
            // Setting the slot to null would end the search early for blocks that were stored
            // further along the same probe run.
            plan.live[slot] = kFreed;
            plan.liveBytes -= plan.sizes[slot];
            return;
        }
    }
}

}  // namespace

extern "C" {
void* __wrap_malloc(std::size_t size) {
    if (shouldFail("malloc")) return nullptr;
    void* block = __real_malloc(size);
    track(block, size);
    return block;
}

void* __wrap_calloc(std::size_t count, std::size_t size) {
    if (shouldFail("calloc")) return nullptr;
    void* block = __real_calloc(count, size);
    track(block, count * size);
    return block;
}

void* __wrap_realloc(void* old, std::size_t size) {
    if (shouldFail("realloc")) return nullptr;  // the old block stays allocated
    void* block = __real_realloc(old, size);
    if (block != nullptr) {
        // The old block leaves the table before the new one enters, so the peak counts the new
        // size and not both.
        untrack(old);
        track(block, size);
    }
    return block;
}

void __wrap_free(void* block) {
    untrack(block);
    __real_free(block);
}
}

AllocationFaults::AllocationFaults(int failAt) {
    plan = FaultPlan{};
    plan.failAt = failAt;
    plan.armed = true;
}

AllocationFaults::~AllocationFaults() { stop(); }

void AllocationFaults::stop() { plan.armed = false; }

int AllocationFaults::allocations() const { return plan.attempts; }

bool AllocationFaults::injected() const { return plan.failedCall != nullptr; }

const char* AllocationFaults::failedCall() const { return plan.failedCall; }

std::size_t AllocationFaults::peakBytes() const { return plan.peakBytes; }

int AllocationFaults::stillAllocated() const {
    int count = plan.overflow;
    for (void* block : plan.live) count += block != nullptr && block != kFreed;
    return count;
}

bool cppAllocationsCanFail() { return !TITLEMAP_UNDER_VALGRIND; }
