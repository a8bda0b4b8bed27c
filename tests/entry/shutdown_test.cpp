// The routing layer's shut-down and its exit procedures.  Each test runs in
// a child process of its own (the death tests re-run the test program), so
// that the routing layer's first call happens there.
#include <gtest/gtest.h>

#include <cstdlib>

#include "config/environment.h"
#include "startup/exit_procs.h"
#include "xfh/core_state.h"
#include "xfh/xfh_test_support.h"

namespace druv::testing {
namespace {

// Walks all the registered procedures, as other code may have entered some at the same priority.
int exit_procedures_at(std::uint8_t priority) {
  int n = 0;
  rtcore::exit_procedures().for_each([&](rtcore::ExitProcedure, std::uint8_t p) {
    if (p == priority) ++n;
  });
  return n;
}

// 0 when the first request registered `expected` procedures at 209 and at 210.
int first_request_registers(int expected) {
  // The counts are taken before the first request, so the result rests on the difference and not
  // on what was registered earlier.
  const int mapper = exit_procedures_at(209);
  const int core = exit_procedures_at(210);
  TestRecord f("nothing.dat", DRUV_ORG_RECORD_SEQUENTIAL, call_router);
  (void)f.fa(DRUV_OP_READ_NEXT);
  if (exit_procedures_at(209) != mapper + expected) return 1;
  if (exit_procedures_at(210) != core + expected) return 2;
  return 0;
}

TEST(RoutingExitDeathTest, TheFirstRequestRegistersBothExitProcedures) {
  // The function runs in the child process, where its exit code is the only result that comes
  // back. Each failure therefore has a number of its own.
  EXPECT_EXIT(std::exit(first_request_registers(1)), ::testing::ExitedWithCode(0), "");
}

TEST(RoutingExitDeathTest, AllowBreakRegistersNoExitProcedures) {
  // The variable has to be set before the first request, because that is when the procedures are
  // registered.
  EXPECT_EXIT(
      {
        if (config::set_variable("XFHALLOWBREAK", "999") != 0) std::exit(9);
        std::exit(first_request_registers(0));
      },
      ::testing::ExitedWithCode(0), "");
}

// Returns 0 when all went as expected, otherwise the number of the step that failed.
int close_mapper_then_request() {
  MemoryFiles memory;
  ScopedPhysicalFiles files(&memory);
  ProbeOrganisation probe;
  ScopedOrganisation org(&probe);
  TestRecord f("open.dat", DRUV_ORG_RECORD_SEQUENTIAL, call_router);
  f.at(DRUV_FC_CONFIG_FLAGS_5B) = 0x10;
  if (f.open(DRUV_OPEN_OUTPUT) != DRUV_STATUS('0', '0')) return 1;
  if (XFH_CLOSE_MAPPER() != 0) return 2;
  // The shut-down closes files that are still open, in the core as well as physically.
  if (memory.open_handles != 0 || xfh::core().opens.size() != 0) return 3;
  if (f.fa(DRUV_OP_READ_NEXT) != DRUV_STATUS_9(27)) return 4;
  // The refused request also marks the stale record as closed.
  if (f.at(DRUV_FC_OPEN_MODE) != DRUV_OPEN_CLOSED) return 5;
  TestRecord g("new.dat", DRUV_ORG_RECORD_SEQUENTIAL, call_router);
  // The open is refused before a physical file is created.
  if (g.open(DRUV_OPEN_OUTPUT) != DRUV_STATUS_9(27) || memory.files.count("new.dat") != 0) {
    return 6;
  }
  return 0;
}

TEST(RoutingShutDownDeathTest, AfterCloseMapperEveryRequestAnswers9027) {
  EXPECT_EXIT(std::exit(close_mapper_then_request()), ::testing::ExitedWithCode(0), "");
}

TEST(RoutingShutDownDeathTest, CloseMapperBeforeTheFirstCallOnlyShutsDown) {
  // Neither close call needs an earlier request, and one may follow the other. The first open
  // afterwards answers 9/027 and does not start the layer again.
  EXPECT_EXIT(
      {
        if (XFH_CLOSE_MVS() != 0 || XFH_CLOSE_MAPPER() != 0) std::exit(1);
        TestRecord f("x.dat", DRUV_ORG_RECORD_SEQUENTIAL, call_router);
        std::exit(f.open(DRUV_OPEN_OUTPUT) == DRUV_STATUS_9(27) ? 0 : 2);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace druv::testing
