// Allocation faults, by the allocator wrapped at link time (malloc, calloc,
// realloc and free; see CMakeLists.txt), so that the library carries no
// test hook.
#ifndef TITLEMAP_TESTS_SUPPORT_ALLOCATION_FAULTS_H
#define TITLEMAP_TESTS_SUPPORT_ALLOCATION_FAULTS_H

#include <cstddef>

// While armed, the allocator counts every malloc, calloc and realloc, fails
// the one whose number is `failAt` (1 is the first; 0 fails none) and tracks
// what is still allocated.
class AllocationFaults {
public:
    explicit AllocationFaults(int failAt);
    ~AllocationFaults();
    // Disarms; afterwards the counts below describe the armed span.
    void stop();
    int allocations() const;    // attempts while armed
    bool injected() const;      // the planned failure happened
    const char* failedCall() const;  // "malloc", "calloc" or "realloc"
    int stillAllocated() const; // blocks allocated while armed and not freed
    std::size_t peakBytes() const;  // the most bytes allocated at once while armed
};

// Whether C++ allocations can be failed too (operator new through malloc,
// new_through_malloc.cpp): not under valgrind, which puts its own operator
// new in place of every other; malloc's are failed all the same.
bool cppAllocationsCanFail();

#endif
