// The NameMapTable on its own: what is entered under which name and kind,
// the hash and capacity, "." as "_", case folding.
#include "rtfile/names/name_map_table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace druv::rtfile {
namespace {

// Builds tables from lists of NAME=value strings and looks names up in them, so no test here
// depends on the real environment. A table starts with eight fixed names for the standard streams,
// then takes in the qualifying variables, whose values are parsed into a kind and up to three
// texts when they are entered. Look-up hashes the name and probes from there, so entering and
// finding must treat case and dots alike. This helper unwraps the optional result that building
// gives.
NameMapTable build(const std::vector<std::string>& environment, bool case_sensitive = false) {
  std::optional<NameMapTable> table = NameMapTable::build(environment, case_sensitive);
  EXPECT_TRUE(table);
  return std::move(*table);
}

TEST(NameMapTable, HashAndCapacity) {
  EXPECT_EQ(name_hash("A"), 65u);
  // The hash so far is multiplied by 3 before the next character is added, giving 261 here. A dot
  // hashes as an underscore, otherwise the two spellings would start probing at different slots.
  EXPECT_EQ(name_hash("AB"), 3u * 65 + 66);
  EXPECT_EQ(name_hash("A.B"), name_hash("A_B"));
  std::string long_name(40, 'Z');
  EXPECT_LT(name_hash(long_name), 0x8000u);
  // The capacities are 15 and 19, so free slots remain beyond the entries and a search for an
  // absent name can end at one.
  EXPECT_EQ(table_capacity(8), 8u + 2 + 5);
  EXPECT_EQ(table_capacity(11), 11u + 3 + 5);
}

// Kinds 5, 6 and 7 are standard input, output and error. Ordinary variables such as PATH leave the
// count at the eight fixed entries.
TEST(NameMapTable, FixedNamesOnly) {
  const NameMapTable table = build({"PATH=/bin", "HOME=/root"});
  EXPECT_EQ(table.entries(), 8u);
  EXPECT_EQ(table.capacity(), table_capacity(8));
  for (auto [name, kind] : std::vector<std::pair<const char*, int>>{{"stdin", 5},
                                                                    {"STDOUT", 6},
                                                                    {"stderr", 7},
                                                                    {":CI:", 5},
                                                                    {":co:", 6},
                                                                    {":CE:", 7},
                                                                    {"ERR:", 7},
                                                                    {"err:", 7}}) {
    const MapEntry* entry = table.find(name);
    ASSERT_NE(entry, nullptr) << name;
    EXPECT_EQ(entry->kind, kind) << name;
  }
  EXPECT_EQ(table.find("PATH"), nullptr);
}

TEST(NameMapTable, EntersDdAndCobVariables) {
  const NameMapTable table =
      build({"DD_CUSTFILE=/data/cust.dat", "dd_lower=/l", "Dd_mixed=/m", "COBDATA=/d1;/d2",
             "COBDIR=/opt/cob", "DD_EMPTY=", "DD_=/no/name", "=C:=C:\\", "OTHER=/x"});
  // Five of the nine strings are entered. An empty value, an empty name after the prefix, a string
  // starting with an equals sign and a variable with neither prefix are passed over.
  EXPECT_EQ(table.entries(), 8u + 5);
  EXPECT_EQ(table.cobdata(), "/d1;/d2");
  const MapEntry* cust = table.find("custfile");
  ASSERT_NE(cust, nullptr);
  EXPECT_EQ(cust->kind, 1);
  EXPECT_STREQ(cust->values[0], "/data/cust.dat");
  EXPECT_STREQ(table.find("LOWER")->values[0], "/l");
  EXPECT_STREQ(table.find("Mixed")->values[0], "/m");
  EXPECT_STREQ(table.find("COBDATA")->values[0], "/d1;/d2");
  EXPECT_STREQ(table.find("cobdir")->values[0], "/opt/cob");
  EXPECT_EQ(table.find("EMPTY"), nullptr);
  EXPECT_EQ(table.find("OTHER"), nullptr);
  // The prefix is dropped on entry, in any case of its letters, whereas COB variables keep their
  // whole name.
  EXPECT_EQ(table.find("DD_CUSTFILE"), nullptr);
}

TEST(NameMapTable, DotsAreUnderscores) {
  const NameMapTable table = build({"DD_A_B=/ab", "DD_C.D=/cd"});
  ASSERT_NE(table.find("a.b"), nullptr);
  EXPECT_STREQ(table.find("a.b")->values[0], "/ab");
  EXPECT_STREQ(table.find("A_B")->values[0], "/ab");
  EXPECT_STREQ(table.find("c_d")->values[0], "/cd");
  // The stored name is already normalised, so the dotted variable is kept with an underscore.
  EXPECT_STREQ(table.find("C_D")->name, "C_D");
}

// Kind 2 holds input, output and pipe command in that order, with unused texts empty. Q is still a
// redirection although a quote precedes its less-than sign, and its doubled quote becomes one.
// Kind 3 holds two names, the second empty for &only. A semicolon list stays whole as kind 1 and
// is not split at this stage.
TEST(NameMapTable, KindsFromTheValue) {
  const NameMapTable table =
      build({"DD_R=<in.txt >out.txt", "DD_P=|sort -r", "DD_Q=\"<\"my in\" >\"a\"\"b\"",
             "DD_T=&one.dat&two.dat", "DD_S=&only", "DD_L=a;b"});
  const MapEntry* r = table.find("R");
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->kind, 2);
  EXPECT_STREQ(r->values[0], "in.txt");
  EXPECT_STREQ(r->values[1], "out.txt");
  EXPECT_STREQ(r->values[2], "");
  EXPECT_STREQ(table.find("P")->values[2], "sort -r");
  const MapEntry* q = table.find("Q");
  EXPECT_EQ(q->kind, 2);
  EXPECT_STREQ(q->values[0], "my in");
  EXPECT_STREQ(q->values[1], "a\"b");
  const MapEntry* t = table.find("T");
  EXPECT_EQ(t->kind, 3);
  EXPECT_STREQ(t->values[0], "one.dat");
  EXPECT_STREQ(t->values[1], "two.dat");
  EXPECT_STREQ(table.find("S")->values[0], "only");
  EXPECT_STREQ(table.find("S")->values[1], "");
  EXPECT_EQ(table.find("L")->kind, 1);
  EXPECT_STREQ(table.find("L")->values[0], "a;b");
}

