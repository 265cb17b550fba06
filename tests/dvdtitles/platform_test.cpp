// The private copy that dvdtitles reads an image's information file from
// when --library names a build whose start takes a path:
// where it lies, who can reach it, and that it is gone on every path, an
// interrupt and, on Windows, a killed run included.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "disc/image.h"
#include "dvdtitles/library_map.h"
#include "dvdtitles/platform.h"
#include "titlemap.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace {

const char kContent[] = "DVDVIDEO-VMG and more";

std::string readBack(const std::string& path) {
    std::string text;
    if (std::FILE* file = std::fopen(path.c_str(), "rb")) {
        char buffer[256];
        text.assign(buffer, std::fread(buffer, 1, sizeof buffer, file));
        std::fclose(file);
    }
    return text;
}

}  // namespace

#ifndef _WIN32

// memfd_create is wrapped at link time, so that a test can take memory
// files away as a system without them would.
bool memoryFilesFail = false;
extern "C" int __real_memfd_create(const char* name, unsigned int flags);
extern "C" int __wrap_memfd_create(const char* name, unsigned int flags) {
    if (memoryFilesFail) {
        errno = ENOSYS;
        return -1;
    }
    return __real_memfd_create(name, flags);
}

namespace {

// A temporary folder of the test's own as TMPDIR, and no memory files, while it lives.
class WithoutMemoryFiles {
public:
    WithoutMemoryFiles() {
        std::string name = (fs::temp_directory_path() / "private-file-test-XXXXXX").string();
        if (mkdtemp(name.data()) != nullptr) folder_ = name;
        if (const char* before = std::getenv("TMPDIR")) before_ = before;
        setenv("TMPDIR", folder_.c_str(), 1);
        memoryFilesFail = true;
    }
    ~WithoutMemoryFiles() {
        memoryFilesFail = false;
        if (before_) {
            setenv("TMPDIR", before_->c_str(), 1);
        } else {
            unsetenv("TMPDIR");
        }
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }
    const std::string& folder() const { return folder_; }
    // What the folder holds, by name.
    std::vector<std::string> entries() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder_)) names.push_back(entry.path().filename().string());
        return names;
    }

private:
    std::string folder_;
    std::optional<std::string> before_;
};

TEST(PrivateFile, IsAMemoryFileWhereThereAreSuch) {
    PrivateFile copy;
    ASSERT_TRUE(copy.isOpen()) << copy.error();
    EXPECT_EQ(copy.path().rfind("/proc/self/fd/", 0), 0u) << copy.path();
}

// Where no memory file can be made, the copy lies in a folder that only
// this user can enter, made for it alone, and both are gone afterwards.
TEST(PrivateFile, ElseLiesInAFolderOfItsOwn) {
    const WithoutMemoryFiles fallback;
    ASSERT_FALSE(fallback.folder().empty());
    std::string path;
    {
        PrivateFile copy;
        ASSERT_TRUE(copy.isOpen()) << copy.error();
        path = copy.path();
        ASSERT_TRUE(copy.write(kContent, sizeof kContent - 1)) << copy.error();
        const fs::path folder = fs::path(path).parent_path();
        EXPECT_EQ(folder.parent_path(), fs::path(fallback.folder()));
        EXPECT_EQ(folder.filename().string().rfind("dvdtitles-", 0), 0u) << path;
        struct stat folderStatus, fileStatus;
        ASSERT_EQ(stat(folder.c_str(), &folderStatus), 0);
        ASSERT_EQ(lstat(path.c_str(), &fileStatus), 0);
        EXPECT_TRUE(S_ISDIR(folderStatus.st_mode));
        EXPECT_EQ(folderStatus.st_mode & 07777, 0700u);
        EXPECT_EQ(folderStatus.st_uid, geteuid());
        EXPECT_TRUE(S_ISREG(fileStatus.st_mode));
        EXPECT_EQ(fileStatus.st_mode & 077, 0u);
        EXPECT_EQ(readBack(path), kContent);
    }
    EXPECT_FALSE(fs::exists(path));
    EXPECT_TRUE(fallback.entries().empty());
}

