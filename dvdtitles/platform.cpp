#include "platform.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <limits>

#include "common/platform_io.h"
#include "disc/system.h"

#ifdef _WIN32
#include <bcrypt.h>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdio>
#else
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#endif

namespace {

// One write asks for at most this much, so that the count fits every C runtime's type.
constexpr std::size_t kLargestRead = std::size_t{1} << 30;

#ifndef _WIN32
std::string errorText(int number) { return std::strerror(number); }
#endif

#ifdef _WIN32
std::string withNumber(DWORD code) { return systemWords(code) + " (Windows error " + std::to_string(code) + ")"; }
#endif

}  // namespace
#ifdef _WIN32

// The C runtime's _open and _wopen, with which the library opens the copy,
// never share deletion, so the copy cannot be opened for deletion on close:
// it is removed by its owner, by the console handler below while the
// process ends, and after a kill by the next run's sweep, which tells from
// the copy's name whether its process still runs.
namespace {

constexpr wchar_t kCopyPrefix[] = L"dvdtitles-";
constexpr wchar_t kCopySuffix[] = L".ifo";
constexpr std::size_t kRandomBytes = 16;
// How long an ending waits for the copies in use to be given up; the system
// allows a closing console 5 seconds.
constexpr DWORD kLongestWaitForCopies = 4000;

std::atomic<int> copiesInUse{0};
std::atomic<bool> ending{false};

std::wstring temporaryFolder(std::string& error) {
    wchar_t folder[MAX_PATH + 1];
    const DWORD length = GetTempPathW(MAX_PATH + 1, folder);
    if (length == 0 || length > MAX_PATH) {
        error = "the temporary folder is not known: " + withNumber(GetLastError());
        return std::wstring();
    }
    return std::wstring(folder, length);
}

void appendHex(std::wstring& text, std::uint64_t value, int digits) {
    for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) text += L"0123456789abcdef"[(value >> shift) & 15];
}

std::uint64_t startTimeOf(HANDLE process) {
    FILETIME created, exited, kernel, user;
    if (!GetProcessTimes(process, &created, &exited, &kernel, &user)) return 0;
    return (std::uint64_t{created.dwHighDateTime} << 32) | created.dwLowDateTime;
}

// The part of a copy's name that says whose it is: the process id and its start time.
std::wstring ownerOfCopies() {
    std::wstring owner = std::to_wstring(GetCurrentProcessId()) + L"-";
    appendHex(owner, startTimeOf(GetCurrentProcess()), 16);
    return owner;
}

bool parseNumber(const std::wstring& text, std::size_t& at, int base, std::size_t digits, std::uint64_t& value) {
    value = 0;
    const std::size_t begin = at;
    for (; at < text.size() && (digits == 0 || at - begin < digits); ++at) {
        const wchar_t c = text[at];
        const int digit = c >= L'0' && c <= L'9' ? c - L'0' : base == 16 && c >= L'a' && c <= L'f' ? c - L'a' + 10 : -1;
        if (digit < 0 || value > (UINT64_MAX - static_cast<unsigned>(digit)) / static_cast<unsigned>(base)) break;
        value = value * static_cast<unsigned>(base) + static_cast<unsigned>(digit);
    }
    return at > begin && (digits == 0 || at - begin == digits);
}

// Whether a copy named `name` belongs to a process that has ended; false
// for names that are not a copy's.
bool abandoned(const std::wstring& name) {
    std::size_t at = sizeof kCopyPrefix / sizeof(wchar_t) - 1;
    std::uint64_t id, started, ignored;
    if (name.compare(0, at, kCopyPrefix) != 0 || !parseNumber(name, at, 10, 0, id) || id > MAXDWORD ||
        at >= name.size() || name[at++] != L'-' || !parseNumber(name, at, 16, 16, started) || at >= name.size() ||
        name[at++] != L'-') {
        return false;
    }
    for (std::size_t i = 0; i < 2 * kRandomBytes / 16; ++i) {
        if (!parseNumber(name, at, 16, 16, ignored)) return false;
    }
    if (name.compare(at, std::wstring::npos, kCopySuffix) != 0) return false;
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE, static_cast<DWORD>(id));
    if (process == nullptr) return GetLastError() == ERROR_INVALID_PARAMETER;  // no such process
    // Another process may carry the id since; then the copy's owner is gone too.
    const bool ended = WaitForSingleObject(process, 0) == WAIT_OBJECT_0 || startTimeOf(process) != started;
    CloseHandle(process);
    return ended;
}

