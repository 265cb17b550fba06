// dvdt_open with every allocation failing in turn, every open, seek and
// read failing in turn, and every read delivering short, on a folder and
// on disc images. Every outcome is a clean status with nothing leaked,
// nothing printed and no descriptor left open, and never DVDT_OK with a
// result other than the unfaulted one. The table below says, for each
// sweep, which outcomes its faults rightly give besides the untouched one.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "disc_record.h"
#include "dvdtitles.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

// What a faulted dvdt_open gave, seen against the unfaulted one.
enum class Outcome {
    kUntouched,          // the unfaulted result, whole
    kFromBackup,         // the same titles, from VIDEO_TS.BUP: "backup" in the JSON, a problem says why
    kFromIso9660,        // the same titles, found through the image's ISO 9660 side
    kDetailsIncomplete,  // status 10: the map, and some titles without details, each saying why
    kFailure,            // a status of 3 to 8, with its error and no titles
    kNoMemory,           // status 12, no disc
};

const char* nameOf(Outcome outcome) {
    switch (outcome) {
    case Outcome::kUntouched: return "untouched";
    case Outcome::kFromBackup: return "from the backup";
    case Outcome::kFromIso9660: return "through ISO 9660";
    case Outcome::kDetailsIncomplete: return "details incomplete";
    case Outcome::kFailure: return "failure";
    case Outcome::kNoMemory: return "no memory";
    }
    return "?";
}

enum class Sweep { kAllocations, kFailingCalls, kShortReads };

const char* nameOf(Sweep sweep) {
    switch (sweep) {
    case Sweep::kAllocations: return "allocation failing";
    case Sweep::kFailingCalls: return "call failing";
    case Sweep::kShortReads: return "read delivering short";
    }
    return "?";
}

struct Fault {
    int allocation = 0;  // the allocation to fail, 1 the first; 0 none
    int io = 0;          // the descriptor call to fail or cut short, 1 the first; 0 none
    IoFault kind = IoFault::kFail;
};

struct FaultedOpen {
    DiscRecord record;
    std::string written;  // on standard error
    bool sameDescriptors = false;
    bool faulted = false;  // the planned fault happened
    int count = 0;         // allocations, or descriptor calls, while armed
    int stillAllocated = 0;
};

// One dvdt_open with the plan armed for it alone, then every call on the
// disc and dvdt_close, unarmed.
FaultedOpen openFaulted(const std::string& path, unsigned flags, const Fault& fault = {}) {
    FaultedOpen open;
    const std::vector<int> before = openDescriptors();
    StderrCapture capture;
    {
        IoFaults io(fault.io, fault.kind);
        AllocationFaults allocations(fault.allocation);
        dvdt_disc* disc = nullptr;
        const int status = dvdt_open(path.c_str(), flags, &disc);
        allocations.stop();
        io.stop();
        open.faulted = io.injected() || allocations.injected();
        open.count = fault.allocation != 0 ? allocations.allocations() : io.calls();
        open.record = recordOf(status, disc);
        dvdt_close(disc);
        open.stillAllocated = allocations.stillAllocated();
    }
    open.written = capture.finish();
    open.sameDescriptors = openDescriptors() == before;
    return open;
}

// A JSON object without the keys that say where its titles came from.
Json withoutSource(Json object) {
    for (const char* key : {"file", "backup", "fileSystem"}) object.erase(key);
    if (object.contains("titles")) {
        for (Json& title : object["titles"]) title.erase("fileSystem");
    }
    return object;
}

