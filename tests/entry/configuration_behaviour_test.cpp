// What configuration tags change in files written and opened through the
// routing layer and the core handler: line ends, trailing spaces, tabs,
// null insertion, space filling, relative record markers, the physical data
// file, sharing at open, the lock file, and the index file's name and
// presence.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/entry/entry_test_support.h"
#include "xfh/xfh_test_support.h"

namespace druv::testing {
namespace {

// Runs real files through call_router under a small configuration and judges a tag by its visible
// effect: the bytes on disk, the record area after a read, the status of a second open or the
// files in a directory. A ScopedConfiguration has to be in place before the OPEN it is meant to
// affect, and file contents are compared only after CLOSE. Most loops include a round without the
// tag, so the default is pinned down beside the changed behaviour.
constexpr std::uint16_t kOk = DRUV_STATUS('0', '0');

// Binary mode keeps CR and LF apart. A file that cannot be opened gives an empty string, the same
// as an empty file.
std::string contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class ConfigurationBehaviour : public ::testing::Test {
 protected:
  // Writes `record` to line sequential file `name` with section `lines`
  // (for that file) and gives the file's bytes.
  std::string written(const char* lines, const std::string& record,
                      const std::string& name = "out.txt") {
    // The section name must be the very path the record is opened with, or the tags would not
    // apply to it.
    ScopedConfiguration cfg(dir.file("b.cfg"),
                            ("[XFH-DEFAULT]\n[" + dir.file(name) + "]\n" + lines).c_str());
    TestRecord f(dir.file(name), DRUV_ORG_LINE_SEQUENTIAL, call_router);
    f.set_be16(DRUV_FC_MAX_RECORD_LENGTH, static_cast<std::uint16_t>(record.size()));
    f.set_be16(DRUV_FC_MIN_RECORD_LENGTH, 1);
    EXPECT_EQ(f.open(DRUV_OPEN_OUTPUT), kOk);
    std::memcpy(f.record().data(), record.data(), record.size());
    // The length counts trailing spaces as data, so "ab  " is written as 4 bytes and any stripping
    // is the handler's doing.
    f.set_be16(DRUV_FC_RECORD_LENGTH, static_cast<std::uint16_t>(record.size()));
    EXPECT_EQ(f.fa(DRUV_OP_WRITE), kOk);
    EXPECT_EQ(f.close(), kOk);
    return contents(dir.file(name));
  }

  TempDir dir;
};

TEST_F(ConfigurationBehaviour, LineSequentialTags) {
  EXPECT_EQ(written("", "abc"), "abc\r\n");
  EXPECT_EQ(written("LSRECDELIM=0A\n", "abc"), "abc\n");
  EXPECT_EQ(written("", "ab  "), "ab\r\n");
  EXPECT_EQ(written("STRIPSPACE=OFF\n", "ab  "), "ab  \r\n");
  // ABC and 13 spaces fill 16 columns. With tab stops every 8, one tab goes from column 3 to 8 and
  // a second from 8 to 16, where X stands.
  const std::string tabbed = "ABC" + std::string(13, ' ') + "X";
  EXPECT_EQ(written("", tabbed), tabbed + "\r\n");
  EXPECT_EQ(written("INSERTTAB=ON\n", tabbed), "ABC\t\tX\r\n");
  // Null insertion (the run-time switch N, on by default) and INSERTNULL=OFF.
  EXPECT_EQ(written("", std::string("a\x01", 2)), std::string("a\0\x01\r\n", 5));
  // Explicit lengths are used because a literal with a null byte would otherwise end there; the
  // expected value above has its null in front of the 0x01.
  EXPECT_EQ(written("INSERTNULL=OFF\n", std::string("a\x01", 2)), std::string("a\x01\r\n", 4));
}

TEST_F(ConfigurationBehaviour, LineSequentialReadingTags) {
  const std::string path = dir.file("in.txt");
  {
    std::ofstream(path, std::ios::binary) << "a\tb\n";
  }
  for (const char* lines : {"", "EXPANDTAB=OFF\n", "SPACEFILL=OFF\n"}) {
    SCOPED_TRACE(lines);
    ScopedConfiguration cfg(dir.file("r.cfg"),
                            ("[XFH-DEFAULT]\n[" + path + "]\n" + lines).c_str());
    TestRecord f(path, DRUV_ORG_LINE_SEQUENTIAL, call_router);
    f.set_be16(DRUV_FC_MAX_RECORD_LENGTH, 12);
    f.set_be16(DRUV_FC_MIN_RECORD_LENGTH, 1);
    // The asterisks show which bytes the read left alone.
    std::memset(f.record().data(), '*', 16);
    ASSERT_EQ(f.open(DRUV_OPEN_INPUT), kOk);
    ASSERT_EQ(f.fa(DRUV_OP_READ_NEXT), kOk);
    const std::string record(reinterpret_cast<const char*>(f.record().data()), 12);
    // The tab after "a" expands to 7 spaces, so "b" is the ninth byte. With SPACEFILL=OFF the
    // tenth byte keeps its asterisk; otherwise spaces fill the record up to 12. With EXPANDTAB=OFF
    // the data is 3 bytes and 9 spaces follow.
    if (std::string_view(lines).starts_with("EXPANDTAB")) {
      EXPECT_EQ(record, "a\tb         ");
    } else if (std::string_view(lines).starts_with("SPACEFILL")) {
      EXPECT_EQ(record.substr(0, 10), "a       b*");
    } else {
      EXPECT_EQ(record, "a       b   ");
    }
    EXPECT_EQ(f.close(), kOk);
  }
}

TEST_F(ConfigurationBehaviour, RelativeRecordMarker) {
  for (const char* lines : {"", "RELRECDELIM=0A\n"}) {
    SCOPED_TRACE(lines);
    // A file of its own for each round, so that neither sees the other's record.
    const std::string path = dir.file(*lines == '\0' ? "crlf.rel" : "lf.rel");
    ScopedConfiguration cfg(dir.file("v.cfg"), ("[XFH-DEFAULT]\n" + std::string(lines)).c_str());
    TestRecord f(path, DRUV_ORG_RELATIVE, call_router);
    f.set_be16(DRUV_FC_MAX_RECORD_LENGTH, 4);
    f.set_be16(DRUV_FC_MIN_RECORD_LENGTH, 4);
    f.at(DRUV_FC_ACCESS_MODE) = DRUV_ACCESS_SEQUENTIAL;
    ASSERT_EQ(f.open(DRUV_OPEN_OUTPUT), kOk);
    std::memcpy(f.record().data(), "abcd", 4);
    f.set_be16(DRUV_FC_RECORD_LENGTH, 4);
    ASSERT_EQ(f.fa(DRUV_OP_WRITE), kOk);
    ASSERT_EQ(f.close(), kOk);
    // The whole file is one slot: 4 data bytes and the marker, 6 bytes with CR LF and 5 with LF
    // alone.
    EXPECT_EQ(contents(path), *lines == '\0' ? "abcd\r\n" : "abcd\n");
  }
}

TEST_F(ConfigurationBehaviour, DataFileNamesThePhysicalFile) {
  const std::string real = dir.file("real.txt");
  // The empty result is the content of logical.txt, which shows that the record did not go there.
  EXPECT_EQ(written(("DATAFILE=" + real + "\n").c_str(), "r1", "logical.txt"), "");
  EXPECT_EQ(contents(real), "r1\r\n");
}

TEST_F(ConfigurationBehaviour, OpenInputSharedLetsAWriterIn) {
  {
    std::ofstream(dir.file("shared.dat"), std::ios::binary);
  }
  for (const char* value : {"OFF", "ON"}) {
    SCOPED_TRACE(value);
    ScopedConfiguration cfg(dir.file("s.cfg"),
                            (std::string("[XFH-DEFAULT]\nOPENINPUTSHARED=") + value + "\n").c_str());
    TestRecord reader(dir.file("shared.dat"), DRUV_ORG_LINE_SEQUENTIAL, call_router);
    // The reader stays open while the writer tries, so the writer's status depends on what the
    // reader's open allows to others.
    ASSERT_EQ(reader.open(DRUV_OPEN_INPUT), kOk);
    TestRecord writer(dir.file("shared.dat"), DRUV_ORG_LINE_SEQUENTIAL, call_router);
    writer.at(DRUV_FC_LOCK_FLAGS_18) = DRUV_LF18_MANUAL_LOCK;
    const std::uint16_t status = writer.open(DRUV_OPEN_EXTEND);
    if (std::string_view(value) == "ON") {
      EXPECT_EQ(status, kOk);
    } else {
      EXPECT_NE(status, kOk);
    }
    // With OFF the writer is expected to be refused, and then there is nothing to close.
    if (writer.is_open()) {
      EXPECT_EQ(writer.close(), kOk);
    }
    EXPECT_EQ(reader.close(), kOk);
  }
}

TEST_F(ConfigurationBehaviour, LockTypeTwoKeepsTheLocksInALockFile) {
  const std::string data = dir.file("locked.dat");
  {
    TestRecord create(data, DRUV_ORG_RELATIVE, call_router);
    ASSERT_EQ(create.open(DRUV_OPEN_OUTPUT), kOk);
    ASSERT_EQ(create.close(), kOk);
  }
  for (const char* lines : {"", "LOCKTYPE=2\n"}) {
    SCOPED_TRACE(lines);
    ScopedConfiguration cfg(dir.file("l.cfg"), (std::string("[XFH-DEFAULT]\n") + lines).c_str());
    TestRecord f(data, DRUV_ORG_RELATIVE, call_router);
    f.at(DRUV_FC_LOCK_FLAGS_18) = DRUV_LF18_MANUAL_LOCK;
    ASSERT_EQ(f.open(DRUV_OPEN_IO), kOk);
    // Looked at between OPEN and CLOSE, the only time the lock file is expected to exist. Its name
    // replaces the extension: locked.dat gives locked.lck.
    EXPECT_EQ(dir.exists("locked.lck"), *lines != '\0');
    EXPECT_EQ(f.close(), kOk);
    EXPECT_FALSE(dir.exists("locked.lck"));
  }
}

// Indexed files: the index file's name and whether there is one.
TEST_F(ConfigurationBehaviour, IndexedNamesAndFormat) {
  // A 14-byte header, one 16-byte key entry and one 10-byte component. The entry points to the
  // component at offset 30, which is 14 + 16, and the component gives a key length of 8.
  std::array<std::uint8_t, 14 + 16 + 10> keys{};
  druv_put_be16(&keys[0], keys.size());
  druv_put_be16(&keys[6], 1);
  druv_put_be16(&keys[14], 1);
  druv_put_be16(&keys[16], 30);
  druv_put_be32(&keys[30 + 6], 8);
  const struct {
    const char* lines;
    const char* index;  // null: no index file
  } cases[] = {
      {"", "cust.idx"},
      {"IDXNAMETYPE=1\n", "cust.dat.idx"},
      {"IDXFORMAT=8\n", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lines);
    // The loop variable is a reference into the array, so the subtraction gives the row number and
    // the directories x0, x1 and x2. The configuration file stays outside them and is not counted.
    const std::string sub = dir.file(std::string("x") + std::to_string(&c - cases));
    std::filesystem::create_directory(sub);
    const std::string data = sub + "/cust.dat";
    ScopedConfiguration cfg(dir.file("i.cfg"), ("[XFH-DEFAULT]\n[" + data + "]\n" + c.lines).c_str());
    TestRecord f(data, DRUV_ORG_INDEXED, call_router);
    f.at(DRUV_FC_ACCESS_MODE) = DRUV_ACCESS_DYNAMIC;
    f.at(DRUV_FC_STATUS_FLAGS_21) = DRUV_SF21_NEW_STATUS_FORM;
    f.set_be16(DRUV_FC_MAX_RECORD_LENGTH, 40);
    f.set_be16(DRUV_FC_MIN_RECORD_LENGTH, 40);
    // Only the address goes into the control block, so keys has to outlive the opens.
    druv_put_ptr(&f.at(DRUV_FC_KEY_DEFINITIONS), keys.data());
    ASSERT_EQ(f.open(DRUV_OPEN_OUTPUT), kOk);
    ASSERT_EQ(f.close(), kOk);
    EXPECT_TRUE(std::filesystem::exists(data));
    std::size_t files = 0;
    for (const auto& e : std::filesystem::directory_iterator(sub)) {
      (void)e;
      ++files;
    }
    // Counting the files also catches an index file created under an unexpected name.
    EXPECT_EQ(files, c.index == nullptr ? 1u : 2u);
    if (c.index != nullptr) {
      EXPECT_TRUE(std::filesystem::exists(sub + "/" + c.index));
    }
  }
}

}  // namespace
}  // namespace druv::testing
