// Commit and rollback of logged changes on relative and sequential files,
// what other opens see of uncommitted changes, CLOSE with pending changes,
// 02 02 reservation and 00 02 truncation.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <random>

#include "rel/rel_test_support.h"
#include "seq/seq_test_support.h"
#include "support/child_process.h"
#include "xfh/rel/relative_compression.h"

namespace druv::testing {
namespace {

// The helpers assign this value to the flags byte instead of or-ing it in, so it replaces whatever
// the byte held before the open.
constexpr std::uint8_t kLogging = DRUV_F5C_IN_PROCESS_LOCKING | DRUV_F5C_CHANGE_LOG;

// FA DC / FA DD through a FileControl that names `owner`.
std::string transaction(std::uint8_t code, std::uint32_t owner) {
  // The block is marked closed and names no file, only an owner, so one call settles that owner's
  // changes in every file it has open.
  std::array<std::uint8_t, 128> fcd{};
  fcd[DRUV_FC_OPEN_MODE] = DRUV_OPEN_CLOSED;
  fcd[DRUV_FC_STATUS_FLAGS_21] = DRUV_SF21_NEW_STATUS_FORM;
  druv_put_be32(&fcd[DRUV_FC_LOCK_OWNER_ID], owner);
  std::uint8_t op[2] = {DRUV_OP_FAMILY_STANDARD, code};
  (void)XFH_FUNC(op, fcd.data());
  // The outcome is taken from the status bytes of the same block; the function's return value is
  // ignored.
  return status_text(fcd.data());
}
std::string commit(std::uint32_t owner) { return transaction(DRUV_OP_COMMIT, owner); }
std::string rollback(std::uint32_t owner) { return transaction(DRUV_OP_ROLLBACK, owner); }

// Slots 1 to 5 hold REC1 to REC5, padded to 8 bytes, and the slots from 6 on are empty. Tests use
// the upper slots for new records and the lower ones for REWRITE and DELETE.
class RelativeChangeLogTest : public ::testing::Test {
 protected:
  static RelFcd::Options options() {
    RelFcd::Options o;
    o.max_record_length = 8;
    return o;
  }

  // The records are written through an open without the change log and that open is closed again,
  // so no test starts with pending entries.
  void SetUp() override {
    RelFcd f(path_, options());
    ASSERT_EQ(f.open(DRUV_OP_OPEN_OUTPUT), "00");
    for (std::uint32_t k = 1; k <= 5; ++k) ASSERT_EQ(f.write(k, "REC" + std::to_string(k)), "00");
    ASSERT_EQ(f.close(), "00");
  }

  // Flags and owner must be in the block before OPEN. The check is an EXPECT because an ASSERT
  // returns without a value and does not compile in a function that returns one.
  std::unique_ptr<RelFcd> open_logging(std::uint32_t owner) {
    auto f = std::make_unique<RelFcd>(path_, options());
    f->byte(DRUV_FC_FLAGS_5C) = kLogging;
    // With manual locking a plain READ leaves no lock behind, so a 9/068 in these tests comes from
    // a logged change or an explicit locking read.
    f->byte(DRUV_FC_LOCK_FLAGS_18) = DRUV_LF18_MANUAL_LOCK;
    druv_put_be32(&f->byte(DRUV_FC_LOCK_OWNER_ID), owner);
    EXPECT_EQ(f->open(DRUV_OP_OPEN_IO), "00");
    return f;
  }

