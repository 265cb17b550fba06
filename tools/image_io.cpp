/*
 * Reads an image at given byte positions, and keeps bytes in a temporary file that other code can
 * open by path while its object lives. Both constructors report a failed open through error_
 * rather than by throwing, so it has to be looked at before the object is used. Successive writes
 * follow one another in the file, and the destructor takes the file away, so path_ must not
 * outlive the object.
 */
#include "image_io.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <limits>

#include "platform_io.h"

#ifdef _WIN32
#include <bcrypt.h>
#else
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#endif

namespace {

// One read asks for at most this much, so that the count fits every C runtime's type.
constexpr std::size_t kLargestRead = std::size_t{1} << 30;

std::string errorText(int number) { return std::strerror(number); }

}  // namespace

Medium::Medium(const std::string& path) {
#ifdef _WIN32
    // The wide name reaches every file, whatever the ANSI code page.
    fd_ = _wopen(std::filesystem::u8path(path).c_str(), _O_RDONLY | _O_BINARY);
#else
    fd_ = platformOpenForReading(path.c_str());
#endif
    if (fd_ < 0) error_ = errorText(errno);
}

Medium::~Medium() {
    if (fd_ >= 0) platformClose(fd_);
}

// Returns -1 on failure and leaves error_ as it was. A result below count is not an error in
// itself: a request for 3 GiB gets at most 1 GiB, and the caller asks again from the new position.
// Seek and read share the descriptor's one offset, so calls on the same object must not overlap.
std::int64_t Medium::readAt(std::uint64_t position, void* buffer, std::size_t count) {
    // A position above the signed maximum would turn negative in the cast below.
    if (fd_ < 0 || position > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return -1;
    if (platformSeek(fd_, static_cast<std::int64_t>(position)) < 0) return -1;
    return platformRead(fd_, buffer, static_cast<int>(count < kLargestRead ? count : kLargestRead));
}

#ifdef _WIN32

PrivateFile::PrivateFile() {
    wchar_t folder[MAX_PATH + 1];
    const DWORD length = GetTempPathW(MAX_PATH + 1, folder);
    // On success the length leaves out the terminator; when the buffer is too small it is the size
    // needed, and folder holds no usable path.
    if (length == 0 || length > MAX_PATH) {
        error_ = "the temporary folder is not known (Windows error " + std::to_string(GetLastError()) + ")";
        return;
    }
    // A random name, and CREATE_NEW, so that no other process can have
    // made the file first; the user's temporary folder is the user's alone.
    for (int attempt = 0; attempt < 8; ++attempt) {
        unsigned char random[16];
        if (BCryptGenRandom(nullptr, random, sizeof random, BCRYPT_USE_SYSTEM_PREFERRED_RNG) != 0) {
            error_ = "no random numbers for a temporary name";
            return;
        }
        std::wstring name = std::wstring(folder, length) + L"dvdtitles-";
        for (const unsigned char byte : random) {
            // High half first: byte 0xA7 gives "a7", so 16 bytes make 32 digits.
            name += L"0123456789abcdef"[byte >> 4];
            name += L"0123456789abcdef"[byte & 15];
        }
        name += L".ifo";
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
        // Only a name already taken is worth another draw.
        if (GetLastError() != ERROR_FILE_EXISTS) break;
    }
    error_ = "cannot create a temporary file (Windows error " + std::to_string(GetLastError()) + ")";
}

PrivateFile::~PrivateFile() {
    if (handle_ != nullptr) {
        // The handle does not share deletion, so it must be closed before the delete can succeed.
        CloseHandle(handle_);
        DeleteFileW(name_.c_str());
    }
}

bool PrivateFile::write(const void* bytes, std::size_t count) {
    const auto* next = static_cast<const char*>(bytes);
    while (count > 0) {
        const DWORD piece = count < kLargestRead ? static_cast<DWORD>(count) : static_cast<DWORD>(kLargestRead);
        DWORD written = 0;
        // Zero bytes written counts as failure, since count would never shrink and the loop never
        // end.
        if (!WriteFile(handle_, next, piece, &written, nullptr) || written == 0) {
            error_ = "cannot write the temporary file (Windows error " + std::to_string(GetLastError()) + ")";
            return false;
        }
        next += written;
        count -= written;
    }
    return true;
}

#else

PrivateFile::PrivateFile() {
#ifdef MFD_CLOEXEC
    // Memory alone, reachable through this process's descriptor table only.
    fd_ = memfd_create("dvdtitles-ifo", MFD_CLOEXEC);
    if (fd_ >= 0) {
        path_ = "/proc/self/fd/" + std::to_string(fd_);
        // The descriptor alone is not enough, as readers need a path they can open.
        if (access(path_.c_str(), R_OK) == 0) return;
        close(fd_);  // no /proc to reopen it by
        fd_ = -1;
        path_.clear();
    }
#endif
    const char* folder = std::getenv("TMPDIR");
    std::string name = std::string(folder != nullptr && *folder != '\0' ? folder : "/tmp") + "/dvdtitles-XXXXXX";
    // Replaces the six X's in place, so name then holds the real path.
    fd_ = mkstemp(name.data());  // O_EXCL and mode 0600
    if (fd_ < 0) {
        error_ = "cannot create a temporary file: " + errorText(errno);
        return;
    }
    path_ = name;
    // Stays empty for the memory file, which vanishes with its last descriptor and has no name to
    // unlink.
    unlinkName_ = name;
}

PrivateFile::~PrivateFile() {
    if (fd_ >= 0) close(fd_);
    if (!unlinkName_.empty()) unlink(unlinkName_.c_str());
}

bool PrivateFile::write(const void* bytes, std::size_t count) {
    const auto* next = static_cast<const char*>(bytes);
    while (count > 0) {
        const ssize_t written = ::write(fd_, next, count < kLargestRead ? count : kLargestRead);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) {
            // A return of zero sets no errno, so a full disk is reported instead.
            error_ = "cannot write the temporary file: " + errorText(written < 0 ? errno : ENOSPC);
            return false;
        }
        next += written;
        count -= static_cast<std::size_t>(written);
    }
    return true;
}

#endif
