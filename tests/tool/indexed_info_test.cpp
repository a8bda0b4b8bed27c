// druvutil info on indexed files: a file created through the handler is read
// directly and described with its format, node size, keys and free lists.
#include <array>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <vector>

#include "druv/druv.h"
#include "druv/filecontrol.h"
#include "support/child_process.h"
#include "tool/tool_test_support.h"

namespace druv::testing {
namespace {

// OPEN OUTPUT and CLOSE of an indexed file with a prime key (bytes 0-7) and
// an alternate key with duplicates (bytes 8-11).
// With `records`, that many records are written after the OPEN (keys
// ascending), and with `die` the process is killed instead of the CLOSE.
std::string create_indexed(const std::string& data, const std::string& index, std::uint8_t format,
                           int records = 0, bool die = false, bool churn = false) {
  // The key definition block is 66 bytes: a 14-byte head, two 16-byte key entries and two 10-byte
  // component entries. The head holds the total length at byte 0 and the number of keys at byte 6,
  // both big endian.
  std::vector<std::uint8_t> keys(14 + 32 + 20, 0);
  druv_put_be16(&keys[0], static_cast<std::uint16_t>(keys.size()));
  druv_put_be16(&keys[6], 2);
  // Key k has its entry at 14 + 16 * k and its one component at 46 + 10 * k, so the entries start
  // at 14 and 30 and the components at 46 and 56. The entry points to its component by that offset
  // within the block, so a third key would shift the components and need a larger vector.
  for (std::uint16_t k = 0; k < 2; ++k) {
    druv_put_be16(&keys[14 + 16 * k], 1);
    druv_put_be16(&keys[14 + 16 * k + 2], static_cast<std::uint16_t>(46 + 10 * k));
    druv_put_be32(&keys[46 + 10 * k + 2], k == 0 ? 0 : 8);
    druv_put_be32(&keys[46 + 10 * k + 6], k == 0 ? 8 : 4);
  }
  // Byte 4 of key 1's entry takes the flag that allows duplicates. The records below need it,
  // because their key 1 values repeat.
  keys[14 + 16 + 4] = 0x40;
  std::array<std::uint8_t, 128> fcd{};
  std::vector<std::uint8_t> area(40);
  fcd[DRUV_FC_ORGANIZATION] = DRUV_ORG_INDEXED;
  fcd[DRUV_FC_OPEN_MODE] = DRUV_OPEN_CLOSED;
  fcd[DRUV_FC_FILE_FORMAT] = format;
  fcd[DRUV_FC_RECORDING_MODE] = DRUV_RECORDING_VARIABLE;
  druv_put_be16(&fcd[DRUV_FC_MAX_RECORD_LENGTH], 40);
  // Key 1 ends at byte 11, so with a minimum of 12 the shortest record still holds both keys.
  druv_put_be16(&fcd[DRUV_FC_MIN_RECORD_LENGTH], 12);
  druv_put_be32(&fcd[DRUV_FC_RECORD_ADDRESS], DRUV_NO_RECORD_ADDRESS);
  druv_put_be16(&fcd[DRUV_FC_NAME_LENGTH], static_cast<std::uint16_t>(data.size()));
  druv_put_be16(&fcd[DRUV_FC_INDEX_NAME_LENGTH], static_cast<std::uint16_t>(index.size()));
  // The control block takes addresses here, so data, index, area and keys must stay in place until
  // the last request. Resizing area or keys after this point could leave it with a dangling
  // pointer.
  druv_put_ptr(&fcd[DRUV_FC_NAME_PTR], data.data());
  druv_put_ptr(&fcd[DRUV_FC_INDEX_NAME_PTR], index.data());
  druv_put_ptr(&fcd[DRUV_FC_RECORD_AREA], area.data());
  druv_put_ptr(&fcd[DRUV_FC_KEY_DEFINITIONS], keys.data());
  std::string statuses;
  // Runs one operation on the shared control block and returns the two status bytes found at its
  // start. Opens and closes append them to statuses, so a smooth run yields 00 for each of these,
  // and the tests compare the whole string.
  auto request = [&](std::uint8_t code) {
    std::uint8_t op[2] = {DRUV_OP_FAMILY_STANDARD, code};
    (void)XFH_FUNC(op, fcd.data());
    return std::string(reinterpret_cast<char*>(fcd.data()), 2);
  };
  statuses += request(DRUV_OP_OPEN_OUTPUT);
  for (int n = 0; n < records; ++n) {
    // The text is exactly 20 bytes: eight for key 0, four for key 1 and eight of padding. Record 9
    // has key 1 value 0002, the same as record 2. The terminating zero lands at byte 20 of the
    // area, outside the record.
    std::snprintf(reinterpret_cast<char*>(area.data()), area.size(), "K%07d%04dpadding.", n, n % 7);
    druv_put_be16(&fcd[DRUV_FC_RECORD_LENGTH], 20);
    // The first digit alone decides, because COBOL answers a successful write of a duplicate
    // alternate key with 02. A failure adds text to the string, which makes the comparison in the
    // test fail.
    if (request(DRUV_OP_WRITE)[0] != '0') statuses += "write failed";
  }
  // SIGKILL cannot be caught, so neither the CLOSE nor a destructor runs. Use this in a child
  // process, or the test program itself dies.
  if (die) std::raise(SIGKILL);
  if (churn) {
    // Random access: rewrites that grow and shrink records (pointer records
    // and the way home), deletes, and writes into the freed space.
    statuses += request(DRUV_OP_CLOSE);
    fcd[DRUV_FC_ACCESS_MODE] = DRUV_ACCESS_DYNAMIC;
    statuses += request(DRUV_OP_OPEN_IO);
    for (int round = 0; round < 3; ++round) {
      // Starting at round and stepping by 3 gives three disjoint sets (0, 3, 6, then 1, 4, 7, then
      // 2, 5, 8 and so on), so each record is visited once.
      for (int n = round; n < records; n += 3) {
        std::snprintf(reinterpret_cast<char*>(area.data()), area.size(), "K%07d%04d", n, (n + round) % 5);
        // The remainder is 0 to 28, so lengths run from 12 to 40, the limits set above. Record 4
        // in round 1 gets 12 + 39 % 29 = 22 bytes, up from 20, and its key 1 changes from 0004 to
        // 0000.
        const std::uint16_t length = static_cast<std::uint16_t>(12 + (n * 7 + round * 11) % 29);
        std::memset(area.data() + 12, 'a' + round, length - 12);
        druv_put_be16(&fcd[DRUV_FC_RECORD_LENGTH], length);
        const bool remove = (n + round) % 4 == 0;
        // A failed rewrite is reported at once; a refused delete is followed by a write of the
        // same record and reported if that fails too. Round 0 deletes records 0, 12, 24 and so on,
        // round 1 records 7, 19 and so on.
        if (request(remove ? DRUV_OP_DELETE : DRUV_OP_REWRITE)[0] != '0') {
          if (!remove || request(DRUV_OP_WRITE)[0] != '0') statuses += "churn failed";
        }
      }
    }
  }
  statuses += request(DRUV_OP_CLOSE);
  return statuses;
}

class IndexedInfoTest : public ToolTest {
 protected:
  static bool has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
  }
};

TEST_F(IndexedInfoTest, DescribesATwoFileSet) {
  // The four zeros are the statuses of OPEN OUTPUT and CLOSE. No record is written, hence the
  // count of 0 and the empty free lists below.
  ASSERT_EQ(create_indexed(file("k.dat"), file("k.idx"), 3), "0000");
  const ToolRun info = run({"info", "k.dat"});
  ASSERT_EQ(info.exit_code, 0) << info.err;
  for (const std::string& line :
       {std::string("organisation       2 (indexed)"), std::string("file format        3"),
        std::string("node size          512 bytes"), std::string("pointer width      4 bytes"),
        std::string("record length      12 to 40 bytes"), std::string("record count       0"),
        std::string("update marker      0 (consistent)"), std::string("keys               2"),
        std::string("key 0              1 component(s), unique"),
        std::string("  component 0      offset 0, length 8, type 0x00"),
        std::string("key 1              1 component(s), duplicates"),
        std::string("free nodes         empty"),
        std::string("free records       table at 128, 0 deleted slot(s) in 0 chain(s)")})
    EXPECT_TRUE(has(info.out, line)) << "missing \"" << line << "\" in\n" << info.out;
}

TEST_F(IndexedInfoTest, DescribesAOneFileFormat) {
  // An index name is passed here too, but format 8 keeps the index in the data file, and its
  // pointers take 6 bytes instead of the 4 of format 3.
  ASSERT_EQ(create_indexed(file("one.dat"), file("one.idx"), 8), "0000");
  const ToolRun info = run({"info", "one.dat"});
  ASSERT_EQ(info.exit_code, 0) << info.err;
  EXPECT_TRUE(has(info.out, "index file         in the same file")) << info.out;
  EXPECT_TRUE(has(info.out, "pointer width      6 bytes")) << info.out;
  EXPECT_TRUE(has(info.out, "key 1              1 component(s), duplicates, compression 0x00")) << info.out;
}

}  // namespace
}  // namespace druv::testing

