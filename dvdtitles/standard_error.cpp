#include "standard_error.h"

#include <cstdio>

#include "names.h"
#include "platform.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

bool progressEnabled = false;
bool progressShown = false;
std::size_t progressWidth = 0;  // what the line took, for a terminal that cannot clear to its end

constexpr std::size_t kProgressColumns = 79;  // so that the line never wraps, which \r cannot undo

StartFunction realStart = nullptr;

#ifdef _WIN32
constexpr char kNullDevice[] = "NUL";
int duplicate(int fd) { return _dup(fd); }
int duplicateTo(int fd, int to) { return _dup2(fd, to); }
int openNull() { return _open(kNullDevice, _O_WRONLY); }
void closeFd(int fd) { _close(fd); }
#else
constexpr char kNullDevice[] = "/dev/null";
int duplicate(int fd) { return dup(fd); }
int duplicateTo(int fd, int to) { return dup2(fd, to); }
int openNull() { return open(kNullDevice, O_WRONLY | O_CLOEXEC); }
void closeFd(int fd) { close(fd); }
#endif
constexpr int kStandardError = 2;

int32_t TITLEMAP_CALL quietStart(const char* path, TitleMapEntry** map) {
    std::fflush(stderr);
    const int saved = duplicate(kStandardError);
    const int null = saved >= 0 ? openNull() : -1;
    const bool silenced = null >= 0 && duplicateTo(null, kStandardError) >= 0;
    if (null >= 0) closeFd(null);
    const int32_t count = realStart(path, map);
    std::fflush(stderr);
    if (silenced) duplicateTo(saved, kStandardError);
    if (saved >= 0) closeFd(saved);
    return count;
}

int32_t TITLEMAP_CALL clearingStart(const char* path, TitleMapEntry** map) {
    clearProgress();
    return realStart(path, map);
}

// `text` cut to `columns` characters of UTF-8, never inside a character.
std::string cutToColumns(const std::string& text, std::size_t columns) {
    std::size_t characters = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80 && characters++ == columns) return text.substr(0, i);
    }
    return text;
}

}  // namespace

bool standardErrorIsTerminal() {
#ifdef _WIN32
    return isConsole(_fileno(stderr));
#else
    return isatty(kStandardError) != 0;
#endif
}

void enableProgress() { progressEnabled = true; }

void showProgress(std::size_t done, std::size_t total, const std::string& name) {
    if (!progressEnabled) return;
    const std::string line =
        cutToColumns("[" + std::to_string(done) + "/" + std::to_string(total) + "] " + escapeControls(name),
                     kProgressColumns);
#ifdef _WIN32
    // Spaces over what the last line left, since a console may not know ESC [ K.
    const std::string padding(progressWidth > line.size() ? progressWidth - line.size() : 0, ' ');
    std::fprintf(stderr, "\r%s%s\r%s", line.c_str(), padding.c_str(), line.c_str());
#else
    std::fprintf(stderr, "\r%s\x1b[K", line.c_str());
#endif
    std::fflush(stderr);
    progressWidth = line.size();
    progressShown = true;
}

void clearProgress() {
    if (!progressShown) return;
#ifdef _WIN32
    std::fprintf(stderr, "\r%s\r", std::string(progressWidth, ' ').c_str());
#else
    std::fprintf(stderr, "\r\x1b[K");
#endif
    std::fflush(stderr);
    progressShown = false;
}

StartFunction guardedStart(StartFunction start, bool quiet) {
    realStart = start;
    return quiet ? quietStart : clearingStart;
}
