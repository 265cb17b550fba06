// The folder that a case of the API's suites writes in: under the build
// tree, named for its case, so that cases run side by side.
#ifndef DVDTITLES_TESTS_API_WORK_FOLDER_H
#define DVDTITLES_TESTS_API_WORK_FOLDER_H

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

// The current case's folder, made afresh.
inline std::filesystem::path workFolder() {
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::filesystem::path folder =
        std::filesystem::path(TITLEMAP_API_WORK) / (std::string(test->test_suite_name()) + "." + test->name());
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    return folder;
}

#endif
