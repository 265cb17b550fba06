// What the tests share: what a call writes and holds open (capture.h), the
// allocation and descriptor faults (allocation_faults.h, io_faults.h), the
// fault sweep (fault_sweep.h), the real discs (fixtures.h) and one observed
// call of start (call.h).
#ifndef TITLEMAP_TESTS_SUPPORT_TEST_SUPPORT_H
#define TITLEMAP_TESTS_SUPPORT_TEST_SUPPORT_H

#include "allocation_faults.h"
#include "call.h"
#include "capture.h"
#include "fault_sweep.h"
#include "fixtures.h"
#include "io_faults.h"

#endif
