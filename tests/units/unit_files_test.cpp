// Multiple unit files: the unit header's bytes, writing and reading across
// units with CLOSE REEL/UNIT and at the end of a unit, the operator's
// replies, a unit that does not match, and nobody to ask.
#include <gtest/gtest.h>
#include <unistd.h>

#include <deque>
#include <filesystem>

#include "seq/seq_test_support.h"
#include "support/child_process.h"
#include "xfh/units/operator_console.h"
#include "xfh/units/unit_header.h"

namespace druv::seqtest {
namespace {

using xfh::units::OperatorAnswer;

// Answers with the replies it was given, in order; then "no terminal".
class ScriptedConsole final : public xfh::units::OperatorConsole {
 public:
  // Installs itself as the console and keeps the one it replaced, which the destructor puts back.
  // Consoles that overlap must therefore end in reverse order of creation, as locals of one test
  // do.
  explicit ScriptedConsole(std::deque<std::string> replies) : replies_(std::move(replies)) {
    before_ = xfh::units::replace_operator_console(this);
  }
  ~ScriptedConsole() override { (void)xfh::units::replace_operator_console(before_); }
  // The question is recorded before the replies are looked at, so unanswered questions are listed
  // too. Without a reply left, the caller's string stays untouched.
  OperatorAnswer ask(std::string_view text, std::string& reply) override {
    questions.emplace_back(text);
    if (replies_.empty()) return OperatorAnswer::kNoTerminal;
    reply = replies_.front();
    replies_.pop_front();
    return OperatorAnswer::kReply;
  }
  std::vector<std::string> questions;