namespace druv::testing {
namespace {

TEST_F(IndexedInfoTest, LoadCreatesAnIndexedFileWithTheGivenKeys) {
  // without keys the library cannot create the file
  const ToolRun refused = run({"load", "n.dat", "--org", "indexed", "--record-length", "16"}, "x\n");
  EXPECT_EQ(refused.exit_code, 4);
  EXPECT_TRUE(has(refused.err, "at OPEN OUTPUT")) << refused.err;
  (void)run({"load", "l.dat", "--org", "indexed", "--record-length", "16", "--keys", "0:8,8:4:dup"},
            "AAAA0001xxxxrest\nBBBB0002yyyymore\n");
  // In --keys an entry is offset:length, with dup to allow duplicates: 0:8 covers AAAA0001 and 8:4
  // covers xxxx in the first record. Info reads both keys back from the file.
  const ToolRun info = run({"info", "l.dat"});
  ASSERT_EQ(info.exit_code, 0) << info.err;
  EXPECT_TRUE(has(info.out, "index file         " + file("l.idx")) || has(info.out, "l.idx")) << info.out;
  EXPECT_TRUE(has(info.out, "keys               2")) << info.out;
  EXPECT_TRUE(has(info.out, "  component 0      offset 8, length 4, type 0x00")) << info.out;
  EXPECT_TRUE(has(info.out, "key 1              1 component(s), duplicates")) << info.out;
}

}  // namespace
}  // namespace druv::testing

