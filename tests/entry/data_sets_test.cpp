// Names of mainframe data sets, through job-step routines stood in for by
// routines entered in the entry-name table: look-up, allocation of new data
// sets, the checks of organisation and record format, the DD name
// registered, the counters of a data set's operations, the close steps and
// the next data set of a concatenation.  Without the routines such names
// are ordinary names.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "callname/callname_entries.h"
#include "entry/data_set_block.h"
#include "tests/entry/entry_test_support.h"
#include "xfh/xfh_test_support.h"

namespace druv::testing {
namespace {

constexpr std::uint16_t kOk = DRUV_STATUS('0', '0');
constexpr std::uint16_t kEndOfFile = DRUV_STATUS('1', '0');
constexpr std::uint16_t kMissing = DRUV_STATUS('3', '5');
constexpr std::uint16_t kConflict = DRUV_STATUS('3', '9');

// The defaults describe a set that the sequential records of these tests open without a conflict;
// a case changes only what it is about. `organisation` and `format` must hold four characters,
// padded with blanks, because fill() copies four bytes from each whatever their size.
struct FakeDataSet {
  std::string name;
  std::string organisation = "PS  ";
  std::string format = "F   ";
  std::uint16_t length = 80;
  std::uint8_t disposition = 0;
  std::uint8_t kind = 0x80;
};

// Keyed by the DD name without its padding, as dd_of() returns it. Function 5 reads this map and
// function 19 adds to it, so a set allocated during a test is found by the next look-up.
std::map<std::string, FakeDataSet> data_sets;
std::map<std::string, std::vector<std::string>> next_data_sets;  // function 9 gives these in turn
std::vector<int> functions;  // every function of the resource manager, in order
// Runs on from test to test, so a test compares it with the value noted before its own open.
int registrations = 0;
bool console_output = false;
std::uint32_t reads_at_report = 0;

// The DD name is eight bytes at offset 12, padded with blanks. A name that fills all eight has no
// blank; find() then gives npos and substr() keeps the whole.
std::string dd_of(const std::uint8_t* block) {
  std::string dd(reinterpret_cast<const char*>(block + 12), 8);
  return dd.substr(0, dd.find(' '));
}

// The block holds a pointer to the name at offset 32, not the name itself. It is copied out with
// memcpy, which does not depend on the block's alignment.
char* name_buffer(std::uint8_t* block) {
  char* p;
  std::memcpy(&p, block + 32, sizeof p);
  return p;
}

// Plays the look-up's answer. The 260-byte name buffer is blanked first, so a short name leaves no
// tail of an earlier, longer one.
void fill(std::uint8_t* block, const FakeDataSet& d) {
  std::memset(name_buffer(block), ' ', 260);
  std::memcpy(name_buffer(block), d.name.data(), d.name.size());
  std::memcpy(block + 130, d.organisation.data(), 4);
  std::memcpy(block + 144, d.format.data(), 4);
  druv_put_be16(block + 142, d.length);
  block[67] = d.disposition;
  block[74] = d.kind;
  // Wipes the bytes where function 12 finds the read count. The look-up at close therefore
  // destroys the count in the block, and the close test passes only if the routing layer puts its
  // own count back before the report.
  std::memset(block + 188, 0, 16);  // the job-step routine's own view
}

// Answers the probe for the job-step environment; the last byte of the four-byte result carries
// the console bit. A changed `console_output` counts only once the probe runs again.
int32_t fake_execution(unsigned char* function, unsigned char* result) {
  EXPECT_EQ(druv_get_be16(function), 1);
  result[3] = console_output ? 1 : 0;
  return 0;
}

int32_t fake_resource(unsigned char* function, unsigned char* block) {
  const int f = druv_get_be16(function);
  functions.push_back(f);
  const std::string dd = dd_of(block);
  auto it = data_sets.find(dd);
  switch (f) {
    case 5:
      // A result of 1 means not found: an input open then ends in "35", an output open goes on to
      // allocation.
      if (it == data_sets.end()) return 1;
      fill(block, it->second);
      return 0;
    // Allocation takes kind, format and organisation from the caller's block, so a test can check
    // what the routing layer asked for. With a blank name buffer, `given` is cut to nothing and a
    // name is made up: NEWDD becomes "/new/NEWDD.dat".
    case 19: {
      FakeDataSet d;
      std::string given(name_buffer(block), 260);
      given = given.substr(0, given.find(' '));
      d.name = given.empty() ? "/new/" + dd + ".dat" : given;
      d.kind = block[74];
      d.format = std::string(reinterpret_cast<const char*>(block + 144), 4);
      d.organisation = std::string(reinterpret_cast<const char*>(block + 130), 4);
      d.length = 0;
      data_sets[dd] = d;
      return 0;
    }
    // Gives the next member of a concatenation and uses it up; 1 says there are no more, also for
    // a DD name without a list. Only the name's own characters are written, so the caller must
    // blank the buffer first: "/c/third" is one shorter than "/c/second" and would otherwise keep
    // its last letter.
    case 9: {
      auto& next = next_data_sets[dd];
      if (next.empty()) return 1;
      std::memcpy(name_buffer(block), next.front().data(), next.front().size());
      next.erase(next.begin());
      return 0;
    }
    // Keeps the read count as it stands at the moment of the report, in native byte order, for the
    // close test to compare.
    case 12: {
      std::uint32_t reads;
      std::memcpy(&reads, block + 188, 4);
      reads_at_report = reads;
      return 0;
    }
    default:
      return 0;
  }
}

int32_t fake_register(unsigned char*) {
  ++registrations;
  return 0;
}

// A handler whose files hold one record each.
std::map<std::uint32_t, int> records_left;
// Raised before use, so the first open gets 101 and two files open at once have separate entries
// in `records_left`.
std::uint32_t next_handle = 100;
std::vector<std::string> opened_names;

int32_t one_record_handler(unsigned char* op, unsigned char* fcd) {
  std::uint32_t handle;
  std::memcpy(&handle, fcd + DRUV_FC_FILE_HANDLE, 4);
  std::uint16_t status = kOk;
  // Takes each standard code up to open extend as an open. The name is copied by its length, as
  // the FileControl gives one and no terminator is relied on.
  if (op[0] == DRUV_OP_FAMILY_STANDARD && op[1] <= DRUV_OP_OPEN_EXTEND) {
    const char* name;
    std::memcpy(&name, fcd + DRUV_FC_NAME_PTR, sizeof name);
    opened_names.emplace_back(name, druv_get_be16(fcd + DRUV_FC_NAME_LENGTH));
    handle = ++next_handle;
    records_left[handle] = 1;
    std::memcpy(fcd + DRUV_FC_FILE_HANDLE, &handle, 4);
    fcd[DRUV_FC_OPEN_MODE] = op[1];
  } else if (op[1] == DRUV_OP_CLOSE) {
    records_left.erase(handle);
    fcd[DRUV_FC_OPEN_MODE] = DRUV_OPEN_CLOSED;
  } else if (op[1] == DRUV_OP_READ_NEXT) {
    // The count is tested before it is lowered: 1 answers "00" and leaves 0, the next read finds 0
    // and answers "10".
    status = records_left[handle]-- > 0 ? kOk : kEndOfFile;
  }
  druv_put_be16(fcd + DRUV_FC_FILE_STATUS, status);
  return 0;
}

class DataSets : public ::testing::Test {
 protected:
  // The order matters. The first open must run before the routines are registered, to show that a
  // name with the data-set flag reaches the handler unchanged and that the probe records kAbsent.
  // That answer is kept, so `mainframe` goes back to kUnknown after registration and the next open
  // probes again.
  static void SetUpTestSuite() {
    // Without the job-step routines a data-set name is an ordinary name.
    entry::ensure_router_initialised();
    entry::router().mainframe = entry::Presence::kUnknown;
    {
      TestRecord f("ABSENT", DRUV_ORG_RECORD_SEQUENTIAL, call_router);
      f.at(DRUV_FC_FLAGS_59) = 0x80;
      ObservedHandler observed;
      ASSERT_EQ(f.open(DRUV_OPEN_INPUT), kOk);
      EXPECT_EQ(observed.last().name, "ABSENT");
      EXPECT_EQ(entry::router().mainframe, entry::Presence::kAbsent);
    }
    ASSERT_TRUE(rtcore::register_entry("MVS_JOB_STEP_EXECUTION_MGR", &fake_execution));
    ASSERT_TRUE(rtcore::register_entry("MVS_JOB_STEP_RESOURCE_MGR", &fake_resource));
    ASSERT_TRUE(rtcore::register_entry("MVS_REGISTER_DDNAME", &fake_register));
    entry::router().mainframe = entry::Presence::kUnknown;
  }

