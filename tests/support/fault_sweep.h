// One fault sweep, as fault simulation does it: run an operation with its
// call 1 faulted, then call 2, and so on, until a run no longer reaches the
// planned call, and check every run, that last unfaulted one too.
#ifndef TITLEMAP_TESTS_SUPPORT_FAULT_SWEEP_H
#define TITLEMAP_TESTS_SUPPORT_FAULT_SWEEP_H

#include <gtest/gtest.h>

#include <string>
#include <type_traits>

// `operate(failAt)` runs the operation with its call numbered failAt
// (1 the first) faulted and returns what a check needs; `reached(outcome)`,
// or `reached(failAt, outcome)`, says whether that run made the planned
// call, and so met its fault; `check(failAt, outcome)` checks every run.
// The sweep ends after the first run that did not reach its planned call
// (the operation went through unfaulted), after a fatal failure in a run,
// or, failing, when run number `bound` still met its fault: the calls never
// end. Each run is traced as "WHAT FAILAT". Where a failure should end the
// test, follow the sweep with ASSERT_FALSE(HasFatalFailure()).
template <class Operate, class Reached, class Check>
void sweepFaults(const std::string& what, Operate operate, Reached reached, Check check, int bound) {
    for (int failAt = 1;; ++failAt) {
        SCOPED_TRACE(what + " " + std::to_string(failAt));
        // What ASSERT_NO_FATAL_FAILURE watches with: it sees a failure
        // even where a caller intercepts the results (EXPECT_FATAL_FAILURE).
        ::testing::internal::HasNewFatalFailureHelper fatalFailure;
        const auto outcome = operate(failAt);
        check(failAt, outcome);
        if (fatalFailure.has_new_fatal_failure()) return;
        bool met = false;
        if constexpr (std::is_invocable_v<Reached&, int, decltype(outcome)>) {
            met = reached(failAt, outcome);
        } else {
            met = reached(outcome);
        }
        if (!met) return;
        if (failAt >= bound) {
            FAIL() << what << ": run " << failAt << " still met its fault: the calls never end";
        }
    }
}

#endif
