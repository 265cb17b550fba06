/*
 * Keeps the state behind the three observer classes in file-wide statics, which the wrapped
 * descriptor calls update through the io_faults functions. A constructor clears its static and
 * then arms it; stopping only disarms, so results stay readable until the next object of that
 * class is built. Two live objects of one class would share and reset one state, and nothing here
 * is synchronised between threads.
 */
#include "io_faults.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

struct IoPlan {
    bool armed = false;
    int failAt = 0;
    IoFault kind = IoFault::kFail;
    int calls = 0;
    const char* failedCall = nullptr;
} ioPlan;

// Keeps only the pointer, so the name must outlive the log; the wrappers pass string literals.
struct IoEntry {
    const char* name;
    bool hasValue;
    int64_t value;
};
constexpr int kLogged = 4096;  // a disc of many title sets, read whole
struct IoLog {
    bool armed = false;
    IoEntry entries[kLogged] = {};
    int count = 0;
} ioLog;

struct Tally {
    bool armed = false;
    int opens = 0;
    int listings = 0;
} tally;

}  // namespace

namespace io_faults {

Action actionFor(const char* name) {
    if (!ioPlan.armed) return Action::kPass;
    ++ioPlan.calls;
    // The count runs on past failAt, so a plan hits one call at most; it starts at 1, so a failAt
    // of 0 hits none.
    if (ioPlan.calls != ioPlan.failAt) return Action::kPass;
    const bool read = std::strcmp(name, "read") == 0;
    // failedCall stays null here, so injected() is false: over open, seek, read, a short fault
    // planned at 2 injects nothing, while one at 3 shortens the read.
    if (ioPlan.kind == IoFault::kShort && !read) return Action::kPass;
    ioPlan.failedCall = name;
    return ioPlan.kind == IoFault::kShort ? Action::kShort : Action::kFail;
}

// A short read is no failure here; the read wrapper has to handle kShort itself.
bool failing(Action action) {
    if (action != Action::kFail) return false;
    errno = EIO;
    return true;
}

void record(const char* name, bool hasValue, int64_t value) {
    if (tally.armed && std::strcmp(name, "open") == 0) ++tally.opens;
    if (!ioLog.armed) return;
    if (ioLog.count < kLogged) ioLog.entries[ioLog.count] = {name, hasValue, value};
    // Counted even when the array is full, so that after 4100 calls the log can list 4096 and then
    // "(4 more)".
    ++ioLog.count;
}

void recordSeek(int64_t position, int whence) {
    if (whence == SEEK_SET) {
        record("seek", true, position);
    } else {
        record("seek relative");
    }
}

void recordListing() {
    if (tally.armed) ++tally.listings;
}

}  // namespace io_faults

IoFaults::IoFaults(int failAt, IoFault kind) {
    ioPlan = IoPlan{};
    ioPlan.failAt = failAt;
    ioPlan.kind = kind;
    ioPlan.armed = true;
}

IoFaults::~IoFaults() { stop(); }

void IoFaults::stop() { ioPlan.armed = false; }

int IoFaults::calls() const { return ioPlan.calls; }

bool IoFaults::injected() const { return ioPlan.failedCall != nullptr; }

const char* IoFaults::failedCall() const { return ioPlan.failedCall; }

DescriptorCallLog::DescriptorCallLog() {
    ioLog = IoLog{};
    ioLog.armed = true;
}

DescriptorCallLog::~DescriptorCallLog() { stop(); }

void DescriptorCallLog::stop() { ioLog.armed = false; }

std::vector<std::string> DescriptorCallLog::calls() const {
    std::vector<std::string> calls;
    for (int i = 0; i < ioLog.count && i < kLogged; ++i) {
        const IoEntry& entry = ioLog.entries[i];
        calls.push_back(entry.hasValue ? std::string(entry.name) + " " + std::to_string(entry.value) : entry.name);
    }
    if (ioLog.count > kLogged) calls.push_back("(" + std::to_string(ioLog.count - kLogged) + " more)");
    return calls;
}

OpensAndListings::OpensAndListings() {
    tally = Tally{};
    tally.armed = true;
}

OpensAndListings::~OpensAndListings() { stop(); }

void OpensAndListings::stop() { tally.armed = false; }

int OpensAndListings::opens() const { return tally.opens; }

int OpensAndListings::listings() const { return tally.listings; }
