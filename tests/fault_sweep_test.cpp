// The fault sweep itself: every run checked, the unfaulted last one too; a
// fatal failure ends it; an operation whose calls never end fails it.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <vector>

#include "test_support.h"

namespace {

// An operation of three calls: a run whose fault lies beyond them is clean.
constexpr int kCalls = 3;

TEST(FaultSweep, ChecksEachFaultedRunAndTheCleanOne) {
    std::vector<int> checked;
    sweepFaults(
        "call", [](int failAt) { return failAt <= kCalls; }, [](bool faulted) { return faulted; },
        [&](int failAt, bool) { checked.push_back(failAt); }, 10);
    EXPECT_EQ(checked, (std::vector<int>{1, 2, 3, 4}));
}

TEST(FaultSweep, TakesTheRunsNumberWhereTheOutcomeLacksIt) {
    std::vector<int> checked;
    sweepFaults(
        "call", [](int) { return kCalls; }, [](int failAt, int calls) { return calls >= failAt; },
        [&](int failAt, int) { checked.push_back(failAt); }, 10);
    EXPECT_EQ(checked, (std::vector<int>{1, 2, 3, 4}));
}

std::vector<int> checkedBeforeTheFailure;

TEST(FaultSweep, AFatalFailureInACheckEndsTheSweep) {
    checkedBeforeTheFailure.clear();
    EXPECT_FATAL_FAILURE(sweepFaults(
                             "call", [](int failAt) { return failAt; }, [](int) { return true; },
                             [](int failAt, int) {
                                 checkedBeforeTheFailure.push_back(failAt);
                                 ASSERT_LT(failAt, 2);
                             },
                             100),
                         "failAt");
    EXPECT_EQ(checkedBeforeTheFailure, (std::vector<int>{1, 2}));
}

TEST(FaultSweep, CallsThatNeverEndFailAtTheBound) {
    EXPECT_FATAL_FAILURE(sweepFaults(
                             "call", [](int failAt) { return failAt; }, [](int) { return true; }, [](int, int) {}, 5),
                         "call: run 5 still met its fault: the calls never end");
}

}  // namespace
