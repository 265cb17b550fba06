// libdvdtitles in many threads at once, under ThreadSanitizer in the tsan
// preset: every disc opened again and again by every thread must give what
// one thread got alone, one disc read by every thread at once must give the
// same everywhere, and start's module-wide map, read meanwhile by other
// threads, must neither disturb the discs nor be disturbed by them.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "disc_record.h"
#include "dvdtitles.h"
#include "titlemap.h"

namespace {

namespace fs = std::filesystem;

constexpr int kThreads = 8;
constexpr int kRounds = 50;
constexpr int kStartThreads = 2;
constexpr unsigned kForms[] = {0, DVDT_MAP_ONLY};

struct Case {
    std::string path;
    unsigned flags;
    DiscRecord alone;  // what one thread got before the others began
};

// The sample, the real discs, the discs with known details, and every disc
// image that the disc_images fixture made of them and that the builder made.
struct Paths {
    std::vector<std::string> folders;
    std::vector<std::string> images;

    // The folders, then the images.
    std::vector<std::string> all() const {
        std::vector<std::string> every = folders;
        every.insert(every.end(), images.begin(), images.end());
        return every;
    }
};

Paths everyDisc() {
    Paths paths;
    paths.folders.push_back(TITLEMAP_SAMPLE_DIR);
    const fs::path fixtures = TITLEMAP_FIXTURES_DIR;
    std::istringstream names(TITLEMAP_FIXTURE_DISCS);
    std::string name;
    std::error_code error;
    while (std::getline(names, name, ',')) {
        if (fs::exists(fixtures / name / "expected.json", error)) paths.folders.push_back((fixtures / name).string());
    }
    std::vector<std::string> details;
    for (const auto& entry : fs::directory_iterator(fixtures.parent_path() / "details-fixtures", error)) {
        if (fs::exists(entry.path() / "expected-details.json", error)) details.push_back(entry.path().string());
    }
    std::sort(details.begin(), details.end());
    paths.folders.insert(paths.folders.end(), details.begin(), details.end());
    for (const auto& entry : fs::directory_iterator(TITLEMAP_IMAGES_DIR, error)) {
        if (entry.path().extension() == ".iso") paths.images.push_back(entry.path().string());
    }
    std::sort(paths.images.begin(), paths.images.end());
    return paths;
}

std::vector<Case> everyCase(const Paths& paths) {
    std::vector<Case> cases;
    for (const auto* list : {&paths.folders, &paths.images}) {
        for (const std::string& path : *list) {
            for (const unsigned flags : kForms) cases.push_back({path, flags, openAndRecord(path, flags)});
        }
    }
    return cases;
}

// Lets every thread begin at once.
class StartingLine {
public:
    void wait() {
        std::unique_lock<std::mutex> lock(mutex_);
        ready_.wait(lock, [this] { return open_; });
    }
    void open() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            open_ = true;
        }
        ready_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable ready_;
    bool open_ = false;
};

// The first difference that any thread saw, and how many it saw.
class Differences {
public:
    void note(const std::string& what) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (count_++ == 0) first_ = what;
    }
    int count() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return count_;
    }
    std::string first() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return first_;
    }

private:
    mutable std::mutex mutex_;
    int count_ = 0;
    std::string first_;
};

std::string formName(unsigned flags) { return flags == DVDT_MAP_ONLY ? "map only" : "full"; }

using Rows = std::vector<std::pair<int, int>>;

// start's map as a host copies it out; start keeps one map for the module,
// so its hosts call it one thread at a time.
std::mutex startMutex;
bool startRows(const std::string& file, Rows& rows) {
    std::lock_guard<std::mutex> lock(startMutex);
    TitleMapEntry* map = nullptr;
    const int32_t count = start(file.c_str(), &map);
    if (map == nullptr || count < 0 || count > TITLEMAP_MAX_TITLES) return false;
    rows.clear();
    for (int32_t i = 0; i < count; ++i) rows.emplace_back(map[i].vtsNumber, map[i].vtsTitleNumber);
    return true;
}

