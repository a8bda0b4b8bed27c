// Sequential files over injected physical failures and devices: a full
// disk while writing and at CLOSE (9/007, the file stays open), failing
// reads, the NUL device, and the outside routines CODESET and XFHLABEL
// when they are present.
#include <gtest/gtest.h>

#include "callname/callname_entries.h"
#include "seq/seq_test_support.h"
#include "xfh/xfh_test_support.h"

namespace druv::seqtest {
namespace {

// Files in memory whose writes answer "10" (the stripe layer's disk full)
// while `full` is set, and whose reads fail with `read_failure`.
class FullDisk : public testing::MemoryFiles {
 public:
  // Can be switched while a file is open, which lets a test fail one operation and let the next
  // one through.
  bool full = false;
  // Zero means that reads work; any other value is handed back as the status of the read.
  std::uint32_t read_failure = 0;
  int writes = 0;

  std::uint32_t write_file(xfh::StripeHandle handle, std::uint64_t offset,
                           std::span<const std::byte> in) override {
    // Counted before the full check, so refused writes are included.
    ++writes;
    if (full) return DRUV_STATUS('1', '0');
    return MemoryFiles::write_file(handle, offset, in);
  }
  std::uint32_t read_file(xfh::StripeHandle handle, std::uint64_t offset,
                          std::span<std::byte> buffer) override {
    if (read_failure != 0) return read_failure;
    return MemoryFiles::read_file(handle, offset, buffer);
  }
  // Takes the bytes straight from the stored file, so neither an injected read failure nor the
  // write counter is involved.
  std::string content(const std::string& name) {
    const auto& d = files[name];
    return std::string(reinterpret_cast<const char*>(d.data()), d.size());
  }
};

class IoFaults : public ::testing::Test {
 protected:
  // Declared before the scope object that points to it. Members are destroyed in reverse order, so
  // the files are uninstalled while the disk still exists.
  FullDisk disk;
  testing::ScopedPhysicalFiles scoped{&disk};
};

TEST_F(IoFaults, FullDiskAtCloseKeepsTheFileOpenUntilTheCloseSucceeds) {
  SeqRecord f("mem.txt", DRUV_ORG_LINE_SEQUENTIAL, 8);
  ASSERT_EQ(f.open(DRUV_OPEN_OUTPUT), kOk);
  ASSERT_EQ(f.write("ONE"), kOk);
  ASSERT_EQ(f.write("TWO"), kOk);
  EXPECT_EQ(disk.writes, 0) << "lines are gathered in the buffer";
  disk.full = true;
  // The close has to write the gathered lines first. When that fails it keeps the lines and the
  // open file, so the caller can free some space and close again.
  EXPECT_EQ(f.close(), kDiskFull);
  EXPECT_TRUE(f.at(DRUV_FC_OPEN_MODE) < DRUV_OPEN_CLOSED);
  disk.full = false;
  ASSERT_EQ(f.close(), kOk);
  // Both lines arrive once and in order, although the first attempt to write them was refused.
  EXPECT_EQ(disk.content("mem.txt"), "ONE\r\nTWO\r\n");
  EXPECT_EQ(disk.open_handles, 0);
}

TEST_F(IoFaults, FullDiskOnAnUnbufferedWrite) {
  SeqRecord f("mem.dat", DRUV_ORG_RECORD_SEQUENTIAL, 4, 4);
  ASSERT_EQ(f.open(DRUV_OPEN_OUTPUT), kOk);
  ASSERT_EQ(f.write("AAAA"), kOk);
  // With this organization the record reaches the disk at the write itself, so a full disk is
  // reported for the record that caused it.
  EXPECT_EQ(disk.writes, 1);
  disk.full = true;
  EXPECT_EQ(f.write("BBBB"), kDiskFull);
  disk.full = false;
  // The refused record is dropped and the file position doesn't move: CCCC goes to offset 4,
  // straight after AAAA, and the file ends up 8 bytes long.
  ASSERT_EQ(f.write("CCCC"), kOk);
  ASSERT_EQ(f.close(), kOk);
  EXPECT_EQ(disk.content("mem.dat"), "AAAACCCC");
}

// The header is written during the open. A failure there leaves the file closed and gives back the
// physical handle, unlike a failed close, which keeps both.
TEST_F(IoFaults, FullDiskWritingAVariableHeaderFailsTheOpen) {
  SeqRecord f("mem.var", DRUV_ORG_RECORD_SEQUENTIAL, 10, 1);
  f.at(DRUV_FC_RECORDING_MODE) = DRUV_RECORDING_VARIABLE;
  disk.full = true;
  EXPECT_EQ(f.open(DRUV_OPEN_OUTPUT), kDiskFull);
  EXPECT_FALSE(f.at(DRUV_FC_OPEN_MODE) < DRUV_OPEN_CLOSED);
  EXPECT_EQ(disk.open_handles, 0);
}

TEST_F(IoFaults, FailingReadsAreTheReadStatus) {
  disk.files["in.dat"] = {};
  {
    SeqRecord w("in.dat", DRUV_ORG_RECORD_SEQUENTIAL, 4, 4);
    ASSERT_EQ(w.open(DRUV_OPEN_OUTPUT), kOk);
    ASSERT_EQ(w.write("AAAA"), kOk);
    ASSERT_EQ(w.close(), kOk);
  }
  SeqRecord f("in.dat", DRUV_ORG_RECORD_SEQUENTIAL, 4, 4);
  ASSERT_EQ(f.open(DRUV_OPEN_INPUT), kOk);
  disk.read_failure = DRUV_STATUS_9(5);
  EXPECT_EQ(f.read(), DRUV_STATUS_9(5));
  disk.read_failure = 0;
  // The failed read didn't advance the position, so the same first record is delivered once
  // reading works again.
  ASSERT_EQ(f.read(), kOk);
  EXPECT_EQ(f.got(), "AAAA");
  ASSERT_EQ(f.close(), kOk);
}

// Runs without the in-memory files. Writes are accepted and thrown away, so the first read of the
// device is already at the end.
TEST(Devices, TheNulDeviceTakesLinesAndRecords) {
  for (std::uint8_t org : {DRUV_ORG_LINE_SEQUENTIAL, DRUV_ORG_RECORD_SEQUENTIAL}) {
    SeqRecord f("NUL", org, 4, 4);
    ASSERT_EQ(f.open(DRUV_OPEN_OUTPUT), kOk);
    EXPECT_EQ(f.write("ABCD"), kOk);
    EXPECT_EQ(f.close(), kOk);
    ASSERT_EQ(f.open(DRUV_OPEN_INPUT), kOk);
    EXPECT_EQ(f.read(), kEnd);
    EXPECT_EQ(f.close(), kOk);
  }
}

// CODESET as a test stands in for it: 0 upper-cases (the "EBCDIC" of the
// file), 1 lower-cases.
std::uint32_t fake_codeset(const std::uint8_t* function, std::uint8_t* area,
                           const std::uint8_t* length) {
  // The length arrives as four big-endian bytes, whatever the byte order of the machine.
  const std::uint32_t n = druv_get_be32(length);
  for (std::uint32_t i = 0; i < n; ++i) {
    area[i] =
        static_cast<std::uint8_t>(*function == 0 ? std::toupper(area[i]) : std::tolower(area[i]));
  }
  return 0;
}

// The second operation byte selects the answer: 0xFB succeeds and other codes give 3/0, so the
// test can tell that the routine's own result comes back.
std::uint32_t fake_label(std::uint8_t* operation, std::uint8_t*) {
  return operation[1] == 0xFB ? 0 : DRUV_STATUS('3', '0');
}

// Registered names stay for the life of the process: these run in a child.
TEST(OutsideRoutines, CodesetTranslatesRecordsBothWays) {
  // The child reports through its exit code, with a different number for each step, so a failure
  // shows how far it got. Writing "abcd" must put "ABCD" in the file, and reading must turn it
  // back.
  EXPECT_EXIT(
      {
        TempDir dir;
        if (!rtcore::register_entry("CODESET", &fake_codeset)) std::exit(2);
        SeqRecord f(dir.file("t.dat"), DRUV_ORG_RECORD_SEQUENTIAL, 4, 4);
        f.at(DRUV_FC_FLAGS_5F) = 0x82;
        if (f.open(DRUV_OPEN_OUTPUT) != kOk || f.write("abcd") != kOk || f.close() != kOk) {
          std::exit(3);
        }
        if (text(read_file(dir.file("t.dat"))) != "ABCD") std::exit(4);
        if (f.area(4) != "abcd") std::exit(5);  // the caller's area is untouched
        if (f.open(DRUV_OPEN_INPUT) != kOk || f.read() != kOk || f.got() != "abcd") std::exit(6);
        std::exit(f.close() == kOk ? 0 : 7);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(OutsideRoutines, TapeLabelsGoToXfhlabel) {
  EXPECT_EXIT(
      {
        TempDir dir;
        if (!rtcore::register_entry("XFHLABEL", &fake_label)) std::exit(2);
        SeqRecord f(dir.file("t.dat"), DRUV_ORG_RECORD_SEQUENTIAL, 4, 4);
        if (f.open(DRUV_OPEN_OUTPUT) != kOk) std::exit(3);
        if (f.fa(0xFB) != kOk) std::exit(4);
        if (f.fa(0xFC) != DRUV_STATUS('3', '0')) std::exit(5);
        std::exit(f.close() == kOk ? 0 : 6);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace druv::seqtest

namespace druv::seqtest {
namespace {

// Two opens of one file without joining (separate physical opens, deny
// none, operating-system locking): the reader takes the file's end afresh
// at every operation and sees what the writer appended.
TEST(SharedFiles, ReadersSeeAppendsAndTheEndMarkIsTakenAfresh) {
  TempDir dir;
  const std::string path = dir.file("shared.txt");
  // The 0x1A sits at offset 3, and the writer's append has to start there rather than after it, or
  // the reader would stop before B.
  write_file(path, bytes("A\r\n\x1a"));
  SeqRecord writer(path, DRUV_ORG_LINE_SEQUENTIAL, 4);
  SeqRecord reader(path, DRUV_ORG_LINE_SEQUENTIAL, 4);
  writer.at(DRUV_FC_LOCK_FLAGS_18) = DRUV_LF18_MANUAL_LOCK;
  reader.at(DRUV_FC_LOCK_FLAGS_18) = DRUV_LF18_MANUAL_LOCK;
  ASSERT_EQ(writer.open(DRUV_OPEN_EXTEND), kOk);
  ASSERT_EQ(reader.open(DRUV_OPEN_INPUT), kOk);
  ASSERT_EQ(reader.read(), kOk);
  EXPECT_EQ(reader.got(), "A");
  // The line must be visible to the reader at once, although the writer hasn't closed its file.
  ASSERT_EQ(writer.write("B"), kOk);
  ASSERT_EQ(reader.read(), kOk);
  EXPECT_EQ(reader.got(), "B");
  // The reader now stands at offset 6, behind the first two lines. The file is replaced under it
  // with one more line there, and the mark moves to offset 9.
  write_file(path, bytes("A\r\nB\r\nC\r\n\x1a"));
  ASSERT_EQ(reader.read(), kOk);
  EXPECT_EQ(reader.got(), "C");
  EXPECT_EQ(reader.read(), kEnd);
  ASSERT_EQ(reader.close(), kOk);
  ASSERT_EQ(writer.close(), kOk);
}

TEST(SharedFiles, ALockedRecordIsDeliveredWith68) {
  TempDir dir;
  const std::string path = dir.file("locked.dat");
  write_file(path, bytes("AAAABBBB"));
  SeqRecord one(path, DRUV_ORG_RECORD_SEQUENTIAL, 4, 4);
  SeqRecord two(path, DRUV_ORG_RECORD_SEQUENTIAL, 4, 4);
  one.at(DRUV_FC_LOCK_FLAGS_18) = DRUV_LF18_MANUAL_LOCK;
  two.at(DRUV_FC_LOCK_FLAGS_18) = DRUV_LF18_MANUAL_LOCK;
  ASSERT_EQ(one.open(DRUV_OPEN_IO), kOk);
  ASSERT_EQ(two.open(DRUV_OPEN_IO), kOk);
  ASSERT_EQ(one.fa(DRUV_OP_READ_NEXT_LOCK), kOk);
  // The data is delivered together with the lock status, so a caller can look at the record
  // without owning it.
  EXPECT_EQ(two.fa(DRUV_OP_READ_NEXT_LOCK), DRUV_STATUS_9(68));
  EXPECT_EQ(two.got(), "AAAA");
  // A record delivered with a lock error doesn't become the current record, so there is nothing to
  // rewrite.
  EXPECT_EQ(two.rewrite("XXXX"), kNoCurrent);
  // Not skipped: the next read meets the locked record again.
  EXPECT_EQ(two.fa(DRUV_OP_READ_NEXT_LOCK), DRUV_STATUS_9(68));
  ASSERT_EQ(one.fa(DRUV_OP_UNLOCK), kOk);
  // The position stayed on the first record through both refusals, so the same read succeeds as
  // soon as the other side unlocks.
  ASSERT_EQ(two.fa(DRUV_OP_READ_NEXT_LOCK), kOk);
  EXPECT_EQ(two.got(), "AAAA");
  ASSERT_EQ(two.rewrite("XXXX"), kOk);
  ASSERT_EQ(one.close(), kOk);
  ASSERT_EQ(two.close(), kOk);
  EXPECT_EQ(text(read_file(path)), "XXXXBBBB");
}

}  // namespace
}  // namespace druv::seqtest
