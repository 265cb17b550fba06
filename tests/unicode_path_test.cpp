// Discs in folders named in any language. A UTF-8 path opens on every
// platform; on Windows a path in the ANSI code page still opens as it did,
// and a path that is neither names nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "test_support.h"

#ifdef _WIN32
#include <process.h>
#include <windows.h>
#define getpid _getpid
#else
#include <unistd.h>
#endif

#ifndef TITLEMAP_SAMPLE_DIR
#error "the build names the sample disc's folder"
#endif

namespace {

namespace fs = std::filesystem;

// Characters that code page 1252 lacks (Japanese, Chinese, Greek, Cyrillic),
// and accented Latin letters that it has.
const char kBeyondAnsi[] = u8"ディスク 光盘 Δίσκος Диск";
const char kAccented[] = u8"Ünïcodé";

// The sample disc copied into a temporary folder of the given UTF-8 name,
// inside one of this process's own, so that cases running side by side in
// other processes never remove each other's copy.
class DiscCopy {
public:
    explicit DiscCopy(const std::string& name)
        : parent_(fs::temp_directory_path() / ("titlemap-names-" + std::to_string(getpid()))),
          folder_(parent_ / fs::u8path(name)) {
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        fs::copy(fs::path(TITLEMAP_SAMPLE_DIR) / "VIDEO_TS", folder_ / "VIDEO_TS", fs::copy_options::recursive);
    }
    ~DiscCopy() {
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
        fs::remove(parent_, ignored);  // only once it is empty
    }
    DiscCopy(const DiscCopy&) = delete;
    DiscCopy& operator=(const DiscCopy&) = delete;

    fs::path videoManager() const { return folder_ / "VIDEO_TS" / "VIDEO_TS.IFO"; }

private:
    fs::path parent_;
    fs::path folder_;
};

std::string sampleVideoManager() { return (fs::path(TITLEMAP_SAMPLE_DIR) / "VIDEO_TS" / "VIDEO_TS.IFO").string(); }

#ifdef _WIN32
// The path in the process's ANSI code page; empty when it cannot spell it.
std::string ansiForm(const fs::path& path) {
    const std::wstring wide = path.wstring();
    BOOL lossy = FALSE;
    const int size = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.c_str(), -1, nullptr, 0, nullptr, &lossy);
    if (size <= 0 || lossy) return std::string();
    std::string ansi(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.c_str(), -1, &ansi[0], size, nullptr, &lossy);
    ansi.resize(static_cast<std::size_t>(size - 1));
    return ansi;
}
#endif

TEST(UnicodePath, UtfEightAndAnsiPathsReadTheMapAndOtherBytesNameNothing) {
    const Call reference = call(sampleVideoManager().c_str());
    ASSERT_GT(reference.result, 0);
    const DiscCopy beyondAnsi(kBeyondAnsi);
    const DiscCopy accented(kAccented);

    struct Case {
        std::string what;
        std::string path;
    };
    std::vector<Case> readable = {
        {"UTF-8, beyond the ANSI code page", beyondAnsi.videoManager().u8string()},
        {"UTF-8, accented letters", accented.videoManager().u8string()},
    };
#ifdef _WIN32
    // Wine takes the ANSI code page from the locale; C.UTF-8 gives 1252.
    ASSERT_EQ(GetACP(), 1252u) << "run the Windows tests with LANG=C.UTF-8";
    const std::string ansi = ansiForm(accented.videoManager());
    ASSERT_FALSE(ansi.empty());
    ASSERT_NE(ansi, accented.videoManager().u8string());
    readable.push_back({"code page 1252, accented letters", ansi});
#endif
    for (const Case& c : readable) {
        SCOPED_TRACE(c.what);
        const Call read = call(c.path.c_str());
        EXPECT_EQ(read.result, reference.result);
        ASSERT_TRUE(read.mapSet());
        EXPECT_EQ(read.rows(0, read.result), reference.rows(0, reference.result));
        EXPECT_TRUE(read.diagnostics.empty());
        EXPECT_TRUE(read.sameDescriptors);
    }

    const Case missing[] = {
        {"bytes that are not UTF-8", "no-such-\xC3(\xFF\xFE folder/VIDEO_TS.IFO"},
        {"UTF-8 that names no file", (fs::temp_directory_path() / fs::u8path(u8"無い/VIDEO_TS.IFO")).u8string()},
    };
    for (const Case& c : missing) {
        SCOPED_TRACE(c.what);
        const Call failed = call(c.path.c_str());
        EXPECT_EQ(failed.result, 0);
        EXPECT_FALSE(failed.mapSet());
        EXPECT_TRUE(failed.diagnostics.empty());
        EXPECT_TRUE(failed.sameDescriptors);
    }
}

TEST(UnicodePath, EveryAllocationFailureOnAUtfEightPathGivesAFailureOrTheMap) {
    const Call reference = call(sampleVideoManager().c_str());
    ASSERT_GT(reference.result, 0);
    const DiscCopy disc(kBeyondAnsi);
    const std::string path = disc.videoManager().u8string();
    sweepFaults(
        "failing allocation", [&](int failAt) { return call(path.c_str(), failAt); },
        [](const Call& c) { return c.allocationFailed; },
        [&](int failAt, const Call& c) {
            EXPECT_EQ(c.stillAllocated, 0);
            EXPECT_TRUE(c.sameDescriptors);
            if (!c.allocationFailed) {
                EXPECT_EQ(c.result, reference.result);
                EXPECT_EQ(c.rows(0, c.result), reference.rows(0, reference.result));
                return;
            }
            if (c.mapSet()) {
                EXPECT_EQ(c.result, reference.result);
                EXPECT_EQ(c.rows(0, c.result), reference.rows(0, reference.result));
            } else {
                EXPECT_EQ(c.result, 0);
            }
#ifdef _WIN32
            // The first allocation is the path's UTF-16 form: no file is open yet.
            if (failAt == 1) {
                EXPECT_STREQ(c.failedCall, "malloc");
                EXPECT_FALSE(c.mapSet());
                EXPECT_TRUE(c.diagnostics.empty());
            }
#else
            (void)failAt;
#endif
        },
        64);
}

}  // namespace