TEST(LibraryThreads, EveryThreadOpeningEveryDiscGetsWhatOneThreadGot) {
    const Paths paths = everyDisc();
    const std::vector<Case> cases = everyCase(paths);
    // The library does read: the sample whole, and its map alone.
    ASSERT_FALSE(paths.images.empty()) << "no images in " << TITLEMAP_IMAGES_DIR;
    ASSERT_EQ(cases[0].alone.status, DVDT_OK) << describe(cases[0].alone);
    ASSERT_EQ(cases[0].alone.titles.size(), 5u);
    ASSERT_NE(cases[0].alone.titles[0].find("known 1"), std::string::npos) << cases[0].alone.titles[0];
    ASSERT_EQ(cases[1].alone.status, DVDT_OK) << describe(cases[1].alone);
    ASSERT_NE(cases[1].alone.titles[0].find("known 0"), std::string::npos) << cases[1].alone.titles[0];

    // The video managers that start reads meanwhile, and the maps it gave alone.
    std::vector<std::pair<std::string, Rows>> managers;
    for (const std::string& folder : paths.folders) {
        const std::string file = (fs::path(folder) / "VIDEO_TS" / "VIDEO_TS.IFO").string();
        Rows rows;
        ASSERT_TRUE(startRows(file, rows)) << file;
        managers.emplace_back(file, rows);
    }

    StartingLine line;
    Differences differences;
    Differences startDifferences;
    std::atomic<long> opens{0};
    std::atomic<long> startCalls{0};
    std::atomic<int> reading{kThreads};
    std::vector<std::thread> threads;
    for (int thread = 0; thread < kThreads; ++thread) {
        threads.emplace_back([&, thread] {
            line.wait();
            for (int round = 0; round < kRounds; ++round) {
                // Each thread in its own order, so that different discs overlap.
                for (std::size_t i = 0; i < cases.size(); ++i) {
                    const Case& one = cases[(i + static_cast<std::size_t>(thread) * 7) % cases.size()];
                    const DiscRecord got = openAndRecord(one.path, one.flags);
                    ++opens;
                    if (got != one.alone) {
                        differences.note("thread " + std::to_string(thread) + ", round " + std::to_string(round) +
                                         ", " + one.path + " (" + formName(one.flags) + "):\n" + describe(got) +
                                         "alone:\n" + describe(one.alone));
                    }
                }
            }
            --reading;
        });
    }
    for (int thread = 0; thread < kStartThreads; ++thread) {
        threads.emplace_back([&, thread] {
            line.wait();
            // At least a round of every manager, and on while the discs are read.
            for (std::size_t call = 0; call < managers.size() || reading > 0; ++call) {
                const auto& [file, rows] = managers[(call + static_cast<std::size_t>(thread)) % managers.size()];
                Rows got;
                if (!startRows(file, got) || got != rows) startDifferences.note("start(" + file + ")");
                ++startCalls;
            }
        });
    }
    line.open();
    for (std::thread& thread : threads) thread.join();

    EXPECT_EQ(differences.count(), 0) << differences.first();
    EXPECT_EQ(startDifferences.count(), 0) << startDifferences.first();
    EXPECT_EQ(opens, static_cast<long>(kThreads) * kRounds * static_cast<long>(cases.size()));
    std::printf("libdvdtitles in threads: %d threads x %zu PATHs (%zu folders, %zu images) x 2 forms (full, map only)"
                " x %d rounds = %ld opens, each compared whole; beside them %d threads called start %ld times\n",
                kThreads, paths.folders.size() + paths.images.size(), paths.folders.size(), paths.images.size(),
                kRounds, opens.load(), kStartThreads, startCalls.load());
}

TEST(LibraryThreads, EveryThreadReadingOneDiscAtOnceGetsTheSame) {
    const std::vector<std::string> all = everyDisc().all();
    Differences differences;
    long reads = 0;
    for (const std::string& path : all) {
        for (const unsigned flags : kForms) {
            dvdt_disc* disc = nullptr;
            const int status = dvdt_open(path.c_str(), flags, &disc);
            ASSERT_NE(disc, nullptr) << path << ": " << status;
            const DiscRecord alone = recordOf(status, disc);
            StartingLine line;
            std::vector<std::thread> threads;
            for (int thread = 0; thread < kThreads; ++thread) {
                threads.emplace_back([&, thread] {
                    line.wait();
                    for (int round = 0; round < kRounds; ++round) {
                        const DiscRecord got = recordOf(status, disc);
                        if (got != alone) {
                            differences.note("thread " + std::to_string(thread) + ", " + path + " (" +
                                             formName(flags) + "):\n" + describe(got) + "alone:\n" + describe(alone));
                        }
                    }
                });
            }
            line.open();
            for (std::thread& thread : threads) thread.join();
            reads += kThreads * kRounds;
            dvdt_close(disc);
        }
    }
    EXPECT_EQ(differences.count(), 0) << differences.first();
    std::printf("libdvdtitles in threads: %d threads read each of %zu discs (both forms) at once, %ld reads of every"
                " call in all\n",
                kThreads, all.size(), reads);
}

