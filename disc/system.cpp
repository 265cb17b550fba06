#include "system.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>

#include "common/platform_io.h"

#ifdef _WIN32
#include <bcrypt.h>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdio>
#else
#include <dirent.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#endif

namespace {

// One read asks for at most this much, so that the count fits every C runtime's type.
constexpr std::size_t kLargestRead = std::size_t{1} << 30;

std::string errorText(int number) { return errorWords(number); }

#ifdef _WIN32
std::string withNumber(DWORD code) { return systemWords(code) + " (Windows error " + std::to_string(code) + ")"; }

// A descriptor of the C runtime's over a handle that CreateFileW opened, so
// that a failure is known by the system's own code; shared as _wopen shares.
int openForReading(const std::filesystem::path& file, std::string& error) {
    HANDLE handle = CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        error = withNumber(GetLastError());
        return -1;
    }
    // On success the descriptor takes over the handle, so closing the descriptor closes both;
    // CloseHandle is right only when this call fails. _O_BINARY keeps the runtime from translating
    // line ends or stopping at a Ctrl-Z byte.
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDONLY | _O_BINARY);
    if (fd < 0) {
        error = errorText(errno);
        CloseHandle(handle);
    }
    return fd;
}
#endif

}  // namespace

#ifdef _WIN32
std::string systemWords(unsigned long code) {
    if (code == ERROR_SHARING_VIOLATION || code == ERROR_LOCK_VIOLATION) return "another program is using the file";
    wchar_t* text = nullptr;
    // The system allocates the buffer, which LocalFree must release; on failure text stays null,
    // which LocalFree accepts. Inserts are ignored because no arguments are passed for a message's
    // %1 to take.
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
        reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string words = length > 0 ? std::filesystem::path(std::wstring(text, length)).u8string() : std::string();
    LocalFree(text);
    // System messages tend to end in a full stop and a line break. With these cut, "Access is
    // denied.\r\n" becomes "Access is denied", and withNumber can go on with " (Windows error 5)"
    // in the same sentence.
    while (!words.empty() && (words.back() == '\n' || words.back() == '\r' || words.back() == ' ' || words.back() == '.')) {
        words.pop_back();
    }
    return words.empty() ? "the system gives no reason" : words;
}
#endif

ImageOrDevice::ImageOrDevice(const std::string& path) {
#ifdef _WIN32
    // The wide name reaches every file, whatever the ANSI code page.
    fd_ = openForReading(std::filesystem::u8path(path), error_);
    if (fd_ < 0) return;
    struct _stat64 status;
    // The size is known only for a regular file. When the look fails or finds something else, the
    // descriptor stays open and fileSize_ stays empty.
    if (_fstat64(fd_, &status) == 0 && (status.st_mode & _S_IFMT) == _S_IFREG) {
        fileSize_ = static_cast<std::uint64_t>(status.st_size);
    }
#else
    // Without waiting, in case a FIFO took the file's place since its type
    // was looked at; one is refused here rather than read.
    fd_ = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0) {
        error_ = errorText(errno);
        return;
    }
    struct stat status;
    // A failed fstat does not refuse the descriptor: its kind and size just stay unknown, and the
    // flags are still set below.
    const bool known = fstat(fd_, &status) == 0;
    if (known && !S_ISREG(status.st_mode) && !S_ISBLK(status.st_mode)) {
        error_ = "it is neither a file nor a disc's device";
        wrongKind_ = true;
    } else if (const int flags = fcntl(fd_, F_GETFL); flags < 0 || fcntl(fd_, F_SETFL, flags & ~O_NONBLOCK) < 0) {
        error_ = errorText(errno);
    } else {
        // By now O_NONBLOCK is cleared, so later reads wait for their data as usual. This is the
        // one branch that keeps the descriptor; the other two fall through to the close.
        if (known && S_ISREG(status.st_mode)) fileSize_ = static_cast<std::uint64_t>(status.st_size);
        return;
    }
    // Resetting fd_ after the close makes isOpen false and keeps the destructor from closing the
    // same number again, which might by then belong to another file.
    platformClose(fd_);
    fd_ = -1;
#endif
}

ImageOrDevice::~ImageOrDevice() {
    if (fd_ >= 0) platformClose(fd_);
}

std::int64_t ImageOrDevice::readAt(std::uint64_t position, void* buffer, std::size_t count) {
    if (fd_ < 0) return -1;
    if (position > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        errorNumber_ = EINVAL;
        error_ = "the position lies beyond what a seek reaches";
        return -1;
    }
    std::int64_t got = -1;
    if (platformSeek(fd_, static_cast<std::int64_t>(position)) >= 0) {
        got = platformRead(fd_, buffer, static_cast<int>(count < kLargestRead ? count : kLargestRead));
    }
    if (got < 0) {
        // Taken at once: the words' own allocation may change errno.
        errorNumber_ = errno;
        error_ = errorText(errorNumber_);
    }
    return got;
}

