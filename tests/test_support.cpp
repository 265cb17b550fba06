/*
 * Observes a single run of start and packs its result, map, diagnostics, descriptor use and memory
 * use into a Call. call() sets up the stderr capture first and the allocation faults after it,
 * then undoes them in reverse, so the harness's own work stays out of the figures. Allocations can
 * be made to fail through the shared `plan`; descriptor calls are recorded but go through
 * unchanged, and outside Windows only. Both records are file-level state, which rules out
 * overlapping runs.
 */
#include "test_support.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "ifo_builder.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {
#ifdef _WIN32
int duplicate(int fd) { return _dup(fd); }
int duplicateOnto(int fd, int target) { return _dup2(fd, target); }
int closeDescriptor(int fd) { return _close(fd); }
#else
int duplicate(int fd) { return dup(fd); }
int duplicateOnto(int fd, int target) { return dup2(fd, target); }
int closeDescriptor(int fd) { return close(fd); }
#endif
}  // namespace

// Puts a file behind descriptor 2 and keeps a duplicate of the old target in saved_ for finish()
// to restore. Output that bypasses stdio is captured too.
StderrCapture::StderrCapture() {
    static int serial = 0;
    path_ = TempFile("stderr-" + std::to_string(serial++)).path();
    // Pushes out earlier buffered text while it still goes to the old target.
    std::fflush(stderr);
    saved_ = duplicate(2);
#ifdef _WIN32
    const int fd = _open(path_.c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY, _S_IREAD | _S_IWRITE);
#else
    const int fd = open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
#endif
    duplicateOnto(fd, 2);
    closeDescriptor(fd);
}

StderrCapture::~StderrCapture() { finish(); }

std::string StderrCapture::finish() {
    // A negative saved_ means that stderr is already restored, so calling finish() by hand and
    // again from the destructor is harmless.
    if (saved_ < 0) return text_;
    std::fflush(stderr);
    duplicateOnto(saved_, 2);
    closeDescriptor(saved_);
    // From here on the object counts as finished, and its text comes from text_.
    saved_ = -1;
    std::ifstream in(path_, std::ios::binary);
    std::ostringstream contents;
    contents << in.rdbuf();
    in.close();
    std::remove(path_.c_str());
    text_ = contents.str();
    return text_;
}

std::vector<std::string> diagnosticLines(const std::string& text) {
    static const char* const kLabels[] = {"malloc: ", "realloc: ", "ifoReadLB: "};
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        bool labelled = false;
        // Labels must stand at the start of the line, so "realloc: " is not mistaken for "malloc:
        // " although it contains it. What follows the label is the system's wording and is
        // replaced by "*".
        for (const char* label : kLabels) {
            if (line.rfind(label, 0) == 0) {
                line = std::string(label) + "*";
                labelled = true;
            }
        }
        const auto slash = line.find('/');
        if (!labelled && slash != std::string::npos) {
            auto end = slash + 1;
            while (end < line.size() && std::isdigit(static_cast<unsigned char>(line[end]))) ++end;
            // Replaces a number after the first slash, so "3/12" and "3/40" both compare as "3/N".
            // A slash without a digit after it leaves the line alone.
            if (end > slash + 1) line = line.substr(0, slash + 1) + "N" + line.substr(end);
        }
        lines.push_back(line);
    }
    return lines;
}

// Asks the system about each number below 512 and keeps the valid ones, lowest first. Equal lists
// before and after a call mean that it left no descriptor open in that range.
std::vector<int> openDescriptors() {
    std::vector<int> open;
    for (int fd = 0; fd < 512; ++fd) {
#ifdef _WIN32
        if (_get_osfhandle(fd) != -1) open.push_back(fd);
#else
        if (fcntl(fd, F_GETFD) != -1) open.push_back(fd);
#endif
    }
    return open;
}

// --- The wrapped allocator ---------------------------------------------------

extern "C" {
void* __real_malloc(std::size_t size);
void* __real_calloc(std::size_t count, std::size_t size);
void* __real_realloc(void* block, std::size_t size);
void __real_free(void* block);
}