TEST(PrivateFile, SaysWhyWhenTheTemporaryFolderCannotTakeIt) {
    const WithoutMemoryFiles fallback;
    setenv("TMPDIR", (fallback.folder() + "/no-such-folder").c_str(), 1);
    PrivateFile copy;
    EXPECT_FALSE(copy.isOpen());
    EXPECT_EQ(copy.error(), "cannot create a private folder for a temporary file: No such file or directory");
}

// A whole image read through the folder's copy: the map, or a failure, and
// nothing left behind either way.
TEST(PrivateFile, AnImageReadThroughTheFolderLeavesNothing) {
    const std::string images = TITLEMAP_IMAGES_DIR;
    if (!fs::exists(images + "/sample-dvd.iso")) GTEST_SKIP() << "no images in " << images;
    const WithoutMemoryFiles fallback;
    struct Case {
        const char* image;
        bool givesMap;
    };
    for (const Case& test : {Case{"sample-dvd.iso", true}, Case{"cut-in-ifo.iso", true}, Case{"cut-in-both.iso", false},
                             Case{"loop.iso", false}}) {
        SCOPED_TRACE(test.image);
        ImageKind kind = ImageKind::kImage;
        Failure failure;
        ReadOptions throughStart;
        throughStart.details = false;
        throughStart.readMap = libraryMapReader(start);
        Problems problems;
        testing::internal::CaptureStderr();
        const auto map = readImage(images + "/" + test.image, test.image, kind, throughStart, failure, problems);
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(map.has_value(), test.givesMap) << failure.message;
        if (map) {
            EXPECT_EQ(map->titles.size(), 5u);
        }
        EXPECT_TRUE(fallback.entries().empty());
    }
}

// An interrupt or a termination request while a copy lies on disk: the copy
// and its folder are removed, and the process ends by the signal, as a
// shell shows it (130, 143, 129, 141).
TEST(PrivateFile, AnInterruptRemovesTheCopyAndEndsBySignal) {
    const WithoutMemoryFiles fallback;
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) {
        SCOPED_TRACE(strsignal(signal));
        int channel[2];
        ASSERT_EQ(pipe(channel), 0);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            close(channel[0]);
            alarm(20);  // never outlives a failed test
            removeCopiesOnInterrupt();
            PrivateFile copy;
            const std::string path = copy.isOpen() && copy.write(kContent, sizeof kContent - 1) ? copy.path() : "";
            const std::string line = path + "\n";
            if (write(channel[1], line.data(), line.size()) < 0 || path.empty()) _exit(1);
            for (;;) pause();
        }
        close(channel[1]);
        std::string path;
        char c;
        while (read(channel[0], &c, 1) == 1 && c != '\n') path += c;
        close(channel[0]);
        const bool made = !path.empty() && fs::exists(path);
        EXPECT_TRUE(made) << "the child made no copy";
        if (made) kill(child, signal);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        if (!made) continue;
        ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
        EXPECT_EQ(128 + WTERMSIG(status), 128 + signal);
        EXPECT_FALSE(fs::exists(path));
        EXPECT_FALSE(fs::exists(fs::path(path).parent_path()));
        EXPECT_TRUE(fallback.entries().empty());
    }
}

// A write into a pipe that nobody reads while a copy lies on disk (as
// `dvdtitles SHELF | head` gives): the copy and its folder are removed, and
// the process ends by SIGPIPE (141 in a shell), as it would without a copy.
TEST(PrivateFile, AClosedPipeRemovesTheCopyAndEndsBySignal) {
    const WithoutMemoryFiles fallback;
    int channel[2];
    int output[2];
    ASSERT_EQ(pipe(channel), 0);
    ASSERT_EQ(pipe(output), 0);
    close(output[0]);  // nobody reads what the child writes
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(channel[0]);
        alarm(20);
        removeCopiesOnInterrupt();
        PrivateFile copy;
        const std::string path = copy.isOpen() && copy.write(kContent, sizeof kContent - 1) ? copy.path() : "";
        const std::string line = path + "\n";
        if (write(channel[1], line.data(), line.size()) < 0 || path.empty()) _exit(1);
        close(channel[1]);
        const char byte = 'x';
        while (write(output[1], &byte, 1) == 1) {
        }
        _exit(2);  // the write failed without a signal
    }
    close(channel[1]);
    close(output[1]);
    std::string path;
    char c;
    while (read(channel[0], &c, 1) == 1 && c != '\n') path += c;
    close(channel[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_FALSE(path.empty()) << "the child made no copy";
    EXPECT_EQ(fs::path(path).parent_path().parent_path(), fs::path(fallback.folder()));
    ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
    EXPECT_EQ(WTERMSIG(status), SIGPIPE);
    EXPECT_FALSE(fs::exists(path));
    EXPECT_TRUE(fallback.entries().empty());
}

}  // namespace

