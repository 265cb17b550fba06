/*
 * Runs start once under observation and gathers into a Call what it returned, printed, allocated
 * and asked of descriptors. call() sends descriptor 2 to a file, then arms the call log, the
 * descriptor faults and the allocation faults, and disarms them all before it reads any result.
 * The link-time wrappers consult the file-level plan, ioPlan and ioLog, which each observation
 * resets, so observations cannot overlap. The remaining helpers turn text and descriptors into
 * values that a test can compare.
 */
#include "test_support.h"

#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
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

// Rows for titles numbered in sequence within title set 1: a count of 3 gives (1,1), (1,2), (1,3).
// Zero or less gives no rows.
std::vector<std::pair<int, int>> numberedRows(int count) {
    std::vector<std::pair<int, int>> rows;
    for (int i = 0; i < count; ++i) rows.emplace_back(1, i + 1);
    return rows;
}

// expected.json lists [title set, title number] pairs; its numbers, in
// order, are all that is needed.
std::vector<std::pair<int, int>> readExpected(const std::string& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    std::vector<int> numbers;
    std::string digits;
    // The added space ends a number that stands at the very end of the text, which would otherwise
    // stay in `digits` and be lost. A file that cannot be opened leaves just that space, and so no
    // rows.
    for (const char ch : text.str() + " ") {
        if (std::isdigit(static_cast<unsigned char>(ch))) {
            digits += ch;
        } else if (!digits.empty()) {
            numbers.push_back(std::stoi(digits));
            digits.clear();
        }
    }
    std::vector<std::pair<int, int>> rows;
    // Numbers are paired as they come: "[[1, 2], [3, 1]]" yields 1, 2, 3, 1 and so (1,2) and
    // (3,1). Writing the test as i + 1 < size avoids unsigned underflow on an empty list and drops
    // an unpaired last number.
    for (std::size_t i = 0; i + 1 < numbers.size(); i += 2) rows.emplace_back(numbers[i], numbers[i + 1]);
    return rows;
}

// Redirects at the descriptor, not the stream, so that text written straight to descriptor 2 is
// caught as well as stdio's. The serial number gives each capture in the process its own file
// name.
StderrCapture::StderrCapture() {
    static int serial = 0;
    path_ = TempFile("stderr-" + std::to_string(serial++)).path();
    // Text still buffered belongs to the time before the capture; without the flush it would end
    // up in the captured file.
    std::fflush(stderr);
    saved_ = duplicate(2);
#ifdef _WIN32
    const int fd = _open(path_.c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY, _S_IREAD | _S_IWRITE);
#else
    const int fd = open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
#endif
    duplicateOnto(fd, 2);
    // Descriptor 2 now refers to the same open file, so the extra descriptor can go; left open, it
    // would show up in openDescriptors().
    closeDescriptor(fd);
}

StderrCapture::~StderrCapture() { finish(); }

// Ends the capture and returns its text. saved_ doubles as the state: once it is -1, a further
// call, such as the destructor's, returns the stored text and leaves descriptor 2 alone.
std::string StderrCapture::finish() {
    if (saved_ < 0) return text_;
    // Flushed while descriptor 2 still leads to the file; after the switch back, buffered text
    // would reach the real stderr instead.
    std::fflush(stderr);
    duplicateOnto(saved_, 2);
    closeDescriptor(saved_);
    saved_ = -1;
    std::ifstream in(path_, std::ios::binary);
    std::ostringstream contents;
    contents << in.rdbuf();
    // Closed before the removal because Windows does not delete a file that is open in this way.
    in.close();
    std::remove(path_.c_str());
    text_ = contents.str();
    return text_;
}

// Splits captured text into lines and masks the parts that vary between systems or runs, so that
// tests can compare them exactly. A line starting with one of the labels keeps the label and gets
// "*" for the rest: "malloc: Cannot allocate memory" becomes "malloc: *".
std::vector<std::string> diagnosticLines(const std::string& text) {
    static const char* const kLabels[] = {"malloc: ", "realloc: ", "ifoReadLB: "};
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        // A Windows text-mode stream ends lines with \r\n, and the file is read back in binary, so
        // the \r is still there.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        bool labelled = false;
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
            // Digits right after the first slash become N: "title 3/12 read" turns into "title 3/N
            // read". Where no digit follows, as in a path like "/tmp/x", the line stays as it is.
            if (end > slash + 1) line = line.substr(0, slash + 1) + "N" + line.substr(end);
        }
        lines.push_back(line);
    }
    return lines;
}

