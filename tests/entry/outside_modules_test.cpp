// Handlers outside the library, reached by name: the ESDS handler and the
// file-sharing redirector, stood in for by routines entered in the
// entry-name table.
#include <gtest/gtest.h>

#include "entry/router_state.h"
#include "callname/callname_entries.h"
#include "xfh/xfh_test_support.h"

namespace druv::testing {
namespace {

// The counters run on for the whole process and are not reset between tests. Tests therefore save
// a value and compare the difference; redirector_stops is compared with 1 directly, so FHR_CLOSE
// may be called once only.
int esds_setups = 0;
int esds_calls = 0;
int redirector_asked = 0;
int redirector_calls = 0;
int redirector_stops = 0;

int32_t fake_esds_setup() {
  ++esds_setups;
  return 0;
}

// Opens and closes on its own: the handle it gives is 0x5E5E.
int32_t fake_esds_handler(unsigned char* op, unsigned char* fcd) {
  ++esds_calls;
  // The open codes are those up to OPEN EXTEND in the standard family, and the code itself is
  // stored as the open mode.
  if (op[0] == DRUV_OP_FAMILY_STANDARD && op[1] <= DRUV_OP_OPEN_EXTEND) {
    fcd[DRUV_FC_OPEN_MODE] = op[1];
    const uint32_t handle = 0x5E5E;
    std::memcpy(fcd + DRUV_FC_FILE_HANDLE, &handle, 4);
  } else if (op[1] == DRUV_OP_CLOSE) {
    uint32_t handle;
    std::memcpy(&handle, fcd + DRUV_FC_FILE_HANDLE, 4);
    // The caller's record holds the routing layer's handle, not this one. A close that arrives
    // without 0x5E5E was forwarded without the handler's own handle being put back, and 9 makes
    // that visible.
    if (handle != 0x5E5E) return 9;
    fcd[DRUV_FC_OPEN_MODE] = DRUV_OPEN_CLOSED;
    std::memset(fcd + DRUV_FC_FILE_HANDLE, 0, 4);
  }
  // Other operations, reads and writes included, simply succeed.
  druv_put_be16(fcd + DRUV_FC_FILE_STATUS, DRUV_STATUS('0', '0'));
  return 0;
}

// Compares six bytes and does not look for the end of the name. A flag of 1 claims the file for
// the redirector.
int32_t fake_redirector_config(char* name, char*, uint8_t* flag) {
  ++redirector_asked;
  *flag = std::memcmp(name, "shared", 6) == 0 ? 1 : 0;
  return 0;
}

int32_t fake_redirector(unsigned char* op, unsigned char* fcd) {
  ++redirector_calls;
  return fake_esds_handler(op, fcd);
}

int32_t fake_redirector_stop() {
  ++redirector_stops;
  return 0;
}

class OutsideModules : public ::testing::Test {
 protected:
  // Entered once for the suite, before its first test makes a request, so the handlers can be
  // found by name.
  static void SetUpTestSuite() {
    ASSERT_TRUE(rtcore::register_entry("ESDSSUB", &fake_esds_setup));
    ASSERT_TRUE(rtcore::register_entry("ESDSFH_FUNC", &fake_esds_handler));
    ASSERT_TRUE(rtcore::register_entry("FS_GET_FHREDIR_CONFIG", &fake_redirector_config));
    ASSERT_TRUE(rtcore::register_entry("FHREDIR_FUNC", &fake_redirector));
    ASSERT_TRUE(rtcore::register_entry("FHR_STOP", &fake_redirector_stop));
  }

  MemoryFiles memory;
  ScopedPhysicalFiles scoped_files{&memory};
  ProbeOrganisation probe;
  ScopedOrganisation scoped{&probe};
};

TEST_F(OutsideModules, EsdsFilesGoToTheEsdsHandlerThroughTheirSlot) {
  TestRecord f("esds.dat", DRUV_ORG_RECORD_SEQUENTIAL, call_router);
  // This format, not the name, selects the ESDS handler.
  f.at(DRUV_FC_FILE_FORMAT) = 15;
  const int calls = esds_calls;
  ASSERT_EQ(f.open(DRUV_OPEN_INPUT), DRUV_STATUS('0', '0'));
  // The setup may have run for an earlier request already, so no exact count is expected.
  EXPECT_GE(esds_setups, 1);
  const entry::RouteSlot slot = entry::router().table.slot(f.be16(DRUV_FC_FILE_HANDLE + 2));
  EXPECT_EQ(slot.handler(), entry::kEsdsHandler);
  EXPECT_EQ(slot.handle(), 0x5E5Eu);
  EXPECT_EQ(f.close(), DRUV_STATUS('0', '0'));
  // One call for the open and one for the close.
  EXPECT_EQ(esds_calls, calls + 2);
  // The core handler never touched a physical file.
  EXPECT_EQ(memory.opens + memory.creates, 0);
}

TEST_F(OutsideModules, FhredirAsksTheRedirectorAtEveryOpen) {
  TestRecord shared("shared.dat", DRUV_ORG_RECORD_SEQUENTIAL, FHREDIR);
  TestRecord local("local.dat", DRUV_ORG_RECORD_SEQUENTIAL, FHREDIR);
  const int asked = redirector_asked;
  ASSERT_EQ(shared.open(DRUV_OPEN_OUTPUT), DRUV_STATUS('0', '0'));
  ASSERT_EQ(local.open(DRUV_OPEN_OUTPUT), DRUV_STATUS('0', '0'));
  // Both names were asked about, though only one of them was claimed.
  EXPECT_EQ(redirector_asked, asked + 2);
  EXPECT_EQ(memory.creates, 1) << "only the local file reaches the core handler";
  // Saved after the opens, so just the closes count. The slot remembers the handler: the shared
  // file closes through the redirector, the local one through the core.
  const int calls = redirector_calls;
  EXPECT_EQ(shared.close(), DRUV_STATUS('0', '0'));
  EXPECT_EQ(local.close(), DRUV_STATUS('0', '0'));
  EXPECT_EQ(redirector_calls, calls + 1);
  // QVFH asks only for names that begin with "$$".
  TestRecord plain("shared.dat", DRUV_ORG_RECORD_SEQUENTIAL, call_router);
  ASSERT_EQ(plain.open(DRUV_OPEN_OUTPUT), DRUV_STATUS('0', '0'));
  EXPECT_EQ(redirector_asked, asked + 2);
  EXPECT_EQ(plain.close(), DRUV_STATUS('0', '0'));

  EXPECT_EQ(FHR_CLOSE(), 0);
  EXPECT_EQ(redirector_stops, 1);
  // Besides running the stop routine, FHR_CLOSE forgets the handler, so no later call can go to a
  // stopped redirector.
  EXPECT_EQ(entry::router().handlers[entry::kRedirectorHandler], nullptr);
}

}  // namespace
}  // namespace druv::testing