  // Runs for each test, as gtest builds a new fixture object every time. `records_left` is not
  // cleared, so the check at the end of the concatenation test also needs earlier tests in the
  // same process to have closed their files.
  DataSets() {
    entry::ensure_router_initialised();
    before_ = entry::router().handlers[entry::kCoreHandler];
    entry::router().handlers[entry::kCoreHandler] = one_record_handler;
    data_sets.clear();
    functions.clear();
    opened_names.clear();
  }
  ~DataSets() override { entry::router().handlers[entry::kCoreHandler] = before_; }

  std::unique_ptr<TestRecord> data_set_record(const std::string& dd,
                                              std::uint8_t org = DRUV_ORG_RECORD_SEQUENTIAL) {
    auto f = std::make_unique<TestRecord>(dd, org, call_router);
    f->at(DRUV_FC_FLAGS_59) = 0x80;
    f->at(DRUV_FC_STATUS_FLAGS_21) = DRUV_SF21_NEW_STATUS_FORM;
    return f;
  }
  // The slot number is the low half of the big-endian four-byte handle. The returned object still
  // follows the table: after a close, data_set() turns false on a slot taken while the file was
  // open.
  entry::RouteSlot slot_of(TestRecord& f) {
    return entry::router().table.slot(f.be16(DRUV_FC_FILE_HANDLE + 2));
  }

