// The file-system list (priorities, the open fallback on errors 0, 13 and
// 37), the descriptor table, the lock table, and the release of every open
// file when the run-time's process memory chain goes at shut-down.
#include "rtfile/bytestream/file_systems.h"

#include <gtest/gtest.h>

#include <vector>

#include "bytestream_test_support.h"
#include "routine_calls.h"
#include "rtbase/memory.h"
#include "rtfile/bytestream/descriptor_table.h"
#include "rtfile/bytestream/handles.h"
#include "rtfile/bytestream/lock_table.h"
#include "rtfile/bytestream/routines.h"

namespace druv::rtfile {
namespace {

using druv::testing::ChildChannel;
using druv::testing::ChildProcess;
using druv::testing::TempDir;

// Exercises the run-time's open path and the tables behind it. A fake file system with a
// selectable answer is put on the list beside the built-in ones, and its counters and results show
// which file system was asked and which one owns the handle. The descriptor and lock tables are
// checked by filling and emptying them. The shut-down tests work in a child process, because they
// release that process's open files or end it, and the parent observes the effect from outside.
std::vector<std::uint32_t> priorities() {
  std::uint32_t out[16];
  std::uint32_t n = file_system_priorities(out, 16);
  // The count is clamped to the array, so a larger returned count cannot make the copy run past
  // it.
  return std::vector<std::uint32_t>(out, out + std::min<std::uint32_t>(n, 16));
}

// A file system that accepts every name and answers opens with a chosen
// error, or with an object of its own when the error is kSucceed.
struct FakeFileSystem {
  // A marker outside the error numbers used here; 0 cannot serve, because an open that answers 0
  // without an object is itself one of the cases tested.
  static constexpr std::uint32_t kSucceed = 0xFFFF;
  // The state is static because the operations are plain functions without a fake instance to work
  // on. It is therefore shared between tests, and the fixture resets it.
  static inline std::uint32_t answer = 13;
  static inline int accepted = 0;
  static inline int opened = 0;
  static inline int attempts = 0;
  static inline int closed = 0;

  static bool accept(void*, const FileName&, FileIterator&) {
    ++accepted;
    return true;
  }
  static void release(FileIterator&) {}
  static std::uint32_t query_by_name(FileIterator&, ObjectFacts& out) {
    out.kind = ObjectKind::kDisk;
    return 0;
  }
  static OpenResult open(FileIterator&, std::uint32_t) {
    // Counted before the answer is chosen, so refused opens count too; the other counter takes
    // only successful ones.
    ++attempts;
    if (answer != kSucceed) return {nullptr, answer};
    ++opened;
    auto* object = new FileObject;
    // The object carries the fake's own table, which is how later calls on the handle come back
    // here. The object is owned by the handle until close deletes it.
    object->ops = &ops;
    return {object, 0};
  }
  static std::uint32_t close(FileObject* object) {
    ++closed;
    delete object;
    return 0;
  }
  static std::size_t read(FileObject* o, std::span<std::byte>) {
    o->last_error = 0;
    return 0;
  }
  // Claims that all bytes were written while keeping none of them.
  static std::size_t write(FileObject* o, std::span<const std::byte> d) {
    o->last_error = 0;
    return d.size();
  }
  static bool seek(FileObject* o, std::uint64_t) {
    o->last_error = 0;
    return true;
  }
  static LockOutcome lock(FileObject*, std::uint64_t, std::uint64_t, std::uint16_t) {
    return LockOutcome::kGranted;
  }
  static LockOutcome unlock(FileObject*, std::uint64_t, std::uint64_t, std::uint16_t, bool) {
    return LockOutcome::kGranted;
  }
  static bool query(FileObject* o, ObjectFacts& out) {
    o->last_error = 0;
    out = ObjectFacts{};
    // Differs from the 4 bytes of the file on disk, so a size query reveals who answered it.
    out.size = 42;
    return true;
  }
  static bool simple(FileObject* o) {
    o->last_error = 0;
    return true;
  }

  // The entries are matched by position, so their order must follow the members of FileOps. One
  // trivial function fills two slots.
  static constexpr FileOps ops = {&accept, &release, &file_system_internal_error,
                                  nullptr, nullptr,  &query_by_name,
                                  &open,   &close,   &read,
                                  &write,  &seek,    &lock,
                                  &unlock, &query,   &simple,
                                  &simple, nullptr};
};

class FileSystemListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FakeFileSystem::answer = 13;
    FakeFileSystem::accepted = FakeFileSystem::opened = FakeFileSystem::closed = 0;
    FakeFileSystem::attempts = 0;
    druv::testing::write_file_contents(dir_.path("f"), "disk");
  }
  // The node is a member of the fixture and must be off the list before it is destroyed. Some
  // tests have already unregistered it by then, so this may be the second call for the same node.
  void TearDown() override { unregister_file_system(fake_); }

