// Trace requests to XFHTRACE: which calls send them, in what order and with
// what bytes.  A routine entered in the entry-name table stands in for the
// trace routine and records every request with the status the FileControl
// held at that moment.
#include "druv/trace.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "callname/callname_entries.h"
#include "config/environment.h"
#include "xfh/trace_seam.h"
#include "xfh/xfh_test_support.h"

namespace druv::testing {
namespace {

constexpr uint16_t kOk = DRUV_STATUS('0', '0');
constexpr uint16_t kEndOfFile = DRUV_STATUS('1', '0');

// A name request leaves status at 0 and an operation request leaves name empty, because fake_trace
// fills one or the other. The address is kept for comparison with the bytes of a TestRecord. What
// it points to is read while the request is handled, not later.
struct Seen {
  std::uint8_t function;
  std::uint8_t family;
  std::uint8_t code;
  std::uint16_t version;
  std::uint8_t phase;
  const void* address;
  std::uint16_t status;  // of the FileControl at the time of the request
  std::string name;      // of a name request
};

// A routine in the entry-name table is a bare function pointer and gets no test object, so the
// requests are collected in this shared vector. SetUp empties it before each Tracing test, and
// tests that trace in stages empty it again in between.
std::vector<Seen> seen;

// Decodes one request by its offsets. The version is big-endian, while the address and the name
// length are in native byte order and are copied with memcpy, so the request needs no particular
// alignment.
int32_t fake_trace(unsigned char* r) {
  Seen s{};
  s.function = r[DRUV_TRACE_FUNCTION];
  s.family = r[DRUV_TRACE_OPERATION_CODE];
  s.code = r[DRUV_TRACE_OPERATION_CODE + 1];
  s.version = druv_get_be16(&r[DRUV_TRACE_VERSION]);
  s.phase = r[DRUV_TRACE_PHASE];
  std::memcpy(&s.address, &r[DRUV_TRACE_ADDRESS], sizeof s.address);
  // A name request's address points at text that is measured by the length field, not by a
  // terminator. For other functions the address is taken as a FileControl, and its status is read
  // here because the next operation on the record will overwrite it.
  if (s.function == DRUV_TRACE_FUNCTION_NAME_FILE) {
    std::uint16_t length;
    std::memcpy(&length, &r[DRUV_TRACE_NAME_LENGTH], sizeof length);
    s.name.assign(static_cast<const char*>(s.address), length);
  } else {
    s.status = druv_file_status(static_cast<const unsigned char*>(s.address));
  }
  seen.push_back(s);
  return 99;  // not used by the handler
}

// (code, phase) pairs of the operation requests seen, in order.
std::vector<std::pair<int, int>> codes_and_phases() {
  std::vector<std::pair<int, int>> out;
  for (const Seen& s : seen) out.emplace_back(s.code, s.phase);
  return out;
}

class Tracing : public ::testing::Test {
 protected:
  // Registered once for the suite and not removed afterwards, so from here on the process has a
  // trace routine.
  static void SetUpTestSuite() { ASSERT_TRUE(rtcore::register_entry("XFHTRACE", &fake_trace)); }
  void SetUp() override { seen.clear(); }

