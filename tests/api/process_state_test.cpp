// libdvdtitles leaves the process as it found it: every form of PATH that a
// host may give, the failing ones too, opens no descriptor that it keeps,
// changes no signal's handler and writes nothing to standard output or
// standard error.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "capture.h"
#include "dvdtitles.h"
#include "ifo_builder.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#else
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

namespace fs = std::filesystem;

#ifdef _WIN32
int duplicate(int fd) { return _dup(fd); }
int duplicateOnto(int fd, int target) { return _dup2(fd, target); }
int closeDescriptor(int fd) { return _close(fd); }
// An existing file is emptied first, and binary mode keeps Windows from turning "\n" into "\r\n",
// so the file holds the very bytes that reached the descriptor.
int openForWriting(const std::string& path) {
    return _open(path.c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY, _S_IREAD | _S_IWRITE);
}
#else
int duplicate(int fd) { return dup(fd); }
int duplicateOnto(int fd, int target) { return dup2(fd, target); }
int closeDescriptor(int fd) { return close(fd); }
int openForWriting(const std::string& path) { return open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644); }
#endif

// Every descriptor open: on Linux all of /proc/self/fd, which holds those
// past any bound too; elsewhere the first few hundred.
std::vector<int> descriptors() {
#ifdef __linux__
    std::vector<int> open;
    // Reading the folder takes a descriptor of its own, which is listed in it too. It is left out
    // below by comparing with dirfd, since it is gone once this returns.
    DIR* folder = opendir("/proc/self/fd");
    if (folder == nullptr) return {-1};
    while (const dirent* entry = readdir(folder)) {
        // "." and ".." are not numbers, and std::stoi would throw on them.
        if (entry->d_name[0] == '.') continue;
        const int fd = std::stoi(entry->d_name);
        if (fd != dirfd(folder)) open.push_back(fd);
    }
    closedir(folder);
    // readdir promises no order, and the test compares two of these lists element by element.
    std::sort(open.begin(), open.end());
    return open;
#else
    return openDescriptors();
#endif
}