  // Priority 5 sorts before the built-in 31 and 32, so the fake is asked first.
  FileSystemNode fake_{nullptr, 5, &FakeFileSystem::ops, nullptr};
  TempDir dir_;
};

TEST_F(FileSystemListTest, DevicesBeforeDiskAndEqualPrioritiesAfterExistingOnes) {
  EXPECT_EQ(priorities(), (std::vector<std::uint32_t>{31, 32}));
  // Same priority as the disk's 32. The list of numbers cannot show which of the two comes first;
  // the open further down does.
  FileSystemNode late{nullptr, 32, &FakeFileSystem::ops, nullptr};
  register_file_system(late);
  register_file_system(fake_);
  register_file_system(fake_);  // twice changes nothing
  EXPECT_EQ(priorities(), (std::vector<std::uint32_t>{5, 31, 32, 32}));
  // The disk file system comes before the later node of equal priority and
  // opens the file, so the later one is never asked.
  FakeFileSystem::answer = 65;
  // At priority 5 the fake would be asked before the disk and end the open with 65, so only the
  // late node may remain for this check.
  unregister_file_system(fake_);
  druv::testing::Opened opened = druv::testing::open_named(dir_.path("f"));
  EXPECT_EQ(opened.status, 0u);
  EXPECT_EQ(FakeFileSystem::attempts, 0);
  EXPECT_EQ(druv::testing::close_handle(opened.handle), 0u);
  // A local node, which the fixture does not know about, so the test has to remove it itself.
  unregister_file_system(late);
  EXPECT_EQ(priorities(), (std::vector<std::uint32_t>{31, 32}));
}

TEST_F(FileSystemListTest, FallsThroughOnlyOnErrorsZeroThirteenAndThirtySeven) {
  register_file_system(fake_);
  struct Case {
    std::uint32_t fake_error;
    // Zero means the disk file system opened the file after the fake declined. Otherwise the
    // fake's error is final and appears in the low byte under 0x39: 65 is 0x41 and gives 0x3941,
    // 181 is 0xB5 and gives 0x39B5.
    std::uint32_t status;
  } cases[] = {{0, 0}, {13, 0}, {37, 0}, {65, 0x3941}, {9, 0x3909}, {181, 0x39B5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fake_error);
    FakeFileSystem::answer = c.fake_error;
    FakeFileSystem::attempts = 0;
    druv::testing::Opened opened = druv::testing::open_named(dir_.path("f"));
    EXPECT_EQ(FakeFileSystem::attempts, 1);
    EXPECT_EQ(opened.status, c.status);
    if (opened.status == 0) {
      // Reading the real contents proves that the handle belongs to the disk and not to the fake.
      EXPECT_EQ(druv::testing::read_at(opened.handle, 0, 4).data, "disk");
      EXPECT_EQ(druv::testing::close_handle(opened.handle), 0u);
    }
  }
}

TEST_F(FileSystemListTest, TheFirstFileSystemThatOpensOwnsTheHandle) {
  register_file_system(fake_);
  FakeFileSystem::answer = FakeFileSystem::kSucceed;
  druv::testing::Opened opened = druv::testing::open_named(dir_.path("f"));
  ASSERT_EQ(opened.status, 0u);
  EXPECT_EQ(FakeFileSystem::opened, 1);
  EXPECT_EQ(druv::testing::size_of(opened.handle), 42u);
  EXPECT_EQ(druv::testing::close_handle(opened.handle), 0u);
  EXPECT_EQ(FakeFileSystem::closed, 1);
}

TEST_F(FileSystemListTest, ALastFallThroughErrorIsTheResult) {
  // Names in a missing directory are refused by the disk: the fake's 13 is
  // the answer of the last file system that accepted the name.
  register_file_system(fake_);
  // The low byte 0x0D is the fake's 13. Once the fake is gone, the same name gives 9 instead.
  EXPECT_EQ(druv::testing::open_named(dir_.path("none/f")).status, 0x390Du);
  unregister_file_system(fake_);
  EXPECT_EQ(druv::testing::open_named(dir_.path("none/f")).status, 0x3909u);
}

TEST(DescriptorTableTest, EveryOpenTakesASlotAndCloseFreesIt) {
  TempDir dir;
  std::uint32_t before = descriptor_slots_in_use();
  // The standard descriptors 0 to 2 already hold slots, so the test compares with this starting
  // count, not with zero.
  EXPECT_GE(before, 3u);
  std::vector<std::uint32_t> handles;
  for (int i = 0; i < 300; ++i) {  // more than one growth of the table
    druv::testing::Opened opened = druv::testing::create_named(dir.path("f" + std::to_string(i)));
    ASSERT_EQ(opened.status, 0u);
    handles.push_back(opened.handle);
  }
  EXPECT_EQ(descriptor_slots_in_use(), before + 300);
  for (std::uint32_t h : handles) EXPECT_EQ(druv::testing::close_handle(h), 0u);
  EXPECT_EQ(descriptor_slots_in_use(), before);
  // Closing 300 files must leave the standard descriptors in their own slots.
  EXPECT_EQ(descriptor_in_slot(0), 0);
  EXPECT_EQ(descriptor_in_slot(2), 2);
}

