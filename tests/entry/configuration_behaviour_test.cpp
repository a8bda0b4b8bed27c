// What configuration tags change in files written and opened through the
// routing layer and the core handler: record delimiters, trailing spaces,
// tab insertion, the physical data file and sharing at open.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "tests/entry/entry_test_support.h"
#include "xfh/xfh_test_support.h"

namespace druv::testing {
namespace {

constexpr std::uint16_t kOk = DRUV_STATUS('0', '0');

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
    ScopedConfiguration cfg(dir.file("b.cfg"),
                            ("[XFH-DEFAULT]\n[" + dir.file(name) + "]\n" + lines).c_str());
    TestRecord f(dir.file(name), DRUV_ORG_LINE_SEQUENTIAL, call_router);
    f.set_be16(DRUV_FC_MAX_RECORD_LENGTH, static_cast<std::uint16_t>(record.size()));
    f.set_be16(DRUV_FC_MIN_RECORD_LENGTH, 1);
    EXPECT_EQ(f.open(DRUV_OPEN_OUTPUT), kOk);
    std::memcpy(f.record().data(), record.data(), record.size());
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
  const std::string tabbed = "ABC" + std::string(13, ' ') + "X";
  EXPECT_EQ(written("", tabbed), tabbed + "\r\n");
  EXPECT_EQ(written("INSERTTAB=ON\n", tabbed), "ABC\t\tX\r\n");
  // Null insertion (the run-time switch N, on by default) and INSERTNULL=OFF.
  EXPECT_EQ(written("", std::string("a\x01", 2)), std::string("a\0\x01\r\n", 5));
  EXPECT_EQ(written("INSERTNULL=OFF\n", std::string("a\x01", 2)), std::string("a\x01\r\n", 4));
}

TEST_F(ConfigurationBehaviour, DataFileNamesThePhysicalFile) {
  const std::string real = dir.file("real.txt");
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
    ASSERT_EQ(reader.open(DRUV_OPEN_INPUT), kOk);
    TestRecord writer(dir.file("shared.dat"), DRUV_ORG_LINE_SEQUENTIAL, call_router);
    writer.at(DRUV_FC_LOCK_FLAGS_18) = DRUV_LF18_MANUAL_LOCK;
    const std::uint16_t status = writer.open(DRUV_OPEN_EXTEND);
    if (std::string_view(value) == "ON") {
      EXPECT_EQ(status, kOk);
    } else {
      EXPECT_NE(status, kOk);
    }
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
    EXPECT_EQ(dir.exists("locked.lck"), *lines != '\0');
    EXPECT_EQ(f.close(), kOk);
    EXPECT_FALSE(dir.exists("locked.lck"));
  }
}

}  // namespace
}  // namespace druv::testing