 private:
  entry::Handler* before_ = nullptr;
};

TEST_F(DataSets, AFoundDataSetGivesTheNameAndIsRegistered) {
  data_sets["INPUTDD"] = {.name = "/data/in.dat"};
  auto f = data_set_record("INPUTDD");
  const int registered = registrations;
  ASSERT_EQ(f->open(DRUV_OPEN_INPUT), kOk);
  ASSERT_EQ(opened_names.size(), 1u);
  EXPECT_EQ(opened_names[0], "/data/in.dat");
  EXPECT_EQ(f->at(DRUV_FC_LOCK_FLAGS_18) & 0x01, 0x01) << "not shared: exclusive";
  const entry::RouteSlot slot = slot_of(*f);
  EXPECT_TRUE(slot.data_set());
  // For a data set the slot's pointer leads to the block itself, so the DD name is again at offset
  // 12.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(entry::router().table.slot(
                            f->be16(DRUV_FC_FILE_HANDLE + 2))
                            .list_or_data_set()) + 12, 7),
            "INPUTDD");
  EXPECT_EQ(registrations, registered + 1);
  EXPECT_EQ(functions, (std::vector<int>{5, 12}));
  // Reads are counted; the count survives the look-up at close.
  EXPECT_EQ(f->fa(DRUV_OP_READ_NEXT), kOk);
  const entry::DataSetBlock block(static_cast<std::uint8_t*>(slot.list_or_data_set()));
  EXPECT_EQ(block.counter(0), 1u);
  EXPECT_EQ(f->fa(DRUV_OP_READ_NEXT), kEndOfFile);
  // The read that met the end of the file counts too, so two reads give 2 although only one
  // delivered a record.
  EXPECT_EQ(block.counter(0), 2u);
  EXPECT_EQ(block.counter(1), 0u);
  functions.clear();
  EXPECT_EQ(f->close(), kOk);
  // Close looks the set up again (5), reports (12) and then calls 33. The fake look-up has zeroed
  // the counters, so the 2 seen by the report was restored in between.
  EXPECT_EQ(functions, (std::vector<int>{5, 12, 33}));
  EXPECT_EQ(reads_at_report, 2u);
  EXPECT_FALSE(slot.data_set());
}

// With disposition 0x08 the low three lock bits depend on the open mode. Without it, the test
// above sees 0x01 even for input.
TEST_F(DataSets, SharedDispositionLocking) {
  const struct {
    std::uint8_t open;
    std::uint8_t bits;
  } cases[] = {{DRUV_OP_OPEN_IO, 0x02}, {DRUV_OP_OPEN_OUTPUT, 0x01},
               {DRUV_OP_OPEN_EXTEND, 0x01}, {DRUV_OP_OPEN_INPUT, 0x04}};
  for (const auto& c : cases) {
    data_sets["SHARED"] = {.name = "/data/s.dat", .disposition = 0x08};
    auto f = data_set_record("SHARED");
    ASSERT_EQ(f->open(c.open), kOk);
    EXPECT_EQ(f->at(DRUV_FC_LOCK_FLAGS_18) & 0x07, c.bits) << int(c.open);
    EXPECT_EQ(f->close(), kOk);
  }
}