  RelScratchDir dir_;
  // Members are initialised in the order of declaration, so dir_ has to stand before path_, which
  // calls it.
  std::string path_ = dir_.file("log.rel");
};

TEST_F(RelativeChangeLogTest, RollbackOfAWriteLeavesTheSlotEmpty) {
  auto a = open_logging(1);
  ASSERT_EQ(a->write(7, "NEW7"), "00");
  // The writer itself can read its uncommitted record; the 23 after the rollback therefore comes
  // from the undo and not from a WRITE that never arrived.
  ASSERT_EQ(a->read(7), "00");
  EXPECT_EQ(rollback(1), "00");
  EXPECT_EQ(a->read(7), "23");
  EXPECT_EQ(a->close(), "00");
}

TEST_F(RelativeChangeLogTest, ADeletionIsLockedForOthersAndGoneForTheDeleter) {
  auto a = open_logging(1);
  auto b = open_logging(2);
  ASSERT_EQ(a->remove(5), "00");
  // Until commit the record still exists for everyone but the deleter: the other owner meets a
  // lock (9/068), while the deleter gets 23 as for an empty slot.
  EXPECT_EQ(b->read(5), "9/068");
  // The refused caller finds the id of the lock's holder in its own block.
  EXPECT_EQ(druv_get_be32(&b->byte(DRUV_FC_LOCK_OWNER_ID)), 1u);
  EXPECT_EQ(a->read(5), "23");
  EXPECT_EQ(a->rewrite(5, "X"), "23");
  EXPECT_EQ(rollback(1), "00");
  EXPECT_EQ(a->read(5), "00");
  EXPECT_EQ(a->record(), "REC5    ");
  EXPECT_EQ(b->read(5), "00");

  // The same deletion, now committed: the other owner gets 23 instead of 9/068, so the lock went
  // together with the record.
  ASSERT_EQ(a->remove(5), "00");
  EXPECT_EQ(commit(1), "00");
  EXPECT_EQ(a->read(5), "23");
  EXPECT_EQ(b->read(5), "23");
}

TEST_F(RelativeChangeLogTest, ADeletedSlotWrittenAgainComesBackOnRollback) {
  auto a = open_logging(1);
  ASSERT_EQ(a->remove(3), "00");
  // WRITE is accepted on a slot the same owner has just deleted, although the deletion is not yet
  // committed. The rollback must then undo both steps and bring back REC3, not leave the slot
  // empty.
  ASSERT_EQ(a->write(3, "AGAIN"), "00");
  ASSERT_EQ(a->read(3), "00");
  EXPECT_EQ(a->record(), "AGAIN   ");
  EXPECT_EQ(rollback(1), "00");
  ASSERT_EQ(a->read(3), "00");
  EXPECT_EQ(a->record(), "REC3    ");
}

TEST_F(RelativeChangeLogTest, OwnerZeroCommitsEveryOwnerAndAnIdOnlyItsOwn) {
  auto a = open_logging(1);
  auto b = open_logging(2);
  ASSERT_EQ(a->write(6, "A6"), "00");
  ASSERT_EQ(b->write(7, "B7"), "00");
  ASSERT_EQ(a->rewrite(1, "A1"), "00");
  // Owner 2 loses only B7. The changes of owner 1, A6 and A1, stay pending and readable by their
  // owner.
  EXPECT_EQ(rollback(2), "00");
  EXPECT_EQ(b->read(7), "23");
  EXPECT_EQ(a->read(6), "00");
  ASSERT_EQ(b->write(8, "B8"), "00");
  // Owner 0 stands for all owners, so this settles slots 1 and 6 of owner 1 and slot 8 of owner 2
  // in one call.
  EXPECT_EQ(commit(0), "00");
  EXPECT_EQ(rollback(0), "00");  // nothing is left to roll back
  EXPECT_EQ(a->read(6), "00");
  EXPECT_EQ(b->read(8), "00");
  // Read through the other open, so it shows both that the lock of owner 1 is gone and that its
  // new value was kept.
  ASSERT_EQ(b->read(1), "00");
  EXPECT_EQ(b->record(), "A1      ");
}

TEST_F(RelativeChangeLogTest, CloseWithPendingChangesAnswers100AndTheFileStaysOpen) {
  auto a = open_logging(1);
  ASSERT_EQ(a->rewrite(2, "CHANGED"), "00");
  // A refused CLOSE changes nothing: the open stays usable, as the READ below shows, and closing
  // succeeds once the owner's changes are settled.
  EXPECT_EQ(a->close(), "9/100");
  EXPECT_TRUE(a->is_open());
  ASSERT_EQ(a->read(2), "00");
  EXPECT_EQ(rollback(1), "00");
  ASSERT_EQ(a->read(2), "00");
  EXPECT_EQ(a->record(), "REC2    ");
  EXPECT_EQ(a->close(), "00");
  // The locks of a committed owner are gone with its entries.
  auto b = open_logging(2);
  auto c = open_logging(3);
  b->set_key(4);
  // Owner 2 only locks record 4 and changes nothing, so the commit below is shown to release plain
  // record locks as well as those of logged changes.
  ASSERT_EQ(b->op(DRUV_OP_READ_RANDOM_LOCK), "00");
  EXPECT_EQ(c->read(4), "9/068");
  EXPECT_EQ(commit(2), "00");
  EXPECT_EQ(c->read(4), "00");
}

// Random WRITE, REWRITE and DELETE by two owners with random commits and
// rollbacks, each step compared with a model.
TEST_F(RelativeChangeLogTest, RandomChangesOfTwoOwnersFollowTheModel) {
  // Few slots make the two owners collide often, and with only 5 of 12 filled at the start both
  // present and empty slots come up.
  constexpr std::uint32_t kSlots = 12;
  // One pending change in the model. The owner is 0 or 1, the index into opens; the id given to
  // the file system is one higher.
  struct Change {
    int owner;
    char type;  // 'w' written, 'd' deleted, 'r' rewritten
    std::uint32_t slot;
    // Filled for 'r' only. Undoing a 'w' erases the slot, and undoing a 'd' needs no data because
    // disk keeps the record until commit.
    std::string old;
  };
  // Holds uncommitted WRITE and REWRITE data at once, but a deleted record stays here until its
  // owner commits.
  std::map<std::uint32_t, std::string> disk;  // what the slots hold
  for (std::uint32_t k = 1; k <= 5; ++k) disk[k] = "REC" + std::to_string(k);
  // Ordered from oldest to newest; deleted_by and the rollback depend on that order.
  std::vector<Change> log;
  std::unique_ptr<RelFcd> opens[2] = {open_logging(1), open_logging(2)};
  auto pad = [](std::string s) { return s + std::string(8 - s.size(), ' '); };
  // A pending entry of an owner doubles as its lock on the slot, which is how the expected 9/068
  // answers are worked out.
  auto entry_of = [&](int owner, std::uint32_t slot) {
    for (const Change& c : log) {
      if (c.slot == slot && (owner < 0 || c.owner == owner)) return true;
    }
    return false;
  };
  // The newest entry for the slot decides. Gives the deleting owner if that entry is a deletion,
  // otherwise -1, so a slot written again after its deletion no longer counts as deleted.
  auto deleted_by = [&](std::uint32_t slot) {
    for (auto it = log.rbegin(); it != log.rend(); ++it) {
      if (it->slot == slot) return it->type == 'd' ? it->owner : -1;
    }
    return -1;
  };
  // The fixed seed makes each run take the same steps, so the step number in a failure message can
  // be reproduced.
  std::mt19937 rng(19);
  for (int step = 0; step < 3000; ++step) {
    const int who = static_cast<int>(rng() % 2);
    const int other = 1 - who;
    RelFcd& f = *opens[who];
    const std::uint32_t slot = 1 + rng() % kSlots;
    // A slot with a pending deletion is absent for its deleter only; for the other owner the
    // record is still there.
    const bool present = disk.count(slot) != 0 && deleted_by(slot) != who;
    const std::string value = "V" + std::to_string(step % 10000);
    // Out of 100 draws about 25 are WRITE, 20 REWRITE, 15 DELETE, 25 READ, 8 commit and 7
    // rollback, so changes pile up between two settlements.
    const int action = static_cast<int>(rng() % 100);
    SCOPED_TRACE("step " + std::to_string(step) + " owner " + std::to_string(who + 1) +
                 " slot " + std::to_string(slot) + " action " + std::to_string(action));
    if (action < 25) {
      // A WRITE by the other owner onto a slot whose deletion is pending gets 22, because the
      // record still counts as present for it.
      const std::string expected = present ? "22" : "00";
      ASSERT_EQ(f.write(slot, value), expected);
      if (expected == "00") {
        // The deletion entry turns into a rewrite that remembers the deleted record. With REC3
        // deleted and V7 written, the entry becomes 'r' with old REC3, so a rollback restores REC3
        // and a commit no longer erases the slot. The old text must be taken before disk is
        // overwritten below.
        if (deleted_by(slot) == who) {
          for (auto it = log.rbegin(); it != log.rend(); ++it) {
            if (it->slot == slot) {
              it->type = 'r';
              it->old = disk[slot];
              break;
            }
          }
        } else {
          log.push_back({who, 'w', slot, ""});
        }
        disk[slot] = value;
      }
    } else if (action < 45) {
      // Existence is judged before the lock: an absent slot gives 23, a present one with an entry
      // of the other owner gives 9/068.
      const std::string expected = !present ? "23" : entry_of(other, slot) ? "9/068" : "00";
      ASSERT_EQ(f.rewrite(slot, value), expected);
      if (expected == "00") {
        // Each REWRITE adds its own entry with the text it replaced. After two rewrites of one
        // slot, undoing backwards ends at the first old text.
        log.push_back({who, 'r', slot, disk[slot]});
        disk[slot] = value;
      }
    } else if (action < 60) {
      const std::string expected = !present ? "23" : entry_of(other, slot) ? "9/068" : "00";
      ASSERT_EQ(f.remove(slot), expected);
      // The record stays in disk on purpose; deleted_by hides it from the deleter until commit.
      if (expected == "00") log.push_back({who, 'd', slot, ""});
    } else if (action < 85) {
      const std::string expected =
          entry_of(other, slot) && disk.count(slot) != 0 ? "9/068" : present ? "00" : "23";
      ASSERT_EQ(f.read(slot), expected);
      // The data is compared for 9/068 too: a refused READ still delivers the record, including a
      // value the other owner has not committed.
      if (expected != "23") {
        EXPECT_EQ(f.record(), pad(disk[slot]));
      }
    } else if (action < 93) {
      ASSERT_EQ(commit(static_cast<std::uint32_t>(who + 1)), "00");
      // Only deletions alter disk at commit, since written and rewritten data went there at once.
      for (const Change& c : log) {
        if (c.owner == who && c.type == 'd') disk.erase(c.slot);
      }
      std::erase_if(log, [&](const Change& c) { return c.owner == who; });
    } else {
      ASSERT_EQ(rollback(static_cast<std::uint32_t>(who + 1)), "00");
      // Undo runs from newest to oldest. If slot 6 was written as V1 and rewritten as V2, the
      // rewrite puts V1 back and the write then erases it; in the opposite order V1 would survive.
      for (auto it = log.rbegin(); it != log.rend(); ++it) {
        if (it->owner != who) continue;
        if (it->type == 'w') disk.erase(it->slot);
        if (it->type == 'r') disk[it->slot] = it->old;
      }
      std::erase_if(log, [&](const Change& c) { return c.owner == who; });
    }
  }
  ASSERT_EQ(commit(0), "00");
  for (auto& f : opens) EXPECT_EQ(f->close(), "00");
  RelFcd check(path_, options());
  ASSERT_EQ(check.open(DRUV_OP_OPEN_INPUT), "00");
  for (std::uint32_t k = 1; k <= kSlots; ++k) {
    const bool expected = disk.count(k) != 0;
    ASSERT_EQ(check.read(k), expected ? "00" : "23") << "slot " << k;
    if (expected) {
      EXPECT_EQ(check.record(), pad(disk[k]));
    }
  }
}

TEST(ReservationTest, OneHundredEntriesReserveTwoBlocksOnce) {
  // The reservation lasts for the life of the process, so it is made in a child and cannot reach
  // the other tests.
  const test_support::ChildResult r = test_support::run_in_child([] {
    std::array<std::uint8_t, 128> fcd{};
    fcd[DRUV_FC_OPEN_MODE] = DRUV_OPEN_CLOSED;
    fcd[DRUV_FC_STATUS_FLAGS_21] = DRUV_SF21_NEW_STATUS_FORM;
    // For this call the owner id field carries the number of entries wanted, and on return the
    // number reserved. Blocks have 83 entries, so 100 is rounded up to two blocks, 166.
    druv_put_be32(&fcd[DRUV_FC_LOCK_OWNER_ID], 100);
    std::uint8_t op[2] = {0x02, 0x02};
    (void)XFH_FUNC(op, fcd.data());
    const std::uint32_t first = druv_get_be32(&fcd[DRUV_FC_LOCK_OWNER_ID]);
    druv_put_be32(&fcd[DRUV_FC_LOCK_OWNER_ID], 500);
    (void)XFH_FUNC(op, fcd.data());
    // The field still holds the 500 put in above, which shows that the second call reserved
    // nothing and gave no new count.
    const std::uint32_t second = druv_get_be32(&fcd[DRUV_FC_LOCK_OWNER_ID]);
    std::printf("%s %u %u", status_text(fcd.data()).c_str(), first, second);
  });
  ASSERT_TRUE(r.exited);
  EXPECT_EQ(r.out, "00 166 500");
}

TEST_F(RelativeChangeLogTest, TheReservationFixesTheCompressionAreaOfACompressedFile) {
  const std::string name = dir_.file("packed.rel");
  const test_support::ChildResult r = test_support::run_in_child([&] {
    RelFcd::Options o = options();
    // Replaces the 8 bytes of options(); the expected area size is worked out from this length.
    o.max_record_length = 64;
    o.compression = 1;
    RelFcd f(name, o);
    // The child reports through its output, so a failed open puts an extra word in front and the
    // comparison in the parent fails.
    if (f.open(DRUV_OP_OPEN_OUTPUT) != "00") std::printf("open ");
    std::array<std::uint8_t, 128> fcd{};
    fcd[DRUV_FC_OPEN_MODE] = DRUV_OPEN_CLOSED;
    std::uint8_t op[2] = {0x02, 0x02};
    (void)XFH_FUNC(op, fcd.data());
    const compress::CompressionDispatcher& d = xfh::rel::relative_compression();
    std::printf("%d %u %s", d.area_fixed() ? 1 : 0, d.area_size(),
                f.write(1, std::string(64, 'A')).c_str());
  });
  ASSERT_TRUE(r.exited);
  EXPECT_EQ(r.out, "1 70 00");  // 64 + 64 / 32 + 4
}

TEST_F(RelativeChangeLogTest, AfterTheReservationALogBeyondItAnswers105) {
  const test_support::ChildResult r = test_support::run_in_child([this] {
    std::array<std::uint8_t, 128> fcd{};
    fcd[DRUV_FC_OPEN_MODE] = DRUV_OPEN_CLOSED;
    // A request for one entry still gets a whole block, which is why at least 83 writes are
    // expected to succeed.
    druv_put_be32(&fcd[DRUV_FC_LOCK_OWNER_ID], 1);
    std::uint8_t op[2] = {0x02, 0x02};
    (void)XFH_FUNC(op, fcd.data());
    auto a = open_logging(1);
    std::string last;
    int written = 0;
    // Starts above the five records of the fixture. The 190 keys are more than two blocks of 83
    // can log.
    for (std::uint32_t k = 10; k < 200; ++k) {
      last = a->write(k, "W");
      if (last != "00") break;
      ++written;
    }
    // The refused WRITE left nothing behind: after the rollback no record
    // from 10 on is there.
    const std::string rolled = rollback(1);
    // Runs over all the keys, so it covers the logged writes and the refused one alike.
    for (std::uint32_t k = 10; k < 200; ++k) {
      if (a->read(k) != "23") std::printf("left %u ", k);
    }
    std::printf("%d %s %s", written, last.c_str(), rolled.c_str());
  });
  // The table may have had free entries before the reservation's block.
  ASSERT_TRUE(r.exited);
  int written = 0;
  char last[8] = {};
  char rolled[8] = {};
  ASSERT_EQ(std::sscanf(r.out.c_str(), "%d %7s %7s", &written, last, rolled), 3) << r.out;
  EXPECT_GE(written, 83);
  // Each WRITE takes one entry and the table consists of whole blocks, so the refusal comes after
  // a multiple of 83 writes, such as 83 or 166.
  EXPECT_EQ(written % 83, 0);
  EXPECT_STREQ(last, "9/105");
  EXPECT_STREQ(rolled, "00");
}

// Sequential files.
using seqtest::SeqRecord;

// The file is 12 bytes, AAAABBBBCCCC, with nothing between the records, so its whole content can
// be compared as one string.
class SequentialChangeLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SeqRecord f(path_, DRUV_ORG_RECORD_SEQUENTIAL, 4);
    ASSERT_EQ(f.open(DRUV_OP_OPEN_OUTPUT), seqtest::kOk);
    for (const char* r : {"AAAA", "BBBB", "CCCC"}) ASSERT_EQ(f.write(r), seqtest::kOk);
    ASSERT_EQ(f.close(), seqtest::kOk);
  }
  std::unique_ptr<SeqRecord> open_logging(std::uint8_t mode, std::uint32_t owner) {
    auto f = std::make_unique<SeqRecord>(path_, DRUV_ORG_RECORD_SEQUENTIAL, 4);
    f->at(DRUV_FC_FLAGS_5C) = kLogging;
    f->at(DRUV_FC_LOCK_FLAGS_18) = DRUV_LF18_MANUAL_LOCK;
    f->at(DRUV_FC_STATUS_FLAGS_21) = DRUV_SF21_NEW_STATUS_FORM;
    f->set_be32(DRUV_FC_LOCK_OWNER_ID, owner);
    EXPECT_EQ(f->open(mode), seqtest::kOk);
    return f;
  }
  // Reads the file itself and not through an open, so it shows changes before they are committed.
  std::string contents() { return seqtest::text(seqtest::read_file(path_)); }