// Checks a faulted open against the unfaulted one and says what it gave.
Outcome outcomeOf(const FaultedOpen& open, const DiscRecord& untouched, unsigned flags) {
    const DiscRecord& got = open.record;
    EXPECT_EQ(open.written, "") << "the library printed";
    EXPECT_TRUE(open.sameDescriptors);
    EXPECT_EQ(open.stillAllocated, 0) << "blocks leaked";
    if (!got.opened) {
        EXPECT_EQ(got.status, DVDT_NO_MEMORY) << "no disc for status " << got.status;
        return Outcome::kNoMemory;
    }
    if (got == untouched) return Outcome::kUntouched;
    const Json json = Json::parse(got.json, nullptr, false);
    EXPECT_FALSE(json.is_discarded()) << got.json;
    if (json.is_discarded()) return Outcome::kFailure;
    EXPECT_EQ(json.value("status", -1), got.status) << got.json;
    EXPECT_EQ(got.disc.rfind("status " + std::to_string(got.status) + ",", 0), 0u) << got.disc;
    if (got.status >= DVDT_NO_SUCH_PATH && got.status <= DVDT_IMAGE_DAMAGED) {
        EXPECT_TRUE(json.contains("error")) << got.json;
        EXPECT_TRUE(got.titles.empty()) << describe(got);
        return Outcome::kFailure;
    }
    EXPECT_TRUE(got.status == DVDT_OK || got.status == DVDT_DETAILS_INCOMPLETE)
        << "status " << got.status << ":\n" << describe(got);

    // A disc with its map: the unfaulted map, each title with its details
    // or without them and saying why.
    const Json whole = Json::parse(untouched.json);
    EXPECT_EQ(got.titles.size(), untouched.titles.size()) << describe(got);
    int unknown = 0;
    for (std::size_t i = 0; i < got.titles.size() && i < untouched.titles.size(); ++i) {
        SCOPED_TRACE("title " + std::to_string(i + 1));
        const Json& title = json["titles"][i];
        const Json& wholeTitle = whole["titles"][i];
        EXPECT_EQ(title["titleSet"], wholeTitle["titleSet"]);
        EXPECT_EQ(title["titleNumber"], wholeTitle["titleNumber"]);
        if (got.titles[i].find(" known 0 ") != std::string::npos && flags != DVDT_MAP_ONLY) {
            ++unknown;
            EXPECT_EQ(got.titles[i].find("error (null)"), std::string::npos) << got.titles[i];
            EXPECT_FALSE(title.value("detailsError", "").empty()) << title;
        } else {
            EXPECT_EQ(got.titles[i], untouched.titles[i]);
        }
    }
    if (got.status == DVDT_DETAILS_INCOMPLETE) {
        EXPECT_GT(unknown, 0) << "status 10 with every title known";
        return Outcome::kDetailsIncomplete;
    }
    EXPECT_EQ(unknown, 0) << "DVDT_OK with a title unknown";
    // DVDT_OK: the unfaulted result, but for where it was read from.
    EXPECT_EQ(withoutSource(json), withoutSource(whole)) << got.json << "\nnot\n" << untouched.json;
    if (json.value("backup", false) && !whole.value("backup", false)) {
        EXPECT_EQ(json.value("file", ""), "VIDEO_TS/VIDEO_TS.BUP") << got.json;
        EXPECT_FALSE(got.problems.empty()) << "the backup used without a word";
        return Outcome::kFromBackup;
    }
    const bool throughIso9660 = got.json.find("\"fileSystem\":\"iso9660\"") != std::string::npos &&
                                untouched.json.find("\"fileSystem\":\"iso9660\"") == std::string::npos;
    EXPECT_TRUE(throughIso9660) << "DVDT_OK, not the unfaulted result:\n"
                                << describe(got) << "unfaulted:\n"
                                << describe(untouched);
    return Outcome::kFromIso9660;
}

struct Disc {
    const char* name;
    std::string path;
    unsigned flags;
};

// A sweep, and the outcomes that its faults give besides the untouched
// one: each of `always` at least once, `also` possibly, nothing else.
struct Expected {
    const char* disc;
    Sweep sweep;
    std::set<Outcome> always;
    std::set<Outcome> also;
};

