// Status conversion on the way back through the routing layer: the fixed
// table of older status forms, and the status-conversion program found by
// name (stood in for by routines entered in the entry-name table).
#include "entry/status_conversion.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "callname/callname_entries.h"
#include "config/environment.h"
#include "xfh/xfh_test_support.h"

namespace druv::testing {
namespace {

using xfh::FileStatus;

// A status is two bytes held big-endian, and this one pairs the character '9' with a raw binary
// byte. nine(13) is the bytes 0x39 0x0D, not the digits "913".
constexpr std::uint16_t nine(std::uint8_t n) { return DRUV_STATUS_9(n); }

struct ProgramCalls {
  int count = 0;
  std::uint16_t status_seen = 0;
};
ProgramCalls converter_calls;
ProgramCalls rmstat_calls;
// SetUp does not clear this one. The only test that reads it expects it to be still zero.
ProgramCalls late_calls;

// Turns every status it is given into "99" and answers 7.
int32_t fake_converter(unsigned char* fcd) {
  ++converter_calls.count;
  // Read before the overwrite below, so a test can tell which status the table left for the
  // program.
  converter_calls.status_seen = druv_file_status(fcd);
  // "99" is not a result of the conversion table, and 7 is not a result the tests pass in, so
  // either one proves that this routine ran.
  druv_put_be16(fcd + DRUV_FC_FILE_STATUS, DRUV_STATUS('9', '9'));
  return 7;
}

int32_t fake_rmstat(unsigned char* fcd) {
  ++rmstat_calls.count;
  rmstat_calls.status_seen = druv_file_status(fcd);
  return 0;
}

// Answers 5 where its test passes in 3, so a call would show in the result as well as in the
// count.
int32_t fake_late(unsigned char*) {
  ++late_calls.count;
  return 5;
}

// A FileControl with a status, for convert_status alone.
struct Record {
  // All flags start at zero, so no conversion program is asked for until a test sets the bytes
  // itself.
  std::uint8_t bytes[DRUV_FC_SIZE] = {};
  // Writes the status at the very start of the record, and status() reads it back through
  // druv_file_status, so both must mean the same place.
  explicit Record(std::uint16_t status) { druv_put_be16(bytes, status); }
  // The view works on bytes directly. Changes made by convert_status show up in status(), and the
  // record has to outlive the view.
  xfh::FileControlView view() { return xfh::FileControlView(bytes); }
  std::uint16_t status() const { return druv_file_status(bytes); }
};

constexpr entry::ConversionSettings kOff{};
// The first member switches conversion on, which the request in the 5D configuration flags needs.
// The second names the program to call.
constexpr entry::ConversionSettings kNamed{true, "CVPROG01"};
// The name is in lower case while the entry is registered as RMSTAT, so a call also shows that the
// lookup bridges the difference in case.
constexpr entry::ConversionSettings kUnnamed{false, "rmstat"};

class StatusConversion : public ::testing::Test {
 protected:
  // GoogleTest runs this once for each suite built on the fixture, so ConvertedRequests runs it
  // again in the same process. register_entry must therefore accept the same name and routine
  // twice.
  static void SetUpTestSuite() {
    ASSERT_TRUE(rtcore::register_entry("CVPROG01", &fake_converter));
    ASSERT_TRUE(rtcore::register_entry("RMSTAT", &fake_rmstat));
  }
  void SetUp() override {
    converter_calls = {};
    rmstat_calls = {};
  }
};

TEST_F(StatusConversion, TheTableGivesEveryListedStatusItsOlderForm) {
  struct Case {
    std::uint16_t from;
    std::uint16_t to;
  };
  const Case cases[] = {
      {DRUV_STATUS('0', '4'), DRUV_STATUS('0', '0')},
      {DRUV_STATUS('0', '5'), DRUV_STATUS('0', '0')},
      {DRUV_STATUS('0', '7'), DRUV_STATUS('0', '0')},
      {DRUV_STATUS('3', '5'), nine(13)},
      {DRUV_STATUS('3', '7'), nine(37)},
      {DRUV_STATUS('3', '8'), nine(210)},
      {DRUV_STATUS('3', '9'), nine(139)},
      {DRUV_STATUS('4', '1'), nine(141)},
      {DRUV_STATUS('4', '2'), nine(142)},
      {DRUV_STATUS('4', '3'), nine(143)},
      {DRUV_STATUS('4', '4'), nine(144)},
      {DRUV_STATUS('4', '6'), nine(146)},
      {DRUV_STATUS('4', '7'), nine(147)},
      {DRUV_STATUS('4', '8'), nine(148)},
      {DRUV_STATUS('4', '9'), nine(149)},
  };
  // Together with the loop this makes the list complete. An entry added to the table without a
  // case here fails on the size, 15 at present.
  ASSERT_EQ(entry::status_conversion_table().size(), std::size(cases));
  for (const Case& c : cases) {
    Record r(c.from);
    // The 3 stands for the file handler's result. The table changes only the status, so the result
    // must come back as it went in.
    EXPECT_EQ(entry::convert_status(r.view(), 3, kOff), 3);
    EXPECT_EQ(r.status(), c.to) << std::hex << c.from;
    // With the new status forms asked for, the status stays.
    Record kept(c.from);
    // This flag keeps the newer form, so "35" stays "35" here where the plain record above gets
    // 9/013.
    kept.bytes[DRUV_FC_STATUS_FLAGS_21] = DRUV_SF21_NEW_STATUS_FORM;
    (void)entry::convert_status(kept.view(), 0, kOff);
    EXPECT_EQ(kept.status(), c.from) << std::hex << c.from;
  }
}

TEST_F(StatusConversion, StatusesOutsideTheTablePassUnchanged) {
  // The list holds near neighbours of converted statuses, such as "36" and "45", and also 9/013,
  // itself a result of the table, so converting twice does no more than converting once.
  const std::uint16_t unchanged[] = {
      DRUV_STATUS('0', '2'),
      DRUV_STATUS('1', '0'),
      DRUV_STATUS('1', '4'),
      DRUV_STATUS('2', '1'),
      DRUV_STATUS('2', '2'),
      DRUV_STATUS('2', '3'),
      DRUV_STATUS('2', '4'),
      DRUV_STATUS('3', '0'),
      DRUV_STATUS('3', '4'),
      DRUV_STATUS('3', '6'),
      DRUV_STATUS('4', '5'),
      nine(13),
      nine(65),
      nine(68),
      nine(161),
      DRUV_STATUS(0xFF, 0xFF),
  };
  for (std::uint16_t s : unchanged) {
    Record r(s);
    (void)entry::convert_status(r.view(), 0, kOff);
    EXPECT_EQ(r.status(), s) << std::hex << s;
  }
}

TEST_F(StatusConversion, TheProgramIsCalledOnlyWhenAskedForAndAllowed) {
  struct Case {
    std::uint8_t flags_5f;
    std::uint8_t config_5d;
    std::uint8_t access;
    bool called;
  };
  // A call needs a request and a permission. The request is bit 0 of the 5F flags or the
  // conversion bit of the 5D flags, and the permission is the conversion bit in the access mode.
  // The third row has both requests but no permission. The last row sets every bit except the two
  // request bits, so no other bit may count as a request.
  const Case cases[] = {
      {0x01, 0x00, DRUV_ACCESS_CONVERT_STATUS | DRUV_ACCESS_RANDOM, true},
      {0x00, DRUV_CF5D_CONVERT_STATUS, DRUV_ACCESS_CONVERT_STATUS, true},
      {0x01, DRUV_CF5D_CONVERT_STATUS, DRUV_ACCESS_DYNAMIC, false},
      {0x00, 0x00, DRUV_ACCESS_CONVERT_STATUS, false},
      {0xFE, 0xFD, 0xFF, false},
  };
  for (const Case& c : cases) {
    // SetUp runs once per test, not once per row, so the count has to be cleared here.
    converter_calls = {};
    Record r(DRUV_STATUS('3', '5'));
    r.bytes[DRUV_FC_FLAGS_5F] = c.flags_5f;
    r.bytes[DRUV_FC_CONFIG_FLAGS_5D] = c.config_5d;
    r.bytes[DRUV_FC_ACCESS_MODE] = c.access;
    const std::int32_t rc = entry::convert_status(r.view(), 3, kNamed);
    // The trace covers only the expectations that follow it in this pass, and prints the three
    // flag bytes in hexadecimal when one fails.
    SCOPED_TRACE(::testing::Message()
                 << std::hex << int{c.flags_5f} << " " << int{c.config_5d} << " " << int{c.access});
    EXPECT_EQ(converter_calls.count, c.called ? 1 : 0);
    if (c.called) {
      EXPECT_EQ(converter_calls.status_seen, nine(13));  // the table ran first
      EXPECT_EQ(r.status(), DRUV_STATUS('9', '9'));
      // The program's answer replaces the handler's result, so 3 becomes 7.
      EXPECT_EQ(rc, 7);
    } else {
      // Without the program the table still applies, so "35" ends as 9/013 and the result stays 3.
      EXPECT_EQ(r.status(), nine(13));
      EXPECT_EQ(rc, 3);
    }
  }
}

TEST_F(StatusConversion, WithoutANameRmstatIsCalledOnlyThroughFlags5f) {
  // "10" is not in the table, so whatever the program sees is exactly what was stored here.
  Record by_5d(DRUV_STATUS('1', '0'));
  by_5d.bytes[DRUV_FC_CONFIG_FLAGS_5D] = DRUV_CF5D_CONVERT_STATUS;
  by_5d.bytes[DRUV_FC_ACCESS_MODE] = DRUV_ACCESS_CONVERT_STATUS;
  EXPECT_EQ(entry::convert_status(by_5d.view(), 0, kUnnamed), 0);
  EXPECT_EQ(rmstat_calls.count, 0);  // conversion is not switched on

  Record by_5f(DRUV_STATUS('1', '0'));
  // A request through the 5F flags works even though the settings leave conversion switched off.
  // The 5D request above needs the switch.
  by_5f.bytes[DRUV_FC_FLAGS_5F] = 0x01;
  by_5f.bytes[DRUV_FC_ACCESS_MODE] = DRUV_ACCESS_CONVERT_STATUS;
  (void)entry::convert_status(by_5f.view(), 0, kUnnamed);
  EXPECT_EQ(rmstat_calls.count, 1);
  EXPECT_EQ(rmstat_calls.status_seen, DRUV_STATUS('1', '0'));
  EXPECT_EQ(converter_calls.count, 0);
}

TEST_F(StatusConversion, AMissingProgramChangesNothingAndIsNotLookedForAgain) {
  // Nothing is registered under this name yet, so the first lookup has to fail.
  const entry::ConversionSettings late{true, "CVLATE09"};
  Record r(DRUV_STATUS('4', '1'));
  r.bytes[DRUV_FC_FLAGS_5F] = 0x01;
  r.bytes[DRUV_FC_ACCESS_MODE] = DRUV_ACCESS_CONVERT_STATUS;
  EXPECT_EQ(entry::convert_status(r.view(), 3, late), 3);
  // The table ran although the program was missing, so "41" became 9/141.
  EXPECT_EQ(r.status(), nine(141));
  // Once missing, conversion by program stays off even when the name would
  // now be found.
  ASSERT_TRUE(rtcore::register_entry("CVLATE09", &fake_late));
  // A new record with the same flags shows that the failed lookup is not remembered in the record.
  Record again(DRUV_STATUS('4', '1'));
  again.bytes[DRUV_FC_FLAGS_5F] = 0x01;
  again.bytes[DRUV_FC_ACCESS_MODE] = DRUV_ACCESS_CONVERT_STATUS;
  EXPECT_EQ(entry::convert_status(again.view(), 3, late), 3);
  EXPECT_EQ(late_calls.count, 0);
}

class ConvertedRequests : public StatusConversion {
 protected:
  // Each object is declared before the scope that holds a pointer to it. Members are destroyed in
  // reverse order, so a scope ends while its object still exists.
  MemoryFiles memory;
  ScopedPhysicalFiles scoped_files{&memory};
  ProbeOrganisation probe;
  ScopedOrganisation scoped{&probe};
};

TEST_F(ConvertedRequests, TheRoutingLayerConvertsAndTheCoreHandlerDoesNot) {
  TestRecord routed("missing.dat", DRUV_ORG_RECORD_SEQUENTIAL, call_router);
  // No such file was put into the memory files, so the open yields "35", which the routing layer
  // turns into 9/013.
  EXPECT_EQ(routed.open(DRUV_OPEN_INPUT), nine(13));
  EXPECT_EQ(routed.at(DRUV_FC_FILE_STATUS), '9');
  EXPECT_EQ(routed.at(DRUV_FC_FILE_STATUS + 1), 13);
  EXPECT_EQ(routed.fa(DRUV_OP_READ_NEXT), nine(147));  // "47" of a closed record

  TestRecord direct("missing.dat", DRUV_ORG_RECORD_SEQUENTIAL, call_core);
  // The same failing open through the core handler keeps "35", so the conversion belongs to the
  // routing layer alone.
  EXPECT_EQ(direct.open(DRUV_OPEN_INPUT), DRUV_STATUS('3', '5'));

  TestRecord modern("missing.dat", DRUV_ORG_RECORD_SEQUENTIAL, call_router);
  modern.at(DRUV_FC_STATUS_FLAGS_21) = DRUV_SF21_NEW_STATUS_FORM;
  EXPECT_EQ(modern.open(DRUV_OPEN_INPUT), DRUV_STATUS('3', '5'));
}

// COBFSTATCONV names the program and switches conversion on; it is read at
// the routing layer's first call, so this runs in a process of its own.
int program_named_by_the_environment() {
  // Must come before the first routed call. The registered name is CVPROG01, so the lower-case
  // first word has to be matched to it and the rest of the value ignored.
  if (config::set_variable("COBFSTATCONV", "cvprog01 rest") != 0) return 1;
  if (!rtcore::register_entry("CVPROG01", &fake_converter)) return 5;
  MemoryFiles memory;
  ScopedPhysicalFiles files(&memory);
  ProbeOrganisation probe;
  ScopedOrganisation org(&probe);
  TestRecord f("env.dat", DRUV_ORG_RECORD_SEQUENTIAL, call_router);
  f.at(DRUV_FC_ACCESS_MODE) = DRUV_ACCESS_CONVERT_STATUS;
  f.at(DRUV_FC_CONFIG_FLAGS_5D) = DRUV_CF5D_CONVERT_STATUS;
  // Each check returns a number of its own, so the child's exit code tells which step failed.
  if (f.open(DRUV_OPEN_INPUT) != DRUV_STATUS('9', '9') || f.last_result() != 7) return 2;
  if (converter_calls.count != 1 || converter_calls.status_seen != nine(13)) return 3;
  // "00" is not converted; "10" is not in the table and reaches the program.
  if (f.open(DRUV_OPEN_OUTPUT) != DRUV_STATUS('0', '0') || converter_calls.count != 1) return 4;
  if (f.fa(DRUV_OP_READ_NEXT) != DRUV_STATUS('9', '9')) return 6;
  if (converter_calls.status_seen != DRUV_STATUS('1', '0')) return 7;
  // A successful close has status "00", which must not reach the converter, or it would come back
  // as "99".
  if (f.close() != DRUV_STATUS('0', '0')) return 8;
  return 0;
}

// GoogleTest runs suites whose names end in DeathTest before the others, so in a full run the
// child starts before any test here has made the routing layer read its settings.
TEST(StatusConversionDeathTest, CobfstatconvNamesTheProgramAndSwitchesConversionOn) {
  EXPECT_EXIT(std::exit(program_named_by_the_environment()), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace druv::testing