// Probes numbers 0 to 511 and lists those in use, in ascending order, so two results can be
// compared directly to find a leak. A descriptor of 512 or above goes unseen.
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
// State of one allocation sweep. A null in `live` marks a free slot, and sizes[i] has meaning only
// while live[i] is set. The byte totals cover the sizes asked for, not the allocator's own
// overhead.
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
    // Equality makes the fault a single one: with failAt 2 the second allocation fails, while the
    // first and third pass. failAt 0 matches nothing, since attempts is already 1 here on the
    // first call, and so serves for plain counting.
    if (plan.attempts != plan.failAt) return false;
    plan.failedCall = call;
    return true;
}

void track(void* block, std::size_t size) {
    // Blocks allocated while disarmed are left out, which keeps the harness's own memory from
    // being reported as leaked.
    if (!plan.armed || block == nullptr) return;
    for (int i = 0; i < kTracked; ++i) {
        if (plan.live[i] == nullptr) {
            plan.live[i] = block;
            plan.sizes[i] = size;
            plan.liveBytes += size;
            if (plan.liveBytes > plan.peakBytes) plan.peakBytes = plan.liveBytes;
            return;
        }
    }
    ++plan.overflow;  // counted as still allocated, so a test notices
}

// Works while disarmed as well, so a tracked block that is freed after stop() no longer counts in
// stillAllocated(). A block from before the sweep matches no slot and changes nothing.
void untrack(void* block) {
    // Null marks the free slots, so it would match each of them and subtract their stale sizes
    // from liveBytes.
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
    // The product cannot have wrapped for a block that gets tracked: calloc returns null when
    // count times size overflows, and track() ignores null.
    track(block, count * size);
    return block;
}