#ifdef _WIN32
bool folderIdentity(const std::filesystem::path& folder, std::string& identity) {
    // FILE_FLAG_BACKUP_SEMANTICS opens a folder; the final folder, links followed.
    HANDLE handle = CreateFileW(folder.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION information;
    const bool known = GetFileInformationByHandle(handle, &information) != 0;
    CloseHandle(handle);
    if (!known) return false;
    identity = std::to_string(information.dwVolumeSerialNumber) + ":" +
               std::to_string((std::uint64_t{information.nFileIndexHigh} << 32) | information.nFileIndexLow);
    return true;
}

namespace {

bool hasPrefix(const std::wstring& name) {
    return name.size() >= 4 && (name[0] == L'\\' || name[0] == L'/') && (name[1] == L'\\' || name[1] == L'/') &&
           (name[2] == L'?' || name[2] == L'.') && (name[3] == L'\\' || name[3] == L'/');
}

// Without the separators that end it, but for a root's ("C:\", "\\?\C:\").
std::wstring withoutTrailingSeparators(std::wstring name) {
    // "\\?\C:\video\" loses its last separator, while "\\?\C:\" keeps it because a colon stands
    // before it. The length test spares a bare four-character prefix, and the last condition
    // spares "\\?\UNC\", which is eight long.
    while (name.size() > 4 && name.back() == L'\\' && name[name.size() - 2] != L':' &&
           !(name.size() == 8 && name.compare(0, 8, L"\\\\?\\UNC\\") == 0)) {
        name.pop_back();
    }
    return name;
}

std::wstring fullPathOf(const std::wstring& name) {
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        const DWORD length = GetFullPathNameW(name.c_str(), static_cast<DWORD>(buffer.size()), buffer.data(), nullptr);
        if (length == 0) return name;
        // When the path fits, the returned length leaves out the ending null; when it does not, it
        // is the size needed with the null. Hence the strict comparison, and the loop, which asks
        // again should the path have grown in the meantime.
        if (length < buffer.size()) return std::wstring(buffer.data(), length);
        buffer.resize(length);
    }
}

}  // namespace

std::filesystem::path systemPath(const std::filesystem::path& path) {
    const std::wstring& name = path.native();
    // An empty name has to leave here, or it could end up as the prefix with nothing behind it.
    if (name.empty()) return path;
    // A drive's root as "D:\": the C runtime's stat, under std::filesystem,
    // cannot look at "\\?\D:\", and a root has no name to protect.
    const auto rootOrAsIs = [](std::wstring system) {
        // Seven characters are the prefix, a letter and ":\", so "\\?\D:\" becomes "D:\". Anything
        // longer, such as "\\?\D:\a", keeps its prefix.
        if (system.size() == 7 && system.compare(0, 4, L"\\\\?\\") == 0 && system.compare(5, 2, L":\\") == 0) {
            return system.substr(4);
        }
        return system;
    };
    // A name with the prefix is already what the system reaches as it is written.
    if (hasPrefix(name)) return rootOrAsIs(withoutTrailingSeparators(name));
    // Relative parts, "..", and forward slashes must be resolved before the prefix goes on, since
    // the system takes what follows it literally: "D:/a/../b" becomes "D:\b", then "\\?\D:\b".
    const std::wstring full = fullPathOf(name);
    if (hasPrefix(full)) return withoutTrailingSeparators(full);  // a device, such as \\.\CON
    if (full.size() > 2 && full[0] == L'\\' && full[1] == L'\\') {
        // The share's own two backslashes give way to the prefix: "\\server\share\x" becomes
        // "\\?\UNC\server\share\x".
        return withoutTrailingSeparators(L"\\\\?\\UNC\\" + full.substr(2));
    }
    return rootOrAsIs(withoutTrailingSeparators(L"\\\\?\\" + full));
}

std::filesystem::path entryPath(const std::filesystem::path& folder, const std::string& name) {
    // Joined as text: path's operator/ would take "a:b" for a name on drive A:.
    std::wstring joined = folder.native();
    // No separator is put after a colon: "D:" means the current folder of that drive, and "D:\"
    // would mean its root.
    if (!joined.empty() && joined.back() != L'\\' && joined.back() != L'/' && joined.back() != L':') joined += L'\\';
    return joined + std::filesystem::u8path(name).native();
}