using O = Outcome;
const std::vector<Expected> kExpected = {
    // A folder: a failing read of VIDEO_TS.IFO gives the backup's map; one
    // of a title set's IFO its BUP's details; where both fail, the titles
    // of that set say why (status 10).
    {"sample folder", Sweep::kFailingCalls, {O::kFromBackup, O::kDetailsIncomplete}, {O::kFailure}},
    {"sample folder", Sweep::kShortReads, {}, {}},
    {"sample folder", Sweep::kAllocations, {O::kNoMemory}, {O::kDetailsIncomplete, O::kFromBackup, O::kFailure}},
    {"sample folder, map only", Sweep::kFailingCalls, {O::kFromBackup}, {O::kFailure}},
    {"sample folder, map only", Sweep::kShortReads, {}, {}},
    {"sample folder, map only", Sweep::kAllocations, {O::kNoMemory}, {O::kFromBackup, O::kFailure}},
    // An image: a failing read of its file system leaves it damaged
    // (status 8), or, on a bridge image, goes on through ISO 9660.
    {"sample-dvd.iso", Sweep::kFailingCalls, {O::kFailure}, {O::kFromBackup, O::kFromIso9660, O::kDetailsIncomplete}},
    {"sample-dvd.iso", Sweep::kShortReads, {}, {}},
    {"sample-dvd.iso", Sweep::kAllocations, {O::kNoMemory}, {O::kDetailsIncomplete, O::kFromBackup, O::kFailure}},
    {"udf-only.iso", Sweep::kFailingCalls, {O::kFailure}, {O::kFromBackup, O::kDetailsIncomplete}},
    {"udf-only.iso", Sweep::kShortReads, {}, {}},
    {"udf-only.iso", Sweep::kAllocations, {O::kNoMemory}, {O::kDetailsIncomplete, O::kFromBackup, O::kFailure}},
};

class LibraryFaults : public ::testing::Test {
protected:
    void SetUp() override {
        const fs::path images = TITLEMAP_IMAGES_DIR;
        if (!fs::exists(images / "sample-dvd.iso")) GTEST_SKIP() << "no images in " << images;
        discs_ = {{"sample folder", TITLEMAP_SAMPLE_DIR, 0},
                  {"sample folder, map only", TITLEMAP_SAMPLE_DIR, DVDT_MAP_ONLY},
                  // genisoimage's UDF beside ISO 9660, and the builder's UDF alone
                  {"sample-dvd.iso", (images / "sample-dvd.iso").string(), 0},
                  {"udf-only.iso", (images / "udf-only.iso").string(), 0}};
        // The first exception thrown makes the unwinder allocate its tables for good.
        (void)openFaulted(discs_[2].path, 0, {1});
    }

    void run(Sweep sweep) {
        for (const Disc& disc : discs_) {
            const Expected* expected = nullptr;
            for (const Expected& row : kExpected) {
                if (row.disc == std::string(disc.name) && row.sweep == sweep) expected = &row;
            }
            ASSERT_NE(expected, nullptr) << disc.name << ": not in the table";
            const FaultedOpen unfaulted = openFaulted(disc.path, disc.flags);
            ASSERT_EQ(unfaulted.record.status, DVDT_OK) << describe(unfaulted.record);
            ASSERT_EQ(unfaulted.written, "");
            const DiscRecord& untouched = unfaulted.record;
            const int total = openFaulted(disc.path, disc.flags, {0, 0}).count;

            std::map<Outcome, int> seen;
            int faults = 0;
            const std::string what = std::string(disc.name) + ", " + nameOf(sweep);
            sweepFaults(
                what,
                [&](int failAt) {
                    Fault fault;
                    if (sweep == Sweep::kAllocations) {
                        fault.allocation = failAt;
                    } else {
                        fault.io = failAt;
                        fault.kind = sweep == Sweep::kShortReads ? IoFault::kShort : IoFault::kFail;
                    }
                    return openFaulted(disc.path, disc.flags, fault);
                },
                [&](int failAt, const FaultedOpen& open) {
                    return sweep == Sweep::kShortReads ? open.count >= failAt : open.faulted;
                },
                [&](int, const FaultedOpen& open) {
                    if (!open.faulted) {
                        EXPECT_EQ(open.record, untouched) << describe(open.record);
                        return;
                    }
                    ++faults;
                    const Outcome outcome = outcomeOf(open, untouched, disc.flags);
                    ++seen[outcome];
                    if (outcome != Outcome::kUntouched) {
                        EXPECT_TRUE(expected->always.count(outcome) + expected->also.count(outcome) > 0)
                            << nameOf(outcome) << " is not in the table:\n"
                            << describe(open.record);
                    }
                },
                sweep == Sweep::kAllocations ? 100000 : sweep == Sweep::kFailingCalls ? 2000 : total + 1);
            if (HasFatalFailure()) return;
            for (const Outcome outcome : expected->always) {
                EXPECT_GT(seen[outcome], 0) << what << ": never " << nameOf(outcome);
            }
            std::string tally;
            for (const auto& [outcome, count] : seen) tally += std::string(", ") + nameOf(outcome) + " " + std::to_string(count);
            std::printf("%s: %d faults%s\n", what.c_str(), faults, tally.c_str());
            EXPECT_GT(faults, 0) << what;
        }
    }