void* __wrap_realloc(void* old, std::size_t size) {
    if (shouldFail("realloc")) return nullptr;  // the old block stays allocated
    void* block = __real_realloc(old, size);
    if (block != nullptr) {
        // The old size leaves before the new one enters, so growing a block from 100 to 300 bytes
        // raises the live total to 300, not 400, even if both existed for a moment inside realloc.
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
    // Assigning a fresh plan clears the counters and the table left by the sweep before. Arming
    // comes last, when the rest is in place.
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
    // Blocks that found no slot were not recorded by address, so freeing one does not lower this
    // count: a sweep with more than 256 live blocks reports leftovers even if it frees them all.
    int count = plan.overflow;
    for (void* block : plan.live) count += block != nullptr;
    return count;
}

// --- The wrapped descriptor functions ----------------------------------------

namespace {

// Like the allocator's plan, this one allocates nothing: the allocation
// sweep must not see it.
struct IoPlan {
    bool armed = false;
    int failAt = 0;
    IoFault kind = IoFault::kFail;
    int calls = 0;
    const char* failedCall = nullptr;
} ioPlan;

enum class IoAction { kPass, kFail, kShort };

// Numbers opens, seeks and reads together from 1 and picks what happens to this one. Over open,
// seek, read, a kShort plan with failAt 2 lands on the seek, which passes, and injected() stays
// false; with failAt 3 the read is shortened.
IoAction ioAction(const char* name) {
    if (!ioPlan.armed) return IoAction::kPass;
    ++ioPlan.calls;
    if (ioPlan.calls != ioPlan.failAt) return IoAction::kPass;
    const bool read = std::strcmp(name, "read") == 0;
    if (ioPlan.kind == IoFault::kShort && !read) return IoAction::kPass;
    ioPlan.failedCall = name;
    return ioPlan.kind == IoFault::kShort ? IoAction::kShort : IoAction::kFail;
}

// Whether a call is to fail; one that fails leaves EIO in errno.
bool failing(IoAction action) {
    if (action != IoAction::kFail) return false;
    // The real call is skipped, so nothing else would set errno for the code that reports the
    // failure.
    errno = EIO;
    return true;
}

// Holds the name as a bare pointer so that logging needs no allocation; names must therefore
// outlive the log, as the string literals passed here do.
struct IoEntry {
    const char* name;
    bool hasValue;
    int64_t value;
};
constexpr int kLogged = 128;
struct IoLog {
    bool armed = false;
    IoEntry entries[kLogged] = {};
    int count = 0;
} ioLog;

void record(const char* name, bool hasValue = false, int64_t value = 0) {
    if (!ioLog.armed) return;
    if (ioLog.count < kLogged) ioLog.entries[ioLog.count] = {name, hasValue, value};
    // Counts on past the 128 slots, so that loggedCalls() can tell how many entries are missing:
    // 130 calls give 128 lines and "(2 more)".
    ++ioLog.count;
}

// Builds strings and so allocates; call() uses it after the allocation sweep has stopped.
std::vector<std::string> loggedCalls() {
    std::vector<std::string> calls;
    for (int i = 0; i < ioLog.count && i < kLogged; ++i) {
        const IoEntry& entry = ioLog.entries[i];
        calls.push_back(entry.hasValue ? std::string(entry.name) + " " + std::to_string(entry.value) : entry.name);
    }
    if (ioLog.count > kLogged) calls.push_back("(" + std::to_string(ioLog.count - kLogged) + " more)");
    return calls;
}

void recordSeek(int64_t position, int whence) {
    // Only a seek from the start has a position that means something by itself; an offset from
    // elsewhere is logged without its value.
    if (whence == SEEK_SET) {
        record("seek", true, position);
    } else {
        record("seek relative");
    }
}

}  // namespace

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

#ifdef _WIN32
// mingw declares the C runtime's functions __declspec(dllimport), so the
// objects call through the DLL's import pointers (__imp__read): those are
// what is wrapped, each by a pointer of our own. For i386 ld takes off the
// leading underscore before adding __wrap_ or __real_. _lseeki64 is called
// directly and wrapped as a function.
#ifdef _WIN64
#define WRAPPED_IMPORT(name) "__wrap___imp_" #name
// For _read this spells "__real___imp__read", the name by which ld gives access to the DLL's
// original import pointer.
#define REAL_IMPORT(name) "__real___imp_" #name
#else
// Names given through __asm__ are used literally, so the underscore that i386 puts before C
// symbols has to be written out here: _read gives "___wrap__imp___read".
#define WRAPPED_IMPORT(name) "___wrap__imp__" #name
#define REAL_IMPORT(name) "___real__imp__" #name
#endif

using OpenFunction = int (*)(const char*, int, ...);
using WideOpenFunction = int (*)(const wchar_t*, int, ...);
using ReadFunction = int (*)(int, void*, unsigned);
using CloseFunction = int (*)(int);

extern "C" {
extern OpenFunction realOpen __asm__(REAL_IMPORT(_open));
extern WideOpenFunction realWideOpen __asm__(REAL_IMPORT(_wopen));
extern ReadFunction realRead __asm__(REAL_IMPORT(_read));
extern CloseFunction realClose __asm__(REAL_IMPORT(_close));
__int64 __real__lseeki64(int fd, __int64 position, int whence);
}

namespace {

// Reads the optional mode, which is present only when _O_CREAT is set; fetching it otherwise would
// be undefined. After this the caller may only end the list with va_end.
int modeArgument(int flags, va_list arguments) {
    return (flags & _O_CREAT) != 0 ? va_arg(arguments, int) : 0;
}

int wrappedOpen(const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    const int mode = modeArgument(flags, arguments);
    va_end(arguments);
    record("open");
    if (failing(ioAction("open"))) return -1;
    return realOpen(path, flags, mode);
}

int wrappedWideOpen(const wchar_t* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    const int mode = modeArgument(flags, arguments);
    va_end(arguments);
    record("open");
    if (failing(ioAction("open"))) return -1;
    return realWideOpen(path, flags, mode);
}

int wrappedRead(int fd, void* buffer, unsigned count) {
    record("read", true, count);
    const IoAction action = ioAction("read");
    if (failing(action)) return -1;
    // A short read asks for half, so 2048 becomes 1024 and the data is real but incomplete. Half
    // of 1 is 0, which looks like the end of the file.
    return realRead(fd, buffer, action == IoAction::kShort ? count / 2 : count);
}

int wrappedClose(int fd) {
    record("close");
    return realClose(fd);
}

}  // namespace

extern "C" {
// These variables take the place of the DLL's import pointers under their linker names, so a call
// through the import lands in our function.
OpenFunction wrappedOpenPointer __asm__(WRAPPED_IMPORT(_open)) = wrappedOpen;
WideOpenFunction wrappedWideOpenPointer __asm__(WRAPPED_IMPORT(_wopen)) = wrappedWideOpen;
ReadFunction wrappedReadPointer __asm__(WRAPPED_IMPORT(_read)) = wrappedRead;
CloseFunction wrappedClosePointer __asm__(WRAPPED_IMPORT(_close)) = wrappedClose;

__int64 __wrap__lseeki64(int fd, __int64 position, int whence) {
    recordSeek(position, whence);
    if (failing(ioAction("seek"))) return -1;
    return __real__lseeki64(fd, position, whence);
}
}

#else
// With a 64-bit off_t the objects call open64 and lseek64.
extern "C" {
int __real_open64(const char* path, int flags, ...);
off_t __real_lseek64(int fd, off_t position, int whence);
ssize_t __real_read(int fd, void* buffer, std::size_t count);
int __real_close(int fd);
}

extern "C" {
int __wrap_open64(const char* path, int flags, ...) {
    mode_t mode = 0;
    if ((flags & O_CREAT) != 0) {
        va_list arguments;
        va_start(arguments, flags);
        // mode_t may be narrower than int and is promoted when passed as a variable argument, so
        // it has to be fetched as int.
        mode = static_cast<mode_t>(va_arg(arguments, int));
        va_end(arguments);
    }
    record("open");
    if (failing(ioAction("open"))) return -1;
    return __real_open64(path, flags, mode);
}

off_t __wrap_lseek64(int fd, off_t position, int whence) {
    recordSeek(position, whence);
    if (failing(ioAction("seek"))) return -1;
    return __real_lseek64(fd, position, whence);
}

ssize_t __wrap_read(int fd, void* buffer, std::size_t count) {
    record("read", true, static_cast<int64_t>(count));
    const IoAction action = ioAction("read");
    if (failing(action)) return -1;
    return __real_read(fd, buffer, action == IoAction::kShort ? count / 2 : count);
}

int __wrap_close(int fd) {
    // A close is logged but takes no number in the fault plan, so failAt counts the same calls
    // whether or not files are closed in between.
    record("close");
    return __real_close(fd);
}
}
#endif

// --- One observed call --------------------------------------------------------

TitleMapEntry* const kUntouched = reinterpret_cast<TitleMapEntry*>(static_cast<std::uintptr_t>(0x1));

// The start value 1 is neither null nor an address malloc returns, so a map that start set to null
// can be told from one it did not touch.
bool Call::mapSet() const { return map != kUntouched; }

// Copies entries `from` up to but not including `to`: rows(0, 2) reads map[0] and map[1]. The map
// must be set and hold at least `to` entries, since nothing here checks it.
std::vector<std::pair<int, int>> Call::rows(int from, int to) const {
    std::vector<std::pair<int, int>> rows;
    for (int i = from; i < to; ++i) rows.emplace_back(map[i].vtsNumber, map[i].vtsTitleNumber);
    return rows;
}

Call call(const char* path, int failAllocation, int failIo, IoFault kind) {
    // Taken before the capture opens its file and duplicates stderr, so that the comparison at the
    // end sees the same baseline.
    const std::vector<int> before = openDescriptors();
    TitleMapEntry* map = kUntouched;
    StderrCapture capture;
    ioLog = IoLog{};
    ioLog.armed = true;
    IoFaults ioFaults(failIo, kind);
    // Armed last, right before the call, so the numbering of allocations begins with those of
    // start itself.
    AllocationFaults faults(failAllocation);
    const int32_t result = start(path, &map);
    // The faults end before the capture does, because finish() allocates and uses descriptors
    // itself and could otherwise be hit or counted.
    faults.stop();
    ioFaults.stop();
    ioLog.armed = false;
    const std::string text = capture.finish();
    // Descriptors are compared after finish() has closed the capture's own; a difference now comes
    // from start. stillAllocated() includes a tracked block that start handed back through `map`
    // and that nobody has freed yet.
    return {result, map, diagnosticLines(text), openDescriptors() == before,
            faults.injected(), faults.failedCall(), faults.stillAllocated(), faults.peakBytes(), loggedCalls(),
            ioFaults.calls(), ioFaults.injected(), ioFaults.failedCall()};
}
