// The handler configuration file: every tag in XFH-DEFAULT, in a per-file
// section and absent, as the handler receives it in FileControl; the tags
// of the whole run; bad files and lines.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "entry/config_tags.h"
#include "tests/entry/entry_test_support.h"
#include "xfh/xfh_test_support.h"

namespace druv::testing {
namespace {

// Checks how configuration text turns into fields of the control block. A test writes a file
// through ScopedConfiguration, fills a TestRecord as a program would, and opens it through
// call_router while an ObservedHandler keeps the block and name that arrive at the handler. Tags
// of the whole run are read from entry::global_settings() instead, and rejected lines from
// entry::configuration_problems(). The configuration and the observer must both exist before the
// OPEN, since that is when the fields are filled in.
constexpr std::uint16_t kOk = DRUV_STATUS('0', '0');

// One row: a configuration line, the field it acts on and the values expected there. Values are
// compared in place, without shifting, so LOCKTYPE=2 under mask 0xA0 is expected as 0xA0 and not
// as a small number.
struct TagCase {
  const char* line;
  // Some tags act on one organization only: LSRECDELIM=0A sets 0x08 for a line sequential file and
  // leaves a record sequential one at 0.
  std::uint8_t organization;
  std::size_t offset;
  std::uint16_t mask;      // 0xFFFF: a two-byte big-endian field
  // Rows that turn something off start with the bit set, as SUPPRESSADV=OFF does with 0x01;
  // starting from 0 they would pass even if the tag did nothing.
  std::uint16_t program;   // what the program puts there
  // The tag does not always win. IDXFORMAT=8 gives 8 when the program left 0, but a program that
  // asked for 4 keeps 4. The value can also be brought into a range: INDEXCOUNT=100 arrives as 64
  // and INDEXCOUNT=1 as 4.
  std::uint16_t with_tag;  // what the handler receives with the tag
  // This may differ from the program's value, because defaults are filled in without any tag: a
  // node size code of 0 arrives as 2, and an OPENINPUTSHARED bit set by the program arrives
  // cleared.
  std::uint16_t without;   // ... and without it
};

constexpr std::uint8_t L = DRUV_ORG_LINE_SEQUENTIAL;
constexpr std::uint8_t R = DRUV_ORG_RECORD_SEQUENTIAL;
constexpr std::uint8_t I = DRUV_ORG_INDEXED;
constexpr std::uint8_t V = DRUV_ORG_RELATIVE;
// A marker more than a mask: both helpers below test for it first and then treat the field as two
// bytes.
constexpr std::uint16_t kWord = 0xFFFF;

// Line sequential files get null insertion from the run-time switch N,
// which is on by default; indexed files get IDXFORMAT 3 and NODESIZE 1024
// unless told otherwise; OPENINPUTSHARED defaults to off.
const TagCase kTagCases[] = {
    {"SUPPRESSADV=ON", R, DRUV_FC_OPEN_FLAGS_16, 0x01, 0x00, 0x01, 0x00},
    {"SUPPRESSADV=OFF", R, DRUV_FC_OPEN_FLAGS_16, 0x01, 0x01, 0x00, 0x01},
    {"TRACE=ON", R, DRUV_FC_FLAGS_59, 0x02, 0x00, 0x02, 0x00},
    {"INSERTNULL=OFF", L, DRUV_FC_STATUS_FLAGS_21, 0x02, 0x00, 0x00, 0x02},
    {"STRIPSPACE=OFF", L, DRUV_FC_STATUS_FLAGS_21, 0x20, 0x00, 0x20, 0x00},
    {"STRIPSPACE=ON", L, DRUV_FC_STATUS_FLAGS_21, 0x20, 0x20, 0x00, 0x20},
    {"SPACEFILL=OFF", L, DRUV_FC_STATUS_FLAGS_21, 0x40, 0x00, 0x40, 0x00},
    {"INSERTTAB=ON", L, DRUV_FC_STATUS_FLAGS_21, 0x04, 0x00, 0x04, 0x00},
    {"EXPANDTAB=OFF", L, DRUV_FC_STATUS_FLAGS_21, 0x10, 0x00, 0x10, 0x00},
    {"CONVERTDBSPACE=ON", R, DRUV_FC_FLAGS_23, 0x01, 0x00, 0x01, 0x00},
    {"LSRECDELIM=0A", L, DRUV_FC_STATUS_FLAGS_21, 0x08, 0x00, 0x08, 0x00},
    {"LSRECDELIM=0D0A", L, DRUV_FC_STATUS_FLAGS_21, 0x08, 0x08, 0x00, 0x08},
    {"LSRECDELIM=0A", R, DRUV_FC_STATUS_FLAGS_21, 0x08, 0x00, 0x00, 0x00},
    {"RELRECDELIM=0A", V, DRUV_FC_STATUS_FLAGS_21, 0x08, 0x00, 0x08, 0x00},
    {"SKIPLOCK=ON", R, DRUV_FC_LOCK_FLAGS_18, 0x10, 0x00, 0x10, 0x00},
    {"RETRYLOCK=5", R, DRUV_FC_LOCK_FLAGS_18, 0x08, 0x00, 0x08, 0x00},
    {"RETRYLOCK=5", R, DRUV_FC_LOCK_RETRY, kWord, 0, 5, 0},
    {"RETRYLOCK=0", R, DRUV_FC_LOCK_FLAGS_18, 0x08, 0x08, 0x00, 0x08},
    {"RETRYLOCK=NOSTATUS", R, DRUV_FC_LOCK_FLAGS_18, 0x08, 0x00, 0x08, 0x00},
    {"RETRYOPEN=3", R, DRUV_FC_LOCK_FLAGS_18, 0x20, 0x00, 0x20, 0x00},
    {"RETRYOPEN=3", R, DRUV_FC_OPEN_RETRY, kWord, 0, 3, 0},
    {"RETRYOPEN=NOSTATUS", R, DRUV_FC_LOCK_FLAGS_18, 0x20, 0x00, 0x20, 0x00},
    {"RETRYTIME=ON", R, DRUV_FC_OTHER_FLAGS_17, 0x02, 0x00, 0x02, 0x00},
    {"IGNORELOCK=ON", R, DRUV_FC_LOCK_FLAGS_19, 0x40, 0x00, 0x40, 0x00},
    {"DATACOMPRESS=1", R, DRUV_FC_COMPRESSION, 0xFF, 0, 1, 0},
    {"IDXFORMAT=8", I, DRUV_FC_FILE_FORMAT, 0xFF, 0, 8, 3},
    {"IDXFORMAT=8", I, DRUV_FC_FILE_FORMAT, 0xFF, 4, 4, 4},
    {"INDEXCOUNT=100", I, DRUV_FC_INDEX_CACHE_COUNT, 0xFF, 0, 64, 0},
    {"INDEXCOUNT=1", R, DRUV_FC_INDEX_CACHE_COUNT, 0xFF, 0, 4, 0},
    {"SEQDATBUF=5000", R, DRUV_FC_DATA_BUFFER_CODE, 0xFF, 0, 13, 0},
    {"RELDATBUF=65536", V, DRUV_FC_DATA_BUFFER_CODE, 0xFF, 0, 16, 0},
    {"IDXDATBUF=5000", I, DRUV_FC_DATA_BUFFER_CODE, 0xFF, 0, 13, 0},
    {"KEYCHECK=OFF", I, DRUV_FC_FLAGS_5F, 0x04, 0x00, 0x04, 0x00},
    {"NODESIZE=4096", I, DRUV_FC_NODE_SIZE_CODE, 0xFF, 0, 4, 2},
    {"NODESIZE=512", I, DRUV_FC_NODE_SIZE_CODE, 0xFF, 4, 4, 4},
    {"FILEPOINTERSIZE=8", I, DRUV_FC_OTHER_FLAGS_17, 0x04, 0x00, 0x04, 0x00},
    {"FILEPOINTERSIZE=6", I, DRUV_FC_OTHER_FLAGS_17, 0x04, 0x04, 0x00, 0x04},
    {"FASTREAD=OFF", I, DRUV_FC_OPEN_FLAGS_16, 0x02, 0x00, 0x02, 0x00},
    {"RUNITLOCKDETECT=OFF", R, DRUV_FC_CONFIG_FLAGS_5B, 0x10, 0x00, 0x10, 0x00},
    {"RUNITLOCKDETECT=ON", R, DRUV_FC_CONFIG_FLAGS_5B, 0x10, 0x10, 0x00, 0x10},
    {"MAINFRAMEPRINT=ON", R, DRUV_FC_FILE_FORMAT, 0xFF, 0, 11, 0},
    {"EXPANDPOSITIONING=ON", R, DRUV_FC_OPEN_FLAGS_16, 0x10, 0x00, 0x10, 0x00},
    {"OPENINPUTSHARED=ON", R, DRUV_FC_OPEN_FLAGS_16, 0x80, 0x00, 0x80, 0x00},
    {"OPENINPUTSHARED=OFF", R, DRUV_FC_OPEN_FLAGS_16, 0x80, 0x80, 0x00, 0x00},
    {"LOCKTYPE=1", R, DRUV_FC_CONFIG_FLAGS_5B, 0xA0, 0x00, 0x80, 0x00},
    {"LOCKTYPE=2", R, DRUV_FC_CONFIG_FLAGS_5B, 0xA0, 0x00, 0xA0, 0x00},
    {"NFSFILELOCK=HP", R, DRUV_FC_CONFIG_FLAGS_5B, 0x0C, 0x00, 0x04, 0x00},
    {"NFSFILELOCK=YES", R, DRUV_FC_CONFIG_FLAGS_5B, 0x0C, 0x00, 0x08, 0x00},
    {"NFSFILELOCK=OFF", R, DRUV_FC_CONFIG_FLAGS_5B, 0x0C, 0x00, 0x00, 0x00},
    {"READSEMA=OFF", R, DRUV_FC_OPEN_FLAGS_16, 0x20, 0x00, 0x20, 0x00},
    {"WRITETHRU=ON", R, DRUV_FC_CONFIG_FLAGS_5D, 0x80, 0x00, 0x80, 0x00},
    {"STARTUNLOCK=ON", R, DRUV_FC_OTHER_FLAGS_17, 0x01, 0x00, 0x01, 0x00},
    {"FILEMAXSIZE=4", R, DRUV_FC_OTHER_FLAGS_17, 0x08, 0x00, 0x08, 0x00},
};

// The bytes of FileControl that configuration may change (not the pointers).
std::vector<std::uint8_t> settable_bytes(const std::array<std::uint8_t, 128>& fcd) {
  std::vector<std::uint8_t> bytes;
  // Addresses differ from one TestRecord to the next, so whole blocks would never compare equal. A
  // byte that a new tag can set has to be added here, or the test of bad lines will not notice a
  // change to it.
  for (std::size_t at : {0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x15, 0x16, 0x17, 0x18, 0x19, 0x21,
                         0x22, 0x23, 0x26, 0x27, 0x28, 0x29, 0x2F, 0x4E, 0x59, 0x5A, 0x5B, 0x5C,
                         0x5D, 0x5E, 0x5F, 0x60}) {
    bytes.push_back(fcd[at]);
  }
  return bytes;
}

// Reads from the handler's copy of the block, not from the program's own record.
std::uint16_t field_of(const std::array<std::uint8_t, 128>& fcd, const TagCase& c) {
  if (c.mask == kWord) return druv_get_be16(&fcd[c.offset]);
  return fcd[c.offset] & c.mask;
}

// Replaces only the bits under the mask; whatever else TestRecord put into that byte stays as it
// was.
void put_program_value(TestRecord& f, const TagCase& c) {
  if (c.mask == kWord) {
    f.set_be16(c.offset, c.program);
  } else {
    f.at(c.offset) = static_cast<std::uint8_t>((f.at(c.offset) & ~c.mask) | c.program);
  }
}

class Configuration : public ::testing::Test {
 protected:
  // What the handler receives for an OPEN INPUT of `name` set up by `c`.
  std::uint16_t received(const TagCase& c, const char* name) {
    TestRecord f(name, c.organization, call_router);
    put_program_value(f, c);
    // Has to be constructed before the OPEN to see it. The count of 1 below shows that the OPEN
    // reached the handler once and that last() is that call.
    ObservedHandler observed;
    EXPECT_EQ(f.open(DRUV_OPEN_INPUT), kOk);
    EXPECT_EQ(observed.received.size(), 1u);
    return field_of(observed.last().fcd, c);
  }