// Descriptors 1 and 2 into files while it lives; what reached them, after.
class StandardStreamsCaught {
public:
    // Index 0 stands for descriptor 1 and index 1 for descriptor 2, hence the "stream + 1"
    // throughout. From here until finish the two saved duplicates are open as well, so a list of
    // descriptors taken in between would show them.
    StandardStreamsCaught() {
        for (int stream = 0; stream < 2; ++stream) {
            files_[stream] = std::make_unique<TempFile>(stream == 0 ? "standard-output" : "standard-error");
            // Text still in the stdio buffer from before must go to the real stream now. Flushed
            // later, it would land in the file and count as written by the calls under test.
            std::fflush(stream == 0 ? stdout : stderr);
            saved_[stream] = duplicate(stream + 1);
            const int fd = openForWriting(files_[stream]->path());
            // Descriptor 1 or 2 now refers to the file by itself, so the extra descriptor from
            // opening it can be closed at once.
            duplicateOnto(fd, stream + 1);
            closeDescriptor(fd);
        }
    }
    // Puts the streams back and gives what each received.
    std::vector<std::string> finish() {
        std::vector<std::string> written;
        for (int stream = 0; stream < 2; ++stream) {
            // This has to come before the descriptor is put back, or text printed through stdio
            // during the capture would reach the real stream and be missing from the file.
            std::fflush(stream == 0 ? stdout : stderr);
            duplicateOnto(saved_[stream], stream + 1);
            closeDescriptor(saved_[stream]);
            std::ifstream in(files_[stream]->path(), std::ios::binary);
            written.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        return written;
    }

private:
    std::unique_ptr<TempFile> files_[2];
    int saved_[2] = {-1, -1};
};

#ifndef _WIN32
// The order matters: HostHandlers keeps the old action of kSignals[i] in saved_[i], and its
// destructor pairs them by index.
constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

// Neither handler does anything; what the test compares is their addresses, along with the flags
// and masks they are installed with.
void onSignal(int) {}
void onSignalWithInfo(int, siginfo_t*, void*) {}

// A signal's disposition as sigaction reports it.
std::string disposition(int signal) {
    struct sigaction action {};
    // With a null new action sigaction only reports the present one and changes nothing.
    if (sigaction(signal, nullptr, &action) != 0) return "no answer";
    std::string text = std::to_string(signal) + ": flags " + std::to_string(action.sa_flags) + ", handler ";
    // The two handler members may share storage, and this flag tells which of them is in use.
    if ((action.sa_flags & SA_SIGINFO) != 0) {
        text += std::to_string(reinterpret_cast<std::uintptr_t>(action.sa_sigaction));
    } else {
        text += std::to_string(reinterpret_cast<std::uintptr_t>(action.sa_handler));
    }
    text += ", mask";
    // Signals 1 to 31 are looked at. With HostHandlers in place on Linux, the text for SIGINT ends
    // in ", mask 15", as SIGTERM is 15 there.
    for (int other = 1; other < 32; ++other) {
        if (sigismember(&action.sa_mask, other) == 1) text += " " + std::to_string(other);
    }
    return text;
}

// Gives five strings: one for each of kSignals, then the signals that the calling thread blocks.
// The null set makes pthread_sigmask a pure query, so SIG_BLOCK has no effect.
std::vector<std::string> dispositions() {
    std::vector<std::string> all;
    for (const int signal : kSignals) all.push_back(disposition(signal));
    sigset_t blocked;
    sigemptyset(&blocked);
    pthread_sigmask(SIG_BLOCK, nullptr, &blocked);
    std::string mask = "blocked";
    for (int other = 1; other < 32; ++other) {
        if (sigismember(&blocked, other) == 1) mask += " " + std::to_string(other);
    }
    all.push_back(mask);
    return all;
}

// Handlers of every kind in place, as a host may have them, while it lives.
class HostHandlers {
public:
    // Each signal gets a different kind: a plain handler with a flag and a mask, the default, a
    // handler that takes siginfo, and ignoring. Clearing action in between keeps the flags and
    // mask of one from carrying over to the next.
    HostHandlers() {
        struct sigaction action {};
        action.sa_handler = onSignal;
        action.sa_flags = SA_RESTART;
        sigaddset(&action.sa_mask, SIGTERM);
        sigaction(SIGINT, &action, &saved_[0]);
        action = {};
        action.sa_handler = SIG_DFL;
        sigaction(SIGTERM, &action, &saved_[1]);
        action = {};
        action.sa_sigaction = onSignalWithInfo;
        action.sa_flags = SA_SIGINFO;
        sigaction(SIGHUP, &action, &saved_[2]);
        action = {};
        action.sa_handler = SIG_IGN;
        sigaction(SIGPIPE, &action, &saved_[3]);
    }
    ~HostHandlers() {
        for (int i = 0; i < 4; ++i) sigaction(kSignals[i], &saved_[i], nullptr);
    }

private:
    struct sigaction saved_[4] {};
};
#endif

// Every form of PATH: a disc's folder, its VIDEO_TS folder and files, disc
// images sound, cut and damaged, files and folders that hold no disc, and
// names that lead nowhere.
class EveryFormOfPath : public ::testing::Test {
protected:
    void SetUp() override {
        const fs::path sample = TITLEMAP_SAMPLE_DIR;
        const fs::path images = TITLEMAP_IMAGES_DIR;
        // GTEST_SKIP returns from SetUp and the test body is not run, but TearDown still is;
        // remove_all accepts a folder that was never made.
        if (!fs::exists(images / "sample-dvd.iso")) GTEST_SKIP() << "no images in " << images;
        fs::remove_all(work_);
        fs::create_directories(work_ / "empty folder");
        // A folder named like an image, so that the name and the kind of file disagree.
        fs::create_directories(work_ / "folder.iso");
        fs::create_directories(work_ / "shelf");
        fs::copy(sample, work_ / "shelf" / "sample", fs::copy_options::recursive);
        fs::copy_file(images / "sample-dvd.iso", work_ / "shelf" / "sample.iso");
        std::ofstream(work_ / "empty.iso").close();
        std::ofstream(work_ / "notes.txt") << "no disc here\n";
        std::ofstream(work_ / "shelf" / "cover.jpg") << "not a picture\n";
        // Besides the plain cases, the list has a path that goes through a regular file as if it
        // were a folder (notes.txt/VIDEO_TS) and, last, the empty string.
        paths_ = {sample.string(),
                  (sample / "VIDEO_TS").string(),
                  (sample / "VIDEO_TS" / "VIDEO_TS.IFO").string(),
                  (sample / "VIDEO_TS" / "VIDEO_TS.BUP").string(),
                  (sample / "VIDEO_TS" / "VTS_01_0.IFO").string(),
                  (images / "sample-dvd.iso").string(),
                  (images / "sample-iso9660.iso").string(),
                  (images / "udf-only.iso").string(),
                  (images / "bridge-bad-udf.iso").string(),
                  (images / "cut-in-ifo.iso").string(),
                  (images / "cut-in-both.iso").string(),
                  (images / "bad-tag.iso").string(),
                  (images / "loop.iso").string(),
                  (work_ / "shelf").string(),
                  (work_ / "empty folder").string(),
                  (work_ / "folder.iso").string(),
                  (work_ / "empty.iso").string(),
                  (work_ / "notes.txt").string(),
                  (work_ / "notes.txt" / "VIDEO_TS").string(),
                  (work_ / "no such disc").string(),
                  (work_ / "no such disc.iso").string(),
                  ""};
#ifndef _WIN32
        paths_.push_back("/dev/null");
        paths_.push_back("/dev/zero");  // a device that reads as zeros without end
        // Where the machine has no such device, this is one more name that leads nowhere.
        paths_.push_back("/dev/sr0");
#endif
    }
    void TearDown() override { fs::remove_all(work_); }