TEST(LockTableTest, GrowsByThirtyAndGoesWhenEmpty) {
  LockTable table;
  // Locks cover 0-4, 10-14 and so on up to 300-304. The 31st does not fit the first 30 entries,
  // hence the capacity of 60.
  for (std::uint64_t i = 0; i < 31; ++i) ASSERT_TRUE(table.add(i * 10, 5));
  EXPECT_EQ(table.capacity(), 60u);
  EXPECT_EQ(table.held(), 31u);
  EXPECT_NE(table.containing(12), nullptr);
  // The end is exclusive: the lock starting at 10 covers 10 to 14.
  EXPECT_EQ(table.containing(15), nullptr);
  EXPECT_TRUE(table.overlaps(14, 2));
  // Bytes 15 to 19 fill the gap between two locks exactly, so touching both neighbours is not an
  // overlap.
  EXPECT_FALSE(table.overlaps(15, 5));
  EXPECT_FALSE(table.overlaps(15, 0));
  ASSERT_TRUE(table.add(1000, 0));
  EXPECT_EQ(table.containing(1000), nullptr);  // a zero-length lock contains nothing
  EXPECT_NE(table.exact(1000, 0), nullptr);
  std::vector<std::uint64_t> starts;
  // The starts are collected first, so the table is not changed while it is being walked.
  table.for_each_held([&](std::uint64_t start, std::uint64_t) { starts.push_back(start); });
  ASSERT_EQ(starts.size(), 32u);
  // An exact match needs start and length, and the lock at 1000 is the one with length 0.
  for (std::uint64_t start : starts) table.remove(*table.exact(start, start == 1000 ? 0 : 5));
  EXPECT_EQ(table.held(), 0u);
  EXPECT_EQ(table.capacity(), 0u);
}

TEST(ShutDownTest, ReleasingTheProcessChainClosesEveryOpenFile) {
  TempDir dir;
  std::string name = dir.path("f");
  druv::testing::write_file_contents(name, "x");
  // The child's return values 1 to 4 tell which step failed, and the letters keep the two
  // processes in step.
  ChildProcess child([&](const ChildChannel& channel) {
    druv::testing::Opened first = druv::testing::open_named(name, 3, 0);  // deny both
    druv::testing::Opened second = druv::testing::create_named(name + "2");
    if (first.status != 0 || second.status != 0) return 1;
    if (druv::testing::get_lock(second.handle, 5, 1) != 0) return 2;
    channel.send('O');
    channel.receive();
    // Reached only after the parent has seen its open refused, so the files are certainly still
    // open up to here.
    std::uint32_t before = handle_record_count();
    rtcore::free_chain(rtcore::process_chain(), rtcore::RunDestructor::kYes);
    // Both records must have gone with the chain, and the old handle must then be unknown to
    // close.
    if (handle_record_count() != before - 2) return 3;
    if (druv::testing::close_handle(first.handle) != 0x3902) return 4;
    channel.send('R');
    channel.receive();
    return 0;
  });
  ASSERT_EQ(child.receive(), 'O');
  EXPECT_EQ(druv::testing::open_named(name).status, 0x3941u);
  child.send('r');
  ASSERT_EQ(child.receive(), 'R');
  // The child is still alive, waiting for a letter, so this open and the lock below succeed
  // because of the chain release and not because the process ended.
  druv::testing::Opened mine = druv::testing::open_named(name, 3, 0);
  EXPECT_EQ(mine.status, 0u);
  druv::testing::Opened other = druv::testing::open_named(name + "2");
  EXPECT_EQ(druv::testing::get_lock(other.handle, 5, 1), 0u);
  child.send('x');
  EXPECT_EQ(child.join(), 0);
  EXPECT_EQ(druv::testing::close_handle(mine.handle), 0u);
  EXPECT_EQ(druv::testing::close_handle(other.handle), 0u);
}

TEST(ShutDownTest, AProcessEndingWithOpenFilesFinishesCleanly) {
  TempDir dir;
  std::string name = dir.path("f");
  ChildProcess child([&](const ChildChannel&) {
    druv::testing::Opened first = druv::testing::create_named(name, 3, 0);
    druv::testing::Opened second = druv::testing::open_named(name + "x", 3, 3, true);
    if (first.status != 0 || second.status != 0) return 1;
    if (druv::testing::get_lock(first.handle, 1, 1) != 0) return 2;
    std::uint8_t number = 0;
    if (CBL_SET_SEMAPHORE(&second.handle, &number) != 0) return 3;
    // Leaves with a lock, a semaphore and two files still held. The code 7 differs from the
    // failure returns 1 to 3, so the parent sees it only if the exit ran through normally.
    std::exit(7);  // the library's finalisation releases the handles
  });
  EXPECT_EQ(child.join(), 7);
}

}  // namespace
}  // namespace druv::rtfile