BOOL WINAPI removeCopiesBeforeEnding(DWORD) {
    ending = true;
    // Those in use are removed by their owners, who stop writing now; the
    // library, if it holds one open, reads it in moments.
    for (DWORD waited = 0; copiesInUse.load() > 0 && waited < kLongestWaitForCopies; waited += 10) Sleep(10);
    return FALSE;  // the system's own handling ends the process
}

}  // namespace

void removeCopiesOnInterrupt() { SetConsoleCtrlHandler(removeCopiesBeforeEnding, TRUE); }

void removeAbandonedCopies() {
    std::string error;
    const std::wstring folder = temporaryFolder(error);
    if (folder.empty()) return;
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((folder + kCopyPrefix + L"*" + kCopySuffix).c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return;
    do {
        if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && abandoned(found.cFileName)) {
            DeleteFileW((folder + found.cFileName).c_str());
        }
    } while (FindNextFileW(search, &found));
    FindClose(search);
}

PrivateFile::PrivateFile() {
    // Counted before the ending is looked at, so that an ending either
    // waits for this copy or is seen here.
    ++copiesInUse;
    counted_ = true;
    if (ending) {
        error_ = "the program is ending";
        return;
    }
    const std::wstring folder = temporaryFolder(error_);
    if (folder.empty()) return;
    // A random name, and CREATE_NEW, so that no other process can have
    // made the file first; the user's temporary folder is the user's alone.
    for (int attempt = 0; attempt < 8; ++attempt) {
        unsigned char random[kRandomBytes];
        if (BCryptGenRandom(nullptr, random, sizeof random, BCRYPT_USE_SYSTEM_PREFERRED_RNG) != 0) {
            error_ = "no random numbers for a temporary name";
            return;
        }
        std::wstring name = folder + kCopyPrefix + ownerOfCopies() + L"-";
        for (const unsigned char byte : random) appendHex(name, byte, 2);
        name += kCopySuffix;
        // Others may read while it is open, as the library will; nobody may
        // write or delete it.
        HANDLE handle = CreateFileW(name.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_TEMPORARY, nullptr);
        if (handle != INVALID_HANDLE_VALUE) {
            handle_ = handle;
            name_ = name;
            path_ = std::filesystem::path(name).u8string();
            return;
        }
        if (GetLastError() != ERROR_FILE_EXISTS) break;
    }
    error_ = "the temporary folder " + std::filesystem::path(folder).u8string() +
             " cannot be used: " + withNumber(GetLastError());
}

PrivateFile::~PrivateFile() {
    if (handle_ != nullptr) {
        CloseHandle(handle_);
        DeleteFileW(name_.c_str());
    }
    if (counted_) --copiesInUse;
}

bool PrivateFile::write(const void* bytes, std::size_t count) {
    const auto* next = static_cast<const char*>(bytes);
    while (count > 0) {
        if (ending) {
            error_ = "the program is ending";
            return false;
        }
        const DWORD piece = count < kLargestRead ? static_cast<DWORD>(count) : static_cast<DWORD>(kLargestRead);
        DWORD written = 0;
        if (!WriteFile(handle_, next, piece, &written, nullptr) || written == 0) {
            error_ = "cannot write the temporary file " + std::filesystem::path(name_).u8string() + ": " +
                     withNumber(GetLastError());
            return false;
        }
        next += written;
        count -= written;
    }
    return true;
}

#else