    // Must stay declared before work_, which is initialised from it; members are initialised in
    // order of declaration.
    const TempFile workName_{"process-state"};  // a name of this process's own
    fs::path work_ = workName_.path();
    std::vector<std::string> paths_;
};

TEST_F(EveryFormOfPath, LeavesDescriptorsHandlersAndStandardStreamsAsTheyWere) {
#ifndef _WIN32
    // Installed before the first reading of the dispositions and kept until the test ends, so both
    // readings see the host's handlers and the old ones return afterwards.
    const HostHandlers handlers;
    const std::vector<std::string> handlersBefore = dispositions();
#endif
    // Taken before the streams are caught, and again only after finish, so the descriptors of the
    // capture itself are in neither list.
    const std::vector<int> before = descriptors();
    std::vector<std::string> outcomes;
    std::map<std::string, int> fullStatus;
    StandardStreamsCaught streams;
    // No expectation is checked while the streams are caught, as a failure message would go into
    // the captured files. Outcomes are gathered as text instead. Outside Windows that is 25 paths
    // in 2 forms, 50 lines, and then one for each of the two shelf walks.
    for (const std::string& path : paths_) {
        for (const unsigned flags : {0u, unsigned{DVDT_MAP_ONLY}}) {
            dvdt_disc* disc = nullptr;
            const int status = dvdt_open(path.c_str(), flags, &disc);
            // Asked for, and the disc closed, whatever the status was, so the failing forms go
            // through these calls too.
            const char* json = dvdt_json(disc);
            outcomes.push_back("[" + path + "] " + std::to_string(flags) + ": " + std::to_string(status) + " " +
                               (json != nullptr ? json : "(no disc)"));
            if (flags == 0) fullStatus[path] = status;
            dvdt_close(disc);
        }
    }
    // A shelf walked to its end, and a walk left before its end.
    for (const bool whole : {true, false}) {
        dvdt_shelf* shelf = nullptr;
        const int opened = dvdt_shelf_open((work_ / "shelf").string().c_str(), -1, &shelf);
        std::string walk = "shelf " + std::to_string(opened) + ":";
        const char* name = nullptr;
        dvdt_disc* disc = nullptr;
        // A status other than the end, a failing one included, lets the walk go on. If no shelf
        // was opened the body never runs, and the outcome holds just the status of opening.
        for (int status = 0; status != DVDT_SHELF_END && shelf != nullptr;) {
            status = dvdt_shelf_next(shelf, &name, &disc);
            walk += " " + std::to_string(status);
            dvdt_close(disc);
            // Leaves after one entry, so dvdt_shelf_close has to give back whatever an unfinished
            // walk still holds.
            if (!whole) break;
        }
        dvdt_shelf_close(shelf);
        outcomes.push_back(walk);
    }
    const std::vector<std::string> written = streams.finish();
    const std::vector<int> after = descriptors();

    std::string all;
    for (const std::string& outcome : outcomes) all += outcome + "\n";
    EXPECT_EQ(written[0], "") << "on standard output; the calls:\n" << all;
    EXPECT_EQ(written[1], "") << "on standard error; the calls:\n" << all;
    // Equality catches both directions: a descriptor left open and one of the host's that was
    // closed.
    EXPECT_EQ(after, before) << all;
#ifndef _WIN32
    EXPECT_EQ(dispositions(), handlersBefore) << all;
#endif
    // The calls did their work: the sample read, the missing PATH not.
    EXPECT_EQ(fullStatus[TITLEMAP_SAMPLE_DIR], DVDT_OK) << all;
    // The key must be spelled just as SetUp put it in paths_, since operator[] gives 0 for a path
    // that was never recorded.
    EXPECT_EQ(fullStatus[(work_ / "no such disc").string()], DVDT_NO_SUCH_PATH) << all;
}

}  // namespace
