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

#endif