  seqtest::TempDir dir_;
  std::string path_ = dir_.file("log.dat");
};

TEST_F(SequentialChangeLogTest, RollbackOfARewritePutsTheOldRecordBack) {
  auto f = open_logging(DRUV_OP_OPEN_IO, 1);
  ASSERT_EQ(f->read(), seqtest::kOk);
  ASSERT_EQ(f->read(), seqtest::kOk);
  ASSERT_EQ(f->rewrite("XXXX"), seqtest::kOk);
  // The REWRITE is in the file before any commit; the rollback has to write the old bytes back.
  EXPECT_EQ(contents(), "AAAAXXXXCCCC");
  EXPECT_EQ(f->close(), seqtest::kBadState);
  EXPECT_EQ(rollback(1), "00");
  EXPECT_EQ(contents(), "AAAABBBBCCCC");
  EXPECT_EQ(f->close(), seqtest::kOk);
}

TEST_F(SequentialChangeLogTest, RollbackOfALineRewritePutsTheOldTextBack) {
  const std::string name = dir_.file("lines.txt");
  seqtest::write_file(name, seqtest::bytes("first line\r\nsecond\r\n"));
  SeqRecord f(name, DRUV_ORG_LINE_SEQUENTIAL, 20);
  f.at(DRUV_FC_FLAGS_5C) = kLogging;
  f.at(DRUV_FC_LOCK_FLAGS_18) = DRUV_LF18_MANUAL_LOCK;
  f.at(DRUV_FC_STATUS_FLAGS_21) = DRUV_SF21_NEW_STATUS_FORM;
  f.set_be32(DRUV_FC_LOCK_OWNER_ID, 4);
  ASSERT_EQ(f.open(DRUV_OP_OPEN_IO), seqtest::kOk);
  ASSERT_EQ(f.read(), seqtest::kOk);
  ASSERT_EQ(f.rewrite("NEW"), seqtest::kOk);
  // The shorter text is filled with blanks to the 10 characters of the old line, so the line end
  // and the second line keep their places.
  EXPECT_EQ(seqtest::text(seqtest::read_file(name)), "NEW       \r\nsecond\r\n");
  EXPECT_EQ(rollback(4), "00");
  EXPECT_EQ(f.close(), seqtest::kOk);
  EXPECT_EQ(seqtest::text(seqtest::read_file(name)), "first line\r\nsecond\r\n");
}