 private:
  std::deque<std::string> replies_;
  xfh::units::OperatorConsole* before_ = nullptr;
};

TEST(UnitHeader, HasTheFieldsAtTheirOffsets) {
  xfh::units::UnitHeader h;
  h.base_name = "payroll.dat";
  std::memcpy(h.date, "261219", 6);
  std::memcpy(h.time, "01020304", 8);
  h.unit = 12;
  h.max_record_length = 80;
  const auto b = xfh::units::encode_unit_header(h);
  const std::string s(b.begin(), b.end());
  EXPECT_EQ(s.substr(0, 50), "    COBOL MULTIPLE UNIT FILE HEADER V2.0.         ");
  EXPECT_EQ(s.substr(50, 20), "payroll.dat         ");
  EXPECT_EQ(s.substr(70, 14), "26121901020304");
  EXPECT_EQ(s.substr(84, 44), std::string(44, ' '));
  EXPECT_EQ(s.substr(128, 24), "0012NN000000000000000080");
  EXPECT_EQ(s.substr(152, 6), "000080");
  EXPECT_EQ(s.substr(158, 82), std::string(82, ' '));
  // The closing text fills bytes 240 to 255, which makes the header 256 bytes long.
  EXPECT_EQ(s.substr(240), " END OF HEADER. ");
  const auto facts = xfh::units::decode_unit_header(b);
  ASSERT_TRUE(facts);
  EXPECT_EQ(facts->unit, 12u);
  EXPECT_FALSE(facts->more_follow);
}

class UnitFilesTest : public ::testing::Test {
 protected:
  // Each directory holds one unit under the same file name, so the operator's reply decides which
  // unit is found.
  void SetUp() override {
    std::filesystem::create_directories(dir_.file("a"));
    std::filesystem::create_directories(dir_.file("b"));
  }
  // The multiple-unit flag has to be set before the open. Without it the file is an ordinary one,
  // as in the last test, and CLOSE REEL is refused.
  std::unique_ptr<SeqRecord> record(const std::string& name) {
    auto f = std::make_unique<SeqRecord>(name, DRUV_ORG_RECORD_SEQUENTIAL, 4);
    f->at(DRUV_FC_LOCK_FLAGS_19) = DRUV_LF19_MULTIPLE_UNIT;
    f->at(DRUV_FC_STATUS_FLAGS_21) = DRUV_SF21_NEW_STATUS_FORM;
    return f;
  }
  TempDir dir_;
};

TEST_F(UnitFilesTest, RecordsWrittenOverTwoUnitsAreReadAsOneStream) {
  const std::string a = dir_.file("a") + "/tape.dat";
  const std::string b = dir_.file("b") + "/tape.dat";
  {
    // The empty reply accepts the first unit under the name given; the second reply names the
    // directory that holds unit two.
    ScriptedConsole console({"", dir_.file("b")});
    auto f = record(a);
    ASSERT_EQ(f->open(DRUV_OP_OPEN_OUTPUT), kOk);
    ASSERT_EQ(f->write("AAAA"), kOk);
    ASSERT_EQ(f->write("BBBB"), kOk);
    // Ends unit one after two records; the next write lands in unit two.
    ASSERT_EQ(f->fa(DRUV_OP_CLOSE_REEL), kOk);
    ASSERT_EQ(f->write("CCCC"), kOk);
    ASSERT_EQ(f->close(), kOk);
    ASSERT_EQ(console.questions.size(), 2u);
    EXPECT_EQ(console.questions[0], "extfh.lng message file not found\n");
  }
  const std::string first = text(read_file(a));
  const std::string second = text(read_file(b));
  // The 256-byte unit header is followed directly by two records of 4 bytes, with nothing between
  // them.
  ASSERT_EQ(first.size(), 256u + 8);
  EXPECT_EQ(first.substr(50, 20), "tape.dat            ");
  // The header of unit one now says that another unit follows, while unit two, closed as the last,
  // keeps its N.
  EXPECT_EQ(first.substr(128, 6), "0001AN");
  EXPECT_EQ(first.substr(256), "AAAABBBB");
  ASSERT_EQ(second.size(), 256u + 4);
  EXPECT_EQ(second.substr(128, 6), "0002NN");
  EXPECT_EQ(second.substr(256), "CCCC");

  // The directory is accepted with a trailing slash as well as without one.
  ScriptedConsole console({"", dir_.file("b") + "/"});
  auto in = record(a);
  ASSERT_EQ(in->open(DRUV_OP_OPEN_INPUT), kOk);
  std::string seen;
  while (in->read() == kOk) seen += in->got();
  // No CLOSE REEL was needed: the read at the end of unit one went on to unit two by itself, and
  // only the end of the last unit is reported as the end of the file.
  EXPECT_EQ(in->status(), kEnd);
  EXPECT_EQ(seen, "AAAABBBBCCCC");
  EXPECT_EQ(in->fa(DRUV_OP_CLOSE_REEL), kOk);  // no unit follows the last: nothing happens
  EXPECT_EQ(in->close(), kOk);
  // An input-output open marks the units it has read.
  ScriptedConsole again({"", dir_.file("b")});
  auto io = record(a);
  ASSERT_EQ(io->open(DRUV_OP_OPEN_IO), kOk);
  // Leaves unit one before any record is read, so the first read already returns the record of
  // unit two.
  ASSERT_EQ(io->fa(DRUV_OP_CLOSE_REEL), kOk);
  ASSERT_EQ(io->read(), kOk);
  EXPECT_EQ(io->got(), "CCCC");
  EXPECT_EQ(io->close(), kOk);
  // The write left 0001AN here; the input-output pass has changed the A to I.
  EXPECT_EQ(text(read_file(a)).substr(128, 6), "0001IN");
}

TEST_F(UnitFilesTest, VariableRecordsCrossUnitsToo) {
  const std::string a = dir_.file("a") + "/var.dat";
  const std::string b = dir_.file("b") + "/var.dat";
  // Records may differ in length up to 20 bytes; the two written here have 3 and 6.
  auto variable = [&](const std::string& name) {
    auto f = record(name);
    f->set_be16(DRUV_FC_MAX_RECORD_LENGTH, 20);
    f->at(DRUV_FC_RECORDING_MODE) = DRUV_RECORDING_VARIABLE;
    return f;
  };
  {
    ScriptedConsole console({"", dir_.file("b")});
    auto f = variable(a);
    ASSERT_EQ(f->open(DRUV_OP_OPEN_OUTPUT), kOk);
    ASSERT_EQ(f->write("ONE"), kOk);
    ASSERT_EQ(f->fa(DRUV_OP_CLOSE_REEL), kOk);
    ASSERT_EQ(f->write("SECOND"), kOk);
    ASSERT_EQ(f->close(), kOk);
  }
  // The unit title stands at byte 0 for variable records too.
  EXPECT_EQ(text(read_file(a)).substr(0, 50), std::string(xfh::units::kUnitTitle));
  EXPECT_EQ(text(read_file(b)).substr(128, 6), "0002NN");
  ScriptedConsole console({"", dir_.file("b")});
  auto in = variable(a);
  ASSERT_EQ(in->open(DRUV_OP_OPEN_INPUT), kOk);
  ASSERT_EQ(in->read(), kOk);
  EXPECT_EQ(in->got(), "ONE");
  // Unit one holds a single record, so this read has to cross into unit two.
  ASSERT_EQ(in->read(), kOk);
  EXPECT_EQ(in->got(), "SECOND");
  EXPECT_EQ(in->read(), kEnd);
  EXPECT_EQ(in->close(), kOk);
}

TEST_F(UnitFilesTest, AUnitThatIsNotTheOneExpectedAnswers39) {
  const std::string a = dir_.file("a") + "/tape.dat";
  {
    ScriptedConsole console({""});
    auto f = record(a);
    ASSERT_EQ(f->open(DRUV_OP_OPEN_OUTPUT), kOk);
    ASSERT_EQ(f->write("AAAA"), kOk);
    ASSERT_EQ(f->close(), kOk);
  }
  Bytes bytes = read_file(a);
  // Only the unit number changes, from 0001 to 0002; the rest of the header stays valid, so the
  // number alone causes the refusal.
  std::memcpy(bytes.data() + 128, "0002", 4);
  write_file(a, bytes);
  ScriptedConsole console({""});
  auto in = record(a);
  EXPECT_EQ(in->open(DRUV_OP_OPEN_INPUT), kConflict);
  // After the failed open the mode must not be one of the open ones, which lie below
  // DRUV_OPEN_CLOSED.
  EXPECT_GE(in->at(DRUV_FC_OPEN_MODE), DRUV_OPEN_CLOSED);
}

TEST_F(UnitFilesTest, WithNobodyToAskTheOpenAnswers100) {
  ScriptedConsole console({});
  auto f = record(dir_.file("a") + "/tape.dat");
  EXPECT_EQ(f->open(DRUV_OP_OPEN_OUTPUT), kBadState);
  EXPECT_GE(f->at(DRUV_FC_OPEN_MODE), DRUV_OPEN_CLOSED);
  // The operator is asked before the file is created, so a refused open leaves nothing on disk.
  EXPECT_FALSE(std::filesystem::exists(dir_.file("a") + "/tape.dat"));
}

// The terminal itself: a process without one is answered at once.
TEST_F(UnitFilesTest, WithoutAControllingTerminalTheOpenAnswersAtOnce) {
  const std::string name = dir_.file("a") + "/tape.dat";
  // setsid acts on the whole process, so it is done in a child. No scripted console is installed,
  // and the outcome comes back as the printed digit, 1 when the open gave the expected status.
  const test_support::ChildResult r = test_support::run_in_child([&] {
    (void)::setsid();  // no controlling terminal from here on
    auto f = record(name);
    std::printf("%u", static_cast<unsigned>(f->open(DRUV_OP_OPEN_OUTPUT) == kBadState));
  });
  ASSERT_TRUE(r.exited);
  EXPECT_EQ(r.out, "1");
}

TEST_F(UnitFilesTest, CloseReelOfAnOrdinaryFileAnswers07AndOfAClosedOne42) {
  // Built directly rather than through record(), so the multiple-unit flag is not set.
  SeqRecord f(dir_.file("plain.dat"), DRUV_ORG_RECORD_SEQUENTIAL, 4);
  EXPECT_EQ(f.fa(DRUV_OP_CLOSE_REEL), kNotOpen);
  ASSERT_EQ(f.open(DRUV_OP_OPEN_OUTPUT), kOk);
  // The refusal leaves the file open, as the successful close after it shows.
  EXPECT_EQ(f.fa(DRUV_OP_CLOSE_REEL), kNotReel);
  EXPECT_EQ(f.close(), kOk);
}

}  // namespace
}  // namespace druv::seqtest