  // The declaration order matters: each scoped member follows the object it installs. Members are
  // destroyed in reverse, so the previous layer and organisation are back in place before memory
  // and probe go away.
  MemoryFiles memory;
  ScopedPhysicalFiles scoped_files{&memory};
  ProbeOrganisation probe;
  ScopedOrganisation scoped{&probe};
};

using Pairs = std::vector<std::pair<int, int>>;
constexpr int kBefore = DRUV_TRACE_PHASE_BEFORE;
constexpr int kAfter = DRUV_TRACE_PHASE_AFTER;

TEST_F(Tracing, ATracedFileSendsARequestBeforeAndAfterEachOperation) {
  TestRecord f("traced.dat");
  // The trace bit has to be set before the OPEN, since the handler takes it from the record at
  // that point.
  f.at(DRUV_FC_FLAGS_59) = 0x02;
  ASSERT_EQ(f.open(DRUV_OPEN_OUTPUT), kOk);
  ASSERT_EQ(f.fa(DRUV_OP_READ_NEXT), kEndOfFile);
  ASSERT_EQ(f.special(DRUV_SP_FLUSH), kOk);
  ASSERT_EQ(f.close(), kOk);
  EXPECT_EQ(codes_and_phases(), (Pairs{{DRUV_OP_OPEN_OUTPUT, kBefore},
                                       {DRUV_OP_OPEN_OUTPUT, kAfter},
                                       {DRUV_OP_READ_NEXT, kBefore},
                                       {DRUV_OP_READ_NEXT, kAfter},
                                       {DRUV_SP_FLUSH, kBefore},
                                       {DRUV_SP_FLUSH, kAfter},
                                       {DRUV_OP_CLOSE, kBefore},
                                       {DRUV_OP_CLOSE, kAfter}}));
  // Four operations give eight requests, at even indexes the "before" and at odd ones the "after".
  // Index 3 is therefore the end of READ NEXT and index 7 the end of CLOSE.
  for (const Seen& s : seen) {
    EXPECT_EQ(s.function, DRUV_TRACE_FUNCTION_OPERATION);
    EXPECT_EQ(s.family, s.code == DRUV_SP_FLUSH ? DRUV_OP_FAMILY_SPECIAL : DRUV_OP_FAMILY_STANDARD);
    EXPECT_EQ(s.version, 0x2B29);
    EXPECT_EQ(s.address, f.bytes().data());
  }
  // The "after" request comes when the record holds the results.
  EXPECT_EQ(seen[3].status, kEndOfFile);
  EXPECT_EQ(seen[7].status, kOk);
}

TEST_F(Tracing, OnlyFilesOpenedWithTheTraceBitAndWithoutItsVetoAreTraced) {
  // 0x00 has neither bit, 0x04 is the veto alone, 0x06 is the trace bit together with its veto,
  // and 0xF9 sets all bits except those two. The last one shows that no other bit of the byte
  // starts tracing.
  for (std::uint8_t flags : {0x00, 0x04, 0x06, 0xF9}) {
    TestRecord f("quiet.dat");
    f.at(DRUV_FC_FLAGS_59) = flags;
    ASSERT_EQ(f.open(DRUV_OPEN_OUTPUT), kOk);
    // Setting the bit on an open file changes nothing: the flag is taken at OPEN.
    f.at(DRUV_FC_FLAGS_59) = 0x02;
    (void)f.fa(DRUV_OP_READ_NEXT);
    ASSERT_EQ(f.close(), kOk);
    // The flags are widened to int because a uint8_t would be printed as a character. The vector
    // needs no clearing between rounds, since each round must leave it empty.
    EXPECT_TRUE(seen.empty()) << std::hex << int{flags};
  }
}

TEST_F(Tracing, AFailedOpenAndRequestsOnAClosedRecordAreNotTraced) {
  TestRecord f("absent.dat");
  f.at(DRUV_FC_FLAGS_59) = 0x02;
  // The in-memory layer has no such file and answers 9/013, which reaches the record as status 35.
  // The record stays closed, so the READ NEXT that follows gets 42 before any tracing.
  EXPECT_EQ(f.open(DRUV_OPEN_INPUT), DRUV_STATUS('3', '5'));
  EXPECT_EQ(f.fa(DRUV_OP_READ_NEXT), DRUV_STATUS('4', '2'));
  EXPECT_TRUE(seen.empty());
}

TEST_F(Tracing, CommitAndRollbackAreTracedWhileAnyFileIsTraced) {
  TestRecord other("other.dat");
  // This record is never opened and its trace bit is never set. Its COMMIT and ROLLBACK can be
  // traced only on account of the other record's open file.
  TestRecord commit("nothing.dat");
  (void)commit.fa(DRUV_OP_COMMIT);
  EXPECT_TRUE(seen.empty());

  other.at(DRUV_FC_FLAGS_59) = 0x02;
  ASSERT_EQ(other.open(DRUV_OPEN_OUTPUT), kOk);
  // Drops the two requests of the OPEN above, so that the comparison sees nothing but COMMIT and
  // ROLLBACK.
  seen.clear();
  (void)commit.fa(DRUV_OP_COMMIT);
  (void)commit.fa(DRUV_OP_ROLLBACK);
  EXPECT_EQ(codes_and_phases(), (Pairs{{DRUV_OP_COMMIT, kBefore},
                                       {DRUV_OP_COMMIT, kAfter},
                                       {DRUV_OP_ROLLBACK, kBefore},
                                       {DRUV_OP_ROLLBACK, kAfter}}));
  // The requests carry the record passed to the call, not that of the traced file.
  for (const Seen& s : seen) EXPECT_EQ(s.address, commit.bytes().data());
  ASSERT_EQ(other.close(), kOk);
  seen.clear();
  (void)commit.fa(DRUV_OP_COMMIT);
  EXPECT_TRUE(seen.empty());
}

TEST_F(Tracing, RequestsThroughTheRoutingLayerAreTracedOnce) {
  // The routing layer passes requests on to the core handler. If both sent trace requests, the
  // three operations below would give twelve entries instead of six.
  TestRecord f("routed.dat", DRUV_ORG_RECORD_SEQUENTIAL, call_router);
  f.at(DRUV_FC_FLAGS_59) = 0x02;
  f.at(DRUV_FC_STATUS_FLAGS_21) = DRUV_SF21_NEW_STATUS_FORM;
  ASSERT_EQ(f.open(DRUV_OPEN_OUTPUT), kOk);
  ASSERT_EQ(f.fa(DRUV_OP_READ_NEXT), kEndOfFile);
  ASSERT_EQ(f.close(), kOk);
  EXPECT_EQ(codes_and_phases(), (Pairs{{DRUV_OP_OPEN_OUTPUT, kBefore},
                                       {DRUV_OP_OPEN_OUTPUT, kAfter},
                                       {DRUV_OP_READ_NEXT, kBefore},
                                       {DRUV_OP_READ_NEXT, kAfter},
                                       {DRUV_OP_CLOSE, kBefore},
                                       {DRUV_OP_CLOSE, kAfter}}));
}

TEST_F(Tracing, ANameRequestCarriesTheNameAndItsLength) {
  // The name is 18 characters long, and fake_trace builds its string from exactly that length. A
  // wrong length in the request would show as a cut or overlong name.
  xfh::trace_file_name("/var/log/app.trace");
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].function, DRUV_TRACE_FUNCTION_NAME_FILE);
  EXPECT_EQ(seen[0].name, "/var/log/app.trace");
  EXPECT_EQ(seen[0].family, 0);
  EXPECT_EQ(seen[0].code, 0);
  EXPECT_EQ(seen[0].version, 0);
}