// dvdt_json's and dvdt_format's texts are made on a disc's first asking:
// every thread asks a fresh disc for every text at once, each in its own
// order, and all must get one pointer per text, holding what one thread
// got from its own disc.
TEST(LibraryThreads, EveryThreadAskingAFreshDiscForItsTextsAtOnceGetsTheSame) {
    struct Asked {
        int form;  // 0: dvdt_json
        unsigned show;
        uint32_t minimum;
    };
    const auto textOf = [](const dvdt_disc* disc, const Asked& a) {
        return a.form == 0 ? dvdt_json(disc) : dvdt_format(disc, a.form, a.show, a.minimum);
    };
    // The map alone refuses the filters of the details: what it gives is asked of it.
    std::vector<Asked> askedOfDetails = {{0, 0, 0}}, askedOfMap = {{0, 0, 0}};
    for (const int form : {DVDT_FORM_TABLE, DVDT_FORM_SUMMARY, DVDT_FORM_CSV, DVDT_FORM_CSV_SUMMARY, DVDT_FORM_JSON}) {
        for (unsigned show = 0; show <= (DVDT_SHOW_CHAPTERS | DVDT_SHOW_STREAMS | DVDT_SHOW_MAIN_ONLY); ++show) {
            for (const uint32_t minimum : {0u, 60000u, 3600000u}) {
                askedOfDetails.push_back({form, show, minimum});
                if ((show & DVDT_SHOW_MAIN_ONLY) == 0 && minimum == 0) askedOfMap.push_back({form, show, minimum});
            }
        }
    }
    const std::vector<std::string> all = everyDisc().all();
    Differences differences;
    long calls = 0;
    for (const std::string& path : all) {
        for (const unsigned flags : kForms) {
            const std::vector<Asked>& asked = flags == DVDT_MAP_ONLY ? askedOfMap : askedOfDetails;
            dvdt_disc* alone = nullptr;
            dvdt_disc* shared = nullptr;
            dvdt_open(path.c_str(), flags, &alone);
            dvdt_open(path.c_str(), flags, &shared);
            ASSERT_NE(alone, nullptr) << path;
            ASSERT_NE(shared, nullptr) << path;
            std::vector<std::string> expected;
            for (const Asked& a : asked) {
                const char* text = textOf(alone, a);
                ASSERT_NE(text, nullptr) << path;
                expected.emplace_back(text);
            }
            std::vector<std::vector<const char*>> given(kThreads, std::vector<const char*>(asked.size()));
            StartingLine line;
            std::vector<std::thread> threads;
            for (int thread = 0; thread < kThreads; ++thread) {
                threads.emplace_back([&, thread] {
                    line.wait();
                    for (std::size_t k = 0; k < asked.size(); ++k) {
                        // Odd threads from the end, so that each form is asked first by some.
                        const std::size_t i = thread % 2 == 0 ? k : asked.size() - 1 - k;
                        const char* text = textOf(shared, asked[i]);
                        given[thread][i] = text;
                        if (text == nullptr || expected[i] != text) {
                            differences.note("thread " + std::to_string(thread) + ", " + path + " (" +
                                             formName(flags) + "), form " + std::to_string(asked[i].form) +
                                             " show " + std::to_string(asked[i].show) + ":\n" +
                                             (text != nullptr ? text : "(null)") + "\nalone:\n" + expected[i]);
                        }
                    }
                });
            }
            line.open();
            for (std::thread& thread : threads) thread.join();
            for (int thread = 1; thread < kThreads; ++thread) {
                for (std::size_t i = 0; i < asked.size(); ++i) {
                    if (given[thread][i] != given[0][i]) differences.note(path + ": two texts for one form");
                }
            }
            calls += static_cast<long>(kThreads * asked.size());
            dvdt_close(shared);
            dvdt_close(alone);
        }
    }
    EXPECT_EQ(differences.count(), 0) << differences.first();
    std::printf("libdvdtitles in threads: %d threads asked each of %zu discs for %zu texts at once (%zu of the map"
                " alone), %ld calls in all\n",
                kThreads, all.size(), askedOfDetails.size(), askedOfMap.size(), calls);
}

}  // namespace
