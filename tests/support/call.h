// One call of start, with everything a caller could observe about it.
#ifndef TITLEMAP_TESTS_SUPPORT_CALL_H
#define TITLEMAP_TESTS_SUPPORT_CALL_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "io_faults.h"
#include "titlemap.h"

// Rows (1, 1) to (1, count): titles that all lie in title set 1.
std::vector<std::pair<int, int>> numberedRows(int count);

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

// `failAllocation` and `failIo` arm the fault plans for the call alone.
Call call(const char* path, int failAllocation = 0, int failIo = 0, IoFault kind = IoFault::kFail);

#endif