    std::vector<Disc> discs_;
};

TEST_F(LibraryFaults, EveryAllocationFailingInTurn) { run(Sweep::kAllocations); }

TEST_F(LibraryFaults, EveryOpenSeekAndReadFailingInTurn) { run(Sweep::kFailingCalls); }

TEST_F(LibraryFaults, EveryReadDeliveringShort) { run(Sweep::kShortReads); }

// The calls on a disc only read it: none allocates, so none can fail.
TEST(LibraryAllocations, ReadingAnOpenDiscAllocatesNothing) {
    for (const unsigned flags : {0u, unsigned{DVDT_MAP_ONLY}}) {
        dvdt_disc* disc = nullptr;
        ASSERT_EQ(dvdt_open(TITLEMAP_SAMPLE_DIR, flags, &disc), DVDT_OK);
        AllocationFaults counting(0);
        const char* json = dvdt_json(disc);
        int calls = 0;
        const int titles = dvdt_title_count(disc);
        for (int index = 0; index < titles; ++index) {
            dvdt_title_info title{};
            title.size = sizeof title;
            calls += dvdt_title(disc, index, &title) == DVDT_OK;
            for (int chapter = 0; chapter < title.chapters; ++chapter) {
                dvdt_chapter_info info{};
                info.size = sizeof info;
                calls += dvdt_chapter(disc, index, chapter, &info) == DVDT_OK;
            }
            for (int stream = 0; stream < title.audio_count; ++stream) {
                dvdt_audio_info info{};
                info.size = sizeof info;
                calls += dvdt_audio(disc, index, stream, &info) == DVDT_OK;
            }
            for (int stream = 0; stream < title.subtitle_count; ++stream) {
                dvdt_subtitle_info info{};
                info.size = sizeof info;
                calls += dvdt_subtitle(disc, index, stream, &info) == DVDT_OK;
            }
        }
        const int main = dvdt_main_title(disc);
        for (int index = 0; index < dvdt_problem_count(disc); ++index) {
            int kind = 0;
            const char* message = nullptr;
            calls += dvdt_problem(disc, index, &kind, &message) == DVDT_OK;
        }
        const char* label = dvdt_label(disc);
        const int status = dvdt_status(disc);
        counting.stop();
        EXPECT_EQ(counting.allocations(), 0) << flags;
        EXPECT_NE(json, nullptr);
        EXPECT_NE(label, nullptr);
        EXPECT_EQ(status, DVDT_OK);
        EXPECT_EQ(main, flags == 0 ? 3 : 0);
        EXPECT_GE(calls, 5);
        dvdt_close(disc);
    }
}

}  // namespace