// A set that does not fit must be refused with "39" before the handler is called, hence the check
// that no name was opened. The same "V" set fails with recording mode 0 and passes with 1; length
// 100 fails for LENDD but passes for SYSIN.
TEST_F(DataSets, OrganisationsAndRecordFormatsThatDoNotFit) {
  const struct {
    FakeDataSet set;
    std::string dd;
    std::uint8_t recording_mode;
    std::uint16_t status;
  } cases[] = {
      {{.name = "/g", .organisation = "GDG "}, "GDGDD", 0, kConflict},
      {{.name = "/p", .organisation = "PO  "}, "PODD", 0, kConflict},
      {{.name = "/u", .organisation = "POU "}, "POUDD", 0, kConflict},
      {{.name = "/v", .format = "V   "}, "VARDD", 0, kConflict},
      {{.name = "/v", .format = "V   "}, "VARDD", 1, kOk},
      {{.name = "/k", .format = "KS  "}, "KSDD", 0, kConflict},
      {{.name = "/l", .length = 100}, "LENDD", 0, kConflict},
      {{.name = "/l", .length = 100}, "SYSIN", 0, kOk},
      {{.name = "/u", .format = "U   "}, "UDD", 0, kOk},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dd + c.set.organisation + c.set.format);
    data_sets[c.dd] = c.set;
    auto f = data_set_record(c.dd);
    f->at(DRUV_FC_RECORDING_MODE) = c.recording_mode;
    opened_names.clear();
    EXPECT_EQ(f->open(DRUV_OPEN_INPUT), c.status);
    EXPECT_EQ(opened_names.size(), c.status == kOk ? 1u : 0u);
    if (f->is_open()) {
      EXPECT_EQ(f->close(), kOk);
    }
  }
  // SYSIN takes the data set's length; LSEQ makes a line sequential file.
  data_sets["SYSIN"] = {.name = "/in", .length = 120};
  data_sets["LINES"] = {.name = "/lines", .format = "LSEQ"};
  auto sysin = data_set_record("SYSIN");
  ASSERT_EQ(sysin->open(DRUV_OPEN_INPUT), kOk);
  EXPECT_EQ(sysin->be16(DRUV_FC_MAX_RECORD_LENGTH), 120);
  auto lines = data_set_record("LINES");
  ASSERT_EQ(lines->open(DRUV_OPEN_INPUT), kOk);
  EXPECT_EQ(lines->at(DRUV_FC_ORGANIZATION), DRUV_ORG_LINE_SEQUENTIAL);
  EXPECT_EQ(sysin->close(), kOk);
  EXPECT_EQ(lines->close(), kOk);
}

TEST_F(DataSets, NewDataSetsAndNamesThatCannotBeFound) {
  auto input = data_set_record("NOWHERE");
  EXPECT_EQ(input->open(DRUV_OPEN_INPUT), kMissing);
  EXPECT_TRUE(opened_names.empty());
  // An output file is allocated: functions 19, 21 and 5 after the look-up.
  functions.clear();
  auto output = data_set_record("NEWDD");
  ASSERT_EQ(output->open(DRUV_OPEN_OUTPUT), kOk);
  // Traced through the fake: 5 finds nothing, 19 stores the new set, 21 is only noted, the second
  // 5 finds the stored set and 12 follows as for any found set.
  EXPECT_EQ(functions, (std::vector<int>{5, 19, 21, 5, 12}));
  EXPECT_EQ(opened_names.back(), "/new/NEWDD.dat");
  EXPECT_EQ(data_sets["NEWDD"].kind, 0x80);
  EXPECT_EQ(output->close(), kOk);
  // A catalogued or indexed file is not allocated.
  auto indexed = data_set_record("IDXDD", DRUV_ORG_INDEXED);
  EXPECT_EQ(indexed->open(DRUV_OPEN_OUTPUT), kMissing);
  // SYSPUNCH without the console bit answers "35"; SYSOUT is the console.
  auto punch = data_set_record("SYSPUNCH");
  EXPECT_EQ(punch->open(DRUV_OPEN_OUTPUT), kMissing);
  console_output = true;
  // The earlier probe's answer is kept, so without this the new `console_output` would not be
  // seen.
  entry::router().mainframe = entry::Presence::kUnknown;  // probed again
  auto sysout = data_set_record("SYSOUT");
  ASSERT_EQ(sysout->open(DRUV_OPEN_OUTPUT), kOk);
  EXPECT_EQ(opened_names.back(), "CON");
  EXPECT_EQ(sysout->close(), kOk);
  // Both lines are needed: the flag alone would leave the console answer from the last probe in
  // force for later tests.
  console_output = false;
  entry::router().mainframe = entry::Presence::kUnknown;
}

TEST_F(DataSets, AConcatenationOfDataSetsReadsOnThroughTheNext) {
  data_sets["CONCAT"] = {.name = "/c/first"};
  next_data_sets["CONCAT"] = {"/c/second", "/c/third"};
  auto f = data_set_record("CONCAT");
  ASSERT_EQ(f->open(DRUV_OPEN_INPUT), kOk);
  int records = 0;
  std::uint16_t last = kOk;
  // Each member holds one record. At its end the routing layer asks function 9, opens the name it
  // gets and reads on, so the program sees three "00" answers and "10" only after the third
  // member. The limit of 10 ends the loop if the end never comes.
  for (int i = 0; i < 10 && last == kOk; ++i) {
    last = f->fa(DRUV_OP_READ_NEXT);
    if (last == kOk) ++records;
  }
  EXPECT_EQ(last, kEndOfFile);
  EXPECT_EQ(records, 3);
  EXPECT_EQ(opened_names, (std::vector<std::string>{"/c/first", "/c/second", "/c/third"}));
  EXPECT_EQ(f->close(), kOk);
  EXPECT_TRUE(records_left.empty()) << "every member was closed";
}

}  // namespace
}  // namespace druv::testing
