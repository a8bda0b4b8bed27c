// OPEN and CLOSE through XFH_FUNC with files on disk (the stripe layer),
// the probe organisation standing in for record sequential files.
#include <gtest/gtest.h>

#include "xfh/xfh_test_support.h"

namespace druv::testing {
namespace {

constexpr uint16_t kOk = DRUV_STATUS('0', '0');
// Success with a note: the open either created a missing file or opened an optional input file
// that is absent and stays absent.
constexpr uint16_t kCreated = DRUV_STATUS('0', '5');
constexpr uint16_t kEndOfFile = DRUV_STATUS('1', '0');
constexpr uint16_t kMissing = DRUV_STATUS('3', '5');
constexpr uint16_t kClosedWithLock = DRUV_STATUS('3', '8');
constexpr uint16_t kConflict = DRUV_STATUS('3', '9');
constexpr uint16_t kAlreadyOpen = DRUV_STATUS('4', '1');
constexpr uint16_t kNotOpen = DRUV_STATUS('4', '2');
// For these statuses the first byte is the character 9 and the second is a binary number, here
// 161, not two digits.
constexpr uint16_t kUnsupported = DRUV_STATUS_9(161);
constexpr uint16_t kCorrupt = DRUV_STATUS_9(41);

// The probe is declared before the object that is given its address, because members are destroyed
// in reverse order and scoped must go first. Each test gets a new fixture, so the probe's counters
// and the directory start fresh.
class CoreOpenClose : public ::testing::Test {
 protected:
  ProbeOrganisation probe;
  ScopedOrganisation scoped{&probe};
  TempDir dir;
};

// Closing zeroes the handle in the record, which is why the second close finds nothing to close
// and answers 42. The counts of one show that this only open gave back both its open context and
// its file context.
TEST_F(CoreOpenClose, OpenOutputCreatesTheFileAndCloseReleasesEverything) {
  TestRecord f(dir.file("a.dat"));
  ASSERT_EQ(f.open(DRUV_OPEN_OUTPUT), kOk);
  EXPECT_TRUE(f.is_open());
  EXPECT_NE(f.handle(), 0u);
  EXPECT_TRUE(dir.exists("a.dat"));
  ASSERT_EQ(f.close(), kOk);
  EXPECT_FALSE(f.is_open());
  EXPECT_EQ(f.handle(), 0u);
  EXPECT_EQ(probe.released_opens, 1);
  EXPECT_EQ(probe.released_files, 1);
  EXPECT_EQ(f.close(), kNotOpen);
}

TEST_F(CoreOpenClose, OpeningTheSameRecordTwiceAnswers41AndKeepsTheFirstOpen) {
  TestRecord f(dir.file("twice.dat"));
  ASSERT_EQ(f.open(DRUV_OPEN_OUTPUT), kOk);
  const uint32_t handle = f.handle();
  // A copy taken after the first open, to prove that the refused open writes no attributes back
  // into the record.
  const auto before = f.bytes();
  EXPECT_EQ(f.open(DRUV_OPEN_INPUT), kAlreadyOpen);
  EXPECT_EQ(f.handle(), handle);
  EXPECT_EQ(f.at(DRUV_FC_OPEN_MODE), DRUV_OPEN_OUTPUT);
  EXPECT_EQ(f.be16(DRUV_FC_MAX_RECORD_LENGTH), druv_get_be16(&before[DRUV_FC_MAX_RECORD_LENGTH]));
  EXPECT_EQ(f.close(), kOk);
}

// An input open never creates a file here; the optional bit only turns 35 into 05. I-o and extend
// create by default, and the no-create bit turns that back into 35.
TEST_F(CoreOpenClose, MissingFilesFollowTheOpenModeAndTheOptionalAndNoCreateBits) {
  struct Case {
    const char* what;
    uint8_t mode;
    uint8_t lock_flags_19;
    uint16_t expected;
    bool file_after;
  };
  const Case cases[] = {
      {"input", DRUV_OPEN_INPUT, 0, kMissing, false},
      {"optional input", DRUV_OPEN_INPUT, DRUV_LF19_OPTIONAL, kCreated, false},
      {"i-o", DRUV_OPEN_IO, 0, kCreated, true},
      {"i-o no create", DRUV_OPEN_IO, DRUV_LF19_NO_CREATE, kMissing, false},
      {"extend", DRUV_OPEN_EXTEND, 0, kCreated, true},
      {"extend no create", DRUV_OPEN_EXTEND, DRUV_LF19_NO_CREATE, kMissing, false},
  };
  // Numbers the files missing0.dat to missing5.dat, so a file created by one case cannot be found
  // by the next.
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string name = "missing" + std::to_string(n++) + ".dat";
    TestRecord f(dir.file(name));
    f.at(DRUV_FC_LOCK_FLAGS_19) = c.lock_flags_19;
    EXPECT_EQ(f.open(c.mode), c.expected);
    EXPECT_EQ(dir.exists(name), c.file_after);
    // The table expects only 05 or 35, so an open record is the same thing as the answer 05. This
    // includes the optional input case, where the record is open with no file on disk.
    EXPECT_EQ(f.is_open(), c.expected == kCreated);
    if (f.is_open()) {
      EXPECT_EQ(f.close(), kOk);
    }
  }
}

// The open without a file behind it must behave as an empty file: the first read is at the end,
// and neither the read nor the close creates it.
TEST_F(CoreOpenClose, OptionalInputFileThatIsMissingReadsEndOfFileAndCloses) {
  TestRecord f(dir.file("optional.dat"));
  f.at(DRUV_FC_LOCK_FLAGS_19) = DRUV_LF19_OPTIONAL;
  ASSERT_EQ(f.open(DRUV_OPEN_INPUT), kCreated);
  EXPECT_EQ(f.fa(DRUV_OP_READ_NEXT), kEndOfFile);
  EXPECT_EQ(f.close(), kOk);
  EXPECT_FALSE(dir.exists("optional.dat"));
}

TEST_F(CoreOpenClose, LegacyOpenDoesNotCreateAMissingFile) {
  TestRecord f(dir.file("legacy.dat"));
  // Calls the legacy family directly; in the standard family an i-o or extend open would have
  // created the file.
  EXPECT_EQ(f.call(DRUV_OP_FAMILY_LEGACY, 0x02), kMissing);
  EXPECT_FALSE(dir.exists("legacy.dat"));
}

// The lock is a flag in the caller's record, not a mark on the file. A fresh record opens the same
// file at once, and the old record can open it again once its flag byte is cleared.
TEST_F(CoreOpenClose, CloseWithLockMakesTheNextOpenThroughTheRecordAnswer38) {
  TestRecord f(dir.file("locked.dat"));
  ASSERT_EQ(f.open(DRUV_OPEN_OUTPUT), kOk);
  ASSERT_EQ(f.fa(DRUV_OP_CLOSE_WITH_LOCK), kOk);
  EXPECT_EQ(f.at(DRUV_FC_FLAGS_5E) & DRUV_F5E_CLOSED_WITH_LOCK, DRUV_F5E_CLOSED_WITH_LOCK);
  EXPECT_EQ(f.open(DRUV_OPEN_INPUT), kClosedWithLock);
  EXPECT_FALSE(f.is_open());
  TestRecord fresh(dir.file("locked.dat"));
  EXPECT_EQ(fresh.open(DRUV_OPEN_INPUT), kOk);
  EXPECT_EQ(fresh.close(), kOk);
  f.at(DRUV_FC_FLAGS_5E) = 0;
  EXPECT_EQ(f.open(DRUV_OPEN_INPUT), kOk);
  EXPECT_EQ(f.close(), kOk);
}

// The writer leaves a header with record length 80. Asking for 100 conflicts with it and answers
// 39; with the accept bit the wrong 10 is ignored, and both record lengths in the caller's record
// are replaced by 80.
TEST_F(CoreOpenClose, HeaderAttributesMustMatchUnlessAccepted) {
  {
    TestRecord writer(dir.file("h.dat"));
    ASSERT_EQ(writer.open(DRUV_OPEN_OUTPUT), kOk);
    ASSERT_EQ(writer.close(), kOk);
  }
  TestRecord longer(dir.file("h.dat"));
  longer.set_be16(DRUV_FC_MAX_RECORD_LENGTH, 100);
  EXPECT_EQ(longer.open(DRUV_OPEN_INPUT), kConflict);
  EXPECT_FALSE(longer.is_open());

  TestRecord accepting(dir.file("h.dat"));
  accepting.set_be16(DRUV_FC_MAX_RECORD_LENGTH, 10);
  accepting.at(DRUV_FC_LOCK_FLAGS_19) = DRUV_LF19_ACCEPT_ATTRIBUTES;
  ASSERT_EQ(accepting.open(DRUV_OPEN_INPUT), kOk);
  EXPECT_EQ(accepting.be16(DRUV_FC_MAX_RECORD_LENGTH), 80);
  EXPECT_EQ(accepting.be16(DRUV_FC_MIN_RECORD_LENGTH), 80);
  EXPECT_EQ(accepting.close(), kOk);
}

// The unsupported codes answer 9/161 whether the record is closed or open, so the code is judged
// before the open state. The reversed open is a known operation, so it gets as far as the open
// check and answers 41.
TEST_F(CoreOpenClose, OperationsThatAreNotOperationsAnswer9161) {
  TestRecord f(dir.file("ops.dat"));
  EXPECT_EQ(f.fa(0x06), kUnsupported);
  EXPECT_EQ(f.fa(0x07), kUnsupported);
  ASSERT_EQ(f.open(DRUV_OPEN_OUTPUT), kOk);
  EXPECT_EQ(f.fa(0x06), kUnsupported);
  EXPECT_EQ(f.fa(0x07), kUnsupported);
  EXPECT_EQ(f.fa(DRUV_OP_OPEN_INPUT_REVERSED), kAlreadyOpen);
  EXPECT_TRUE(f.is_open());
  EXPECT_EQ(f.close(), kOk);
}

TEST_F(CoreOpenClose, OperationsOnAClosedRecordAnswer42) {
  TestRecord f(dir.file("closed.dat"));
  for (uint8_t code : {DRUV_OP_READ_NEXT, DRUV_OP_WRITE, DRUV_OP_REWRITE, DRUV_OP_CLOSE,
                       DRUV_OP_START_EQUAL, DRUV_OP_UNLOCK}) {
    // The cast prints the code as a number; a uint8_t would be streamed as a character.
    EXPECT_EQ(f.fa(code), kNotOpen) << int{code};
  }
  EXPECT_EQ(f.special(DRUV_SP_FLUSH), kNotOpen);
  EXPECT_EQ(f.special(DRUV_SP_GET_USER_AREA), kNotOpen);
}

// The address field is set to the no-address value by a successful open, a read that fails and a
// close, so a caller cannot carry an address from one call to the next through this field.
TEST_F(CoreOpenClose, NoRecordAddressSurvivesACall) {
  TestRecord f(dir.file("address.dat"));
  ASSERT_EQ(f.open(DRUV_OPEN_OUTPUT), kOk);
  EXPECT_EQ(f.be32(DRUV_FC_RECORD_ADDRESS), DRUV_NO_RECORD_ADDRESS);
  EXPECT_EQ(f.fa(DRUV_OP_READ_NEXT), kEndOfFile);
  EXPECT_EQ(f.be32(DRUV_FC_RECORD_ADDRESS), DRUV_NO_RECORD_ADDRESS);
  EXPECT_EQ(f.close(), kOk);
  EXPECT_EQ(f.be32(DRUV_FC_RECORD_ADDRESS), DRUV_NO_RECORD_ADDRESS);
}

TEST_F(CoreOpenClose, CorruptIndexLatchesUntilClose) {
  TestRecord f(dir.file("corrupt.dat"));
  ASSERT_EQ(f.open(DRUV_OPEN_OUTPUT), kOk);
  probe.start_status = xfh::status::kCorruptIndex;
  EXPECT_EQ(f.fa(DRUV_OP_START_EQUAL), kCorrupt);
  // The probe would now succeed, so a further 9/41 can only come from the state kept for this
  // open. Flush and close are still let through, and a new open starts without that state.
  probe.start_status = xfh::status::kOk;
  EXPECT_EQ(f.fa(DRUV_OP_START_EQUAL), kCorrupt);
  EXPECT_EQ(f.fa(DRUV_OP_READ_NEXT), kCorrupt);
  EXPECT_EQ(f.special(DRUV_SP_FLUSH), kOk);
  EXPECT_EQ(f.close(), kOk);
  ASSERT_EQ(f.open(DRUV_OPEN_INPUT), kOk);
  EXPECT_EQ(f.fa(DRUV_OP_START_EQUAL), kOk);
  EXPECT_EQ(f.close(), kOk);
}

TEST_F(CoreOpenClose, StaleHandleOfAReusedEntryIsAClosedFile) {
  TestRecord first(dir.file("stale.dat"));
  ASSERT_EQ(first.open(DRUV_OPEN_OUTPUT), kOk);
  TestRecord copy(dir.file("stale.dat"));
  // The copy carries the handle of the first open, which turns stale when that open is closed and
  // its table entry is handed out again.
  first.copy_to(copy);
  ASSERT_EQ(first.close(), kOk);
  TestRecord second(dir.file("stale.dat"));
  ASSERT_EQ(second.open(DRUV_OPEN_INPUT), kOk);
  // The same entry, a newer check value.
  EXPECT_EQ(second.handle() >> 16, copy.handle() >> 16);
  // The upper half of the handle holds the entry number and matches; the check value in the other
  // half differs, and that alone tells the stale handle from the live one.
  EXPECT_NE(second.handle(), copy.handle());
  EXPECT_EQ(copy.fa(DRUV_OP_READ_NEXT), kNotOpen);
  EXPECT_EQ(copy.close(), kNotOpen);
  // The refused read and close through the stale copy must not have touched the open that now owns
  // the entry.
  EXPECT_EQ(second.fa(DRUV_OP_READ_NEXT), kEndOfFile);
  // A stale record can be opened again like a fresh one.
  copy.set_name(dir.file("stale2.dat"));
  EXPECT_EQ(copy.open(DRUV_OPEN_OUTPUT), kOk);
  EXPECT_EQ(copy.close(), kOk);
  EXPECT_EQ(second.close(), kOk);
}

// The organisation is looked up before the file is created, so a refused output open leaves
// nothing on disk.
TEST_F(CoreOpenClose, AnAbsentOrganisationAnswers9161) {
  ScopedOrganisation none(nullptr, DRUV_ORG_RELATIVE);
  TestRecord f(dir.file("absent.dat"), DRUV_ORG_RELATIVE);
  EXPECT_EQ(f.open(DRUV_OPEN_OUTPUT), kUnsupported);
  EXPECT_FALSE(f.is_open());
  EXPECT_FALSE(dir.exists("absent.dat"));
  TestRecord other(dir.file("absent.dat"), 7);
  EXPECT_EQ(other.open(DRUV_OPEN_OUTPUT), kUnsupported);
  // The file does not exist, so there is no header to take an organisation from; the answer is
  // still 9/161, not 35.
  TestRecord from_header(dir.file("absent.dat"), DRUV_ORG_FROM_HEADER);
  EXPECT_EQ(from_header.open(DRUV_OPEN_INPUT), kUnsupported);
}

TEST_F(CoreOpenClose, ACloseThroughAnEmptyRecordReachesTheFilesOwnOrganisation) {
  TestRecord f(dir.file("empty.dat"));
  ASSERT_EQ(f.open(DRUV_OPEN_OUTPUT), kOk);
  // Only the four handle bytes are filled in. The close must find the organisation through the
  // open-file entry, since the record itself names none.
  std::array<std::uint8_t, 128> empty{};
  std::memcpy(&empty[DRUV_FC_FILE_HANDLE], &f.bytes()[DRUV_FC_FILE_HANDLE], 4);
  unsigned char op[2] = {DRUV_OP_FAMILY_STANDARD, DRUV_OP_CLOSE};
  // The function's return value is separate from the file status, which is read from the record
  // afterwards.
  EXPECT_EQ(XFH_FUNC(op, empty.data()), 0);
  EXPECT_EQ(druv_file_status(empty.data()), kOk);
  EXPECT_EQ(probe.released_files, 1);
}

}  // namespace
}  // namespace druv::testing
