// Name resolution before an open: name options, dd_ and $ mappings, the
// COBDATA search, extensions and index names, devices, long names; and
// concatenated input files read as one through real files.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/entry/entry_test_support.h"
#include "xfh/xfh_test_support.h"

namespace druv::testing {
namespace {

constexpr std::uint16_t kOk = DRUV_STATUS('0', '0');
constexpr std::uint16_t kEndOfFile = DRUV_STATUS('1', '0');
constexpr std::uint16_t kNotFound = DRUV_STATUS('3', '5');
// 9/004 answers a name too long to use, and also a device name opened with organization 2 or 3.
constexpr std::uint16_t kBadName = DRUV_STATUS_9(4);

// Binary mode keeps each "\n" as one byte, and an existing file is replaced. The stream is a
// temporary, so it is flushed and closed at the end of the statement, before an open under test
// can look at the file.
void write_text(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

class NameResolution : public ::testing::Test {
 protected:
  // The configuration file is written inside dir, so dir must stay declared before cfg_: members
  // are built in declaration order and destroyed in reverse. Each test starts from an empty
  // default section.
  NameResolution() : cfg_(dir.file("names.cfg"), "[XFH-DEFAULT]\n") {}

  // The names the handler receives for an open of `name`.
  ReceivedRequest opened(const std::string& name, std::uint8_t organization = 1,
                         std::uint8_t mode = DRUV_OPEN_INPUT, std::uint16_t* status = nullptr) {
    // The organization goes in through the constructor and prepare runs afterwards, so prepare can
    // overwrite fields of the record, but its changes are in place before the open.
    TestRecord f(name, organization, call_router);
    prepare(f);
    // The observer exists only for this one call, so received holds nothing from earlier opens in
    // the same test.
    ObservedHandler observed;
    const std::uint16_t s = f.open(mode);
    if (status != nullptr) *status = s;
    // The caller's own name fields come back.
    const char* p;
    // The pointer is stored in a block of bytes, so it is copied out rather than read through a
    // cast, which would depend on alignment. Resolution may point the record at another name
    // during the call; the caller's pointer and length must be back afterwards.
    std::memcpy(&p, &f.at(DRUV_FC_NAME_PTR), sizeof p);
    EXPECT_EQ(p, f.name().data());
    EXPECT_EQ(f.be16(DRUV_FC_NAME_LENGTH), f.name().size());
    // The record is destroyed on return, so its bytes are copied for tests that look at fields
    // after the open.
    after = f.bytes();
    // A name refused before it reaches the handler leaves received empty. The default request
    // returned then has an empty name, which is how tests recognise that the handler was not
    // called.
    return observed.received.empty() ? ReceivedRequest{} : observed.last();
  }
  // Drops the status, so a refused open shows up here only as an empty name.
  std::string name_for(const std::string& name, std::uint8_t organization = 1,
                       std::uint8_t mode = DRUV_OPEN_INPUT) {
    return opened(name, organization, mode).name;
  }
  // Reloads after the change, so the next open in the same test works from the new value.
  void set(const std::string& variable, const std::string& value) {
    cfg_.variables().set(variable, value);
    reload_configuration();
  }

  // A replacement stays in force for every later opened() in the same test, not just the next one.
  // The default does nothing.
  std::function<void(TestRecord&)> prepare = [](TestRecord&) {};
  std::array<std::uint8_t, 128> after{};
  TempDir dir;

 private:
  ScopedConfiguration cfg_;
};

TEST_F(NameResolution, NameOptionsAreTakenOffTheName) {
  // Two options in one bracket, separated by a comma, each land in their own field of the record,
  // and the handler sees the name without the bracket.
  ReceivedRequest r = opened("orders[LRECL=80,RECFM=F]");
  EXPECT_EQ(r.name, "orders");
  EXPECT_EQ(druv_get_be16(&r.fcd[DRUV_FC_MAX_RECORD_LENGTH]), 80);
  EXPECT_EQ(r.fcd[DRUV_FC_RECORDING_MODE], DRUV_RECORDING_FIXED);

  struct Case {
    const char* name;
    std::uint8_t organization;
    std::size_t offset;
    std::uint8_t expected;
  };
  // Each row checks one byte of the record. Options are also taken in round brackets and in lower
  // case, as "p(printer)" shows. An option can depend on the organization: MULTI-REEL sets 0x02
  // for organization 1 and leaves the flags at 0 for organization 2. Unknown options and values,
  // such as WHAT=1 and RECFM=X, do not make the open fail.
  const Case cases[] = {
      {"p(printer)", 0, DRUV_FC_ORGANIZATION, 1},
      {"p(printer)", 0, DRUV_FC_LOCK_FLAGS_19, 0x01},
      {"p[MULTI-REEL]", 1, DRUV_FC_LOCK_FLAGS_19, 0x02},
      {"p[MULTI-REEL]", 2, DRUV_FC_LOCK_FLAGS_19, 0x00},
      {"b[BTRIEVE]", 2, DRUV_FC_FILE_FORMAT, 5},
      {"b[BTRIEVEA]", 2, DRUV_FC_FILE_FORMAT, 5},
      {"b[BTRIEVEN]", 2, DRUV_FC_FILE_FORMAT, 6},
      {"b[CST]", 2, DRUV_FC_FILE_FORMAT, 10},
      {"v[RECFM=V]", 1, DRUV_FC_RECORDING_MODE, 1},
      {"v[LRECL=0,RECFM=X,WHAT=1]", 1, DRUV_FC_RECORDING_MODE, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    r = opened(c.name, c.organization);
    // The names in the table are one letter long before the bracket, so the first character is the
    // whole expected name.
    EXPECT_EQ(r.name, std::string(c.name).substr(0, 1));
    EXPECT_EQ(r.fcd[c.offset], c.expected);
  }
  // r still holds the last row of the table, the one with LRECL=0, so this line has to follow the
  // loop directly.
  EXPECT_EQ(druv_get_be16(&r.fcd[DRUV_FC_MAX_RECORD_LENGTH]), 80);  // LRECL=0 is ignored

  prepare = [](TestRecord& f) {
    f.at(DRUV_FC_FLAGS_5E) = 0x02;
    f.at(DRUV_FC_FLAGS_5F) = 0x80;
  };
  // With these two flags set beforehand the same option gives another result: the organization
  // stays 0 instead of becoming 1, and the lock flags become 0x03 instead of 0x01.
  r = opened("p[PRINTER]", 0);
  EXPECT_EQ(r.fcd[DRUV_FC_ORGANIZATION], 0);
  EXPECT_EQ(r.fcd[DRUV_FC_LOCK_FLAGS_19], 0x03);
}

TEST_F(NameResolution, DoubleByteCharactersAreSteppedOverWhole) {
  // 0x81 0x5B is one double-byte character whose trail byte is "[".
  const std::string name = "ab\x81[c.dat[LRECL=60]";
  // The flag belongs to the router shared by the whole program, so it is switched back straight
  // after the open and before the checks.
  entry::router().double_byte = true;
  const ReceivedRequest r = opened(name);
  entry::router().double_byte = false;
  // The first "[" is stepped over as a trail byte, so the option begins at the second one. In the
  // literal, "[" is no hexadecimal digit, so the escape ends after 81.
  EXPECT_EQ(r.name, "ab\x81[c.dat");
  EXPECT_EQ(druv_get_be16(&r.fcd[DRUV_FC_MAX_RECORD_LENGTH]), 60);
  // With double-byte handling off, the same bytes are read singly: the first "[" opens the options
  // and the name ends after 0x81.
  EXPECT_EQ(opened(name).name, "ab\x81");
}

TEST_F(NameResolution, NameOptionsOffKeepsTheBrackets) {
  // This configuration takes over from the fixture's for the rest of the test and ends before it,
  // as it is the inner of the two.
  ScopedConfiguration cfg(dir.file("off.cfg"), "[XFH-DEFAULT]\nNAMEOPTIONS=OFF\n");
  const ReceivedRequest r = opened("orders[LRECL=70]");
  EXPECT_EQ(r.name, "orders[LRECL=70]");
  // 80 is the length the record had before the open, so the 70 in the bracket was not applied.
  EXPECT_EQ(druv_get_be16(&r.fcd[DRUV_FC_MAX_RECORD_LENGTH]), 80);
}

TEST_F(NameResolution, NlsPrefixSetsTheCollation) {
  // The prefix is removed from the name and leaves its trace in the collation field instead.
  const ReceivedRequest r = opened("%NLS%names.dat");
  EXPECT_EQ(r.name, "names.dat");
  EXPECT_EQ(druv_get_be16(&r.fcd[DRUV_FC_COLLATION_ID]), 1);
}

TEST_F(NameResolution, DdVariablesMapTheFirstPart) {
  set("dd_ORDERS", "/data/orders.dat");
  set("dd_DIR", "/data/sub");
  set("dd_SLASHED", "/data/sub/");
  // A name without a separator is its own first part, so the value replaces all of it.
  EXPECT_EQ(name_for("ORDERS"), "/data/orders.dat");
  // The value and the remainder are joined with a backslash, even where the caller wrote "/", as
  // the next line shows.
  EXPECT_EQ(name_for("DIR\\x.dat"), "/data/sub\\x.dat");
  EXPECT_EQ(name_for("DIR/x.dat"), "/data/sub\\x.dat");
  // The value already ends in a separator, so none is added and its own "/" stays.
  EXPECT_EQ(name_for("SLASHED/x.dat"), "/data/sub/x.dat");
  // A leading "$" is dropped before the lookup, and dd_DIR is found just as it is without the "$".
  EXPECT_EQ(name_for("$DIR/x.dat"), "/data/sub\\x.dat");
  // No variable matches OTHER, so the name passes through with its "/" unchanged.
  EXPECT_EQ(name_for("OTHER/x.dat"), "OTHER/x.dat");
  set("dd_ORDERS", "");
  set("dd_DIR", "");
  set("dd_SLASHED", "");
}

TEST_F(NameResolution, PlainVariablesOnlyAfterDollarOrWhenAsked) {
  set("NVAR", "/plain");
  // There is no dd_NVAR, so the "$" makes the lookup go on to the variable NVAR itself.
  EXPECT_EQ(name_for("$NVAR\\f.dat"), "/plain\\f.dat");
  EXPECT_EQ(name_for("NVAR\\f.dat"), "NVAR\\f.dat");
  // Bit 0x10 asks for plain variables for a name without "$". The same name was left alone one
  // line earlier, so the bit alone makes the difference.
  prepare = [](TestRecord& f) { f.at(DRUV_FC_LOCK_FLAGS_19) = 0x10; };
  EXPECT_EQ(name_for("NVAR\\f.dat"), "/plain\\f.dat");
  set("NVAR", "");
}

TEST_F(NameResolution, MappingRepeatsWhileTheResultBeginsWithDollar) {
  set("dd_FIRST", "$SECOND");
  set("SECOND", "/second");
  // Round one turns FIRST\f.dat into $SECOND\f.dat through dd_FIRST. The result begins with "$",
  // so round two looks up SECOND and gives /second\f.dat, where mapping stops.
  EXPECT_EQ(name_for("FIRST\\f.dat"), "/second\\f.dat");
  // A value that names itself ends after a bounded number of rounds.
  set("dd_LOOP", "$LOOP");
  // Only the start is compared, as each round gives $LOOP again. Reaching this line at all shows
  // that the mapping ended.
  EXPECT_EQ(name_for("LOOP\\f.dat").substr(0, 5), "$LOOP");
  set("dd_FIRST", "");
  set("SECOND", "");
  set("dd_LOOP", "");
}

TEST_F(NameResolution, CobdataIsSearchedForNamesWithoutDirectory) {
  // The file exists in the second directory alone, so a search that stopped at the first entry
  // would be noticed.
  std::filesystem::create_directory(dir.file("one"));
  std::filesystem::create_directory(dir.file("two"));
  write_text(dir.file("two/only.dat"), "x\n");
  set("COBDATA", dir.file("one") + ";" + dir.file("two"));
  // For input the first directory that holds the file wins, here the second in the list.
  EXPECT_EQ(name_for("only.dat"), dir.file("two") + "\\only.dat");
  // For output the first directory is taken, even though a file of that name exists in the second.
  EXPECT_EQ(name_for("only.dat", 1, DRUV_OPEN_OUTPUT), dir.file("one") + "\\only.dat");
  // When no directory holds the file, the name falls back to the first directory, and the open
  // then fails or succeeds under that name.
  EXPECT_EQ(name_for("missing.dat"), dir.file("one") + "\\missing.dat");
  // The name has a directory of its own, so COBDATA is not applied.
  EXPECT_EQ(name_for("sub/only.dat"), "sub/only.dat");
  set("COBDATA", "");
}

TEST_F(NameResolution, AListInAMappingIsSearched) {
  // a.dat is never created. Input therefore passes over it to b.dat, while output takes the first
  // entry of the list whether or not it exists.
  write_text(dir.file("b.dat"), "x\n");
  set("dd_LISTED", dir.file("a.dat") + ";" + dir.file("b.dat"));
  EXPECT_EQ(name_for("LISTED"), dir.file("b.dat"));
  EXPECT_EQ(name_for("LISTED", 1, DRUV_OPEN_OUTPUT), dir.file("a.dat"));
  set("dd_LISTED", "");
}

TEST_F(NameResolution, IndexNamesAndDataExtensions) {
  struct Case {
    const char* config;
    const char* name;
    std::uint8_t organization;
    std::uint8_t open_flags_16;
    const char* data;
    const char* index;  // null: no index name
  };
  // By default .idx replaces .DAT or is added to a bare name; IDXNAMETYPE=1 adds it after the full
  // name, giving ORDERS.DAT.idx. IDXNAMETYPE=2 or open flag 0x04 adds .dat to a name without
  // extension; the flag does so for organization 1 too. Organizations 1 and 3 get no index name. A
  // DATAFILE value is used as it stands, without .dat, and brings no index name unless INDEXFILE
  // is given as well.
  const Case cases[] = {
      {"", "ORDERS", 2, 0, "ORDERS", "ORDERS.idx"},
      {"", "ORDERS.DAT", 2, 0, "ORDERS.DAT", "ORDERS.idx"},
      {"", "ORDERS.idx", 2, 0, "ORDERS.idx", "ORDERS.idx.idx"},  // never its own index
      {"IDXNAMETYPE=1\n", "ORDERS.DAT", 2, 0, "ORDERS.DAT", "ORDERS.DAT.idx"},
      {"IDXNAMETYPE=2\n", "ORDERS", 2, 0, "ORDERS.dat", "ORDERS.idx"},
      {"", "ORDERS", 2, 0x04, "ORDERS.dat", "ORDERS.idx"},
      {"", "seq", 1, 0x04, "seq.dat", nullptr},
      {"", "seq.txt", 1, 0x04, "seq.txt", nullptr},
      {"", "rel", 3, 0, "rel", nullptr},
      {"INDEXFILE=/x/keys.idx\n", "ORDERS", 2, 0, "ORDERS", "/x/keys.idx"},
      {"DATAFILE=/x/real\n", "ORDERS", 2, 0x04, "/x/real", nullptr},
      {"DATAFILE=/x/real\nINDEXFILE=/x/k\n", "ORDERS", 2, 0, "/x/real", "/x/k"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.config) + c.name);
    // Each row runs twice, with its option first in the default section and then in a section
    // named after the file. Both must give the same names.
    for (const std::string& section :
         {std::string("[XFH-DEFAULT]\n"), "[" + std::string(c.name) + "]\n"}) {
      ScopedConfiguration cfg(dir.file("x.cfg"), (section + c.config).c_str());
      // The captured row is still alive when opened() calls this, because prepare is replaced in
      // each pass before it is used.
      prepare = [&](TestRecord& f) { f.at(DRUV_FC_OPEN_FLAGS_16) = c.open_flags_16; };
      const ReceivedRequest r = opened(c.name, c.organization);
      EXPECT_EQ(r.name, c.data);
      EXPECT_EQ(r.index_name, c.index == nullptr ? "" : c.index);
      if (c.index != nullptr) {
        const char* p;
        // The record came in without an index name. The name made up for the handler must not stay
        // behind in the caller's record as a pointer to storage that is not the caller's.
        std::memcpy(&p, &after[DRUV_FC_INDEX_NAME_PTR], sizeof p);
        EXPECT_EQ(p, nullptr) << "the caller's index name fields come back";
      }
    }
  }
}

TEST_F(NameResolution, DevicesAreNotSplitAndNotIndexed) {
  std::uint16_t status = 0;
  // The ">" stays on the name, and the device opens with organization 0.
  EXPECT_EQ(opened(">out", 0, DRUV_OPEN_OUTPUT, &status).name, ">out");
  EXPECT_EQ(status, kOk);
  for (std::uint8_t org : {std::uint8_t{2}, std::uint8_t{3}}) {
    const ReceivedRequest r = opened(">out", org, DRUV_OPEN_OUTPUT, &status);
    // Organizations 2 and 3 cannot be opened on a device, and the refusal comes before the handler
    // is reached.
    EXPECT_EQ(status, kBadName);
    EXPECT_TRUE(r.name.empty()) << "the handler was not called";
  }
}

TEST_F(NameResolution, LongNamesAnswerAStatusAndNeverOverflow) {
  std::uint16_t status = 0;
  // In the mapped cases each piece is short enough alone, and the joined name is too long: 200
  // characters, a separator and 100 more make 301. The check must therefore also cover the result
  // of a mapping, not just the caller's name.
  const std::string part(200, 'p');
  const struct {
    std::string name;
    const char* variable;
    std::string value;
  } cases[] = {
      {std::string(261, 'n'), nullptr, ""},
      {std::string(600, 'n'), nullptr, ""},
      {"[" + std::string(300, 'o') + "]", nullptr, ""},
      {"LONGDIR\\" + std::string(100, 'f'), "dd_LONGDIR", part},
      {"$LONGDIR\\" + std::string(100, 'f'), "LONGDIR", part},
      {std::string(100, 'f'), "COBDATA", part},
      {std::string(100, 'f'), "dd_" + std::string(100, 'f') == "" ? "" : "COBDATA",
       part + ";" + part},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name.substr(0, 20));
    // A null variable marks a case where the name is too long as given.
    if (c.variable != nullptr) set(c.variable, c.value);
    const ReceivedRequest r = opened(c.name, 1, DRUV_OPEN_INPUT, &status);
    EXPECT_EQ(status, kBadName);
    EXPECT_TRUE(r.name.empty()) << "the handler was not called";
    // Taken away before the next case, as a leftover COBDATA would be searched for later names
    // without a directory.
    if (c.variable != nullptr) set(c.variable, "");
  }
  // An indexed name whose index name would pass the limit.
  const std::string near_limit = std::string(100, 'd') + "/" + std::string(156, 'f');
  // The name has 100 + 1 + 156 = 257 characters and is accepted with organization 1. With
  // organization 2, adding .idx makes 261, the same length as the shortest refused name above, so
  // the open fails because of the index name alone.
  EXPECT_TRUE(opened(near_limit, 1, DRUV_OPEN_INPUT, &status).name == near_limit);
  EXPECT_EQ(status, kOk);
  EXPECT_TRUE(opened(near_limit, 2, DRUV_OPEN_INPUT, &status).name.empty());
  EXPECT_EQ(status, kBadName);
}

TEST_F(NameResolution, ResolvedNameRequestGivesTheMappedName) {
  set("dd_RESOLVE", "/mapped/file.dat");
  TestRecord f("RESOLVE", 1, call_router);
  EXPECT_EQ(f.call(DRUV_OP_FAMILY_ROUTER, 0x10), kOk);
  // The mapped name is 16 characters long and is written to the record area. The blank at offset
  // 16 shows that padding follows it, not a terminating zero.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(f.record().data()), 16),
            "/mapped/file.dat");
  EXPECT_EQ(f.record()[16], ' ');
  set("dd_RESOLVE", "");
}

// Concatenated files, read through the core handler from real files.
class Concatenation : public NameResolution {
 protected:
  // Reads until a status other than 00 and hands that status back in last. The bound of 20 keeps a
  // test from hanging if the end never comes; last is then still 00 and the caller's check for end
  // of file fails.
  std::vector<std::string> read_all(TestRecord& f, std::uint16_t& last) {
    std::vector<std::string> records;
    for (int i = 0; i < 20; ++i) {
      last = f.fa(DRUV_OP_READ_NEXT);
      if (last != kOk) break;
      // The length is taken from the record after each read, as lines may differ in length and the
      // area is not terminated.
      records.emplace_back(reinterpret_cast<const char*>(f.record().data()),
                           f.be16(DRUV_FC_RECORD_LENGTH));
    }
    return records;
  }
  std::unique_ptr<TestRecord> line_file(const std::string& name) {
    auto f = std::make_unique<TestRecord>(name, DRUV_ORG_LINE_SEQUENTIAL, call_router);
    f->set_be16(DRUV_FC_MIN_RECORD_LENGTH, 1);
    f->at(DRUV_FC_STATUS_FLAGS_21) = DRUV_SF21_NEW_STATUS_FORM;  // no conversion of "35", "46"
    return f;
  }
};

TEST_F(Concatenation, ThreeFilesReadAsOneWithEndOfFileOnlyAfterTheLast) {
  write_text(dir.file("a.txt"), "a1\na2\n");
  write_text(dir.file("b.txt"), "b1\n");
  write_text(dir.file("c.txt"), "c1\nc2\n");
  auto f = line_file(dir.file("a.txt") + "+" + dir.file("b.txt") + "+" + dir.file("c.txt"));
  ASSERT_EQ(f->open(DRUV_OPEN_INPUT), kOk);
  // The slot number is saved while the file is open, so the slot can still be examined after the
  // close.
  const std::uint16_t slot = f->be16(DRUV_FC_FILE_HANDLE + 2);
  // The slot holds the list of files still to be read; reaching the end of the last one releases
  // it, before the close.
  EXPECT_TRUE(entry::router().table.slot(slot).has_list());
  std::uint16_t last = 0;
  const auto records = read_all(*f, last);
  EXPECT_EQ(last, kEndOfFile);
  // 2 + 1 + 2 lines. Records 0, 2 and 4 are the first of a.txt, the only one of b.txt and the last
  // of c.txt, so both changes of file are covered.
  ASSERT_EQ(records.size(), 5u);
  EXPECT_EQ(records[0].substr(0, 2), "a1");
  EXPECT_EQ(records[2].substr(0, 2), "b1");
  EXPECT_EQ(records[4].substr(0, 2), "c2");
  // A read after the end is the core's "46", as for any file.
  EXPECT_EQ(f->fa(DRUV_OP_READ_NEXT), DRUV_STATUS('4', '6'));
  EXPECT_FALSE(entry::router().table.slot(slot).has_list());
  EXPECT_EQ(f->close(), kOk);
  EXPECT_EQ(entry::router().table.slot(slot).handle(), 0u);
}

TEST_F(Concatenation, MembersFromAMappingAndTheCallerJoin) {
  write_text(dir.file("m1.txt"), "m1\n");
  write_text(dir.file("m2.txt"), "m2\n");
  write_text(dir.file("m3.txt"), "m3\n");
  set("dd_MEMBERS", dir.file("m1.txt") + "+" + dir.file("gone.txt") + "+" + dir.file("m2.txt"));
  // The mapping is expanded in place and the caller's own member follows it: m1, gone, m2, then
  // m3.
  auto f = line_file("MEMBERS+" + dir.file("m3.txt"));
  ASSERT_EQ(f->open(DRUV_OPEN_INPUT), kOk);
  std::uint16_t last = 0;
  const auto records = read_all(*f, last);
  EXPECT_EQ(last, kEndOfFile);
  ASSERT_EQ(records.size(), 3u);  // the missing member of the mapping is dropped
  EXPECT_EQ(records[2].substr(0, 2), "m3");
  EXPECT_EQ(f->close(), kOk);
  set("dd_MEMBERS", "");
}

TEST_F(Concatenation, AMissingMember) {
  write_text(dir.file("x.txt"), "x1\n");
  write_text(dir.file("z.txt"), "z1\n");
  // The first member missing: the open answers "35".
  auto first = line_file(dir.file("none.txt") + "+" + dir.file("x.txt"));
  EXPECT_EQ(first->open(DRUV_OPEN_INPUT), kNotFound);
  // A failed first member must leave the record closed, with nothing for the caller to close.
  EXPECT_FALSE(first->is_open());
  // A later member missing ends the file there: "10", and CLOSE still works.
  auto later = line_file(dir.file("x.txt") + "+" + dir.file("none.txt") + "+" + dir.file("z.txt"));
  ASSERT_EQ(later->open(DRUV_OPEN_INPUT), kOk);
  std::uint16_t last = 0;
  const auto records = read_all(*later, last);
  EXPECT_EQ(last, kEndOfFile);
  // Only x1 is read. Unlike a missing member inside a mapping, one named by the caller is not
  // skipped, so z.txt is never reached.
  EXPECT_EQ(records.size(), 1u);
  EXPECT_EQ(later->close(), kOk);
}

}  // namespace
}  // namespace druv::testing
