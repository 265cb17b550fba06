// dvdt_open with every allocation failing in turn, every open, seek and
// read failing in turn, and every read delivering short, on a folder and
// on disc images. Every outcome is a clean status with nothing leaked,
// nothing printed and no descriptor left open, and never DVDT_OK with a
// result other than the unfaulted one. The table below says, for each
// sweep, which outcomes its faults rightly give besides the untouched one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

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
    kDetailsFromBackup,  // the same JSON, a title set's details from its BUP, which a problem says
    kReaderLine,         // the same result, and a reader's line about a table that the map does not need
    kFromIso9660,        // the same titles, found through the image's ISO 9660 side
    kDetailsIncomplete,  // status 10: the map, and some titles without details, each saying why
    kNoIdentity,         // the same result but a null "discId", a note naming the file that could not be read
    kFailure,            // a status of 3 to 8, with its error and no titles
    kNoMemory,           // status 12, no disc
    kProcessEnded,       // never right: the fault ended the process
};

const char* nameOf(Outcome outcome) {
    switch (outcome) {
    case Outcome::kUntouched: return "untouched";
    case Outcome::kFromBackup: return "map from VIDEO_TS.BUP";
    case Outcome::kDetailsFromBackup: return "details from a title set's BUP";
    case Outcome::kReaderLine: return "a reader's line";
    case Outcome::kFromIso9660: return "through ISO 9660";
    case Outcome::kDetailsIncomplete: return "details incomplete";
    case Outcome::kNoIdentity: return "no identity";
    case Outcome::kFailure: return "failure";
    case Outcome::kNoMemory: return "no memory";
    case Outcome::kProcessEnded: return "process ended";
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
    std::string ended;  // how the process ended, where the fault ended it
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

// The disc's calls as recordOf gives them, without the count of problems.
std::string withoutProblemCount(const std::string& disc) {
    const std::size_t end = disc.find(" problems");
    const std::size_t start = disc.rfind(", ", end);
    return end == std::string::npos || start == std::string::npos ? disc : disc.substr(0, start) + disc.substr(end);
}

bool endsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

#ifndef _WIN32
// The open in a process of its own, so that a fault that ends the process
// is an outcome that the sweep reports, and the sweep goes on.
void putText(std::ostringstream& out, const std::string& text) { out << text.size() << ' ' << text; }
bool takeText(std::istringstream& in, std::string& text) {
    std::size_t size = 0;
    if (!(in >> size) || in.get() != ' ') return false;
    text.resize(size);
    return static_cast<bool>(in.read(&text[0], static_cast<std::streamsize>(size)));
}

std::string serialized(const FaultedOpen& open) {
    std::ostringstream out;
    const DiscRecord& record = open.record;
    out << record.status << ' ' << record.opened << ' ' << open.sameDescriptors << ' ' << open.faulted << ' '
        << open.count << ' ' << open.stillAllocated << ' ' << record.titles.size() << ' ' << record.problems.size()
        << ' ';
    for (const std::string* text : {&record.json, &record.disc, &open.written}) putText(out, *text);
    for (const std::string& title : record.titles) putText(out, title);
    for (const std::string& problem : record.problems) putText(out, problem);
    return out.str();
}

bool deserialize(const std::string& data, FaultedOpen& open) {
    std::istringstream in(data);
    DiscRecord& record = open.record;
    std::size_t titles = 0, problems = 0;
    if (!(in >> record.status >> record.opened >> open.sameDescriptors >> open.faulted >> open.count >>
          open.stillAllocated >> titles >> problems) ||
        in.get() != ' ') {
        return false;
    }
    bool whole = takeText(in, record.json) && takeText(in, record.disc) && takeText(in, open.written);
    record.titles.resize(titles);
    record.problems.resize(problems);
    for (std::string& title : record.titles) whole = whole && takeText(in, title);
    for (std::string& problem : record.problems) whole = whole && takeText(in, problem);
    return whole;
}

FaultedOpen openApart(const std::string& path, unsigned flags, const Fault& fault) {
    int channel[2];
    if (pipe(channel) != 0) {
        FaultedOpen failed;
        failed.ended = "no pipe";
        return failed;
    }
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t child = fork();
    if (child == 0) {
        close(channel[0]);
        // Twice: what a process allocates once and keeps, the first run's
        // fault made it do, and the second shows only what that run leaked.
        (void)openFaulted(path, flags, fault);
        const std::string data = serialized(openFaulted(path, flags, fault));
        for (std::size_t sent = 0; sent < data.size();) {
            const ssize_t written = write(channel[1], data.data() + sent, data.size() - sent);
            if (written <= 0) _exit(1);
            sent += static_cast<std::size_t>(written);
        }
        _exit(0);
    }
    close(channel[1]);
    std::string data;
    char buffer[65536];
    for (ssize_t got; (got = read(channel[0], buffer, sizeof buffer)) > 0;) data.append(buffer, static_cast<std::size_t>(got));
    close(channel[0]);
    int status = 0;
    waitpid(child, &status, 0);
    FaultedOpen open;
    if (child < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0 || !deserialize(data, open)) {
        // What the child's files would have been, had it lived to remove them.
        std::error_code error;
        const std::string prefix = "titlemap-" + std::to_string(child) + "-";
        for (const auto& entry : fs::directory_iterator(fs::temp_directory_path(), error)) {
            if (entry.path().filename().string().rfind(prefix, 0) == 0) fs::remove(entry.path(), error);
        }
        FaultedOpen ended;
        ended.ended = child < 0            ? "no process"
                      : WIFSIGNALED(status) ? "ended by signal " + std::to_string(WTERMSIG(status))
                                            : "ended with status " + std::to_string(WEXITSTATUS(status));
        ended.faulted = true;
        return ended;
    }
    return open;
}
#else
FaultedOpen openApart(const std::string& path, unsigned flags, const Fault& fault) {
    return openFaulted(path, flags, fault);
}
#endif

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
    if (!open.ended.empty()) return Outcome::kProcessEnded;
    EXPECT_EQ(open.written, "") << "the library printed";
    EXPECT_TRUE(open.sameDescriptors);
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
    if (json.contains("discId") && json["discId"].is_null() && !whole["discId"].is_null()) {
        Json without = withoutSource(json), wholeWithout = withoutSource(whole);
        without.erase("discId");
        wholeWithout.erase("discId");
        EXPECT_EQ(without, wholeWithout) << got.json;
        // Said as a note, or in the problem of the file that failed first.
        EXPECT_FALSE(got.problems.empty()) << describe(got);
        return Outcome::kNoIdentity;
    }
    // DVDT_OK: the unfaulted result, but for where it was read from.
    EXPECT_EQ(withoutSource(json), withoutSource(whole)) << got.json << "\nnot\n" << untouched.json;
    EXPECT_FALSE(got.problems.empty()) << "another source used without a word";
    if (json.value("backup", false) && !whole.value("backup", false)) {
        EXPECT_TRUE(endsWith(json.value("file", ""), "VIDEO_TS.BUP")) << got.json;
        return Outcome::kFromBackup;
    }
    if (got.json.find("\"fileSystem\":\"iso9660\"") != std::string::npos &&
        untouched.json.find("\"fileSystem\":\"iso9660\"") == std::string::npos) {
        return Outcome::kFromIso9660;
    }
    // The same result whole, but for lines about it.
    EXPECT_EQ(got.json, untouched.json);
    EXPECT_EQ(withoutProblemCount(got.disc), withoutProblemCount(untouched.disc));
    EXPECT_EQ(got.titles, untouched.titles);
    bool saysBackup = false;
    bool readerLinesAlone = true;
    for (const std::string& problem : got.problems) {
        saysBackup = saysBackup || problem.find(".BUP") != std::string::npos;
        readerLinesAlone = readerLinesAlone && problem.rfind("0 " + std::to_string(DVDT_READER_LINE) + ":", 0) == 0;
    }
    if (saysBackup) return Outcome::kDetailsFromBackup;
    EXPECT_TRUE(readerLinesAlone) << "DVDT_OK, not the unfaulted result:\n" << describe(got) << "unfaulted:\n" << describe(untouched);
    return Outcome::kReaderLine;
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
    // A folder. A failing read of VIDEO_TS.IFO gives the backup's map (its
    // tables come in one read with those the map needs, so a failing read
    // of them is one of the map's); of a title set's IFO, its BUP's
    // details. Memory that runs out may leave a reader's line about a table
    // that the map does not need beside the same result. Memory that runs
    // out does the same, or gives DVDT_NO_MEMORY, or leaves the titles of a
    // set without details, each saying "out of memory" (status 10). A read
    // delivered short is asked for again: the result is untouched.
    // A failing read of a file that the disc's identity reads whole gives
    // no identity, and says so.
    {"sample folder", Sweep::kFailingCalls, {O::kFromBackup, O::kDetailsFromBackup, O::kNoIdentity}, {}},
    {"sample folder", Sweep::kShortReads, {}, {}},
    {"sample folder", Sweep::kAllocations,
     {O::kNoMemory, O::kFromBackup, O::kDetailsFromBackup, O::kDetailsIncomplete, O::kReaderLine}, {O::kNoIdentity}},
    {"sample folder, map only", Sweep::kFailingCalls, {O::kFromBackup}, {}},
    {"sample folder, map only", Sweep::kShortReads, {}, {}},
    {"sample folder, map only", Sweep::kAllocations, {O::kNoMemory, O::kFromBackup, O::kReaderLine}, {}},
    // An image: the same, and a failing open of the image gives status 3;
    // on genisoimage's image, UDF beside ISO 9660, a failing read of its
    // UDF side goes on through ISO 9660.
    {"sample-dvd.iso", Sweep::kFailingCalls,
     {O::kFromBackup, O::kDetailsFromBackup, O::kFromIso9660, O::kFailure, O::kNoIdentity}, {}},
    {"sample-dvd.iso", Sweep::kShortReads, {}, {}},
    // In an image a title set's IFO that memory failed for stays unread
    // for the identity too, which its BUP cannot stand in for: no identity.
    {"sample-dvd.iso", Sweep::kAllocations,
     {O::kNoMemory, O::kFromBackup, O::kNoIdentity, O::kDetailsIncomplete, O::kReaderLine},
     {O::kFromIso9660, O::kDetailsFromBackup}},
    {"udf-only.iso", Sweep::kFailingCalls, {O::kFromBackup, O::kDetailsFromBackup, O::kFailure, O::kNoIdentity}, {}},
    {"udf-only.iso", Sweep::kShortReads, {}, {}},
    {"udf-only.iso", Sweep::kAllocations,
     {O::kNoMemory, O::kFromBackup, O::kNoIdentity, O::kDetailsIncomplete, O::kReaderLine}, {O::kDetailsFromBackup}},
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
            std::string ended;
            std::string leaked;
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
                    return openApart(disc.path, disc.flags, fault);
                },
                [&](int failAt, const FaultedOpen& open) {
                    return sweep == Sweep::kShortReads ? open.count >= failAt : open.faulted;
                },
                [&](int failAt, const FaultedOpen& open) {
                    if (!open.faulted) {
                        EXPECT_EQ(open.record, untouched) << describe(open.record);
                        EXPECT_EQ(open.stillAllocated, 0) << "blocks leaked";
                        return;
                    }
                    ++faults;
                    const Outcome outcome = outcomeOf(open, untouched, disc.flags);
                    ++seen[outcome];
                    // Said once for the sweep, with every fault that did it.
                    if (outcome == Outcome::kProcessEnded) ended += " " + std::to_string(failAt) + " (" + open.ended + ")";
                    if (open.stillAllocated != 0) leaked += " " + std::to_string(failAt);
                    if (outcome != Outcome::kUntouched && outcome != Outcome::kProcessEnded) {
                        EXPECT_TRUE(expected->always.count(outcome) + expected->also.count(outcome) > 0)
                            << nameOf(outcome) << " is not in the table:\n"
                            << describe(open.record);
                    }
                },
                sweep == Sweep::kAllocations ? 100000 : sweep == Sweep::kFailingCalls ? 2000 : total + 1);
            if (HasFatalFailure()) return;
            EXPECT_EQ(ended, "") << what << ": the process ended at these faults";
            EXPECT_EQ(leaked, "") << what << ": blocks leaked at these faults";
            // Under valgrind only malloc's allocations fail, not the C++
            // ones: what those alone give is not known in advance.
            const bool everyAllocation = sweep != Sweep::kAllocations || cppAllocationsCanFail();
            for (const Outcome outcome : expected->always) {
                if (everyAllocation) {
                    EXPECT_GT(seen[outcome], 0) << what << ": never " << nameOf(outcome);
                }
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

// The calls on a disc only read it: none allocates, so none can fail, but
// for the texts made on first asking (dvdt_json's, dvdt_format's), which
// asked again allocate nothing either.
TEST(LibraryAllocations, ReadingAnOpenDiscAllocatesNothing) {
    for (const unsigned flags : {0u, unsigned{DVDT_MAP_ONLY}}) {
        dvdt_disc* disc = nullptr;
        ASSERT_EQ(dvdt_open(TITLEMAP_SAMPLE_DIR, flags, &disc), DVDT_OK);
        const char* made = dvdt_json(disc);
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
        EXPECT_EQ(json, made);
        EXPECT_NE(label, nullptr);
        EXPECT_EQ(status, DVDT_OK);
        EXPECT_EQ(main, flags == 0 ? 3 : 0);
        EXPECT_GE(calls, 5);
        dvdt_close(disc);
    }
}

// dvdt_json and dvdt_format make their text on first asking: with each of
// its allocations failing in turn they give NULL and keep nothing, so that
// the next asking makes the whole text, and nothing is left once the disc
// is closed; once made, asking again allocates nothing.
TEST(LibraryAllocations, ATextThatMemoryFailsIsNullAndKeptForNone) {
    struct Asked {
        int form;  // 0: dvdt_json
        unsigned show;
    };
    const Asked asked[] = {{0, 0},
                           {DVDT_FORM_TABLE, DVDT_SHOW_CHAPTERS | DVDT_SHOW_STREAMS},
                           {DVDT_FORM_SUMMARY, 0},
                           {DVDT_FORM_CSV, 0},
                           {DVDT_FORM_CSV_SUMMARY, 0},
                           {DVDT_FORM_JSON, DVDT_SHOW_MAIN_ONLY}};
    const auto textOf = [](const dvdt_disc* disc, const Asked& a) {
        return a.form == 0 ? dvdt_json(disc) : dvdt_format(disc, a.form, a.show, 0);
    };
    dvdt_disc* reference = nullptr;
    ASSERT_EQ(dvdt_open(TITLEMAP_SAMPLE_DIR, 0, &reference), DVDT_OK);
    {
        // What a process allocates once and keeps when it first throws (a
        // thread's exception globals, under mingw), made before the sweep
        // counts what each run leaves.
        AllocationFaults first(1);
        (void)dvdt_format(reference, DVDT_FORM_SUMMARY, DVDT_SHOW_STREAMS, 1);
    }
    for (const Asked& a : asked) {
        const std::string expected = textOf(reference, a);
        {
            AllocationFaults counting(0);
            const char* kept = textOf(reference, a);
            counting.stop();
            EXPECT_EQ(counting.allocations(), 0) << a.form;
            EXPECT_EQ(kept, expected);
        }
        for (int failAt = 1;; ++failAt) {
            SCOPED_TRACE("form " + std::to_string(a.form) + ", allocation " + std::to_string(failAt));
            ASSERT_LT(failAt, 100000) << "the allocations never end";
            dvdt_disc* disc = nullptr;
            ASSERT_EQ(dvdt_open(TITLEMAP_SAMPLE_DIR, 0, &disc), DVDT_OK);
            AllocationFaults faults(failAt);
            const char* text = textOf(disc, a);
            faults.stop();
            if (text == nullptr) {
                EXPECT_TRUE(faults.injected());
                const char* again = textOf(disc, a);
                ASSERT_NE(again, nullptr);
                EXPECT_EQ(again, expected);
            } else {
                EXPECT_EQ(text, expected);
            }
            // What the run made is the disc's (a kept text; under mingw its lock's own block), freed with it.
            dvdt_close(disc);
            EXPECT_EQ(faults.stillAllocated(), 0);
            if (!faults.injected()) {
                std::printf("%s of form %d: %d allocations, each failed in turn\n",
                            a.form == 0 ? "dvdt_json" : "dvdt_format", a.form, faults.allocations());
                break;
            }
        }
    }
    dvdt_close(reference);
}

// A host's tree of the sample's files, read from memory, with each
// allocation failing in turn over dvdt_shelf_open_tree and its walk: every
// run ends cleanly with nothing left allocated, and a disc it gives is the
// unfaulted one, or one that says what memory kept from it.
TEST(LibraryAllocations, ATreeWithEachAllocationFailingEndsCleanly) {
    struct MemoryFile {
        std::string path;
        std::vector<unsigned char> bytes;
        static int DVDT_CALL read(void* context, std::uint64_t position, void* buffer, std::size_t length,
                                  std::size_t* delivered) {
            const auto& file = *static_cast<const MemoryFile*>(context);
            const std::size_t piece =
                position >= file.bytes.size() ? 0 : std::min<std::size_t>(length, file.bytes.size() - position);
            if (piece > 0) std::memcpy(buffer, file.bytes.data() + position, piece);
            *delivered = piece;
            return 0;
        }
    };
    std::vector<MemoryFile> files;
    for (const fs::directory_entry& entry : fs::directory_iterator(fs::path(TITLEMAP_SAMPLE_DIR) / "VIDEO_TS")) {
        std::ifstream in(entry.path(), std::ios::binary);
        files.push_back({"VIDEO_TS/" + entry.path().filename().string(),
                         std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {})});
    }
    std::vector<dvdt_tree_file> listed;
    for (MemoryFile& file : files) {
        dvdt_reader reader{};
        reader.size = sizeof reader;
        reader.context = &file;
        reader.length = file.bytes.size();
        reader.read = &MemoryFile::read;
        listed.push_back({file.path.c_str(), reader});
    }
    struct Walk {
        int opened = DVDT_OK;
        std::vector<int> statuses;
        std::vector<std::string> json;  // "" where no disc was given
        bool injected = false;
        int allocations = 0;
        int stillAllocated = 0;
    };
    const auto walk = [&](int failAt) {
        Walk run;
        // Room made before the run, whose own allocations are the library's alone.
        std::vector<dvdt_disc*> discs;
        discs.reserve(8);
        run.statuses.reserve(8);
        AllocationFaults faults(failAt);
        dvdt_shelf* shelf = nullptr;
        run.opened = dvdt_shelf_open_tree(listed.data(), listed.size(), "sample", -1, 0, &shelf);
        if (shelf != nullptr) {
            const char* path = nullptr;
            dvdt_disc* disc = nullptr;
            for (int status; discs.size() < 8 && (status = dvdt_shelf_next(shelf, &path, &disc)) != DVDT_SHELF_END;) {
                run.statuses.push_back(status);
                discs.push_back(disc);
            }
        }
        faults.stop();
        for (dvdt_disc* disc : discs) {
            run.json.push_back(disc != nullptr ? dvdt_json(disc) : "");
            dvdt_close(disc);
        }
        dvdt_shelf_close(shelf);
        run.injected = faults.injected();
        run.allocations = faults.allocations();
        run.stillAllocated = faults.stillAllocated();
        return run;
    };
    const Walk whole = walk(0);
    ASSERT_EQ(whole.statuses, std::vector<int>{DVDT_OK});
    const Json wanted = Json::parse(whole.json.at(0));
    // What a process allocates once and keeps when it first throws, made before the sweep.
    walk(1);
    sweepFaults(
        "allocation", walk, [](const Walk& run) { return run.injected; },
        [&](int, const Walk& run) {
            EXPECT_EQ(run.stillAllocated, 0) << "blocks leaked";
            if (run.opened != DVDT_OK) {
                EXPECT_EQ(run.opened, DVDT_NO_MEMORY);
                return;
            }
            ASSERT_EQ(run.statuses.size(), 1u);
            const int status = run.statuses[0];
            if (status == DVDT_NO_MEMORY) return;
            ASSERT_FALSE(run.json[0].empty());
            Json got = Json::parse(run.json[0]);
            if (status == DVDT_OK && got != wanted) {
                // A whole disc may differ only as the file sweeps allow: its map from
                // VIDEO_TS.BUP, or no identity, each said in a problem.
                if (got.value("backup", false)) {
                    got.erase("backup");
                    got["file"] = wanted.at("file");
                }
                if (got.at("discId").is_null()) got["discId"] = wanted.at("discId");
                EXPECT_TRUE(got == wanted) << run.json[0].substr(0, 400);
            } else if (status != DVDT_OK) {
                // Memory that ran out in the details leaves the titles without them; anything else fails whole.
                EXPECT_TRUE(status == DVDT_DETAILS_INCOMPLETE || got.contains("error")) << run.json[0].substr(0, 400);
            }
        },
        100000);
    std::printf("dvdt_shelf_open_tree and its walk of the sample: %d allocations, each failed in turn\n",
                whole.allocations);
}

}  // namespace
