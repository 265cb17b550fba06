/*
 * Runs start once under observation and gathers the outcome into a Call. The pointer begins at a
 * marker value, standard error goes to a file, and the fault plans are armed just before the call
 * and stopped right after it.
 */
#include "call.h"

#include "allocation_faults.h"
#include "capture.h"

std::vector<std::pair<int, int>> numberedRows(int count) {
    std::vector<std::pair<int, int>> rows;
    for (int i = 0; i < count; ++i) rows.emplace_back(1, i + 1);
    return rows;
}

// The marker differs from null, so a map pointer set to null would still count as set. It must
// never be dereferenced.
TitleMapEntry* const kUntouched = reinterpret_cast<TitleMapEntry*>(static_cast<std::uintptr_t>(0x1));

bool Call::mapSet() const { return map != kUntouched; }

std::vector<std::pair<int, int>> Call::rows(int from, int to) const {
    std::vector<std::pair<int, int>> rows;
    for (int i = from; i < to; ++i) rows.emplace_back(map[i].vtsNumber, map[i].vtsTitleNumber);
    return rows;
}

Call call(const char* path, int failAllocation, int failIo, IoFault kind) {
    const std::vector<int> before = openDescriptors();
    TitleMapEntry* map = kUntouched;
    StderrCapture capture;
    DescriptorCallLog log;
    IoFaults ioFaults(failIo, kind);
    AllocationFaults faults(failAllocation);
    const int32_t result = start(path, &map);
    // The plans stop before the capture is read back, because the strings built from here on
    // allocate and open files themselves.
    faults.stop();
    ioFaults.stop();
    log.stop();
    const std::string text = capture.finish();
    return {result, map, diagnosticLines(text), openDescriptors() == before,
            faults.injected(), faults.failedCall(), faults.stillAllocated(), faults.peakBytes(), log.calls(),
            ioFaults.calls(), ioFaults.injected(), ioFaults.failedCall()};
}