#else

namespace {

fs::path temporaryFolder() {
    wchar_t folder[MAX_PATH + 1];
    const DWORD length = GetTempPathW(MAX_PATH + 1, folder);
    return fs::path(std::wstring(folder, length));
}

void makeFile(const fs::path& path) {
    std::FILE* file = _wfopen(path.c_str(), L"wb");
    ASSERT_NE(file, nullptr) << path.u8string();
    std::fclose(file);
}

std::wstring hex16(std::uint64_t value) {
    std::wstring text;
    for (int shift = 60; shift >= 0; shift -= 4) text += L"0123456789abcdef"[(value >> shift) & 15];
    return text;
}

// The id and start time of a process that ran and ended.
std::wstring endedProcess() {
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    std::wstring command = L"cmd.exe /c exit 0";
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr, &startup,
                        &process)) {
        return std::wstring();
    }
    FILETIME created, exited, kernel, user;
    GetProcessTimes(process.hProcess, &created, &exited, &kernel, &user);
    WaitForSingleObject(process.hProcess, INFINITE);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return std::to_wstring(process.dwProcessId) + L"-" +
           hex16((std::uint64_t{created.dwHighDateTime} << 32) | created.dwLowDateTime);
}

// The C runtime's _open shares reading and writing but never deletion, so a
// file opened for deletion on close could not be opened by the library:
// the reason copies are swept instead.
TEST(PrivateFile, TheLibrarysOpenCannotReachAFileOpenedForDeletionOnClose) {
    const fs::path path = temporaryFolder() / L"private-file-test-delete-on-close.ifo";
    HANDLE handle = CreateFileW(path.c_str(), GENERIC_WRITE | DELETE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                CREATE_NEW, FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    ASSERT_NE(handle, INVALID_HANDLE_VALUE);
    const int fd = _wopen(path.c_str(), _O_RDONLY | _O_BINARY);
    if (fd >= 0) _close(fd);
    CloseHandle(handle);
    EXPECT_LT(fd, 0);
    EXPECT_FALSE(fs::exists(path));
}

// A copy's name says whose it is; a run removes the copies whose process
// has ended (or whose id another process now carries), and no other file.
TEST(PrivateFile, CopiesOfEndedProcessesAreRemoved) {
    PrivateFile ours;
    ASSERT_TRUE(ours.isOpen()) << ours.error();
    ASSERT_TRUE(ours.write(kContent, sizeof kContent - 1)) << ours.error();
    const fs::path live = fs::u8path(ours.path());
    const std::wstring name = live.filename().wstring();
    const std::wstring owner = std::to_wstring(GetCurrentProcessId()) + L"-";
    ASSERT_EQ(name.rfind(L"dvdtitles-" + owner, 0), 0u) << live.u8string();
    const std::wstring random = name.substr(name.size() - 36);  // 32 digits and ".ifo"

    const std::wstring ended = endedProcess();
    ASSERT_FALSE(ended.empty());
    const fs::path folder = temporaryFolder();
    const fs::path leftOver = folder / (L"dvdtitles-" + ended + L"-" + random);
    const fs::path noSuchProcess = folder / (L"dvdtitles-4294967280-" + hex16(1) + L"-" + random);
    const fs::path idTakenOver = folder / (L"dvdtitles-" + owner + hex16(1) + L"-" + random);
    const fs::path notACopy = folder / L"dvdtitles-notes.ifo";
    for (const fs::path& path : {leftOver, noSuchProcess, idTakenOver, notACopy}) makeFile(path);

    removeAbandonedCopies();
    EXPECT_FALSE(fs::exists(leftOver));
    EXPECT_FALSE(fs::exists(noSuchProcess));
    EXPECT_FALSE(fs::exists(idTakenOver));
    EXPECT_TRUE(fs::exists(notACopy));
    EXPECT_TRUE(fs::exists(live));
    EXPECT_EQ(readBack(ours.path()), kContent);
    fs::remove(notACopy);
}

}  // namespace

#endif