// TRACEFILENAME in XFH-DEFAULT is sent at the routing layer's first call;
// XFHTRACE traces every file.  Both are read once, so this runs in a process
// of its own.
int configured_tracing(const std::string& dir) {
  // Each failing step returns its own number, so the exit code of the child process tells where it
  // stopped.
  const std::string cfg = dir + "/trace.cfg";
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before anything can read it.
  std::ofstream(cfg) << "[XFH-DEFAULT]\nTRACEFILENAME=/tmp/where.log\n";
  // Both variables must be set before the first call through the router, because later changes
  // would not be noticed.
  if (config::set_variable("EXTFH", cfg) != 0 || config::set_variable("XFHTRACE", "1") != 0) {
    return 1;
  }
  if (!rtcore::register_entry("XFHTRACE", &fake_trace)) return 2;
  MemoryFiles memory;
  ScopedPhysicalFiles files(&memory);
  ProbeOrganisation probe;
  ScopedOrganisation org(&probe);
  TestRecord f("all.dat", DRUV_ORG_RECORD_SEQUENTIAL, call_router);
  if (f.open(DRUV_OPEN_OUTPUT) != kOk || f.close() != kOk) return 3;
  // One name request, then "before" and "after" for OPEN and for CLOSE, make five. The record's
  // own trace bit is clear, so the last four come from XFHTRACE.
  if (seen.size() != 5) return 4;
  if (seen[0].function != DRUV_TRACE_FUNCTION_NAME_FILE || seen[0].name != "/tmp/where.log") {
    return 5;
  }
  if (seen[1].code != DRUV_OP_OPEN_OUTPUT || seen[4].code != DRUV_OP_CLOSE) return 6;
  return 0;
}

// The configuration is set in the child process that EXPECT_EXIT starts, so the other tests in
// this program keep their untraced defaults.
TEST(TracingDeathTest, TheConfigurationNamesTheTraceFileAndXfhtraceTracesEveryFile) {
  TempDir dir;
  const std::string path = dir.file("");
  EXPECT_EXIT(std::exit(configured_tracing(path)), ::testing::ExitedWithCode(0), "");
}

// Without a trace routine traced files work as any other.
int untraced_without_routine() {
  MemoryFiles memory;
  ScopedPhysicalFiles files(&memory);
  ProbeOrganisation probe;
  ScopedOrganisation org(&probe);
  // The second round shows that nothing changes once the routine has already been found missing.
  for (int round = 0; round < 2; ++round) {
    TestRecord f("lonely.dat");
    f.at(DRUV_FC_FLAGS_59) = 0x02;
    if (f.open(DRUV_OPEN_OUTPUT) != kOk) return 1;
    if (f.fa(DRUV_OP_READ_NEXT) != kEndOfFile || f.last_result() != kEndOfFile) return 2;
    // A successful call returns 0 while the record's status is kOk, so the two are checked
    // separately. For READ NEXT above, the return value equals the status.
    if (f.close() != kOk || f.last_result() != 0) return 3;
  }
  return 0;
}

// googletest runs suites whose names end in DeathTest before the others. The child process
// therefore starts before Tracing registers fake_trace, which this test depends on.
TEST(TracingDeathTest, AMissingTraceRoutineFailsNothing) {
  EXPECT_EXIT(std::exit(untraced_without_routine()), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace druv::testing