namespace {

// The copies on disk, by name, for the signal handler: fixed storage that
// it can read at any moment. Each slot changes only while the signals are
// held, so the handler never sees half a name.
constexpr int kCopySlots = 4;
constexpr std::size_t kLongestName = 4096;
constexpr char kCopyName[] = "/copy.ifo";
struct CopyOnDisk {
    volatile sig_atomic_t used;
    char file[kLongestName];
    char folder[kLongestName];
};
CopyOnDisk copiesOnDisk[kCopySlots];
// A closed pipe ends the program as its default would, and the copy goes too.
constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

// The ending signals held back while it lives.
class EndingSignalsHeld {
public:
    EndingSignalsHeld() {
        sigset_t held;
        sigemptyset(&held);
        for (const int signal : kEndingSignals) sigaddset(&held, signal);
        sigprocmask(SIG_BLOCK, &held, &before_);
    }
    ~EndingSignalsHeld() { sigprocmask(SIG_SETMASK, &before_, nullptr); }
    EndingSignalsHeld(const EndingSignalsHeld&) = delete;
    EndingSignalsHeld& operator=(const EndingSignalsHeld&) = delete;

private:
    sigset_t before_;
};

// Only async-signal-safe calls: the names were written before.
extern "C" void removeCopiesAndEnd(int signal) {
    for (CopyOnDisk& copy : copiesOnDisk) {
        if (!copy.used) continue;
        unlink(copy.file);
        rmdir(copy.folder);
        copy.used = 0;
    }
    struct sigaction byDefault = {};
    byDefault.sa_handler = SIG_DFL;
    sigemptyset(&byDefault.sa_mask);
    sigaction(signal, &byDefault, nullptr);
    sigset_t raised;
    sigemptyset(&raised);
    sigaddset(&raised, signal);
    sigprocmask(SIG_UNBLOCK, &raised, nullptr);
    raise(signal);
    _exit(128 + signal);
}

}  // namespace

void openStandardDescriptors() {
    for (int standard = STDIN_FILENO; standard <= STDERR_FILENO; ++standard) {
        if (fcntl(standard, F_GETFD) >= 0 || errno != EBADF) continue;
        // The lowest free number: this one, since those below it are open.
        const int opened = open("/dev/null", O_RDWR);
        if (opened >= 0 && opened != standard) {
            dup2(opened, standard);
            close(opened);
        }
    }
}

void removeCopiesOnInterrupt() {
    for (const int signal : kEndingSignals) {
        struct sigaction before;
        if (sigaction(signal, nullptr, &before) != 0 || before.sa_handler == SIG_IGN) continue;
        struct sigaction handler = {};
        handler.sa_handler = removeCopiesAndEnd;
        sigemptyset(&handler.sa_mask);
        for (const int other : kEndingSignals) sigaddset(&handler.sa_mask, other);
        sigaction(signal, &handler, nullptr);
    }
}

PrivateFile::PrivateFile() {
#ifdef MFD_CLOEXEC
    // Memory alone, reachable through this process's descriptor table only.
    fd_ = memfd_create("dvdtitles-ifo", MFD_CLOEXEC);
    if (fd_ >= 0) {
        path_ = "/proc/self/fd/" + std::to_string(fd_);
        if (access(path_.c_str(), R_OK) == 0) return;
        close(fd_);  // no /proc to reopen it by
        fd_ = -1;
        path_.clear();
    }
#endif
    const char* temporary = std::getenv("TMPDIR");
    std::string folder = std::string(temporary != nullptr && *temporary != '\0' ? temporary : "/tmp") + "/dvdtitles-XXXXXX";
    const std::string fileName = kCopyName;
    if (folder.size() + fileName.size() >= kLongestName) {
        error_ = "cannot create a temporary file: " + errorText(ENAMETOOLONG);
        return;
    }
    const EndingSignalsHeld held;
    for (int slot = 0; slot < kCopySlots; ++slot) {
        if (!copiesOnDisk[slot].used) slot_ = slot;
    }
    if (slot_ < 0) {
        error_ = "cannot create a temporary file: too many at once";
        return;
    }
    if (mkdtemp(folder.data()) == nullptr) {  // mode 0700
        error_ = "cannot create a private folder for a temporary file: " + errorText(errno);
        slot_ = -1;
        return;
    }
    const std::string file = folder + fileName;
    CopyOnDisk& copy = copiesOnDisk[slot_];
    std::memcpy(copy.folder, folder.c_str(), folder.size() + 1);
    std::memcpy(copy.file, file.c_str(), file.size() + 1);
    copy.used = 1;
    fd_ = open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (fd_ < 0) {
        error_ = "cannot create a temporary file: " + errorText(errno);
        rmdir(folder.c_str());
        copy.used = 0;
        slot_ = -1;
        return;
    }
    path_ = file;
}

PrivateFile::~PrivateFile() {
    if (fd_ >= 0) close(fd_);
    if (slot_ < 0) return;
    const EndingSignalsHeld held;
    CopyOnDisk& copy = copiesOnDisk[slot_];
    unlink(copy.file);
    rmdir(copy.folder);
    copy.used = 0;
}

