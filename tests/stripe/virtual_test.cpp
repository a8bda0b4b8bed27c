// Virtual files: open kind 2 loads the named file and writes it back at the
// close only when it was changed; other kinds keep the file in memory with
// no file behind it.  Striping wins over the kind.
#include <gtest/gtest.h>

#include <string>

#include "stripe_test_support.h"

namespace druv::stripe {
namespace {

using testing::FaultyStream;
using testing::file_exists;
using testing::LayerTest;
using testing::read_file_contents;
using testing::UseStream;
using testing::write_file_contents;

// Each test opens or creates a handle, works on it, and checks the answers both through the handle
// and by reading the disk directly, which tells bytes held in memory from bytes in the file. Where
// system operations have to be counted or made to fail, a FaultyStream is put in place before the
// open. The close is the turning point of the backed cases, since changes reach the disk there and
// a failure to store them is reported there.
class VirtualFiles : public LayerTest {};

TEST_F(VirtualFiles, KindTwoLoadsTheFileAndWritesItBackWhenChanged) {
  const std::string name = dir_.path("backed.dat");
  std::string contents;
  // The 26-letter cycle does not divide 4096 (157 cycles leave 14), so a piece loaded at the wrong
  // place shows up as wrong letters.
  for (int i = 0; i < 10000; ++i) contents += static_cast<char>('a' + i % 26);
  write_file_contents(name, contents);  // more than two 4096-byte pieces

  StripeHandle handle = open(name, kOpenVirtualBacked);
  EXPECT_EQ(handle.kind(), FileKind::kVirtual);
  EXPECT_EQ(size(handle), 10000u);
  std::uint32_t status = 1;
  // Bytes 4090 to 4109 straddle a piece boundary: six come from the first piece and fourteen from
  // the second. The status starts at 1 so that a 0 proves the read stored it.
  EXPECT_EQ(read(handle, 4090, 20, &status), contents.substr(4090, 20));
  EXPECT_EQ(status, 0u);
  // Two bytes are overwritten and one is added, so the size becomes 9998 + 3 = 10001.
  EXPECT_EQ(write(handle, 9998, "XYZ"), 0u);
  EXPECT_EQ(size(handle), 10001u);
  EXPECT_EQ(read_file_contents(name), contents);  // nothing written before the close
  EXPECT_EQ(close_file(handle).value(), 0u);
  EXPECT_EQ(read_file_contents(name), contents.substr(0, 9998) + "XYZ");
}

TEST_F(VirtualFiles, KindTwoLeavesAnUnchangedFileAlone) {
  const std::string name = dir_.path("backed.dat");
  write_file_contents(name, "original");
  FaultyStream stream;
  UseStream use(stream);
  StripeHandle handle = open(name, kOpenVirtualBacked);
  std::uint32_t status = 1;
  EXPECT_EQ(read(handle, 0, 8, &status), "original");
  // Counted after the read, so that a difference can only come from the close.
  const int writes_before = stream.writes;
  EXPECT_EQ(close_file(handle).value(), 0u);
  EXPECT_EQ(stream.writes, writes_before);
  EXPECT_EQ(stream.closes, 1);  // the backing file is closed all the same
  EXPECT_EQ(read_file_contents(name), "original");
}

TEST_F(VirtualFiles, CreateOfKindTwoStartsEmpty) {
  const std::string name = dir_.path("new.dat");
  write_file_contents(name, "old contents");
  StripeHandle handle = create(name, kOpenVirtualBacked);
  EXPECT_EQ(size(handle), 0u);
  // The old contents leave the disk at the create itself, before any write or close.
  EXPECT_EQ(read_file_contents(name), "");  // created
  EXPECT_EQ(write(handle, 0, "fresh"), 0u);
  EXPECT_EQ(close_file(handle).value(), 0u);
  EXPECT_EQ(read_file_contents(name), "fresh");
}

TEST_F(VirtualFiles, KindOneHasNoFile) {
  const std::string name = dir_.path("work.tmp");
  FaultyStream stream;
  UseStream use(stream);
  StripeHandle handle = open(name, kOpenVirtualOnly);
  EXPECT_EQ(handle.kind(), FileKind::kVirtual);
  EXPECT_EQ(stream.opens + stream.creates, 0);
  EXPECT_EQ(write(handle, 600000, "far"), 0u);  // beyond the first 512 KiB page
  // The size is the end of the furthest write, 600000 + 3, and includes the gap nobody wrote.
  EXPECT_EQ(size(handle), 600003u);
  std::uint32_t status = 1;
  EXPECT_EQ(read(handle, 0, 4, &status), std::string(4, '\0'));  // never written: zeros
  EXPECT_EQ(status, 0u);
  EXPECT_EQ(read(handle, 600000, 3, &status), "far");
  // Locking, the semaphore and flushing have no file to act on here, yet each must answer 0.
  EXPECT_EQ(get_record_lock(handle, 0, 1).value(), 0u);
  EXPECT_EQ(set_semaphore(handle, 1).value(), 0u);
  EXPECT_EQ(flush_file(handle).value(), 0u);
  EXPECT_EQ(close_file(handle).value(), 0u);
  EXPECT_FALSE(file_exists(name));
  EXPECT_EQ(stream.opens + stream.creates + stream.closes, 0);
}

TEST_F(VirtualFiles, ReadsAnswerAsAtTheEndOfAFile) {
  StripeHandle handle = create(dir_.path("v"), kOpenVirtualOnly);
  EXPECT_EQ(write(handle, 0, "12345"), 0u);
  std::uint32_t status = 0;
  (void)read(handle, 5, 1, &status);
  EXPECT_EQ(status, 0x3130u);
  // Only "45" is left from offset 3, so two of the four bytes asked for exist; just those are
  // compared, and the status differs from that of a read starting at the end.
  EXPECT_EQ(read(handle, 3, 4, &status).substr(0, 2), "45");
  EXPECT_EQ(status, 0x3912u);
  (void)read(handle, 0xFFFFFFFFull, 2, &status);
  EXPECT_EQ(status, 0x392Fu);  // past 4 GiB
  EXPECT_EQ(close_file(handle).value(), 0u);
}

TEST_F(VirtualFiles, AWriteOfNoBytesCutsTheFileAndTheBackingFile) {
  const std::string name = dir_.path("cut.dat");
  write_file_contents(name, "0123456789");
  StripeHandle handle = open(name, kOpenVirtualBacked);
  // The empty write makes its offset the new size, dropping "456789".
  EXPECT_EQ(write(handle, 4, ""), 0u);
  EXPECT_EQ(size(handle), 4u);
  // Writing at 8 leaves a gap from 4 to 7, which must read as zeros and not as the "4567" cut off
  // before.
  EXPECT_EQ(write(handle, 8, "x"), 0u);
  std::uint32_t status = 1;
  EXPECT_EQ(read(handle, 0, 9, &status), std::string("0123\0\0\0\0x", 9));
  EXPECT_EQ(close_file(handle).value(), 0u);
  // The file had ten bytes and must end with nine; without shortening it on disk, the old "9"
  // would remain after the "x".
  EXPECT_EQ(read_file_contents(name), std::string("0123\0\0\0\0x", 9));
}

TEST_F(VirtualFiles, AFailedWriteBackIsReported) {
  const std::string name = dir_.path("full.dat");
  write_file_contents(name, "abc");
  FaultyStream stream;
  UseStream use(stream);
  StripeHandle handle = open(name, kOpenVirtualBacked);
  EXPECT_EQ(write(handle, 0, "xyz"), 0u);
  // Armed only after the open and the write, so that the close is the call that meets the failure.
  stream.fail_writes = 6;
  stream.failure = RunTimeStatus::error(rtfile::bserr::kDiskFull);
  EXPECT_EQ(close_file(handle).value(), 0x3907u);
  EXPECT_EQ(stream.closes, 1);  // closed anyway
  std::uint64_t end = 0;
  EXPECT_EQ(seek_end(handle, end).value(), 0x3902u);  // the handle is gone
}

TEST_F(VirtualFiles, AStripedFileIsStripedWhateverTheKind) {
  const std::string name = dir_.path("S.DAT");
  // The section is headed by the full path of the file, and is loaded before the create whose kind
  // it decides.
  ASSERT_EQ(init_with("[" + name + "]\nSTRIPING=ON\nMAXSTRIPESIZE=65536\n").value(), 0u);
  StripeHandle handle = create(name, kOpenVirtualBacked);
  EXPECT_EQ(handle.kind(), FileKind::kStriped);
  EXPECT_EQ(close_file(handle).value(), 0u);
  handle = open(name, kOpenVirtualOnly);
  EXPECT_EQ(handle.kind(), FileKind::kStriped);
  EXPECT_EQ(close_file(handle).value(), 0u);
}

TEST_F(VirtualFiles, AMissingBackingFileFailsTheOpen) {
  StripeHandle handle;
  std::uint8_t device = 0;
  // Called directly because the `open` helper gives back a handle, while this test needs the
  // status.
  EXPECT_EQ(open_file(dir_.path("none.dat"), 3, 3, device, kOpenVirtualBacked, handle).value(),
            0x390Du);
}

}  // namespace
}  // namespace druv::stripe
