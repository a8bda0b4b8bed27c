// Virtual files: handles and the free-slot hint, reads and writes across
// pages, committed memory, the page pool, invalid handles, program release,
// the full table, and the exported routines.
#include "rtfile/vfile/vfile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <thread>
#include <vector>

#include "druv/files.h"
#include "rtbase/memory.h"
#include "rtbase/program.h"
#include "rtfile/vfile/page_space.h"

namespace druv::rtfile {
namespace {

// Exercises the virtual file table from two sides: the internal functions that open, read, write
// and close, and the exported CBL_ routines that wrap the same handles. Results are judged by the
// bytes read back, by the status of the last operation, and by the counters for the table, the
// page records and the committed memory. That state belongs to the whole process, so everything is
// released before and after each test. The exact handle numbers and counts expected below hold
// only because each test starts from that released state.
class Vfile : public ::testing::Test {
 protected:
  void SetUp() override { release_all_vfiles(); }
  void TearDown() override { release_all_vfiles(); }

  // Uses EXPECT because a fatal ASSERT can't stand in a function that returns a value. After a
  // failed open the test therefore goes on with whatever handle came back.
  static VfileHandle open() {
    const VfileOpen opened = open_vfile();
    EXPECT_EQ(opened.status, kVfileStatusOk);
    return opened.handle;
  }
};

std::vector<std::uint8_t> bytes(std::initializer_list<int> values) {
  std::vector<std::uint8_t> out;
  for (int v : values) out.push_back(static_cast<std::uint8_t>(v));
  return out;
}

TEST_F(Vfile, HandlesStartAtOneAndAreReused) {
  EXPECT_EQ(open(), 1);
  EXPECT_EQ(open(), 2);
  // Handle 2 stays open here, so the next open gets the freed 1 and the one after it has to skip
  // to 3.
  close_vfile(1);
  EXPECT_EQ(open(), 1);
  EXPECT_EQ(open(), 3);
}

TEST_F(Vfile, ExportedOpenStoresHandleAndStatus) {
  // Both variables start with values that a successful open doesn't produce, so an open that
  // stored nothing would be noticed.
  std::uint16_t handle = 0xFFFF;
  std::uint8_t status = 'x';
  EXPECT_EQ(CBL_OPEN_VFILE(&handle, &status), 0);
  EXPECT_EQ(handle, 1);
  EXPECT_EQ(status, '0');
  EXPECT_EQ(CBL_CLOSE_VFILE(handle), 0);
}

// The read and write calls take no status argument. The byte changes because the open keeps its
// address, so the variable must live until the handle is closed.
TEST_F(Vfile, ReadsAndWritesSetTheStatusByteGivenToTheOpen) {
  std::uint16_t handle = 0;
  std::uint8_t status = 'x';
  ASSERT_EQ(CBL_OPEN_VFILE(&handle, &status), 0);
  std::uint8_t buffer[32] = {};
  status = 'x';
  EXPECT_EQ(CBL_WRITE_VFILE(handle, 0, 4, buffer), 0);
  EXPECT_EQ(status, '0');
  EXPECT_EQ(CBL_WRITE_VFILE(handle, 0xFFFFFFF0u, 32, buffer), 1);  // beyond 4 GiB
  EXPECT_EQ(status, '9');
  EXPECT_EQ(CBL_READ_VFILE(handle, 0, 4, buffer), 0);
  EXPECT_EQ(status, '0');
  // The last valid offset plus 2 bytes ends one byte past 4 GiB, so the whole read is refused.
  EXPECT_EQ(CBL_READ_VFILE(handle, 0xFFFFFFFFu, 2, buffer), 1);
  EXPECT_EQ(status, '9');
  EXPECT_EQ(CBL_CLOSE_VFILE(handle), 0);
}

TEST_F(Vfile, WriteAcrossAPageBoundary) {
  const VfileHandle h = open();
  const auto data = bytes({1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
  ASSERT_EQ(CBL_WRITE_VFILE(h, 524'286, 10, data.data()), 0);
  // 2 bytes at the end of page 0, 8 at the start of page 1.
  EXPECT_EQ(vfile_page_committed(h, 0), kVfilePageSize);
  // The 8 bytes in page 1 need just one commit step, while the 2 bytes at the end of page 0 force
  // that page to be committed to its full size.
  EXPECT_EQ(vfile_page_committed(h, 1), kCommitStep);
  std::vector<std::uint8_t> end_of_0(2), start_of_1(8), all(10);
  ASSERT_TRUE(read_vfile(h, 524'286, end_of_0));
  ASSERT_TRUE(read_vfile(h, 524'288, start_of_1));
  // The two reads above check each page alone; this one checks that a single read is split at the
  // boundary and joined in the right order.
  ASSERT_EQ(CBL_READ_VFILE(h, 524'286, 10, all.data()), 0);
  EXPECT_EQ(end_of_0, bytes({1, 2}));
  EXPECT_EQ(start_of_1, bytes({3, 4, 5, 6, 7, 8, 9, 10}));
  EXPECT_EQ(all, data);
}

// A missing page counts as a successful read that copies nothing, so a caller that needs zeros
// must clear the buffer first.
TEST_F(Vfile, ReadFromANewFileLeavesTheBufferUnchanged) {
  const VfileHandle h = open();
  std::vector<std::uint8_t> buffer(100, 0xAB);
  EXPECT_EQ(CBL_READ_VFILE(h, 0, 100, buffer.data()), 0);
  EXPECT_TRUE(std::all_of(buffer.begin(), buffer.end(), [](auto b) { return b == 0xAB; }));
  EXPECT_EQ(vfile_stats().page_records, 0u);  // reading makes no page
}

TEST_F(Vfile, UnwrittenBytesOfAWrittenPageReadAsZero) {
  const VfileHandle h = open();
  const auto data = bytes({9, 8, 7, 6, 5});
  ASSERT_TRUE(write_vfile(h, 100, data));
  std::vector<std::uint8_t> buffer(50, 0xAB);
  ASSERT_TRUE(read_vfile(h, 90, buffer));
  for (std::size_t i = 0; i < buffer.size(); ++i) {
    // The read starts 10 bytes before the write, so file offsets 100 to 104 land at indexes 10 to
    // 14.
    const int expected = i >= 10 && i < 15 ? data[i - 10] : 0;
    EXPECT_EQ(buffer[i], expected) << i;
  }
  // Beyond the committed part of the page, still inside it: zeros, and the
  // read commits nothing.
  std::vector<std::uint8_t> far(16, 0xAB);
  ASSERT_TRUE(read_vfile(h, 100'000, far));
  EXPECT_TRUE(std::all_of(far.begin(), far.end(), [](auto b) { return b == 0; }));
  EXPECT_EQ(vfile_page_committed(h, 0), kCommitStep);
  // A missing page after a written one leaves its part of the buffer alone.
  std::vector<std::uint8_t> spanning(8, 0xAB);
  // Four bytes come from the end of page 0 and four from page 1, which has no record yet.
  ASSERT_TRUE(read_vfile(h, kVfilePageSize - 4, spanning));
  EXPECT_EQ(spanning, bytes({0, 0, 0, 0, 0xAB, 0xAB, 0xAB, 0xAB}));
}

// The committed size is the end of the furthest write in a page, rounded up to a multiple of
// 8,192.
TEST_F(Vfile, MemoryIsCommittedInStepsAsTheWrittenEndAdvances) {
  const VfileHandle h = open();
  ASSERT_TRUE(write_vfile(h, 0, bytes({1})));
  EXPECT_EQ(vfile_page_committed(h, 0), 8'192u);
  ASSERT_TRUE(write_vfile(h, 8'191, bytes({2})));
  EXPECT_EQ(vfile_page_committed(h, 0), 8'192u);
  // This byte ends at 8,193, one past the first step, so a second step is needed. The write at
  // 8,191 ended exactly on the step and needed none.
  ASSERT_TRUE(write_vfile(h, 8'192, bytes({3})));
  EXPECT_EQ(vfile_page_committed(h, 0), 16'384u);
  // The end is 40,001, which rounds up to five steps. The gap since the previous end is committed
  // along with it.
  ASSERT_TRUE(write_vfile(h, 40'000, bytes({4})));
  EXPECT_EQ(vfile_page_committed(h, 0), 40'960u);
  EXPECT_EQ(vfile_stats().committed_bytes, 40'960u);
  ASSERT_TRUE(write_vfile(h, 3 * kVfilePageSize, bytes({5})));  // pages 1 and 2 stay absent
  EXPECT_FALSE(vfile_page_committed(h, 1));
  EXPECT_EQ(vfile_page_committed(h, 3), 8'192u);
}

TEST_F(Vfile, ClosedPagesGoToThePoolAndAreReused) {
  VfileHandle h = open();
  ASSERT_TRUE(write_vfile(h, 0, bytes({1})));
  ASSERT_TRUE(write_vfile(h, kVfilePageSize, bytes({2})));
  EXPECT_EQ(vfile_stats().page_records, 2u);
  close_vfile(h);
  VfileStats stats = vfile_stats();
  // Closing gives back the committed memory but keeps both page records for later files.
  EXPECT_EQ(stats.page_records, 2u);
  EXPECT_EQ(stats.pooled_pages, 2u);
  EXPECT_EQ(stats.committed_bytes, 0u);
  h = open();
  std::vector<std::uint8_t> buffer(4, 0xAB);
  ASSERT_TRUE(write_vfile(h, 10, bytes({7})));
  ASSERT_TRUE(read_vfile(h, 8, buffer));
  EXPECT_EQ(buffer, bytes({0, 0, 7, 0}));  // a pooled page comes back zeroed
  stats = vfile_stats();
  // The new file's page came out of the pool: the record count is still 2 and one record is left
  // waiting.
  EXPECT_EQ(stats.page_records, 2u);
  EXPECT_EQ(stats.pooled_pages, 1u);
}

// Closing a handle that isn't open still returns 0, so the result doesn't tell the caller. The
// hint is compared too, because a real close moves it to the closed entry.
TEST_F(Vfile, CloseOfZeroOrAnUnusedHandleChangesNothing) {
  const VfileHandle h = open();
  ASSERT_TRUE(write_vfile(h, 0, bytes({1, 2})));
  const VfileStats before = vfile_stats();
  EXPECT_EQ(CBL_CLOSE_VFILE(0), 0);
  EXPECT_EQ(CBL_CLOSE_VFILE(5), 0);
  EXPECT_EQ(CBL_CLOSE_VFILE(60'000), 0);
  const VfileStats after = vfile_stats();
  EXPECT_EQ(after.open_files, before.open_files);
  EXPECT_EQ(after.hint, before.hint);
  std::vector<std::uint8_t> buffer(2);
  ASSERT_TRUE(read_vfile(h, 0, buffer));
  EXPECT_EQ(buffer, bytes({1, 2}));
}

TEST_F(Vfile, InvalidHandlesFailReadsAndWrites) {
  const VfileHandle h = open();
  std::uint8_t buffer[4] = {};
  // The values are zero, an entry next to the open one, one past the first sixteen entries, and
  // the largest 16-bit number.
  for (std::uint16_t bad : {0, 2, 17, 65'535}) {
    EXPECT_EQ(CBL_READ_VFILE(bad, 0, 4, buffer), 1) << bad;
    EXPECT_EQ(CBL_WRITE_VFILE(bad, 0, 4, buffer), 1) << bad;
  }
  close_vfile(h);
  EXPECT_EQ(CBL_READ_VFILE(h, 0, 4, buffer), 1);
  EXPECT_EQ(CBL_WRITE_VFILE(h, 0, 4, buffer), 1);
}

TEST_F(Vfile, RangesBeyondFourGibFail) {
  const VfileHandle h = open();
  std::uint8_t buffer[32] = {};
  EXPECT_EQ(CBL_WRITE_VFILE(h, 0xFFFFFFF0u, 32, buffer), 1);
  EXPECT_EQ(vfile_status(h), kVfileStatusFailed);
  EXPECT_EQ(vfile_stats().page_records, 0u);                  // nothing wrapped round to page 0
  EXPECT_EQ(CBL_WRITE_VFILE(h, 0xFFFFFFF0u, 16, buffer), 0);  // the last 16 bytes fit
  EXPECT_EQ(vfile_status(h), kVfileStatusOk);
  EXPECT_EQ(CBL_READ_VFILE(h, 0xFFFFFFFFu, 2, buffer), 1);
  // With a length of zero the buffer isn't needed, so a null pointer is accepted.
  EXPECT_EQ(CBL_READ_VFILE(h, 0, 0, nullptr), 0);
}

TEST_F(Vfile, WriteThatRunsOutOfMemoryKeepsTheEarlierPieces) {
  const VfileHandle h = open();
  // Page 0 must have its record before the limit is lowered; otherwise the first piece would fail
  // as well and nothing would be kept.
  ASSERT_TRUE(write_vfile(h, 0, bytes({1})));  // page 0 exists
  const std::uint32_t limit = rtcore::memory_limit();
  rtcore::set_memory_limit(rtcore::memory_in_use());  // no new page record
  const auto data = bytes({1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
  const bool written = write_vfile(h, 524'286, data);
  // The limit holds for the whole process, so it is restored before any check can end the test.
  rtcore::set_memory_limit(limit);
  EXPECT_FALSE(written);
  EXPECT_EQ(vfile_status(h), kVfileStatusFailed);
  std::vector<std::uint8_t> piece(2);
  ASSERT_TRUE(read_vfile(h, 524'286, piece));
  EXPECT_EQ(piece, bytes({1, 2}));
  EXPECT_FALSE(vfile_page_committed(h, 1));
}

TEST_F(Vfile, TableGrowsBySixteenAndTheHintFollows) {
  std::vector<VfileHandle> handles;
  // Sixteen opens fill the first block of entries, and the seventeenth makes the table grow to 32.
  for (int i = 0; i < 17; ++i) handles.push_back(open());
  EXPECT_EQ(handles.back(), 17);
  EXPECT_EQ(vfile_stats().table_entries, 32u);
  close_vfile(5);
  close_vfile(3);
  // The hint counts entries from zero: handle 3 is entry 2.
  EXPECT_EQ(vfile_stats().hint, 2u);  // the last closed entry
  EXPECT_EQ(open(), 3);
  EXPECT_EQ(open(), 5);  // the scan from entry 3 finds entry 5 first
  // Handles 1 to 17 are all in use again, so the next free one is 18.
  EXPECT_EQ(open(), 18);
}

TEST_F(Vfile, FullTableRefusesOpensUntilAClose) {
  for (std::uint32_t i = 1; i <= kVfileTableMax; ++i) {
    const VfileOpen opened = open_vfile();
    ASSERT_EQ(opened.handle, i);
  }
  VfileStats stats = vfile_stats();
  EXPECT_EQ(stats.table_entries, kVfileTableMax);
  EXPECT_FALSE(stats.hint);
  std::uint16_t handle = 7;
  std::uint8_t status = 'x';
  // The call returns 0 even when the open is refused. Only handle 0 and status '9' tell the
  // caller.
  EXPECT_EQ(CBL_OPEN_VFILE(&handle, &status), 0);
  EXPECT_EQ(handle, 0);
  EXPECT_EQ(status, '9');
  close_vfile(1000);
  EXPECT_EQ(open(), 1000);
  EXPECT_EQ(open_vfile().handle, 0);
}

TEST_F(Vfile, ProgramReleaseClosesItsFiles) {
  rtcore::ProgramDescriptor program;
  program.name = "VFILEOWNER";
  VfileHandle owned = 0;
  {
    // A file belongs to the program that is current when it is opened. Ownership doesn't limit
    // use: the write below works after the scope has ended.
    rtcore::ProgramScope scope(program);
    owned = open();
  }
  const VfileHandle other = open();
  ASSERT_TRUE(write_vfile(owned, 0, bytes({1})));
  close_program_vfiles(program);
  std::uint8_t buffer[1];
  EXPECT_EQ(CBL_READ_VFILE(owned, 0, 1, buffer), 1);
  EXPECT_EQ(CBL_READ_VFILE(other, 0, 1, buffer), 0);
}

TEST_F(Vfile, HandlesWorkFromSeveralThreads) {
  constexpr int kThreads = 4;
  std::vector<VfileHandle> handles;
  // All files are opened before the threads start, so each thread has its own handle and the
  // threads share only the table and the page memory.
  for (int i = 0; i < kThreads; ++i) handles.push_back(open());
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (std::uint32_t i = 0; i < 200; ++i) {
        // Each thread has its own range of values, 0 to 49 for the first and 150 to 199 for the
        // last, so a byte that landed in another thread's file shows up.
        const std::uint8_t value = static_cast<std::uint8_t>(t * 50 + i % 50);
        // The step of 4,099 takes the last write to offset 815,701, so each file needs a second
        // page while the other threads are also asking for pages.
        const std::uint8_t one[1] = {value};
        (void)write_vfile(handles[t], i * 4'099, one);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) {
    for (std::uint32_t i = 0; i < 200; ++i) {
      std::uint8_t value[1] = {0xFF};
      ASSERT_TRUE(read_vfile(handles[t], i * 4'099, value));
      EXPECT_EQ(value[0], t * 50 + i % 50);
    }
  }
}

}  // namespace
}  // namespace druv::rtfile