TEST_F(SequentialChangeLogTest, RollbackOfAppendsCutsTheFileBackAndCommitKeepsThem) {
  auto f = open_logging(DRUV_OP_OPEN_EXTEND, 1);
  ASSERT_EQ(f->write("DDDD"), seqtest::kOk);
  ASSERT_EQ(f->write("EEEE"), seqtest::kOk);
  EXPECT_EQ(rollback(1), "00");
  EXPECT_EQ(contents(), "AAAABBBBCCCC");
  // After the rollback the open goes on at the cut-back end: FFFF lands at byte 12, with no gap
  // where DDDD and EEEE had been.
  ASSERT_EQ(f->write("FFFF"), seqtest::kOk);
  EXPECT_EQ(commit(1), "00");
  EXPECT_EQ(rollback(1), "00");
  EXPECT_EQ(f->close(), seqtest::kOk);
  EXPECT_EQ(contents(), "AAAABBBBCCCCFFFF");
}

TEST_F(SequentialChangeLogTest, UncommittedAppendsHoldOffTheWritesOfOtherOpens) {
  auto a = open_logging(DRUV_OP_OPEN_EXTEND, 1);
  auto b = open_logging(DRUV_OP_OPEN_EXTEND, 2);
  ASSERT_EQ(a->write("DDDD"), seqtest::kOk);
  // If EEEE could follow DDDD now, a rollback of owner 1 that cuts the file back would take it
  // away too.
  EXPECT_EQ(b->write("EEEE"), DRUV_STATUS_9(68));
  EXPECT_EQ(b->be32(DRUV_FC_LOCK_OWNER_ID), 1u);
  EXPECT_EQ(commit(1), "00");
  // The refusal left the holder's id, 1, in this field. It must be set back to 2 so that the next
  // WRITE belongs to owner 2 and rollback(2) undoes it.
  b->set_be32(DRUV_FC_LOCK_OWNER_ID, 2);
  ASSERT_EQ(b->write("EEEE"), seqtest::kOk);
  EXPECT_EQ(rollback(2), "00");
  EXPECT_EQ(a->close(), seqtest::kOk);
  EXPECT_EQ(b->close(), seqtest::kOk);
  EXPECT_EQ(contents(), "AAAABBBBCCCCDDDD");
}

