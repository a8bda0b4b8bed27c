// The reader as a program of the library: QVINI called by name as "qvini",
// memory refused by the memory manager (status 2, nothing left open), and
// the release of handles left open (changes dropped, work file removed).
#include <gtest/gtest.h>

#include "ini/open_close.h"
#include "ini_test_support.h"
#include "callname/callname.h"
#include "rtbase/memory.h"

namespace druv::config::ini::test {
namespace {

class IniEntry : public IniTest {};

using QviniFunction = std::int32_t(void*, void*, void*, void*);

TEST_F(IniEntry, CalledByNameAsQvini) {
  QviniFunction* by_name =
      rtcore::resolve_as<QviniFunction>("qvini", rtcore::kResolveNothingIfMissing);
  EXPECT_EQ(reinterpret_cast<void*>(by_name), reinterpret_cast<void*>(&QVINI));
  const std::string path = dir.write("c.ini", "[S]\nX=by name\n");
  Ini ini;
  ini.block.function = DRUV_INI_OPEN_READ;
  ini.block.text_length = static_cast<std::uint16_t>(path.size());
  std::string name = path;
  ASSERT_EQ(by_name(&ini.block, nullptr, name.data(), nullptr), 0);
  ASSERT_EQ(ini.block.status, 0);
  std::string value;
  EXPECT_EQ(ini.value("S", "X", value), 0);
  EXPECT_EQ(value, "by name");
  EXPECT_EQ(ini.close(), 0);
}

// Lowers the memory manager's limit for the life of the object.
class TightMemory {
 public:
  explicit TightMemory(std::uint32_t spare) : old_(rtcore::memory_limit()) {
    rtcore::set_memory_limit(rtcore::memory_in_use() + spare);
  }
  ~TightMemory() { rtcore::set_memory_limit(old_); }

 private:
  std::uint32_t old_;
};

TEST_F(IniEntry, NoMemoryForTheWorkAreaGivesTwo) {
  const std::string path = dir.write("m.ini", "[S]\nX=1\n");
  Ini ini;
  // A first open registers the reader and makes the run-time's locks, so
  // that the tight limit below refuses only the work area.
  ASSERT_EQ(ini.open(path), 0);
  ASSERT_EQ(ini.close(), 0);
  {
    TightMemory tight(64);
    EXPECT_EQ(ini.open(path), 2);
  }
  EXPECT_EQ(ini.block.handle, 0u);
  EXPECT_EQ(first_live_work_area(), nullptr);
  EXPECT_EQ(ini.open(path), 0);
  EXPECT_EQ(ini.close(), 0);
}

TEST_F(IniEntry, NoMemoryForAllocatedTablesGivesTwo) {
  Ini ini;
  ASSERT_EQ(ini.open(dir.write("m.ini", "[S]\nX=1\n")), 0);
  std::string section = "S";
  ini.set_section(section);
  ini.block.table = 0;
  ini.block.entries = 1000;
  ini.block.text_length = 200;
  {
    TightMemory tight(1024);
    EXPECT_EQ(ini.call(DRUV_INI_LINES_TO_TABLE, section.data()), 2);
    ini.block.entries = 1000;
    EXPECT_EQ(ini.call(DRUV_INI_VALUES, section.data(), section.data()), 2);
  }
  EXPECT_EQ(ini.block.table, 0u);
  std::string value;
  EXPECT_EQ(ini.value("S", "X", value), 0);  // the handle is still whole
  EXPECT_EQ(ini.close(), 0);
}

TEST_F(IniEntry, NoMemoryForAChangeGivesTwo) {
  const std::string original = "[S]\nX=1\n";
  dir.write("m.ini", original);
  Ini ini;
  ASSERT_EQ(ini.open(dir.path("m.ini"), DRUV_INI_OPEN_UPDATE), 0);
  {
    TightMemory tight(0);
    EXPECT_EQ(ini.set("S", "Y", "2"), 2);
  }
  EXPECT_EQ(ini.set("S", "Z", "3"), 0);
  EXPECT_EQ(ini.close(), 0);
  EXPECT_EQ(dir.read("m.ini"), "[S]\nX=1\nZ=3\r\n");
}

TEST_F(IniEntry, HandlesLeftOpenAreReleasedWithoutTheirChanges) {
  const std::string original = "[S]\nX=1\n";
  dir.write("r.ini", original);
  Ini update;
  ASSERT_EQ(update.open(dir.path("r.ini"), DRUV_INI_OPEN_UPDATE), 0);
  EXPECT_EQ(update.set("S", "X", "2"), 0);
  Ini reader;
  ASSERT_EQ(reader.open(dir.write("o.ini", "[T]\n")), 0);
  EXPECT_TRUE(dir.exists("r.$$$"));
  release_all_handles();
  EXPECT_EQ(first_live_work_area(), nullptr);
  EXPECT_EQ(dir.read("r.ini"), original);
  EXPECT_FALSE(dir.exists("r.$$$"));
  std::string value;
  EXPECT_EQ(update.value("S", "X", value), 1);  // the handle is gone
  EXPECT_EQ(update.close(), 1);
}

}  // namespace
}  // namespace druv::config::ini::test