namespace druv::testing {
namespace {

TEST_F(IndexedInfoTest, VerifyPassesNewFilesAndNamesDamageWithItsOffset) {
  ASSERT_EQ(create_indexed(file("v.dat"), file("v.idx"), 3), "0000");
  ASSERT_EQ(create_indexed(file("w.dat"), file("w.idx"), 8), "0000");
  for (const char* name : {"v.dat", "w.dat"}) {
    const ToolRun clean = run({"verify", name});
    EXPECT_EQ(clean.exit_code, 0) << clean.out << clean.err;
    EXPECT_TRUE(has(clean.out, "2 keys, 0 records")) << clean.out;
    EXPECT_TRUE(has(clean.out, ": sound")) << clean.out;
  }
  // Key 1's root leaf is node 3 of the index (512-byte nodes); its owner
  // byte sits 4 bytes before the node's end.
  std::string index = read_file(file("v.idx"));
  // Four nodes of 512 bytes make 2048, so this check keeps the write below inside the string.
  ASSERT_GE(index.size(), 2048u);
  // Node 3 starts at 3 * 512 = 1536, the 0x600 in the expected message, and the byte changed is
  // 2044. Zero makes the node claim key 0 although it hangs in the tree of key 1.
  index[1536 + 508] = 0;
  write_file(file("v.idx"), index);
  const ToolRun damaged = run({"verify", "v.dat"});
  EXPECT_EQ(damaged.exit_code, 6);
  EXPECT_TRUE(has(damaged.out, "v.idx at 0x600: the tree of key 1: node owned by 0")) << damaged.out;
  EXPECT_TRUE(has(damaged.out, "problems")) << damaged.out;
  // With --quiet the report goes away but exit code 6 stays, so a script can go by the code. A
  // missing file gives 5 instead.
  const ToolRun quiet = run({"verify", "v.dat", "--quiet"});
  EXPECT_EQ(quiet.exit_code, 6);
  EXPECT_EQ(quiet.out, "");
  EXPECT_EQ(run({"verify", "missing.dat"}).exit_code, 5);
}

}  // namespace
}  // namespace druv::testing