  TempDir dir;
};

// Runs each row under three configurations. The second file name tells a default from a per-file
// setting: it must get the tag from XFH-DEFAULT and must not get it from the section of cfg.dat.
TEST_F(Configuration, EveryTagInTheDefaultSectionAPerFileSectionAndAbsent) {
  for (const TagCase& c : kTagCases) {
    SCOPED_TRACE(c.line);
    {
      ScopedConfiguration cfg(dir.file("default.cfg"),
                              (std::string("[XFH-DEFAULT]\n") + c.line + "\n").c_str());
      EXPECT_EQ(received(c, "cfg.dat"), c.with_tag) << "in XFH-DEFAULT";
      EXPECT_EQ(received(c, "other.dat"), c.with_tag) << "in XFH-DEFAULT, another file";
    }
    {
      ScopedConfiguration cfg(dir.file("file.cfg"),
                              (std::string("[cfg.dat]\n") + c.line + "\n").c_str());
      EXPECT_EQ(received(c, "cfg.dat"), c.with_tag) << "in the file's section";
      EXPECT_EQ(received(c, "other.dat"), c.without) << "in another file's section";
    }
    {
      // The section is there but empty, so what arrives is the program's value with the built-in
      // defaults applied.
      ScopedConfiguration cfg(dir.file("none.cfg"), "[XFH-DEFAULT]\n");
      EXPECT_EQ(received(c, "cfg.dat"), c.without) << "absent";
    }
    EXPECT_TRUE(entry::configuration_problems().empty());
  }
}

TEST_F(Configuration, EveryKnownTagHasARowOrATestOfItsOwn) {
  // DATAFILE, INDEXFILE, IDXNAMETYPE act on names (name resolution tests);
  // KEYCOMPRESS on the key definitions; the global tags below.
  for (std::string_view tag : entry::known_tags()) {
    bool covered = tag == "DATAFILE" || tag == "INDEXFILE" || tag == "IDXNAMETYPE" ||
                   tag == "KEYCOMPRESS" || tag == "TRACEFILENAME" || tag == "OSVSREWRITE" ||
                   tag == "COMMITFLUSH" || tag == "NAMEOPTIONS" || tag == "FHREDIR" ||
                   tag == "CONVERTSTATUS";
    for (const TagCase& c : kTagCases) {
      const std::string_view line(c.line);
      // The tag is the text before the equals sign: for "IDXFORMAT=8" find gives 9 and the first 9
      // characters are compared. A tag counts as covered once one row matches.
      covered = covered || line.substr(0, line.find('=')) == tag;
    }
    EXPECT_TRUE(covered) << tag;
  }
}

TEST_F(Configuration, KeyCompressGoesIntoEveryKeyEntry) {
  // A 14-byte header and three 16-byte key entries, which begin at 14, 30 and 46. The compression
  // value is byte 5 of an entry.
  std::array<std::uint8_t, 14 + 3 * 16> keys{};
  druv_put_be16(&keys[6], 3);
  auto open_with_keys = [&](const char* text) {
    ScopedConfiguration cfg(dir.file("keys.cfg"), text);
    // OPEN writes into the program's own key block, so the entries are set back to 1 each time;
    // otherwise the 7 from one call would still be there in the next.
    keys[14 + 5] = keys[30 + 5] = keys[46 + 5] = 0x01;
    TestRecord f("keys.dat", I, call_router);
    druv_put_ptr(&f.at(DRUV_FC_KEY_DEFINITIONS), keys.data());
    ObservedHandler observed;
    EXPECT_EQ(f.open(DRUV_OPEN_INPUT), kOk);
  };
  open_with_keys("[XFH-DEFAULT]\nKEYCOMPRESS=7\n");
  EXPECT_EQ(keys[14 + 5], 7);
  EXPECT_EQ(keys[30 + 5], 7);
  EXPECT_EQ(keys[46 + 5], 7);
  open_with_keys("[keys.dat]\nKEYCOMPRESS=6\n");
  EXPECT_EQ(keys[46 + 5], 6);
  // The section belongs to another file, so the 1 set before the OPEN must survive.
  open_with_keys("[other.dat]\nKEYCOMPRESS=6\n");
  EXPECT_EQ(keys[14 + 5], 1);
}

TEST_F(Configuration, TagsOfTheWholeRunOnlyInTheDefaultSection) {
  const char* lines =
      "TRACEFILENAME=trace.log\nOSVSREWRITE=ON\nCOMMITFLUSH=ON\nNAMEOPTIONS=OFF\n"
      "FHREDIR=ON\nCONVERTSTATUS=mystat\n";
  {
    ScopedConfiguration cfg(dir.file("g.cfg"), (std::string("[XFH-DEFAULT]\n") + lines).c_str());
    const entry::GlobalSettings& g = entry::global_settings();
    EXPECT_EQ(g.trace_file_name, "trace.log");
    EXPECT_TRUE(g.osvs_rewrite);
    EXPECT_TRUE(g.commit_flush);
    EXPECT_FALSE(g.name_options);
    EXPECT_TRUE(g.fhredir);
    EXPECT_TRUE(g.convert_status);
    EXPECT_EQ(g.status_program, "mystat");
  }
  // Two places where these tags must have no effect: before any section header, and in the section
  // of a file.
  for (const char* text : {"", "[XFH-DEFAULT]\n[f.dat]\n"}) {
    ScopedConfiguration cfg(dir.file("g.cfg"), (text + std::string(lines)).c_str());
    // The lines of a file's section are examined when that file is opened, so the problems are
    // counted after an OPEN of f.dat. Six lines give six problems.
    if (*text != '\0') {
      TestRecord f("f.dat", R, call_router);
      ObservedHandler observed;
      EXPECT_EQ(f.open(DRUV_OPEN_INPUT), kOk);
      EXPECT_EQ(entry::configuration_problems().size(), 6u);
      for (const auto& p : entry::configuration_problems()) {
        EXPECT_EQ(p.problem, entry::LineProblem::kDefaultOnly) << p.line;
      }
    }
    // Read after the OPEN, to show that going through the file's section did not change the
    // settings of the run either.
    const entry::GlobalSettings& g = entry::global_settings();
    EXPECT_EQ(g.trace_file_name, "");
    EXPECT_FALSE(g.osvs_rewrite);
    EXPECT_FALSE(g.commit_flush);
    EXPECT_TRUE(g.name_options);
    EXPECT_FALSE(g.fhredir);
    EXPECT_FALSE(g.convert_status);
    // The program name has a default even while status conversion is off.
    EXPECT_EQ(g.status_program, "rmstat");
  }
}

TEST_F(Configuration, EnvironmentVariablesAreTheDefaults) {
  ScopedConfiguration cfg(dir.file("env.cfg"), "[XFH-DEFAULT]\n");
  cfg.variables().set("XFHTRACE", "yes");
  cfg.variables().set("XFHNODE", "4096");
  cfg.variables().set("XFHKEYCHECK", "off");
  cfg.variables().set("COBFSTATCONV", "convprog");
  cfg.variables().set("IDXDATBUF", "70000");
  // The variables are set after cfg has been constructed, so the configuration has to be loaded
  // again to take them in.
  reload_configuration();
  TestRecord f("env.dat", I, call_router);
  ObservedHandler observed;
  EXPECT_EQ(f.open(DRUV_OPEN_INPUT), kOk);
  const auto& fcd = observed.last().fcd;
  EXPECT_EQ(fcd[DRUV_FC_FLAGS_59] & 0x02, 0x02);
  EXPECT_EQ(fcd[DRUV_FC_NODE_SIZE_CODE], 4);
  EXPECT_EQ(fcd[DRUV_FC_FLAGS_5F] & 0x04, 0x04);
  // 70000 is more than 2 to the 16th, but the code goes no higher than 16.
  EXPECT_EQ(fcd[DRUV_FC_DATA_BUFFER_CODE], 16);
  EXPECT_TRUE(entry::global_settings().convert_status);
  EXPECT_EQ(entry::global_settings().status_program, "convprog");
  // The environment belongs to the whole process, so the variables are removed for the tests that
  // run later.
  cfg.variables().remove("XFHTRACE");
  cfg.variables().remove("XFHNODE");
  cfg.variables().remove("XFHKEYCHECK");
  cfg.variables().remove("COBFSTATCONV");
  cfg.variables().remove("IDXDATBUF");
}

// The tag stands in XFH-DEFAULT, where it would set bit 0x02 for another file name, as the TRACE
// row of the table shows.
TEST_F(Configuration, TheFileRunCfgIsNeverTraced) {
  ScopedConfiguration cfg(dir.file("t.cfg"), "[XFH-DEFAULT]\nTRACE=ON\n");
  TestRecord f("RUN.CFG", R, call_router);
  ObservedHandler observed;
  EXPECT_EQ(f.open(DRUV_OPEN_INPUT), kOk);
  EXPECT_EQ(observed.last().fcd[DRUV_FC_FLAGS_59] & 0x02, 0);
}

TEST_F(Configuration, RetryLockFollowsTheProgramWhenTheRunTimeRetries) {
  ScopedConfiguration cfg(dir.file("r.cfg"), "[XFH-DEFAULT]\nRETRYLOCK=ON\n");
  // This setting lives in the router and outlasts the test. The checks up to the reset are EXPECT
  // and not ASSERT, so a failure does not skip putting it back.
  entry::router().settings.retry_configured = true;
  TestRecord f("r.dat", R, call_router);
  // This bit and retry_configured together keep the tag from setting 0x08. Once retry_configured
  // is false the same control block gets 0x08, although its own bit is unchanged.
  f.at(DRUV_FC_FLAGS_59) = 0x01;
  ObservedHandler observed;
  EXPECT_EQ(f.open(DRUV_OPEN_INPUT), kOk);
  EXPECT_EQ(observed.last().fcd[DRUV_FC_LOCK_FLAGS_18] & 0x08, 0);
  entry::router().settings.retry_configured = false;
  EXPECT_EQ(f.open(DRUV_OPEN_INPUT), kOk);
  EXPECT_EQ(observed.last().fcd[DRUV_FC_LOCK_FLAGS_18] & 0x08, 0x08);
  // A program with its own status is not given NOSTATUS retries.
  ScopedConfiguration nostatus(dir.file("n.cfg"), "[XFH-DEFAULT]\nRETRYLOCK=NOSTATUS\n");
  TestRecord g("n.dat", R, call_router);
  // The access mode makes the difference: the NOSTATUS row of the table expects 0x08, while here
  // the bit must stay clear.
  g.at(DRUV_FC_ACCESS_MODE) = DRUV_ACCESS_CONVERT_STATUS;
  EXPECT_EQ(g.open(DRUV_OPEN_INPUT), kOk);
  EXPECT_EQ(observed.last().fcd[DRUV_FC_LOCK_FLAGS_18] & 0x08, 0);
}

// The line is a std::string because the overlong cases are put together at run time.
struct BadLine {
  std::string line;
  entry::LineProblem problem;
};

// Opens the same file first under an empty default section and then under each bad line, and
// expects the same settable bytes both times. Comparing with a measured block rather than with
// zeros allows for defaults such as null insertion.
TEST_F(Configuration, BadLinesAreNotedAndChangeNothing) {
  // Tags are matched exactly, so lower case or a space before the equals sign makes them unknown.
  // A number can be well formed and still be refused, as with NODESIZE=2048. The last two lines
  // have 306 and 289 characters and are reported for their length, not for their values.
  const BadLine cases[] = {
      {"UNKNOWNTAG=ON", entry::LineProblem::kUnknownTag},
      {"trace=ON", entry::LineProblem::kUnknownTag},
      {"TRACE =ON", entry::LineProblem::kUnknownTag},
      {"TRACE=MAYBE", entry::LineProblem::kBadValue},
      {"TRACE=ONWARD", entry::LineProblem::kBadValue},
      {"NODESIZE=2048", entry::LineProblem::kBadValue},
      {"IDXFORMAT=7", entry::LineProblem::kBadValue},
      {"LSRECDELIM=0D", entry::LineProblem::kBadValue},
      {"RETRYLOCK=99999999", entry::LineProblem::kBadValue},
      {"DATACOMPRESS=256", entry::LineProblem::kBadValue},
      {"LOCKTYPE=x", entry::LineProblem::kNotANumber},
      {"JUST TEXT", entry::LineProblem::kNoTag},
      {"=ON", entry::LineProblem::kNoTag},
      {"TRACE=" + std::string(300, 'x'), entry::LineProblem::kLineTooLong},
      {"DATAFILE=" + std::string(280, 'd'), entry::LineProblem::kLineTooLong},
  };
  TestRecord plain("bad.dat", L, call_router);
  std::vector<std::uint8_t> expected;
  {
    ScopedConfiguration cfg(dir.file("bad.cfg"), "[XFH-DEFAULT]\n");
    ObservedHandler observed;
    ASSERT_EQ(plain.open(DRUV_OPEN_INPUT), kOk);
    expected = settable_bytes(observed.last().fcd);
  }
  for (const BadLine& c : cases) {
    SCOPED_TRACE(c.line.substr(0, 40));
    // A default section and a file's section must reject the line alike.
    for (const char* section : {"[XFH-DEFAULT]\n", "[bad.dat]\n"}) {
      ScopedConfiguration cfg(dir.file("bad.cfg"), (section + c.line + "\n").c_str());
      TestRecord f("bad.dat", L, call_router);
      ObservedHandler observed;
      ASSERT_EQ(f.open(DRUV_OPEN_INPUT), kOk);
      EXPECT_EQ(settable_bytes(observed.last().fcd), expected);
      // The name is checked apart from the bytes, because a DATAFILE line would change the name
      // and none of the compared fields.
      EXPECT_EQ(observed.last().name, "bad.dat");
      // An ASSERT, because the next line takes element 0.
      ASSERT_EQ(entry::configuration_problems().size(), 1u);
      EXPECT_EQ(entry::configuration_problems()[0].problem, c.problem);
      // The same line is noted once, however often it is read.
      ASSERT_EQ(f.open(DRUV_OPEN_INPUT), kOk);
      EXPECT_EQ(entry::configuration_problems().size(), 1u);
    }
  }
}

// Unlike the lines in the test before, these are noted and still take effect. INDEXCOUNT becomes 0
// and is raised to 4; RETRYLOCK becomes 0 and so clears the program's retry bit and its count of
// 9.
TEST_F(Configuration, ANumberThatDoesNotParseCountsAsZero) {
  ScopedConfiguration cfg(dir.file("n.cfg"), "[XFH-DEFAULT]\nINDEXCOUNT=many\nRETRYLOCK=x5\n");
  TestRecord f("n.dat", R, call_router);
  f.at(DRUV_FC_LOCK_FLAGS_18) = 0x08;
  f.set_be16(DRUV_FC_LOCK_RETRY, 9);
  ObservedHandler observed;
  ASSERT_EQ(f.open(DRUV_OPEN_INPUT), kOk);
  EXPECT_EQ(observed.last().fcd[DRUV_FC_INDEX_CACHE_COUNT], 4);
  EXPECT_EQ(observed.last().fcd[DRUV_FC_LOCK_FLAGS_18] & 0x08, 0);
  EXPECT_EQ(druv_get_be16(&observed.last().fcd[DRUV_FC_LOCK_RETRY]), 0);
  EXPECT_EQ(entry::configuration_problems().size(), 2u);
}

TEST_F(Configuration, NumbersEndAtTheFirstSpace) {
  // The number stops before " bytes" and gives 5000, hence code 13. "ON" and six spaces fill the
  // eight compared characters, so the x in ninth place is not seen; "ONWARD" fails in the other
  // test because it differs within those eight.
  ScopedConfiguration cfg(dir.file("s.cfg"),
                          "[XFH-DEFAULT]\nSEQDATBUF=5000 bytes\nSUPPRESSADV=ON      x\n");
  TestRecord f("s.dat", R, call_router);
  ObservedHandler observed;
  ASSERT_EQ(f.open(DRUV_OPEN_INPUT), kOk);
  EXPECT_EQ(observed.last().fcd[DRUV_FC_DATA_BUFFER_CODE], 13);
  // On and off are compared on eight characters.
  EXPECT_EQ(observed.last().fcd[DRUV_FC_OPEN_FLAGS_16] & 0x01, 0x01);
}

TEST_F(Configuration, AMissingOrUnreadableFileChangesNothing) {
  std::filesystem::create_directory(dir.file("a-directory.cfg"));
  // Three ways of having no usable file: nothing at the path, a directory at the path, and a name
  // of 300 characters. All must behave like a run without configuration.
  for (const std::string& path : {dir.file("missing.cfg"), dir.file("a-directory.cfg"),
                                  std::string(300, 'n')}) {
    ScopedConfiguration cfg(path, nullptr);
    EXPECT_FALSE(entry::configuration_file_found());
    TestRecord f("m.dat", R, call_router);
    ObservedHandler observed;
    ASSERT_EQ(f.open(DRUV_OPEN_INPUT), kOk);
    EXPECT_EQ(observed.last().fcd[DRUV_FC_LOCK_FLAGS_18], 0);
    EXPECT_EQ(observed.last().name, "m.dat");
  }
}

TEST_F(Configuration, LongFileNamesAndTheirSections) {
  // A section header holds at most 254 characters of name; a longer file
  // name has no section and opens with the defaults.
  const std::string longest = std::string(100, 'd') + "/" + std::string(153, 'q');
  const std::string longer = std::string(100, 'd') + "/" + std::string(158, 'q');
  ScopedConfiguration cfg(dir.file("long.cfg"),
                          ("[XFH-DEFAULT]\n[" + longest + "]\nSUPPRESSADV=ON\n").c_str());
  for (const std::string& name : {longest, longer}) {
    TestRecord f(name, R, call_router);
    ObservedHandler observed;
    ASSERT_EQ(f.open(DRUV_OPEN_INPUT), kOk);
    EXPECT_EQ(observed.last().fcd[DRUV_FC_OPEN_FLAGS_16] & 0x01, name == longest ? 0x01 : 0x00);
    // The length limit applies to the section lookup only: both names must reach the handler
    // uncut.
    EXPECT_EQ(observed.last().name, name);
  }
}

// The code is the exponent of the smallest power of two that holds the size, kept between 12 and
// 16, and 0 stays 0 for no size given. 4096 is 2 to the 12th and gives 12, one byte more gives 13,
// and sizes above 65536 stay at 16.
TEST(ConfigurationTags, BufferSizeCodes) {
  EXPECT_EQ(entry::buffer_size_code(0), 0);
  EXPECT_EQ(entry::buffer_size_code(1), 12);
  EXPECT_EQ(entry::buffer_size_code(4096), 12);
  EXPECT_EQ(entry::buffer_size_code(4097), 13);
  EXPECT_EQ(entry::buffer_size_code(5000), 13);
  EXPECT_EQ(entry::buffer_size_code(65535), 16);
  EXPECT_EQ(entry::buffer_size_code(65536), 16);
  EXPECT_EQ(entry::buffer_size_code(1u << 30), 16);
}

}  // namespace
}  // namespace druv::testing