TEST_F(SequentialChangeLogTest, TruncationAtRecordThreeLeavesTwoRecords) {
  SeqRecord f(path_, DRUV_ORG_RECORD_SEQUENTIAL, 4);
  ASSERT_EQ(f.open(DRUV_OP_OPEN_IO), seqtest::kOk);
  // The key names the first record to go: (3 - 1) * 4 = 8 bytes stay.
  f.set_relative_key(3);
  EXPECT_EQ(f.special(DRUV_SP_TRUNCATE), seqtest::kOk);
  ASSERT_EQ(f.close(), seqtest::kOk);
  EXPECT_EQ(contents(), "AAAABBBB");
  SeqRecord in(path_, DRUV_ORG_RECORD_SEQUENTIAL, 4);
  ASSERT_EQ(in.open(DRUV_OP_OPEN_INPUT), seqtest::kOk);
  in.set_relative_key(1);
  // An open for input may not truncate. The reads below still start at the first record, so the
  // refused call did not move the position.
  EXPECT_EQ(in.special(DRUV_SP_TRUNCATE), seqtest::kNotOutput);
  EXPECT_EQ(in.read(), seqtest::kOk);
  EXPECT_EQ(in.read(), seqtest::kOk);
  EXPECT_EQ(in.read(), seqtest::kEnd);
}

TEST_F(SequentialChangeLogTest, TruncationCutsRecordsStillInTheBuffer) {
  SeqRecord f(path_, DRUV_ORG_RECORD_SEQUENTIAL, 4);
  f.at(DRUV_FC_DATA_BUFFER_CODE) = 12;
  ASSERT_EQ(f.open(DRUV_OP_OPEN_EXTEND), seqtest::kOk);
  ASSERT_EQ(f.write("DDDD"), seqtest::kOk);
  ASSERT_EQ(f.write("EEEE"), seqtest::kOk);
  // Record 5 is EEEE, so 16 bytes stay and FFFF takes its place directly behind DDDD.
  f.set_relative_key(5);
  EXPECT_EQ(f.special(DRUV_SP_TRUNCATE), seqtest::kOk);
  ASSERT_EQ(f.write("FFFF"), seqtest::kOk);
  ASSERT_EQ(f.close(), seqtest::kOk);
  EXPECT_EQ(contents(), "AAAABBBBCCCCDDDDFFFF");
}

}  // namespace
}  // namespace druv::testing
