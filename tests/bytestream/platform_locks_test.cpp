// The platform pieces under the byte-stream layer: DiskFile transfers and
// large offsets, byte-range locks owned by the open file (not the process),
// the exclusive lock through a read-only descriptor, deny-mode markers, and
// the device table.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstddef>
#include <string>
#include <vector>

#include "bytestream_test_support.h"
#include "platform/deny_mode.h"
#include "platform/devices.h"
#include "platform/disk_file.h"
#include "platform/range_lock.h"

namespace druv::platform {
namespace {

using druv::testing::ChildChannel;
using druv::testing::ChildProcess;
using druv::testing::TempDir;

// Every open in these tests goes through here with kOpenOrCreate, so a missing file appears
// instead of failing. The default Upgrade::kReadWrite allows a wider descriptor than the access
// asked for; a test that needs a truly read-only descriptor has to pass Upgrade::kNone. A failed
// open is only recorded by EXPECT_EQ, and the caller still gets the DiskFile.
DiskFile open_file(const std::string& path, FileAccess access = FileAccess::kReadWrite,
                   Upgrade upgrade = Upgrade::kReadWrite) {
  DiskFile file;
  EXPECT_EQ(DiskFile::open(path.c_str(), access, FileCreation::kOpenOrCreate, upgrade, file), 0);
  return file;
}

TEST(DiskFileTest, TransfersAtOffsetsAndReportsTheEnd) {
  TempDir dir;
  DiskFile file = open_file(dir.path("a"));
  const char text[] = "0123456789";
  // The span takes 10 of the array's 11 bytes and so leaves out the terminating NUL.
  auto data = std::as_bytes(std::span(text, 10));
  EXPECT_EQ(file.write_at(5, data).bytes, 10u);
  std::vector<std::byte> back(20);
  // The write at offset 5 makes the file 5 + 10 = 15 bytes long, with a hole in bytes 0 to 4.
  // Asking for 20 bytes therefore gives 15 with no error: the short count alone reports the end.
  Transfer t = file.read_at(0, back);
  EXPECT_EQ(t.bytes, 15u);
  EXPECT_EQ(t.error, 0);
  EXPECT_EQ(static_cast<char>(back[5]), '0');
  // Offset 15 is exactly the file size, and a read there gives zero bytes.
  EXPECT_EQ(file.read_at(15, back).bytes, 0u);
  EXPECT_EQ(file.truncate(3), 0);
  FileFacts facts;
  ASSERT_EQ(file.facts(facts), 0);
  EXPECT_EQ(facts.kind, FileKind::kRegular);
  EXPECT_EQ(facts.size, 3u);
  EXPECT_EQ(file.sync(), 0);
}

TEST(DiskFileTest, KeepsTheAccessAskedForOnAWiderDescriptor) {
  TempDir dir;
  DiskFile file = open_file(dir.path("a"), FileAccess::kRead);
  // The descriptor could write, so the EACCES below has to come from the access DiskFile
  // remembers, not from the system.
  EXPECT_TRUE(file.descriptor_can_write());
  std::byte one{1};
  EXPECT_EQ(file.write_at(0, std::span(&one, 1)).error, EACCES);
  DiskFile writer = open_file(dir.path("a"), FileAccess::kWrite);
  std::byte back{};
  EXPECT_EQ(writer.read_at(0, std::span(&back, 1)).error, EACCES);
}

TEST(DiskFileTest, RefusesDirectoriesAndMissingFiles) {
  TempDir dir;
  DiskFile file;
  // kOpenExisting matters in both calls: the missing name must be reported with ENOENT rather than
  // created.
  EXPECT_EQ(DiskFile::open(dir.path().c_str(), FileAccess::kRead, FileCreation::kOpenExisting,
                           Upgrade::kReadWrite, file),
            EISDIR);
  EXPECT_EQ(DiskFile::open(dir.path("none").c_str(), FileAccess::kRead, FileCreation::kOpenExisting,
                           Upgrade::kReadWrite, file),
            ENOENT);
}

TEST(DiskFileTest, SparseFileBeyondFourGibibytes) {
  TempDir dir;
  DiskFile file = open_file(dir.path("big"));
  // 5000000000 is above 2^32 (4294967296). An offset cut to 32 bits anywhere would give 705032704
  // here and show in the size check. Extending by truncate leaves the file sparse, so hardly any
  // disk space is used.
  ASSERT_EQ(file.truncate(5000000000ull), 0);
  std::byte mark{0x5A};
  ASSERT_EQ(file.write_at(4999999999ull, std::span(&mark, 1)).bytes, 1u);
  std::byte back{};
  EXPECT_EQ(file.read_at(4999999999ull, std::span(&back, 1)).bytes, 1u);
  EXPECT_EQ(back, mark);
  FileFacts facts;
  ASSERT_EQ(file.facts(facts), 0);
  EXPECT_EQ(facts.size, 5000000000ull);
  // One byte at kMaxOffset would end past the limit, so the read is refused with EOVERFLOW instead
  // of reporting zero bytes as at an ordinary end. A range lock on that same single byte is
  // accepted, as RefusesRangesTheSystemCannotExpress shows.
  EXPECT_EQ(file.read_at(DiskFile::kMaxOffset, std::span(&back, 1)).error, EOVERFLOW);
}

TEST(DiskFileTest, MoveNeverReplacesAndCopyMakesAWritableCopy) {
  TempDir dir;
  druv::testing::write_file_contents(dir.path("a"), "alpha");
  druv::testing::write_file_contents(dir.path("b"), "beta");
  // A plain POSIX rename would silently replace b. The refused move must also leave a in place,
  // because the next move takes it to c.
  EXPECT_EQ(move_file(dir.path("a").c_str(), dir.path("b").c_str()), EEXIST);
  EXPECT_EQ(move_file(dir.path("a").c_str(), dir.path("c").c_str()), 0);
  EXPECT_EQ(druv::testing::read_file_contents(dir.path("c")), "alpha");
  ::chmod(dir.path("c").c_str(), 0444);
  // The last argument is true and b exists, so its old content "beta" gives way to "alpha". The
  // source has mode 0444, yet the owner must be able to write the copy.
  EXPECT_EQ(copy_file(dir.path("c").c_str(), dir.path("b").c_str(), true), 0);
  EXPECT_EQ(druv::testing::read_file_contents(dir.path("b")), "alpha");
  struct stat info;
  ASSERT_EQ(::stat(dir.path("b").c_str(), &info), 0);
  EXPECT_NE(info.st_mode & S_IWUSR, 0u);
  // The directory is refused and must survive, since the two calls after this still work inside
  // it.
  EXPECT_EQ(remove_file(dir.path().c_str()), EISDIR);
  EXPECT_EQ(remove_file(dir.path("b").c_str()), 0);
  EXPECT_EQ(remove_file(dir.path("b").c_str()), ENOENT);
}

TEST(RangeLockTest, TwoOpenFilesOfOneProcessExcludeEachOther) {
  TempDir dir;
  DiskFile first = open_file(dir.path("f"));
  DiskFile second = open_file(dir.path("f"));
  // The range is offset and length, so first holds bytes 100 to 109. Byte 105 conflicts, while
  // byte 110 is free for second. Classic POSIX process locks would let both through, because one
  // process owns both files.
  ASSERT_EQ(try_lock_range(first, 100, 10, LockKind::kExclusive), 0);
  EXPECT_EQ(try_lock_range(second, 105, 1, LockKind::kExclusive), EAGAIN);
  EXPECT_EQ(test_range(second, 100, 1, LockKind::kShared), EAGAIN);
  EXPECT_EQ(test_range(first, 100, 1, LockKind::kExclusive), 0);  // its own lock
  EXPECT_EQ(try_lock_range(second, 110, 1, LockKind::kExclusive), 0);
  EXPECT_EQ(unlock_range(first, 100, 10), 0);
  // Succeeds only because first has let go; second's own lock on byte 110 is adjacent and does not
  // matter.
  EXPECT_EQ(try_lock_range(second, 100, 10, LockKind::kExclusive), 0);
}

TEST(RangeLockTest, ClosingAnotherDescriptorKeepsTheLock) {
  TempDir dir;
  DiskFile holder = open_file(dir.path("f"));
  ASSERT_EQ(try_lock_range(holder, 0, 1, LockKind::kExclusive), 0);
  { DiskFile passer_by = open_file(dir.path("f")); }  // a classic process lock would vanish here
  DiskFile other = open_file(dir.path("f"));
  EXPECT_EQ(try_lock_range(other, 0, 1, LockKind::kExclusive), EAGAIN);
  // Closing the holding file itself does release its lock, without an explicit unlock_range.
  holder.close();
  EXPECT_EQ(try_lock_range(other, 0, 1, LockKind::kExclusive), 0);
}

TEST(RangeLockTest, ExclusiveLockThroughAReadOnlyDescriptor) {
  TempDir dir;
  druv::testing::write_file_contents(dir.path("f"), "x");
  // Upgrade::kNone is what makes this test meaningful. With the default, the descriptor could be
  // writable and the lock would be an ordinary exclusive one. POSIX write locks need a descriptor
  // open for writing, so the read-only case needs separate treatment.
  DiskFile reader = open_file(dir.path("f"), FileAccess::kRead, Upgrade::kNone);
  DiskFile other_reader = open_file(dir.path("f"), FileAccess::kRead, Upgrade::kNone);
  DiskFile writer = open_file(dir.path("f"));
  ASSERT_FALSE(reader.descriptor_can_write());
  ASSERT_EQ(try_lock_range(reader, 7, 1, LockKind::kExclusive), 0);
  // Refused attempts must leave nothing behind. A shared lock left over from other_reader would
  // make the writer's exclusive lock fail further down, after reader has unlocked.
  EXPECT_EQ(try_lock_range(other_reader, 7, 1, LockKind::kExclusive), EAGAIN);
  EXPECT_EQ(try_lock_range(writer, 7, 1, LockKind::kExclusive), EAGAIN);
  EXPECT_EQ(test_range(other_reader, 7, 1, LockKind::kShared), 0);  // it holds a shared lock
  ASSERT_EQ(unlock_range(reader, 7, 1), 0);
  // Now the roles are reversed: the writer's lock in turn keeps the read-only descriptor out.
  ASSERT_EQ(try_lock_range(writer, 7, 1, LockKind::kExclusive), 0);
  EXPECT_EQ(try_lock_range(reader, 7, 1, LockKind::kExclusive), EAGAIN);
}

TEST(RangeLockTest, RefusesRangesTheSystemCannotExpress) {
  TempDir dir;
  DiskFile file = open_file(dir.path("f"));
  // To fcntl a length of zero means "to the end of the file", so an empty range is refused rather
  // than passed on.
  EXPECT_EQ(try_lock_range(file, 10, 0, LockKind::kExclusive), EINVAL);
  // 2^63 is one more than a signed 64-bit file offset can hold. In the next call the start is
  // valid but the second byte would lie past kMaxOffset; with length 1 the range just fits.
  EXPECT_EQ(try_lock_range(file, 0x8000000000000000ull, 1, LockKind::kExclusive), EOVERFLOW);
  EXPECT_EQ(try_lock_range(file, DiskFile::kMaxOffset, 2, LockKind::kExclusive), EOVERFLOW);
  EXPECT_EQ(try_lock_range(file, DiskFile::kMaxOffset, 1, LockKind::kExclusive), 0);
}

TEST(RangeLockTest, WaitingLockIsGrantedWhenAnotherProcessReleases) {
  TempDir dir;
  std::string path = dir.path("f");
  DiskFile mine = open_file(path);
  ChildProcess child([&](const ChildChannel& channel) {
    // The child opens the path itself. A descriptor inherited from the parent would share the
    // parent's open file, and with it the ownership of locks, so nothing would conflict.
    DiskFile theirs = open_file(path);
    if (try_lock_range(theirs, 40, 4, LockKind::kExclusive) != 0) return 1;
    channel.send('L');
    channel.receive();
    return unlock_range(theirs, 40, 4) == 0 ? 0 : 2;
  });
  // 'L' arrives once the child holds bytes 40 to 43, which makes the conflict on byte 42 certain
  // rather than a matter of timing.
  ASSERT_EQ(child.receive(), 'L');
  EXPECT_EQ(try_lock_range(mine, 42, 1, LockKind::kExclusive), EAGAIN);
  // This has to come before the waiting lock: the child stays in receive() until then, and both
  // sides would wait forever. Whether the child unlocks before or after the wait begins makes no
  // difference to the result.
  child.send('g');
  EXPECT_EQ(lock_range_waiting(mine, 42, 1, LockKind::kExclusive), 0);
  EXPECT_EQ(child.join(), 0);
}

// One row: the mode the first open claims, the mode the second asks for, and whether the second
// gets it.
struct DenyCase {
  const char* name;
  ShareMode first;
  ShareMode second;
  bool second_allowed;
};

// The four flags are read, write, deny read and deny write, in that order.
constexpr ShareMode kReadShareAll{true, false, false, false};
constexpr ShareMode kWriteShareAll{false, true, false, false};
constexpr ShareMode kReadDenyWrite{true, false, false, true};
constexpr ShareMode kReadDenyRead{true, false, true, false};
constexpr ShareMode kBothExclusive{true, true, true, true};
constexpr ShareMode kWriteDenyNone{false, true, false, false};

// The rule works in both directions. The second open is refused if it does what the first denies,
// or denies what the first does. For example, kWriteDenyNone fails after kReadDenyWrite, and
// kReadDenyWrite fails after kWriteDenyNone.
const DenyCase kDenyCases[] = {
    {"readers share", kReadShareAll, kReadShareAll, true},
    {"writers share", kWriteShareAll, kWriteShareAll, true},
    {"deny write keeps writers out", kReadDenyWrite, kWriteDenyNone, false},
    {"deny write lets readers in", kReadDenyWrite, kReadShareAll, true},
    {"a writer keeps deny-write out", kWriteDenyNone, kReadDenyWrite, false},
    {"deny read keeps readers out", kReadDenyRead, kReadShareAll, false},
    {"deny read lets writers in", kReadDenyRead, kWriteDenyNone, true},
    {"exclusive keeps everyone out", kBothExclusive, kReadShareAll, false},
    {"a reader keeps exclusive out", kReadShareAll, kBothExclusive, false},
};

TEST(DenyModeTest, ConflictsBetweenTwoOpensOfOneProcess) {
  TempDir dir;
  for (const DenyCase& c : kDenyCases) {
    SCOPED_TRACE(c.name);
    DiskFile first = open_file(dir.path("f"));
    DiskFile second = open_file(dir.path("f"));
    ASSERT_EQ(claim_share_mode(first, c.first), 0);
    // A share-mode conflict is EBUSY, unlike the EAGAIN of a range lock.
    EXPECT_EQ(claim_share_mode(second, c.second), c.second_allowed ? 0 : EBUSY);
    first.close();
    // second is still open here. If it was refused, it must have left no marker, or this claim
    // could fail. If it was allowed, it holds the same mode that is claimed again, which works
    // because no allowed row has a second mode that denies anything. Keep that in mind when adding
    // rows.
    EXPECT_EQ(claim_share_mode(open_file(dir.path("f")), c.second), 0);
  }
}

TEST(DenyModeTest, ConflictsBetweenProcessesAndVanishWithTheHolder) {
  TempDir dir;
  std::string path = dir.path("f");
  for (const DenyCase& c : kDenyCases) {
    SCOPED_TRACE(c.name);
    ChildProcess child([&](const ChildChannel& channel) {
      DiskFile theirs = open_file(path);
      if (claim_share_mode(theirs, c.first) != 0) return 1;
      channel.send('C');
      // Blocks so that theirs stays open, and its claim in force, until the parent has made its
      // checks.
      channel.receive();
      return 0;
    });
    ASSERT_EQ(child.receive(), 'C');
    DiskFile mine = open_file(path);
    EXPECT_EQ(claim_share_mode(mine, c.second), c.second_allowed ? 0 : EBUSY);
    // This mode reads and writes nothing but denies both, so it conflicts with any holder that
    // reads or writes. Each first mode in the table does one or the other.
    EXPECT_TRUE(share_mode_conflicts(path.c_str(), ShareMode{false, false, true, true}));
    child.send('x');
    // Joining first ensures the child's claim has gone before the next claim is tried.
    EXPECT_EQ(child.join(), 0);
    DiskFile later = open_file(path);
    EXPECT_EQ(claim_share_mode(later, c.second), 0);
  }
}

TEST(DenyModeTest, ProbesWithoutTakingAnything) {
  TempDir dir;
  druv::testing::write_file_contents(dir.path("f"), "x");
  constexpr ShareMode kDeleting{false, false, true, true};
  // If this probe left its deny markers behind, the reader's claim below would fail.
  EXPECT_FALSE(share_mode_conflicts(dir.path("f").c_str(), kDeleting));
  EXPECT_FALSE(share_mode_conflicts(dir.path("missing").c_str(), kDeleting));
  DiskFile reader = open_file(dir.path("f"), FileAccess::kRead);
  ASSERT_EQ(claim_share_mode(reader, kReadShareAll), 0);
  EXPECT_TRUE(share_mode_conflicts(dir.path("f").c_str(), kDeleting));
  EXPECT_FALSE(share_mode_conflicts(dir.path("f").c_str(), kReadShareAll));
}

TEST(DevicesTest, NamesAndPaths) {
  // Port numbers run from 1 to 9 and map to a device numbered one lower: LPT9 is /dev/lp8, com2 is
  // /dev/ttyS1. Zero, a missing digit and two digits are refused. For unknown names the path
  // column is not compared.
  struct Case {
    const char* name;
    bool known;
    const char* path;
  } cases[] = {{"nul", true, "/dev/null"}, {"NUL", true, "/dev/null"},   {"lpt1", true, "/dev/lp0"},
               {"LPT9", true, "/dev/lp8"}, {"com2", true, "/dev/ttyS1"}, {"con", true, ""},
               {"lpt0", false, ""},        {"com", false, ""},           {"prn", false, ""},
               {"lpt10", false, ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto device = parse_device_name(c.name);
    ASSERT_EQ(device.has_value(), c.known);
    if (device) {
      EXPECT_EQ(device_path(*device), c.path);
    }
  }
  // Case is ignored and one trailing colon is accepted, but not two.
  EXPECT_TRUE(is_null_device_name("Nul:"));
  EXPECT_FALSE(is_null_device_name("nul::"));
}

TEST(DevicesTest, OpensTheNullDeviceAndTheConsoleStreams) {
  DiskFile null_device;
  ASSERT_EQ(open_device(*parse_device_name("nul"), FileAccess::kReadWrite, null_device), 0);
  FileFacts facts;
  ASSERT_EQ(null_device.facts(facts), 0);
  EXPECT_EQ(facts.kind, FileKind::kCharacterDevice);
  std::byte b{};
  EXPECT_EQ(null_device.write_stream(std::span(&b, 1)).bytes, 1u);
  DiskFile console;
  EXPECT_EQ(open_device(*parse_device_name("con"), FileAccess::kWrite, console), 0);
  // Descriptors 0 to 2 are the standard streams. A higher number shows that the console has a
  // descriptor of its own, so closing this DiskFile leaves those streams open.
  EXPECT_GT(console.descriptor(), 2);
}

}  // namespace
}  // namespace druv::platform