bool PrivateFile::write(const void* bytes, std::size_t count) {
    const auto* next = static_cast<const char*>(bytes);
    while (count > 0) {
        const ssize_t written = ::write(fd_, next, count < kLargestRead ? count : kLargestRead);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) {
            error_ = "cannot write the temporary file: " + errorText(written < 0 ? errno : ENOSPC);
            return false;
        }
        next += written;
        count -= static_cast<std::size_t>(written);
    }
    return true;
}

#endif

#ifdef _WIN32
namespace {

HANDLE relayedConsole = INVALID_HANDLE_VALUE;
HANDLE relayThread = nullptr;
bool relayed[3] = {};

// The bytes up to the last whole UTF-8 character; the rest waits for more.
std::size_t wholeCharacters(const std::string& bytes) {
    const std::size_t size = bytes.size();
    for (std::size_t back = 1; back <= 3 && back <= size; ++back) {
        const auto byte = static_cast<unsigned char>(bytes[size - back]);
        if ((byte & 0xC0) == 0x80) continue;
        const std::size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
        return length > back ? size - back : size;
    }
    return size;
}

bool writeToConsole(const std::string& bytes) {
    if (bytes.empty()) return true;
    const int size = static_cast<int>(bytes.size());
    std::wstring text(static_cast<std::size_t>(size), L'\0');
    const int length = MultiByteToWideChar(CP_UTF8, 0, bytes.data(), size, &text[0], size);
    for (int done = 0; done < length;) {
        DWORD written = 0;
        if (!WriteConsoleW(relayedConsole, text.data() + done, static_cast<DWORD>(length - done), &written, nullptr) ||
            written == 0) {
            return false;
        }
        done += static_cast<int>(written);
    }
    return true;
}

DWORD WINAPI relayToConsole(void* pipe) {
    std::string pending;
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) && got > 0) {
        pending.append(buffer, got);
        const std::size_t whole = wholeCharacters(pending);
        // A console that is gone closes the pipe, so that writers fail rather than wait.
        if (!writeToConsole(pending.substr(0, whole))) break;
        pending.erase(0, whole);
    }
    writeToConsole(pending);
    CloseHandle(pipe);
    return 0;
}

bool consoleBehind(int fd) {
    DWORD mode;
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    return handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) != 0;
}

}  // namespace

void relayConsoleText() {
    const bool output = consoleBehind(1), error = consoleBehind(2);
    if (!output && !error) return;
    HANDLE reading, writing;
    if (!CreatePipe(&reading, &writing, nullptr, 0)) return;
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(writing), _O_WRONLY | _O_BINARY);
    if (fd < 0) {
        CloseHandle(reading);
        CloseHandle(writing);
        return;
    }
    // A process has one console: both descriptors' text goes to it, in the order written.
    HANDLE console = reinterpret_cast<HANDLE>(_get_osfhandle(output ? 1 : 2));
    if (!DuplicateHandle(GetCurrentProcess(), console, GetCurrentProcess(), &relayedConsole, 0, FALSE,
                         DUPLICATE_SAME_ACCESS)) {
        CloseHandle(reading);
        _close(fd);
        return;
    }
    relayThread = CreateThread(nullptr, 0, relayToConsole, reading, 0, nullptr);
    if (relayThread == nullptr) {
        CloseHandle(reading);
        _close(fd);
        return;
    }
    std::fflush(stdout);
    std::fflush(stderr);
    for (const int standard : {1, 2}) {
        if ((standard == 1 ? output : error) && _dup2(fd, standard) == 0) {
            relayed[standard] = true;
            // Bytes as they are: a console begins a new line at \n alone.
            _setmode(standard, _O_BINARY);
        }
    }
    _close(fd);
}

void finishConsoleText() {
    if (relayThread == nullptr) return;
    std::fflush(stdout);
    std::fflush(stderr);
    // The pipe ends when its last writer does; the relay then writes what is left.
    for (const int standard : {1, 2}) {
        if (relayed[standard]) _close(standard);
    }
    WaitForSingleObject(relayThread, INFINITE);
    CloseHandle(relayThread);
    relayThread = nullptr;
}

bool isConsole(int fd) { return (fd >= 0 && fd < 3 && relayed[fd]) || consoleBehind(fd); }
#endif
