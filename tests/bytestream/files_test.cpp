// The byte-stream file routines through their exported entry points: reads
// and writes at offsets and their end-of-file answers, create, open errors,
// devices, large files, close, delete, rename, copy and bad input.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "bytestream_test_support.h"
#include "routine_calls.h"

namespace druv::testing {
namespace {

// Drives the exported byte-stream routines with real files and checks each status against 0 for
// success or a named error. A fresh fixture with its own temporary directory is built for each
// test, so tests share no files. Handles are plain 32-bit numbers: a test gets one from an open or
// create, passes it to the read, write, size and lock helpers, and closes it itself. Many results
// are checked twice, through the open handle and then from the file system after the close.
class FilesTest : public ::testing::Test {
 protected:
  std::string path(const std::string& name) const { return dir_.path(name); }

  // A file holding `contents`, open for reading and writing.
  std::uint32_t file_with(const std::string& name, const std::string& contents) {
    write_file_contents(path(name), contents);
    Opened opened = open_named(path(name));
    // EXPECT and not ASSERT, because the fatal gtest checks need a function that returns void.
    EXPECT_EQ(opened.status, 0u);
    return opened.handle;
  }

  TempDir dir_;
};

TEST_F(FilesTest, ReadsAtTheEndAndPastIt) {
  std::uint32_t h = file_with("f", "abcdefghijklmnopqrst");  // 20 bytes
  // Offset 20 is the size, so there is nothing to give and the answer is end of file. From 15,
  // five of the ten bytes exist, which is a short read with data.
  EXPECT_EQ(read_at(h, 20, 10).status, kEndOfFile);
  ReadResult tail = read_at(h, 15, 10);
  EXPECT_EQ(tail.status, kShortRead);
  EXPECT_EQ(tail.data.substr(0, 5), "pqrst");
  EXPECT_EQ(tail.data.substr(5), std::string(5, '\xEE'));  // nothing beyond is touched
  ReadResult middle = read_at(h, 3, 4);
  EXPECT_EQ(middle.status, 0u);
  EXPECT_EQ(middle.data, "defg");
  // A count of zero succeeds even where a longer read gets end of file, at the end as well as far
  // past it.
  EXPECT_EQ(read_at(h, 20, 0).status, 0u);
  EXPECT_EQ(read_at(h, 1000, 0).status, 0u);
  EXPECT_EQ(close_handle(h), 0u);
}

TEST_F(FilesTest, ZeroCountWriteSetsTheSizeExactly) {
  // The starting sizes make the same call grow the file (10 to 100), leave it alone (100) and cut
  // it (250 to 100).
  for (std::size_t before : {10u, 100u, 250u}) {
    SCOPED_TRACE(before);
    std::uint32_t h = file_with("f", std::string(before, 'x'));
    EXPECT_EQ(write_at(h, 100, ""), 0u);
    EXPECT_EQ(size_of(h), 100u);
    EXPECT_EQ(close_handle(h), 0u);
    EXPECT_EQ(size_of_file(path("f")), 100);
  }
}

TEST_F(FilesTest, WritesAtOffsetsAndReadsThemBack) {
  Opened created = create_named(path("f"));
  ASSERT_EQ(created.status, 0u);
  EXPECT_EQ(created.device, 0u);
  // Writing at 10 in an empty file makes it 15 bytes long and leaves a gap that reads as zeros.
  // The later "AB" fills two bytes of the gap, so 2 + 8 zeros + 5 are read back.
  EXPECT_EQ(write_at(created.handle, 10, "hello"), 0u);
  EXPECT_EQ(write_at(created.handle, 0, "AB"), 0u);
  EXPECT_EQ(size_of(created.handle), 15u);
  ReadResult all = read_at(created.handle, 0, 15);
  EXPECT_EQ(all.status, 0u);
  EXPECT_EQ(all.data, std::string("AB") + std::string(8, '\0') + "hello");
  std::uint8_t flush_handle[4];
  std::memcpy(flush_handle, &created.handle, 4);
  EXPECT_EQ(CBL_FLUSH_FILE(flush_handle), 0u);
  EXPECT_EQ(close_handle(created.handle), 0u);
}

TEST_F(FilesTest, CreateEmptiesAnExistingFile) {
  // Creating empties the file whatever access is asked for, even when the handle may only read.
  for (std::uint8_t access : {kRead, kWrite, kBoth}) {
    SCOPED_TRACE(int(access));
    write_file_contents(path("f"), "old contents");
    Opened created = create_named(path("f"), access);
    ASSERT_EQ(created.status, 0u);
    EXPECT_EQ(size_of(created.handle), 0u);
    EXPECT_EQ(close_handle(created.handle), 0u);
    EXPECT_EQ(size_of_file(path("f")), 0);
  }
}

TEST_F(FilesTest, AccessModesAreKept) {
  write_file_contents(path("f"), "contents");
  Opened reader = open_named(path("f"), kRead);
  ASSERT_EQ(reader.status, 0u);
  // The low byte 0x25 is the 37 of the comment.
  EXPECT_EQ(write_at(reader.handle, 0, "x"), 0x3925u);  // 37: access denied
  // A zero-count write would set the size to 0, so it must be refused too. The full read that
  // follows shows the file was not cut.
  EXPECT_EQ(write_at(reader.handle, 0, ""), 0x3925u);
  EXPECT_EQ(read_at(reader.handle, 0, 8).data, "contents");
  // This open succeeds while the reader is still open, so the default deny mode of open_named has
  // to let both in.
  Opened writer = open_named(path("f"), kWrite);
  ASSERT_EQ(writer.status, 0u);
  EXPECT_EQ(read_at(writer.handle, 0, 1).status, 0x3925u);
  EXPECT_EQ(write_at(writer.handle, 0, "C"), 0u);
  EXPECT_EQ(close_handle(reader.handle), 0u);
  EXPECT_EQ(close_handle(writer.handle), 0u);
  EXPECT_EQ(read_file_contents(path("f")), "Contents");
}

TEST_F(FilesTest, OpenErrorsForDirectoriesAndMissingFiles) {
  ::mkdir(path("sub").c_str(), 0755);
  // The status tells which part of the name fails: an existing directory as the target, a missing
  // parent, or a missing last part. Where both open and create are tried, they agree. In the
  // backslash row kNotFound, not kNoDirectory, shows that "sub" was found as a directory.
  struct Case {
    std::string name;
    bool create;
    std::uint32_t status;
  } cases[] = {
      {path("sub"), false, kIsDirectory},
      {path("sub"), true, kIsDirectory},
      {path("none/f"), false, kNoDirectory},
      {path("none/f"), true, kNoDirectory},
      {path("sub/missing"), false, kNotFound},
      {path("missing"), false, kNotFound},
      {dir_.path() + "\\sub\\missing", false, kNotFound},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(open_named(c.name, kBoth, kDenyNone, c.create).status, c.status);
  }
}

TEST_F(FilesTest, BackslashesSeparateDirectories) {
  ::mkdir(path("sub").c_str(), 0755);
  Opened created = create_named(dir_.path() + "\\sub\\f");
  ASSERT_EQ(created.status, 0u);
  EXPECT_EQ(close_handle(created.handle), 0u);
  // A file with backslashes in its own name would leave "sub/f" missing, and size_of_file gives -1
  // for a missing file.
  EXPECT_EQ(size_of_file(path("sub/f")), 0);
}

TEST_F(FilesTest, TheNullDevice) {
  // The name is matched without regard to case, and a colon may follow it.
  for (const char* name : {"nul", "NUL", "Nul:"}) {
    SCOPED_TRACE(name);
    Opened opened = open_named(name);
    ASSERT_EQ(opened.status, 0u);
    EXPECT_EQ(opened.device, 11u);
    EXPECT_EQ(write_at(opened.handle, 0, "discarded"), 0u);
    EXPECT_EQ(read_at(opened.handle, 0, 4).status, kEndOfFile);
    EXPECT_EQ(close_handle(opened.handle), 0u);
  }
  // Here the last argument, the device byte 1, goes in with the name, and the handle still reports
  // device 11.
  Opened device_named = open_named("nul", kBoth, kDenyNone, false, 1);
  ASSERT_EQ(device_named.status, 0u);
  EXPECT_EQ(device_named.device, 11u);
  EXPECT_EQ(close_handle(device_named.handle), 0u);
}

TEST_F(FilesTest, ConsoleNamesGiveTheConsoleDeviceBytes) {
  struct Case {
    std::uint8_t device_in;
    std::uint8_t access;
    std::uint8_t device_out;
  } cases[] = {{2, kRead, 2}, {3, kWrite, 3}, {4, kWrite, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.device_in));
    // The device byte going in decides what is opened; the name plays no part.
    Opened opened = open_named("ignored", c.access, kDenyNone, false, c.device_in);
    ASSERT_EQ(opened.status, 0u);
    EXPECT_EQ(opened.device, c.device_out);
    EXPECT_EQ(close_handle(opened.handle), 0u);
  }
}

TEST_F(FilesTest, ConsoleInputGivesLinesPaddedWithSpaces) {
  // Runs in a child because it replaces standard input, which would otherwise stay replaced for
  // the tests that follow. The exit code tells which step failed.
  ChildProcess child([](const ChildChannel&) {
    int fds[2];
    if (::pipe(fds) != 0) return 1;
    const char text[] = "hello\nthis line is longer than the buffer\nend";
    // The text fits in the pipe, so the write returns before anything reads it. The write end is
    // then closed, otherwise the last reads would wait for more input.
    if (::write(fds[1], text, sizeof text - 1) < 0) return 2;
    ::close(fds[1]);
    ::dup2(fds[0], 0);
    Opened console = open_named(":CI:", kRead);
    if (console.status != 0 || console.device != 2) return 3;
    // Each read takes one line: "hello" loses its newline and gets three spaces to fill eight
    // bytes.
    if (read_at(console.handle, 0, 8).data != "hello   ") return 4;
    if (read_at(console.handle, 0, 8).data != "this lin") return 5;
    // The rest of the long line is dropped, so this read starts at the next line. After the input
    // has ended, a read gives nothing but spaces.
    if (read_at(console.handle, 0, 4).data != "end ") return 6;
    if (read_at(console.handle, 0, 3).data != "   ") return 7;
    return close_handle(console.handle) == 0 ? 0 : 8;
  });
  EXPECT_EQ(child.join(), 0);
}

TEST_F(FilesTest, SizeBeyondFourGibibytesNeedsLargeFileSupport) {
  {
    int fd = ::open(path("big").c_str(), O_RDWR | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    // Sets the size without writing five billion bytes.
    ASSERT_EQ(::ftruncate(fd, 5000000000LL), 0);
    ::close(fd);
  }
  // 5000000000 is above 4294967295, the largest size 32 bits can hold, so the open itself is
  // refused without kLarge.
  EXPECT_EQ(open_named(path("big"), kRead).status, kBadParameter);
  Opened large = open_named(path("big"), kBoth | kLarge);
  ASSERT_EQ(large.status, 0u);
  std::uint8_t off[8];
  ASSERT_EQ(size_of(large.handle, off), 0u);
  // The size comes back as eight bytes, highest first: 0x12A05F200 is 5000000000.
  const std::uint8_t expected[8] = {0x00, 0x00, 0x00, 0x01, 0x2A, 0x05, 0xF2, 0x00};
  EXPECT_EQ(std::memcmp(off, expected, 8), 0);
  EXPECT_EQ(write_at(large.handle, 4999999990ull, "tail"), 0u);
  EXPECT_EQ(read_at(large.handle, 4999999990ull, 4).data, "tail");
  // Two bytes remain from 4999999998, so asking for four is a short read. The write before it
  // ended inside the file and did not change the size.
  EXPECT_EQ(read_at(large.handle, 4999999998ull, 4).status, kShortRead);
  EXPECT_EQ(close_handle(large.handle), 0u);
}

TEST_F(FilesTest, OffsetsBeyondFourGibibytesWithoutLargeFileSupport) {
  Opened small = create_named(path("f"));
  ASSERT_EQ(small.status, 0u);
  EXPECT_EQ(write_at(small.handle, 0x100000000ull, "x"), kOtherError);
  EXPECT_EQ(read_at(small.handle, 0x100000000ull, 1).status, kOtherError);
  // The limit applies to the offset, not to the resulting size: one byte at the highest 32-bit
  // offset is accepted, although the file is then 0x100000000 bytes long.
  EXPECT_EQ(write_at(small.handle, 0xFFFFFFFFull, "x"), 0u);
  EXPECT_EQ(close_handle(small.handle), 0u);
}

TEST_F(FilesTest, ClosedAndUnknownHandles) {
  Opened opened = create_named(path("f"));
  ASSERT_EQ(opened.status, 0u);
  EXPECT_EQ(close_handle(opened.handle), 0u);
  for (std::uint32_t handle : {opened.handle, 0u, 0xFFFFFFFFu, 0x12345678u}) {
    SCOPED_TRACE(handle);
    EXPECT_EQ(close_handle(handle), kBadHandle);
    EXPECT_EQ(read_at(handle, 0, 1).status, kBadHandle);
    EXPECT_EQ(write_at(handle, 0, "x"), kBadHandle);
    EXPECT_EQ(get_lock(handle, 0, 1), kBadHandle);
    EXPECT_EQ(free_lock(handle, 0, 1), kBadHandle);
    std::uint8_t number = 0;
    EXPECT_EQ(CBL_FLUSH_FILE(&handle), kBadHandle);
    EXPECT_EQ(CBL_UNLOCK(&handle), kBadHandle);
    EXPECT_EQ(CBL_SET_SEMAPHORE(&handle, &number), kBadHandle);
    EXPECT_EQ(CBL_FREE_SEMAPHORE(&handle, &number), kBadHandle);
    // Unlike the routines above, these two answer 0 even for a handle that is not open.
    EXPECT_EQ(CBL_LCKFILE(&handle), 0u);
    EXPECT_EQ(CBL_UNLFILE(&handle), 0u);
  }
  // A new open never brings a closed handle back.
  Opened again = open_named(path("f"));
  ASSERT_EQ(again.status, 0u);
  // If the number were used again, a caller still holding the old one would reach the new file.
  // Closing the old number must therefore fail and leave the new handle open.
  EXPECT_NE(again.handle, opened.handle);
  EXPECT_EQ(close_handle(opened.handle), kBadHandle);
  EXPECT_EQ(close_handle(again.handle), 0u);
}

TEST_F(FilesTest, BadNamesAndAccessModes) {
  std::string long_name = dir_.path() + "/" + std::string(300, 'n');
  // 260 characters is the first length refused; the end of this test creates a name of 259.
  EXPECT_EQ(create_named(long_name.substr(0, 260)).status, kBadName);
  EXPECT_EQ(create_named(long_name).status, kBadName);
  EXPECT_EQ(CBL_DELETE_FILE(long_name.c_str()), kBadName);
  // path("x") does not exist, yet the answer is kBadName and not kNotFound: the length is judged
  // before the file is looked for.
  EXPECT_EQ(CBL_RENAME_FILE(long_name.c_str(), path("x").c_str()), kBadName);
  EXPECT_EQ(CBL_COPY_FILE(path("x").c_str(), long_name.c_str()), kBadName);
  EXPECT_EQ(create_named("\"unclosed").status, kBadName);
  for (std::uint8_t access : {0, 4, 8, 64, 128}) {
    SCOPED_TRACE(int(access));
    EXPECT_EQ(create_named(path("f"), access).status, kBadParameter);
  }
  // A 259-character name ending in a space is a name like any other.
  std::string deep = dir_.path();
  // Linux allows at most 255 bytes in one part of a path, so the length is spread over nested
  // directories. Each adds 41 characters until at least 158 are reached, and the file name fills
  // up the rest.
  while (deep.size() < 259 - 101) {
    deep += "/" + std::string(40, 'd');
    ::mkdir(deep.c_str(), 0755);
  }
  std::string name = deep + "/" + std::string(258 - deep.size(), 'f');
  ASSERT_EQ(name.size(), 259u);
  // With the space the argument has 260 characters, but the file made has the 259-character name,
  // so the trailing space is neither counted nor kept.
  Opened longest = create_named(name + " ");
  ASSERT_EQ(longest.status, 0u);
  EXPECT_EQ(close_handle(longest.handle), 0u);
  EXPECT_EQ(size_of_file(name), 0);
}

TEST_F(FilesTest, RenameOntoTheSameNameChangesNothing) {
  write_file_contents(path("a"), "alpha");
  EXPECT_EQ(CBL_RENAME_FILE(path("a").c_str(), path("a").c_str()), 0u);
  EXPECT_EQ(read_file_contents(path("a")), "alpha");
  EXPECT_EQ(CBL_RENAME_FILE(path("a").c_str(), path("b").c_str()), 0u);
  EXPECT_EQ(read_file_contents(path("b")), "alpha");
  EXPECT_EQ(size_of_file(path("a")), -1);
  EXPECT_EQ(CBL_RENAME_FILE(path("a").c_str(), path("c").c_str()), kNotFound);
  write_file_contents(path("c"), "gamma");
  EXPECT_EQ(CBL_RENAME_FILE(path("b").c_str(), path("c").c_str()), kOtherError);  // no replace
  EXPECT_EQ(read_file_contents(path("c")), "gamma");
}

TEST_F(FilesTest, CopyOfAReadOnlyFileIsWritable) {
  write_file_contents(path("ro"), "read only");
  ::chmod(path("ro").c_str(), 0444);
  // The old target is longer than the source, so leftovers would show if the copy did not cut it.
  write_file_contents(path("copy"), "to be replaced, longer than the source");
  EXPECT_EQ(CBL_COPY_FILE(path("ro").c_str(), path("copy").c_str()), 0u);
  EXPECT_EQ(read_file_contents(path("copy")), "read only");
  struct stat info;
  ASSERT_EQ(::stat(path("copy").c_str(), &info), 0);
  // The mode bits are examined instead of trying a write, because root may write even a file with
  // mode 0444.
  EXPECT_NE(info.st_mode & S_IWUSR, 0u);
  EXPECT_EQ(CBL_COPY_FILE(path("ro").c_str(), path("ro").c_str()), 0u);
  EXPECT_EQ(CBL_COPY_FILE(path("missing").c_str(), path("x").c_str()), kNotFound);
}

TEST_F(FilesTest, DeleteRefusesOpenFilesAndDirectories) {
  std::uint32_t h = file_with("f", "data");
  // The open handle alone blocks delete and rename; after the close the same delete succeeds.
  EXPECT_EQ(CBL_DELETE_FILE(path("f").c_str()), kFileLocked);
  EXPECT_EQ(CBL_RENAME_FILE(path("f").c_str(), path("g").c_str()), kFileLocked);
  EXPECT_EQ(close_handle(h), 0u);
  EXPECT_EQ(CBL_DELETE_FILE(path("f").c_str()), 0u);
  EXPECT_EQ(CBL_DELETE_FILE(path("f").c_str()), kNotFound);
  ::mkdir(path("sub").c_str(), 0755);
  EXPECT_EQ(CBL_DELETE_FILE(path("sub").c_str()), kIsDirectory);
}

TEST_F(FilesTest, CByValueFormsBehaveTheSame) {
  Opened created = create_named(path("f"));
  ASSERT_EQ(created.status, 0u);
  std::uint8_t off[8];
  platform::store_be64(off, 2);
  EXPECT_EQ(cbl_write_file(&created.handle, off, 3, 0, "xyz"), 0u);
  // The zeros after the three bytes read end the string for the comparison.
  char back[8] = {};
  // The offset is stored anew, so the read does not depend on what the write left in it.
  platform::store_be64(off, 2);
  EXPECT_EQ(cbl_read_file(&created.handle, off, 3, 0, back), 0u);
  EXPECT_STREQ(back, "xyz");
  // With flag 128 and a count of zero the call puts the file size into the offset field and needs
  // no buffer. Three bytes written at offset 2 make it 5.
  EXPECT_EQ(cbl_read_file(&created.handle, off, 0, 128, nullptr), 0u);
  EXPECT_EQ(platform::load_be64(off), 5u);
  EXPECT_EQ(close_handle(created.handle), 0u);
}

}  // namespace
}  // namespace druv::testing
