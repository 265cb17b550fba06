// The real discs that the tests read: the build names their folder and
// lists them (TITLEMAP_FIXTURES_DIR, TITLEMAP_FIXTURE_DISCS).
#ifndef TITLEMAP_TESTS_SUPPORT_FIXTURES_H
#define TITLEMAP_TESTS_SUPPORT_FIXTURES_H

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

// The folder of real discs, each with its expected.json.
std::filesystem::path realDiscsFolder();

// Its sibling: discs whose title sets' details are known
// (expected-details.json).
std::filesystem::path detailsFixturesFolder();

// The names of the real discs that the tests read, as the build lists them.
const std::vector<std::string>& fixtureDiscNames();

// The folders of those discs that are present, with their expected.json,
// in the build's order; none where the folder of real discs is absent.
std::vector<std::filesystem::path> fixtureDiscs();

// The [title set, title number] pairs of a disc's expected.json, in order.
std::vector<std::pair<int, int>> readExpected(const std::string& file);

// What the title sets of the real discs record about a title, for every
// reader of them to check against.
struct FixtureTitle {
    const char* length;  // as PlaybackTime::text() gives it
    double seconds;
    double frameRate;
    int chapters;
    int angles;
    const char* standard;
    const char* aspect;
    int width;
    int height;
    // Every title has one audio stream of this format, channels and rate,
    // without a language or a kind, and no subtitles.
    const char* audioFormat;
    int audioChannels;
    int audioSampleRate;
};

struct FixtureDisc {
    const char* disc;
    int titles;
    int longest;    // the longest title's number, from 1, the first of equal ones
    int mainTitle;  // the main feature's title number, from 1; 0 for none (a disc of episodes)
};

// The real discs whose details are recorded here, in the build's order.
const std::vector<FixtureDisc>& fixtureDetails();

// What `disc`'s title `titleNumber` of title set `titleSet` records.
FixtureTitle fixtureTitle(const std::string& disc, int titleSet, int titleNumber);

// A read of a title set's file: `count` bytes asked at `position`.
struct TitleSetFileRead {
    std::string file;  // "VTS_01_0.IFO"
    std::uint64_t position;
    std::uint64_t count;
};

// The reads that the details of title sets `sets`, in that order, take of
// their IFOs in `videoFolder`, as the files' layout gives them: the start of
// each file up to the last block that its two tables take, where that is
// within the first 64 KiB; each file's first read as long as the last one's
// tables took (at first three blocks: the header and a block per table), a
// second one up to the tables' first blocks, a third up to their ends.
std::vector<TitleSetFileRead> titleSetFileReads(const std::filesystem::path& videoFolder, const std::vector<int>& sets);

// The same of files given by their bytes, in the order read. A file refused
// at its header (missing, unreadable, or not a title set's) takes its first
// read only.
struct TitleSetFileLayout {
    std::string name;
    std::vector<unsigned char> bytes;
    bool refusedAtHeader = false;
};
std::vector<TitleSetFileRead> titleSetFileReads(const std::vector<TitleSetFileLayout>& files);

#endif
