#include "standard_error.h"

#include <cstdio>

#include "disc/names.h"
#include "messages.h"
#include "platform.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>
#endif

namespace {

bool progressEnabled = false;
bool progressShown = false;
std::size_t progressWidth = 0;  // the columns the line took, for a terminal that cannot clear to its end

constexpr std::size_t kDefaultColumns = 80;  // where the terminal does not say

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

// The code point of the UTF-8 character at `at` and its length in bytes;
// a byte that begins none counts as one character of its own.
char32_t codePointAt(const std::string& text, std::size_t at, std::size_t& length) {
    const auto lead = static_cast<unsigned char>(text[at]);
    length = characterLength(text, at);
    if (length <= 1) {
        length = 1;
        return lead;
    }
    char32_t point = lead & (0x3F >> (length - 1));
    for (std::size_t i = 1; i < length; ++i) point = (point << 6) | (static_cast<unsigned char>(text[at + i]) & 0x3F);
    return point;
}

// The columns that `point` takes on a terminal: 0 for combining marks and
// zero-width characters, 2 for East Asian wide and full-width ones, else 1.
std::size_t columnsOf(char32_t point) {
    struct Range {
        char32_t first, last;
    };
    static constexpr Range kZeroWidth[] = {
        {0x0300, 0x036F}, {0x0483, 0x0489}, {0x0591, 0x05BD}, {0x0610, 0x061A}, {0x064B, 0x065F},
        {0x0E31, 0x0E31}, {0x0E34, 0x0E3A}, {0x0E47, 0x0E4E}, {0x1AB0, 0x1AFF}, {0x1DC0, 0x1DFF},
        {0x200B, 0x200F}, {0x202A, 0x202E}, {0x2060, 0x2064}, {0x20D0, 0x20FF}, {0xFE00, 0xFE0F},
        {0xFE20, 0xFE2F}, {0xFEFF, 0xFEFF}, {0xE0100, 0xE01EF}};
    static constexpr Range kWide[] = {
        {0x1100, 0x115F}, {0x231A, 0x231B}, {0x2329, 0x232A}, {0x2E80, 0x303E}, {0x3041, 0x33FF},
        {0x3400, 0x4DBF}, {0x4E00, 0x9FFF}, {0xA000, 0xA4CF}, {0xA960, 0xA97F}, {0xAC00, 0xD7A3},
        {0xF900, 0xFAFF}, {0xFE10, 0xFE19}, {0xFE30, 0xFE6F}, {0xFF00, 0xFF60}, {0xFFE0, 0xFFE6},
        {0x1F300, 0x1F64F}, {0x1F900, 0x1F9FF}, {0x20000, 0x2FFFD}, {0x30000, 0x3FFFD}};
    for (const Range& range : kZeroWidth) {
        if (point >= range.first && point <= range.last) return 0;
    }
    for (const Range& range : kWide) {
        if (point >= range.first && point <= range.last) return 2;
    }
    return 1;
}

}  // namespace

std::string cutToColumns(const std::string& text, std::size_t columns, std::size_t& width) {
    width = 0;
    for (std::size_t i = 0; i < text.size();) {
        std::size_t length = 1;
        const std::size_t taken = columnsOf(codePointAt(text, i, length));
        if (width + taken > columns) return text.substr(0, i);
        width += taken;
        i += length;
    }
    return text;
}

namespace {

// The terminal's width in columns.
std::size_t terminalColumns() {
#ifdef _WIN32
    CONSOLE_SCREEN_BUFFER_INFO screen;
    if (GetConsoleScreenBufferInfo(GetStdHandle(STD_ERROR_HANDLE), &screen)) {
        const int columns = screen.srWindow.Right - screen.srWindow.Left + 1;
        if (columns > 1) return static_cast<std::size_t>(columns);
    }
#else
    winsize size{};
    if (ioctl(kStandardError, TIOCGWINSZ, &size) == 0 && size.ws_col > 1) return size.ws_col;
#endif
    return kDefaultColumns;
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
    // One column short of the width, so that the line never wraps, which \r cannot undo.
    std::size_t width = 0;
    const std::string line =
        cutToColumns("[" + std::to_string(done) + "/" + std::to_string(total) + "] " + escapeControls(name),
                     terminalColumns() - 1, width);
#ifdef _WIN32
    // Spaces over what the last line left, since a console may not know ESC [ K.
    const std::string padding(progressWidth > width ? progressWidth - width : 0, ' ');
    std::fprintf(stderr, "\r%s%s\r%s", line.c_str(), padding.c_str(), line.c_str());
#else
    std::fprintf(stderr, "\r%s\x1b[K", line.c_str());
#endif
    std::fflush(stderr);
    progressWidth = width;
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