TEST(NameMapTable, FirstEntryUnderANameWins) {
  // The variable would be entered as STDIN, which the fixed entry already holds, so a variable
  // cannot take over a standard stream.
  const NameMapTable table = build({"DD_STDIN=/not/stdin"});
  EXPECT_EQ(table.find("stdin")->kind, 5);
}

TEST(NameMapTable, CaseSensitiveTableKeepsCase) {
  const NameMapTable table = build({"DD_UP=/u"}, true);
  EXPECT_NE(table.find("UP"), nullptr);
  EXPECT_EQ(table.find("up"), nullptr);
  EXPECT_NE(table.find("err:"), nullptr);
  EXPECT_NE(table.find("ERR:"), nullptr);
}

TEST(NameMapTable, ProbesPastCollisions) {
  // Many entries in a small table: every one is found under its own name.
  std::vector<std::string> environment;
  // These names do collide: by the hash rule N13 gives 283 * 3 + 51 and N20 gives 284 * 3 + 48,
  // both 900.
  for (int i = 0; i < 200; ++i)
    environment.push_back("DD_N" + std::to_string(i) + "=/v" + std::to_string(i));
  const NameMapTable table = build(environment);
  EXPECT_EQ(table.entries(), 208u);
  EXPECT_EQ(table.capacity(), table_capacity(208));
  for (int i = 0; i < 200; ++i) {
    const MapEntry* entry = table.find("n" + std::to_string(i));
    ASSERT_NE(entry, nullptr) << i;
    EXPECT_EQ(std::string(entry->values[0]), "/v" + std::to_string(i));
  }
  std::uint32_t empty = 0;
  for (const MapEntry& slot : table.slots()) empty += slot.hash == kEmptySlot;
  // Counting the free slots shows that no entry was stored twice or overwrote another.
  EXPECT_EQ(empty, table.capacity() - table.entries());
}

}  // namespace
}  // namespace druv::rtfile
