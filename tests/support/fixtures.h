// The real discs that the tests read: the build names their folder and
// lists them (TITLEMAP_FIXTURES_DIR, TITLEMAP_FIXTURE_DISCS).
#ifndef TITLEMAP_TESTS_SUPPORT_FIXTURES_H
#define TITLEMAP_TESTS_SUPPORT_FIXTURES_H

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
    // The reads of the title sets' IFOs that their details take: a block
    // per table, and the rest of one longer than a block.
    int informationFileReads;
    int mainTitle;  // the main feature's title number, from 1
};

// The real discs whose details are recorded here, in the build's order.
const std::vector<FixtureDisc>& fixtureDetails();

// What `disc`'s title `titleNumber` of title set `titleSet` records.
FixtureTitle fixtureTitle(const std::string& disc, int titleSet, int titleNumber);

#endif
