// What a test observes around a call besides its result: what it wrote to
// standard error, and the descriptors the process holds.
#ifndef TITLEMAP_TESTS_SUPPORT_CAPTURE_H
#define TITLEMAP_TESTS_SUPPORT_CAPTURE_H

#include <string>
#include <vector>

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

#endif