std::error_code listFolder(const std::filesystem::path& folder, const std::function<void(FolderEntry&)>& take) {
    std::wstring pattern = folder.native();
    if (!pattern.empty() && pattern.back() != L'\\' && pattern.back() != L'/') pattern += L'\\';
    pattern += L'*';
    WIN32_FIND_DATAW found;
    // FindExInfoStandard, for the short names of names that cannot be opened as they are.
    HANDLE search = FindFirstFileExW(pattern.c_str(), FindExInfoStandard, &found, FindExSearchNameMatch, nullptr,
                                     FIND_FIRST_EX_LARGE_FETCH);
    if (search == INVALID_HANDLE_VALUE) {
        const DWORD code = GetLastError();
        return code == ERROR_FILE_NOT_FOUND ? std::error_code() : std::error_code(static_cast<int>(code), std::system_category());
    }
    do {
        const std::wstring name = found.cFileName;
        if (name == L"." || name == L"..") continue;
        const bool refused = name.find_first_of(L"<>|?*\"") != std::wstring::npos && found.cAlternateFileName[0] != L'\0';
        FolderEntry entry{std::filesystem::path(name).u8string(),
                          std::filesystem::path(refused ? std::wstring(found.cAlternateFileName) : name).u8string(),
                          (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0,
                          (found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) ==
                              FILE_ATTRIBUTE_DIRECTORY};
        take(entry);
    } while (FindNextFileW(search, &found));
    const DWORD code = GetLastError();
    FindClose(search);
    return code == ERROR_NO_MORE_FILES ? std::error_code() : std::error_code(static_cast<int>(code), std::system_category());
}

bool isWildcard(const std::string& argument) {
    // The "?" of "\\?\" must not count as a wildcard. The prefix is plain ASCII, so its four wide
    // characters are also four bytes of the argument.
    const std::size_t prefix = hasPrefix(std::filesystem::u8path(argument).native()) ? 4 : 0;
    const std::size_t last = argument.find_last_of("\\/");
    // In "\\?\*.iso" the last separator belongs to the prefix, so the search starts at 4; in
    // "C:\a*\b.iso" it starts at "b.iso" and finds no wildcard.
    const std::size_t from = last == std::string::npos || last < prefix ? prefix : last + 1;
    return argument.find_first_of("*?", from) != std::string::npos;
}

std::vector<Match> matchWildcard(const std::string& pattern) {
    // The folder as typed, so that the names read as the user would write them.
    const std::size_t cut = pattern.find_last_of("\\/:");
    const std::string folder = cut == std::string::npos ? std::string() : pattern.substr(0, cut + 1);
    // The folder made full alone: the pattern's last component is the listing's to match, as it is written.
    const std::filesystem::path searched = systemPath(std::filesystem::u8path(folder.empty() ? "." : folder));
    const std::filesystem::path wanted = entryPath(searched, pattern.substr(cut == std::string::npos ? 0 : cut + 1));
    std::vector<Match> matches;
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW(wanted.c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return matches;
    do {
        const std::string name = std::filesystem::path(found.cFileName).u8string();
        // The two names part here: with "discs\*.iso" typed in C:\w, shown ends as "discs\a.iso"
        // and opened is "\\?\C:\w\discs\a.iso".
        if (name != "." && name != "..") matches.push_back({name, entryPath(searched, name)});
    } while (FindNextFileW(search, &found));
    FindClose(search);
    std::sort(matches.begin(), matches.end(), [](const Match& one, const Match& other) { return one.shown < other.shown; });
    for (Match& match : matches) match.shown = folder + match.shown;
    return matches;
}
#else
bool folderIdentity(const std::filesystem::path& folder, std::string& identity) {
    // stat follows links, so a link and the folder it leads to give the same identity; lstat would
    // tell them apart and a loop of links would go unnoticed.
    struct stat information;
    if (stat(folder.c_str(), &information) != 0) return false;
    identity = std::to_string(static_cast<std::uint64_t>(information.st_dev)) + ":" +
               std::to_string(static_cast<std::uint64_t>(information.st_ino));
    return true;
}

std::filesystem::path systemPath(const std::filesystem::path& path) { return path; }

std::filesystem::path entryPath(const std::filesystem::path& folder, const std::string& name) {
    // A listed name holds no slash, so this only appends to the folder's text, which lets a caller
    // cut the path back to the folder's length.
    return folder / std::filesystem::u8path(name);
}

// opendir and readdir, not std::filesystem's listing: libstdc++ allocates
// within its noexcept calls, where running out of memory ends the process.
std::error_code listFolder(const std::filesystem::path& folder, const std::function<void(FolderEntry&)>& take) {
    const std::unique_ptr<DIR, int (*)(DIR*)> listing(opendir(folder.c_str()), closedir);
    if (!listing) return {errno, std::generic_category()};
    FolderEntry listed;
    for (;;) {
        errno = 0;
        const dirent* entry = readdir(listing.get());
        if (entry == nullptr) break;
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
        listed.name = entry->d_name;
        listed.link = entry->d_type == DT_LNK;
        listed.folder = entry->d_type == DT_DIR;
        struct stat information;
        if (entry->d_type == DT_UNKNOWN && lstat((folder / listed.name).c_str(), &information) == 0) {
            listed.link = S_ISLNK(information.st_mode);
            listed.folder = S_ISDIR(information.st_mode);
        }
        listed.reach = listed.name;
        take(listed);
    }
    return {errno, std::generic_category()};
}
#endif
