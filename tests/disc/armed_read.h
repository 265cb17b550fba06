// One read of the core with a fault plan armed for it alone, and what a
// caller could observe of it: the descriptor calls, the allocations still
// held, standard error and the descriptors left open.
#ifndef TITLEMAP_TESTS_DISC_ARMED_READ_H
#define TITLEMAP_TESTS_DISC_ARMED_READ_H

#include <string>
#include <utility>
#include <vector>

#include "disc/result.h"
#include "test_support.h"

constexpr char kShown[] = "disc.iso";

struct Fault {
    int allocation = 0;  // the allocation to fail, 1 the first; 0 none
    int io = 0;          // the descriptor call to fail or cut short, 1 the first; 0 none
    IoFault kind = IoFault::kFail;
};

struct ArmedRead {
    std::vector<std::string> calls;  // the descriptor calls, as DescriptorCallLog names them
    bool faulted = false;            // the planned fault happened
    int allocations = 0;             // made while armed
    int ioCalls = 0;                 // descriptor calls while armed
    int stillAllocated = 0;          // after the read's own values were freed
    std::string standardError;
    bool sameDescriptors = false;
};

// `read(stop)` reads, and calls stop() before it copies out what it keeps,
// so that the copies are neither faulted nor counted; what it still holds
// when it returns is what the read leaked.
template <class Read>
ArmedRead armedRead(const Fault& fault, Read&& read) {
    ArmedRead run;
    const std::vector<int> before = openDescriptors();
    StderrCapture capture;
    {
        DescriptorCallLog log;
        IoFaults io(fault.io, fault.kind);
        AllocationFaults allocations(fault.allocation);
        std::forward<Read>(read)([&] {
            allocations.stop();
            io.stop();
            log.stop();
        });
        run.calls = log.calls();
        run.faulted = io.injected() || allocations.injected();
        run.allocations = allocations.allocations();
        run.ioCalls = io.calls();
        run.stillAllocated = allocations.stillAllocated();
    }
    run.standardError = capture.finish();
    run.sameDescriptors = openDescriptors() == before;
    return run;
}

inline std::vector<std::pair<int, int>> rowsOf(const DiscResult& disc) {
    std::vector<std::pair<int, int>> rows;
    for (const TitleMapEntry& row : disc.titles) rows.emplace_back(row.vtsNumber, row.vtsTitleNumber);
    return rows;
}

#endif
