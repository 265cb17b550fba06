#include "test_support.h"

#include <cctype>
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

StderrCapture::StderrCapture() {
    static int serial = 0;
    path_ = TempFile("stderr-" + std::to_string(serial++)).path();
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
    if (saved_ < 0) return text_;
    std::fflush(stderr);
    duplicateOnto(saved_, 2);
    closeDescriptor(saved_);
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
            if (end > slash + 1) line = line.substr(0, slash + 1) + "N" + line.substr(end);
        }
        lines.push_back(line);
    }
    return lines;
}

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
struct FaultPlan {
    bool armed = false;
    int failAt = 0;
    int attempts = 0;
    const char* failedCall = nullptr;
    void* live[kTracked] = {};
    int overflow = 0;
} plan;

bool shouldFail(const char* call) {
    if (!plan.armed) return false;
    ++plan.attempts;
    if (plan.attempts != plan.failAt) return false;
    plan.failedCall = call;
    return true;
}

void track(void* block) {
    if (!plan.armed || block == nullptr) return;
    for (void*& slot : plan.live) {
        if (slot == nullptr) {
            slot = block;
            return;
        }
    }
    ++plan.overflow;  // counted as still allocated, so a test notices
}

void untrack(void* block) {
    if (block == nullptr) return;
    for (void*& slot : plan.live) {
        if (slot == block) slot = nullptr;
    }
}

}  // namespace

extern "C" {
void* __wrap_malloc(std::size_t size) {
    if (shouldFail("malloc")) return nullptr;
    void* block = __real_malloc(size);
    track(block);
    return block;
}

void* __wrap_calloc(std::size_t count, std::size_t size) {
    if (shouldFail("calloc")) return nullptr;
    void* block = __real_calloc(count, size);
    track(block);
    return block;
}

void* __wrap_realloc(void* old, std::size_t size) {
    if (shouldFail("realloc")) return nullptr;  // the old block stays allocated
    void* block = __real_realloc(old, size);
    if (block != nullptr) {
        untrack(old);
        track(block);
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

int AllocationFaults::stillAllocated() const {
    int count = plan.overflow;
    for (void* block : plan.live) count += block != nullptr;
    return count;
}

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
    TitleMapEntry* map = kUntouched;
    StderrCapture capture;
    AllocationFaults faults(failAllocation);
    const int32_t result = start(path, &map);
    faults.stop();
    const std::string text = capture.finish();
    return {result, map, diagnosticLines(text), openDescriptors() == before,
            faults.injected(), faults.failedCall(), faults.stillAllocated()};
}
