// Descriptor faults, by the descriptor calls wrapped at link time (one
// source per platform: io_faults_posix.cpp, io_faults_windows.cpp), so that
// the library carries no test hook.
#ifndef TITLEMAP_TESTS_SUPPORT_IO_FAULTS_H
#define TITLEMAP_TESTS_SUPPORT_IO_FAULTS_H

#include <cstdint>
#include <string>
#include <vector>

// While armed, every open, seek and read that the wrapped code makes is
// counted, and the one numbered `failAt` (1 is the first; 0 fails none)
// fails, with errno set (EIO), or, with kShort, a read delivers fewer bytes
// than asked (half, rounded down) and other calls pass.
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

// While it lives and is not stopped, the descriptor calls made, as "open",
// "seek 2048", "seek relative", "read 2048" (the count asked for), "close".
class DescriptorCallLog {
public:
    DescriptorCallLog();
    ~DescriptorCallLog();
    void stop();
    std::vector<std::string> calls() const;
};

// While it lives and is not stopped, the files opened and the folders
// listed (opendir; FindFirstFileExW on Windows).
class OpensAndListings {
public:
    OpensAndListings();
    ~OpensAndListings();
    void stop();
    int opens() const;
    int listings() const;
};

// What the platform's wrappers share (io_faults.cpp); they allocate
// nothing, so that the allocation sweeps do not see them.
namespace io_faults {
enum class Action { kPass, kFail, kShort };
// Counts a call named "open", "seek" or "read" and says what to do with it.
Action actionFor(const char* name);
// Whether a call is to fail; one that fails leaves EIO in errno.
bool failing(Action action);
void record(const char* name, bool hasValue = false, int64_t value = 0);
void recordSeek(int64_t position, int whence);
void recordListing();
}  // namespace io_faults

#endif
