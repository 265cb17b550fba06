/*
 * Redirects descriptor 2 to a file, turns the captured text into comparable lines and lists open
 * descriptors. The constructor saves the old descriptor and finish() puts it back, so captures
 * must end in the reverse order of their creation.
 */
#include "capture.h"

#include <cctype>
#include <cstdio>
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
    // Text buffered before the capture goes to the old target; otherwise it would turn up in the
    // captured file.
    std::fflush(stderr);
    saved_ = duplicate(2);
#ifdef _WIN32
    const int fd = _open(path_.c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY, _S_IREAD | _S_IWRITE);
#else
    const int fd = open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
#endif
    duplicateOnto(fd, 2);
    // Descriptor 2 now refers to the file by itself, so the extra one is closed and does not stay
    // behind.
    closeDescriptor(fd);
}

StderrCapture::~StderrCapture() { finish(); }

std::string StderrCapture::finish() {
    // A negative saved_ means that the capture has already ended. The destructor calls finish()
    // again after an explicit call, and this returns the kept text without touching descriptor 2.
    if (saved_ < 0) return text_;
    // Flushing has to come before the restore, while descriptor 2 still leads to the file.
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
            // The number is replaced only if a digit follows the first slash, so a line with "a/b"
            // stays as it is.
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