namespace {

// No allocation here: the allocator itself must not recurse.
constexpr int kTracked = 256;
// Fixed arrays hold up to 256 live blocks, with null for an empty slot. Anything beyond them goes
// to `overflow`, which lasts until the next plan replaces this one.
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

bool shouldFail(const char* call) {
    if (!plan.armed) return false;
    ++plan.attempts;
    // Hits one attempt alone: failAt 3 refuses the third allocation and lets the fourth through,
    // which shows how the caller carries on after a single failure.
    if (plan.attempts != plan.failAt) return false;
    plan.failedCall = call;
    return true;
}

void track(void* block, std::size_t size) {
    if (!plan.armed || block == nullptr) return;
    for (int i = 0; i < kTracked; ++i) {
        if (plan.live[i] == nullptr) {
            plan.live[i] = block;
            plan.sizes[i] = size;
            plan.liveBytes += size;
            // The peak only rises. Allocating 100 and 50, freeing the 100 and allocating 20 leaves
            // 70 live and a peak of 150.
            if (plan.liveBytes > plan.peakBytes) plan.peakBytes = plan.liveBytes;
            return;
        }
    }
    ++plan.overflow;  // counted as still allocated, so a test notices
}

void untrack(void* block) {
    // An empty slot holds null as well; without this return, free(nullptr) would match them all
    // and spoil liveBytes.
    if (block == nullptr) return;
    for (int i = 0; i < kTracked; ++i) {
        if (plan.live[i] == block) {
            plan.live[i] = nullptr;
            plan.liveBytes -= plan.sizes[i];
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
    // On failure the old block is still valid and owned by the caller, so its slot is kept.
    if (block != nullptr) {
        untrack(old);
        track(block, size);
    }
    return block;
}

void __wrap_free(void* block) {
    // Runs whether or not a sweep is armed, so blocks released after stop() leave the table too.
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
    // Each occupied slot adds 1, as the comparison converts to 0 or 1.
    for (void* block : plan.live) count += block != nullptr;
    return count;
}

// --- The wrapped descriptor functions ----------------------------------------

#ifndef _WIN32
// The Windows C runtime's functions are imported from its DLL, out of reach
// of link-time wrapping; this record is kept on Linux alone.
extern "C" {
int __real_open64(const char* path, int flags, ...);
off_t __real_lseek64(int fd, off_t position, int whence);
ssize_t __real_read(int fd, void* buffer, std::size_t count);
int __real_close(int fd);
}

namespace {
bool ioArmed = false;
// Points at the vector of the call() in progress and is null between calls, so descriptor use by
// the tests themselves is not recorded.
std::vector<std::string>* ioLog = nullptr;

void record(const std::string& entry) {
    if (ioArmed && ioLog != nullptr) ioLog->push_back(entry);
}
}  // namespace

extern "C" {
int __wrap_open64(const char* path, int flags, ...) {
    mode_t mode = 0;
    if ((flags & O_CREAT) != 0) {
        va_list arguments;
        va_start(arguments, flags);
        mode = static_cast<mode_t>(va_arg(arguments, int));
        va_end(arguments);
    }
    record("open");
    return __real_open64(path, flags, mode);
}

off_t __wrap_lseek64(int fd, off_t position, int whence) {
    record(whence == SEEK_SET ? "seek " + std::to_string(position) : "seek relative");
    return __real_lseek64(fd, position, whence);
}

ssize_t __wrap_read(int fd, void* buffer, std::size_t count) {
    // Notes the count asked for, which may be more than the read delivers.
    record("read " + std::to_string(count));
    return __real_read(fd, buffer, count);
}

int __wrap_close(int fd) {
    record("close");
    return __real_close(fd);
}
}
#endif

// --- One observed call --------------------------------------------------------

TitleMapEntry* const kUntouched = reinterpret_cast<TitleMapEntry*>(static_cast<std::uintptr_t>(0x1));

bool Call::mapSet() const { return map != kUntouched; }

std::vector<std::pair<int, int>> Call::rows(int from, int to) const {
    std::vector<std::pair<int, int>> rows;
    for (int i = from; i < to; ++i) rows.emplace_back(map[i].vtsNumber, map[i].vtsTitleNumber);
    return rows;
}

Call call(const char* path, int failAllocation) {
    const std::vector<int> before = openDescriptors();
    // Starts from a marker that is not null, so that mapSet() can tell "set to null" from "left
    // alone".
    TitleMapEntry* map = kUntouched;
    std::vector<std::string> io;
    StderrCapture capture;
    AllocationFaults faults(failAllocation);
#ifndef _WIN32
    ioLog = &io;
    ioArmed = true;
#endif
    const int32_t result = start(path, &map);
#ifndef _WIN32
    ioArmed = false;
    // The vector is local to this function, so the pointer must not outlast it.
    ioLog = nullptr;
#endif
    faults.stop();
    // Comes after the faults are stopped, since reading the file back allocates, and before the
    // descriptors are compared, since it closes the saved stderr.
    const std::string text = capture.finish();
    return {result, map, diagnosticLines(text), openDescriptors() == before,
            faults.injected(), faults.failedCall(), faults.stillAllocated(), faults.peakBytes(), std::move(io)};
}
