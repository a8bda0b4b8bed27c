// The sharing decision of OPEN as a table: exclusive use, deny mode, access,
// record-lock type, the lock switches the open keeps, the scheme and the
// placement of record locks.
#include <gtest/gtest.h>

#include "druv/filecontrol.h"
#include "xfh/sharing.h"

namespace druv::xfh {
namespace {

constexpr std::uint8_t IN = DRUV_OPEN_INPUT, OUT = DRUV_OPEN_OUTPUT, IO = DRUV_OPEN_IO,
                       EXT = DRUV_OPEN_EXTEND;
// The organization changes the outcome of EXTEND: SEQ with MANUAL expects a shared open with deny
// 3, while REL with the same bits expects an exclusive one with deny 0.
constexpr std::uint8_t SEQ = DRUV_ORG_RECORD_SEQUENTIAL, REL = DRUV_ORG_RELATIVE,
                       IDX = DRUV_ORG_INDEXED;
// Rows combine these bits with |. The result is an int, but a constant that fits in a byte is not
// a narrowing error in a braced row. MULTI alone does not ask for record locks: its i-o row
// expects lock type 0.
constexpr std::uint8_t AUTO = DRUV_LF18_AUTOMATIC_LOCK, MANUAL = DRUV_LF18_MANUAL_LOCK,
                       MULTI = DRUV_LF18_MULTIPLE_LOCKS, WRITES = DRUV_LF18_WRITE_LOCKS,
                       EXCL = DRUV_LF18_EXCLUSIVE;
constexpr LockScheme NONE = LockScheme::kNone, OS = LockScheme::kOperatingSystem,
                     TABLE = LockScheme::kInProcess;

// Rows are filled by position, so the member order is the column order of both tables, and a
// member inserted in the middle would shift the values after it. Members left out at the end of a
// row keep the defaults below. A row that stops at OS therefore still expects lock length 0, no
// lock file, network kind 0 and locks not owned by the open.
struct Case {
  const char* name;
  std::uint8_t open_mode;
  std::uint8_t organization;
  std::uint8_t lock_flags_18;
  std::uint8_t lock_flags_19 = 0;
  std::uint8_t open_flags_16 = 0;
  std::uint8_t config_flags_5b = 0;
  std::uint8_t flags_5c = 0;
  std::uint8_t file_format = 0;
  // The column headed 0007. Set on an i-o row with AUTO, it expects an exclusive open and the
  // automatic switch cleared; without it, lock bits on i-o lead to a shared open.
  bool exclusive_io_open = false;
  // Expected.
  bool exclusive = false;
  // 0 denies all, and the exclusive rows expect it. It does not imply exclusive, though: the
  // MULTI-only row and the in-process table rows expect 0 with exclusive false.
  std::uint8_t deny = 0;
  // 3 is read-write and 1 is what plain input gets. Input rises to 3 when 5b has 0x10 or 5c has
  // 0x02, although the program only asked to read.
  std::uint8_t access = 0;
  // 0 takes no lock, 1 only tests for one, 2 locks in full and 3 locks when asked. On i-o with
  // MANUAL, setting 0x04 in the 19 flags turns 2 into 3.
  std::uint8_t lock_type = 0;
  // The 18 flags as they stand after the decision, not as given. EXCL|AUTO leaves EXCL,
  // MANUAL|WRITES leaves MANUAL, and with change logging MANUAL grows to MANUAL|MULTI.
  std::uint8_t switches = 0;
  LockScheme scheme = NONE;
  // 1 in the rows where a 5b bit places the locks, otherwise 0. With 5b 0xA8 on an exclusive open
  // it stays 0, because placement applies only under the operating system scheme.
  std::uint8_t lock_length = 0;
  bool lock_file = false;
  // 5b 0x08 gives 1 and 0x04 gives 2. With both bits, 0x0C, the expected kind is 2, so 0x04 takes
  // precedence.
  std::uint8_t network_kind = 0;
  bool belongs_to_open = false;
};

// clang-format off
const Case kCases[] = {
  // name                                   mode org  lf18         lf19  of16  5b    5c    fmt  0007   excl   deny acc type switches      scheme len lckf net  open
  {"input without lock bits",               IN,  SEQ, 0,           0,    0,    0,    0,    0,   false, false, 1,   1,  0,   0,            NONE},
  {"input shared (16 0x80)",                IN,  SEQ, 0,           0,    0x80, 0,    0,    0,   false, false, 3,   1,  1,   0,            OS},
  {"input automatic: test only",            IN,  SEQ, AUTO,        0,    0,    0,    0,    0,   false, false, 3,   1,  1,   0,            OS},
  {"input automatic, 16 0x40: full",        IN,  SEQ, AUTO,        0,    0x40, 0,    0,    0,   false, false, 3,   1,  2,   AUTO,         OS},
  {"input automatic, 19 0x40: none",        IN,  REL, AUTO,        0x40, 0x40, 0,    0,    0,   false, false, 3,   1,  0,   0,            OS},
  {"input manual, 19 0x04: none",           IN,  IDX, MANUAL,      0x04, 0x40, 0,    0,    0,   false, false, 3,   1,  0,   MANUAL,       OS},
  {"input automatic, joinable: read-write", IN,  SEQ, AUTO,        0,    0x40, 0x10, 0,    0,   false, false, 3,   3,  2,   AUTO,         OS},
  {"i-o manual",                            IO,  REL, MANUAL,      0,    0,    0,    0,    0,   false, false, 3,   3,  2,   MANUAL,       OS},
  {"i-o manual, 19 0x04: when asked",       IO,  REL, MANUAL,      0x04, 0,    0,    0,    0,   false, false, 3,   3,  3,   MANUAL,       OS},
  {"i-o without lock bits: exclusive",      IO,  IDX, 0,           0,    0,    0,    0,    0,   false, true,  0,   3,  0,   0,            NONE},
  {"i-o without lock bits, 5b 0x40",        IO,  IDX, 0,           0,    0,    0x40, 0,    0,   false, false, 1,   3,  0,   0,            OS},
  {"i-o multiple only: deny all, shared",   IO,  REL, MULTI,       0,    0,    0,    0,    0,   false, false, 0,   3,  0,   MULTI,        NONE},
  {"i-o as 00 07: exclusive",               IO,  IDX, AUTO,        0,    0,    0,    0,    0,   true,  true,  0,   3,  0,   0,            NONE},
  {"output: exclusive",                     OUT, SEQ, MANUAL,      0,    0,    0,    0,    0,   false, true,  0,   3,  0,   MANUAL,       NONE},
  {"extend sequential with locks: shared",  EXT, SEQ, MANUAL,      0,    0,    0,    0,    0,   false, false, 3,   3,  2,   MANUAL,       OS},
  {"extend relative: exclusive",            EXT, REL, MANUAL,      0,    0,    0,    0,    0,   false, true,  0,   3,  0,   MANUAL,       NONE},
  {"extend sequential no lock bits",        EXT, SEQ, 0,           0,    0,    0,    0,    0,   false, true,  0,   3,  0,   0,            NONE},
  {"exclusive bit: automatic dropped",      IN,  SEQ, EXCL | AUTO, 0,    0,    0,    0,    0,   false, true,  0,   1,  0,   EXCL,         NONE},
  {"work file: exclusive",                  IN,  SEQ, MANUAL,      0,    0,    0,    0,    14,  false, true,  0,   1,  0,   MANUAL,       NONE},
  {"0x40 without multiple is dropped",      IO,  REL, MANUAL|WRITES,0,   0,    0,    0,    0,   false, false, 3,   3,  2,   MANUAL,       OS},
  {"0x40 with multiple is kept",            IO,  REL, MANUAL|WRITES|MULTI,0,0,   0,    0,    0,   false, false, 3,   3,  2,   MANUAL|WRITES|MULTI, OS},
};
// clang-format on

class SharingDecisionTable : public ::testing::TestWithParam<Case> {};

// Copies the input half of a row by member name. A new input column has to be added here as well,
// or the decision would run without it and the row would test something else.
SharingInputs inputs_of(const Case& c) {
  SharingInputs in;
  in.open_mode = c.open_mode;
  in.organization = c.organization;
  in.file_format = c.file_format;
  in.exclusive_io_open = c.exclusive_io_open;
  in.lock_flags_18 = c.lock_flags_18;
  in.lock_flags_19 = c.lock_flags_19;
  in.open_flags_16 = c.open_flags_16;
  in.config_flags_5b = c.config_flags_5b;
  in.flags_5c = c.flags_5c;
  return in;
}

// Uses EXPECT rather than ASSERT, so one run reports all the fields that differ in a row. The
// trace carries the row's name, since the generated test names hold only an index.
void expect_decision(const Case& c, const SharingDecision& d) {
  SCOPED_TRACE(c.name);
  EXPECT_EQ(d.exclusive, c.exclusive);
  EXPECT_EQ(d.deny, c.deny);
  EXPECT_EQ(d.access, c.access);
  EXPECT_EQ(d.lock_type, c.lock_type);
  EXPECT_EQ(d.lock_switches, c.switches);
  EXPECT_EQ(d.scheme, c.scheme);
  EXPECT_EQ(d.lock_length, c.lock_length);
  EXPECT_EQ(d.lock_file, c.lock_file);
  EXPECT_EQ(d.network_lock_kind, c.network_kind);
  EXPECT_EQ(d.locks_belong_to_open, c.belongs_to_open);
}

TEST_P(SharingDecisionTable, DecidesAsTheTableSays) {
  expect_decision(GetParam(), decide_sharing(inputs_of(GetParam())));
}

// The index in a test name is the row's place in the array, so inserting a row renumbers the tests
// after it.
INSTANTIATE_TEST_SUITE_P(Opens, SharingDecisionTable, ::testing::ValuesIn(kCases));

// In-process mode and the placements, which only matter for shared opens.
// clang-format off
const Case kSchemeCases[] = {
  // name                                   mode org  lf18    lf19 of16  5b    5c    fmt 0007   excl   deny acc type switches     scheme len lckf   net open
  {"in-process i-o: table, deny all",       IO,  REL, MANUAL, 0,   0,    0,    0x02, 0,  false, false, 0,   3,  2,   MANUAL,      TABLE},
  {"in-process input: read-write access",   IN,  IDX, AUTO,   0,   0x40, 0,    0x02, 0,  false, false, 0,   3,  2,   AUTO,        TABLE},
  {"change logging: multiple, open-owned",  IO,  REL, MANUAL, 0,   0,    0,    0x82, 0,  false, false, 0,   3,  2,   MANUAL|MULTI,TABLE, 0,  false, 0,  true},
  {"in-process exclusive stays scheme 0",   IO,  REL, 0,      0,   0,    0,    0x02, 0,  false, true,  0,   3,  0,   0,           NONE},
  {"one-byte locks (5b 0x80)",              IO,  REL, MANUAL, 0,   0,    0x80, 0,    0,  false, false, 3,   3,  2,   MANUAL,      OS,    1},
  {"lock file (5b 0x20)",                   IO,  REL, MANUAL, 0,   0,    0x20, 0,    0,  false, false, 3,   3,  2,   MANUAL,      OS,    1,  true},
  {"network kind 1 (5b 0x08)",              IO,  REL, MANUAL, 0,   0,    0x08, 0,    0,  false, false, 3,   3,  2,   MANUAL,      OS,    1,  false, 1},
  {"network kind 2 (5b 0x04)",              IO,  REL, MANUAL, 0,   0,    0x04, 0,    0,  false, false, 3,   3,  2,   MANUAL,      OS,    1,  false, 2},
  {"network kind 2 (5b 0x0C)",              IO,  REL, MANUAL, 0,   0,    0x0C, 0,    0,  false, false, 3,   3,  2,   MANUAL,      OS,    1,  false, 2},
  {"no placement without scheme 1",         IO,  REL, 0,      0,   0,    0xA8, 0,    0,  false, true,  0,   3,  0,   0,           NONE},
};
// clang-format on

class SchemeTable : public ::testing::TestWithParam<Case> {};

// Runs the same check as the first table, so these rows also pin the lock type and switches, not
// just scheme and placement.
TEST_P(SchemeTable, DecidesAsTheTableSays) {
  expect_decision(GetParam(), decide_sharing(inputs_of(GetParam())));
}

INSTANTIATE_TEST_SUITE_P(Schemes, SchemeTable, ::testing::ValuesIn(kSchemeCases));

}  // namespace
}  // namespace druv::xfh
