// What the tests observe around a call: standard error, the descriptors the
// process holds, and the allocations made while a fault plan is armed.
#ifndef TITLEMAP_TESTS_SUPPORT_TEST_SUPPORT_H
#define TITLEMAP_TESTS_SUPPORT_TEST_SUPPORT_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "titlemap.h"

// Rows (1, 1) to (1, count): titles that all lie in title set 1.
std::vector<std::pair<int, int>> numberedRows(int count);

// The [title set, title number] pairs of a disc's expected.json, in order.
std::vector<std::pair<int, int>> readExpected(const std::string& file);

// Collects what is written to descriptor 2 while it lives.
class StderrCapture {
public:
    StderrCapture();
    ~StderrCapture();
    // Stops capturing and returns everything written.
    std::string finish();

private:
    int saved_ = -1;
    std::string path_;
    std::string text_;
};

// The diagnostic lines of `text`, with line numbers written as N and the C
// runtime's text of a labelled line written as *, so that
// "misc.cpp/57: error in lseek" reads "misc.cpp/N: error in lseek" and
// "ifoReadLB: Success" reads "ifoReadLB: *".
std::vector<std::string> diagnosticLines(const std::string& text);

// The descriptors that are open in this process, among the first few hundred.
std::vector<int> openDescriptors();

// Allocation faults: while armed, the allocator counts every malloc, calloc
// and realloc, fails the one whose number is `failAt` (1 is the first; 0
// fails none) and tracks what is still allocated.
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

// Descriptor faults: while armed, every open, seek and read that the wrapped
// code makes is counted, and the one numbered `failAt` (1 is the first; 0
// fails none) fails, with errno set (EIO), or, with kShort, a read delivers
// fewer bytes than asked (half, rounded down) and other calls pass.
// With kShort opens and seeks are counted too: one numbered `failAt` passes
// and nothing is injected.
enum class IoFault { kFail, kShort };
class IoFaults {
public:
    explicit IoFaults(int failAt, IoFault kind = IoFault::kFail);
    ~IoFaults();
    void stop();                 // disarms
    int calls() const;           // opens, seeks and reads while armed
    bool injected() const;       // the planned fault happened
    const char* failedCall() const;  // "open", "seek" or "read"
};

// One call of start, with everything a caller could observe about it.
// `failAllocation` and `failIo` arm the fault plans for the call alone.
struct Call {
    int32_t result;
    TitleMapEntry* map;  // kUntouched unless start set it
    std::vector<std::string> diagnostics;
    bool sameDescriptors;
    bool allocationFailed;
    const char* failedCall;
    int stillAllocated;
    std::size_t peakBytes;
    // The descriptor calls made, as "open", "seek 2048", "read 2048",
    // "close"; a read is listed with the count asked for.
    std::vector<std::string> io;
    int ioCalls;             // opens, seeks and reads
    bool ioFaulted;          // the planned descriptor fault happened
    const char* failedIoCall;

    bool mapSet() const;
    std::vector<std::pair<int, int>> rows(int from, int to) const;
};
extern TitleMapEntry* const kUntouched;
Call call(const char* path, int failAllocation = 0, int failIo = 0, IoFault kind = IoFault::kFail);

#endif