namespace druv::testing {
namespace {

TEST_F(IndexedInfoTest, RebuildBringsBackTheRecordsOfAKilledWriter) {
  for (const std::uint8_t format : {3, 8}) {
    // The cast makes the trace show a number; a std::uint8_t would be streamed as a character.
    SCOPED_TRACE(static_cast<int>(format));
    const std::string name = "killed" + std::to_string(format);
    const std::string data = file(name + ".dat");
    const std::string index = file(name + ".idx");
    const test_support::ChildResult child =
        test_support::run_in_child([&] { (void)create_indexed(data, index, format, 600, true); });
    // Without the signal the files would have been closed normally and the checks below would
    // prove nothing.
    ASSERT_TRUE(child.signalled) << child.err;
    const ToolRun marked = run({"verify", name + ".dat"});
    EXPECT_EQ(marked.exit_code, 6);
    EXPECT_TRUE(has(marked.out, "marked as being updated")) << marked.out;
    const ToolRun rebuilt = run({"rebuild", name + ".dat"});
    EXPECT_EQ(rebuilt.exit_code, 0) << rebuilt.out << rebuilt.err;
    EXPECT_TRUE(has(rebuilt.out, "600 records kept, 0 not kept")) << rebuilt.out;
    const ToolRun sound = run({"verify", name + ".dat"});
    EXPECT_EQ(sound.exit_code, 0) << sound.out;
    EXPECT_TRUE(has(sound.out, "600 records")) << sound.out;
    const ToolRun listed = run({"dump", name + ".dat"});
    EXPECT_EQ(listed.exit_code, 0) << listed.err;
    // The keys run from K0000000 to K0000599, so this is the last record written before the kill.
    EXPECT_TRUE(has(listed.out, "K0000599")) << listed.out.substr(0, 400);
  }
}

}  // namespace
}  // namespace druv::testing

namespace druv::testing {
namespace {

TEST_F(IndexedInfoTest, VerifyPassesFilesAfterRewritesAndDeletes) {
  for (const std::uint8_t format : {3, 4, 8}) {
    SCOPED_TRACE(static_cast<int>(format));
    const std::string name = "churn" + std::to_string(format);
    // Eight zeros are four statuses: OPEN OUTPUT, CLOSE, OPEN I-O and the final CLOSE.
    ASSERT_EQ(create_indexed(file(name + ".dat"), file(name + ".idx"), format, 400, false, true),
              "00000000");
    const ToolRun sound = run({"verify", name + ".dat"});
    EXPECT_EQ(sound.exit_code, 0) << sound.out << sound.err;
    // Rebuild must also accept a file that is already sound, and the second verify checks its
    // result.
    const ToolRun rebuilt = run({"rebuild", name + ".dat"});
    EXPECT_EQ(rebuilt.exit_code, 0) << rebuilt.out << rebuilt.err;
    const ToolRun again = run({"verify", name + ".dat"});
    EXPECT_EQ(again.exit_code, 0) << again.out << again.err;
  }
}

}  // namespace
}  // namespace druv::testing

namespace druv::testing {
namespace {

// dump reads an indexed file with the attributes of its header, in prime key
// order, also one named *.idx (whose index is then *.idx.idx).
TEST_F(IndexedInfoTest, DumpReadsAnIndexedFileInKeyOrderFromItsHeader) {
  for (const char* name : {"d.dat", "e.idx"}) {
    const ToolRun load = run({"load", name, "--org", "indexed", "--record-length", "8", "--keys", "0:4"},
                             "K001alfa\nK002beta\n");
    ASSERT_EQ(load.exit_code, 0) << load.err;
    const ToolRun dump = run({"dump", name});
    ASSERT_EQ(dump.exit_code, 0) << dump.err;
    EXPECT_TRUE(has(dump.out, "1  K001alfa")) << dump.out;
    EXPECT_TRUE(has(dump.out, "2  K002beta")) << dump.out;
  }
}

}  // namespace
}  // namespace druv::testing
