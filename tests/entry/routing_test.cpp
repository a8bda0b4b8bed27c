// File requests through the routing layer (QVFH, MAPPER, DrUvCall), with the
// probe organisation and the physical files in memory.
#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

#include "entry/router_state.h"
#include "rtbase/memory.h"
#include "xfh/core_state.h"
#include "xfh/xfh_test_support.h"

namespace druv::testing {
namespace {

constexpr uint16_t kOk = DRUV_STATUS('0', '0');
constexpr uint16_t kEndOfFile = DRUV_STATUS('1', '0');
constexpr uint16_t kAlreadyOpen = DRUV_STATUS('4', '1');
constexpr uint16_t kNotOpen = DRUV_STATUS('4', '2');
constexpr uint16_t kNotOpenForInput = DRUV_STATUS('4', '7');
constexpr uint16_t kNotOpenForOutput = DRUV_STATUS('4', '8');
constexpr uint16_t kNotOpenForIo = DRUV_STATUS('4', '9');

// The routing handle is two big-endian halves: a check value in the first two bytes and the slot
// number in the last two.
uint16_t slot_of(const TestRecord& f) { return f.be16(DRUV_FC_FILE_HANDLE + 2); }
uint16_t check_of(const TestRecord& f) { return f.be16(DRUV_FC_FILE_HANDLE); }

class Routing : public ::testing::Test {
 protected:
  std::unique_ptr<TestRecord> record(const char* name = "r.dat", EntryPoint entry = call_router) {
    auto f = std::make_unique<TestRecord>(name, DRUV_ORG_RECORD_SEQUENTIAL, entry);
    // Without sharing, a second open of r.dat while the first is still active could be refused,
    // and several tests open it repeatedly.
    f->at(DRUV_FC_CONFIG_FLAGS_5B) = 0x10;  // opens of one file share it
    f->at(DRUV_FC_STATUS_FLAGS_21) = DRUV_SF21_NEW_STATUS_FORM;  // statuses as answered
    return f;
  }

  // The objects must be declared before the scoped guards that point to them, so that the guards
  // are destroyed first.
  MemoryFiles memory;
  ScopedPhysicalFiles scoped_files{&memory};
  ProbeOrganisation probe;
  ScopedOrganisation scoped{&probe};
};

TEST_F(Routing, DrUvCallReachesTheRoutingLayerThroughExtfh) {
  auto f = record("outer.dat", call_outer);
  ASSERT_EQ(f->open(DRUV_OPEN_OUTPUT), kOk);
  // Slot numbers begin at 1.
  EXPECT_GE(slot_of(*f), 1);
  const entry::RouteSlot slot = entry::router().table.slot(slot_of(*f));
  EXPECT_EQ(slot.check(), check_of(*f));
  EXPECT_EQ(slot.handler(), entry::kCoreHandler);
  // The slot keeps the core handler's own handle.
  EXPECT_NE(xfh::core().table.find(xfh::FileHandleBytes::from_native(slot.handle())), nullptr);
  // The probe organisation answers a read with end of file, even after an open for output. The
  // tests here use this status as the sign that a request really reached the open file.
  EXPECT_EQ(f->fa(DRUV_OP_READ_NEXT), kEndOfFile);
  const uint16_t number = slot_of(*f);
  EXPECT_EQ(f->close(), kOk);
  EXPECT_EQ(entry::router().table.slot(number).handle(), 0u);
  unsigned char op[2] = {DRUV_OP_FAMILY_STANDARD, DRUV_OP_CLOSE};
  // Both entry points return 0 for a CLOSE of a record that is closed already.
  EXPECT_EQ(DRUV(op, f->bytes().data()), 0);
  EXPECT_EQ(druv_entry(op, f->bytes().data()), 0);
}

TEST_F(Routing, OpeningAnOpenRecordAnswers41AndKeepsTheFirstOpen) {
  auto f = record();
  ASSERT_EQ(f->open(DRUV_OPEN_OUTPUT), kOk);
  // Taken after the first open. The refused requests may change only the two status bytes, which
  // are set equal before the comparison; a changed handle or open mode would lose the first open.
  const auto before = f->bytes();
  EXPECT_EQ(f->open(DRUV_OPEN_INPUT), kAlreadyOpen);
  EXPECT_EQ(f->fa(0x06), kAlreadyOpen);
  EXPECT_EQ(f->fa(DRUV_OP_DELETE_FILE), kAlreadyOpen);
  // The refused DELETE FILE left the file in place.
  EXPECT_EQ(memory.files.count("r.dat"), 1u);
  auto after = f->bytes();
  after[0] = before[0];
  after[1] = before[1];
  EXPECT_EQ(after, before);
  EXPECT_EQ(f->fa(DRUV_OP_READ_NEXT), kEndOfFile);
  EXPECT_EQ(f->close(), kOk);
}

TEST_F(Routing, NonOperationsOnAClosedRecordAnswer9161) {
  auto f = record();
  EXPECT_EQ(f->fa(0x06), DRUV_STATUS_9(161));
  EXPECT_EQ(f->fa(0x07), DRUV_STATUS_9(161));
  // A refused code must not claim a slot.
  EXPECT_EQ(entry::router().table.slot(1).handle(), 0u);
}

TEST_F(Routing, ACopiedRecordWorksAndAStaleCheckValueAnswers42) {
  auto original = record();
  ASSERT_EQ(original->open(DRUV_OPEN_OUTPUT), kOk);
  auto copy = record();
  // The copy carries the same handle, so it reaches the same slot. The file belongs to the handle,
  // not to the address of the record.
  original->copy_to(*copy);
  EXPECT_EQ(copy->fa(DRUV_OP_READ_NEXT), kEndOfFile);
  ASSERT_EQ(copy->close(), kOk);
  // The original still claims the file; its slot is free.
  EXPECT_EQ(original->fa(DRUV_OP_READ_NEXT), kNotOpenForInput);
  auto reuser = record();
  ASSERT_EQ(reuser->open(DRUV_OPEN_INPUT), kOk);
  // The freed slot is used again, but with a new check value. Without that value the original's
  // stale handle would now reach the other record's file.
  EXPECT_EQ(slot_of(*reuser), slot_of(*original));
  EXPECT_NE(check_of(*reuser), check_of(*original));
  EXPECT_EQ(original->fa(DRUV_OP_READ_NEXT), kNotOpenForInput);
  EXPECT_EQ(original->close(), kNotOpen);
  // The stale close just before did not close the file of the slot's new owner.
  EXPECT_EQ(reuser->fa(DRUV_OP_READ_NEXT), kEndOfFile);
  EXPECT_EQ(reuser->close(), kOk);
}

TEST_F(Routing, ClosedRecordsAnswerByOperationGroup) {
  struct Case {
    uint8_t code;
    uint16_t expected;
  };
  // With no open to go by, the operation code alone decides: reads and starts answer 47, writes
  // 48, REWRITE and DELETE 49, and the rest 42.
  const Case cases[] = {
      {DRUV_OP_READ_NEXT, kNotOpenForInput},
      {DRUV_OP_READ_PREVIOUS, kNotOpenForInput},
      {DRUV_OP_READ_RANDOM_LOCK, kNotOpenForInput},
      {DRUV_OP_START_GREATER, kNotOpenForInput},
      {DRUV_OP_START_LESS, kNotOpenForInput},
      {DRUV_OP_GET_RECORD_ADDRESS, kNotOpenForInput},
      {0x8F, kNotOpenForInput},
      {DRUV_OP_WRITE, kNotOpenForOutput},
      {DRUV_OP_WRITE_AFTER_LINES, kNotOpenForOutput},
      {0xE6, kNotOpenForOutput},
      {DRUV_OP_WRITE_CARRIAGE_CONTROL, kNotOpenForOutput},
      {DRUV_OP_WRITE_AFTER_PAGE, kNotOpenForOutput},
      {DRUV_OP_REWRITE, kNotOpenForIo},
      {DRUV_OP_DELETE, kNotOpenForIo},
      {DRUV_OP_CLOSE, kNotOpen},
      {DRUV_OP_UNLOCK, kNotOpen},
      {DRUV_OP_READ_POSITIONAL_NEXT, kNotOpen},
      {0xFA, kNotOpen},
  };
  auto f = record();
  // The code is widened to int because a uint8_t would be printed as a character.
  for (const Case& c : cases) EXPECT_EQ(f->fa(c.code), c.expected) << std::hex << int{c.code};
  EXPECT_EQ(f->special(DRUV_SP_FLUSH), kNotOpen);
}

TEST_F(Routing, The1025thOpenDoublesTheTableAndEarlierFilesKeepTheirSlots) {
  {
    // Creates the file first, since the opens that follow are for input and need it to exist.
    auto writer = record();
    ASSERT_EQ(writer->open(DRUV_OPEN_OUTPUT), kOk);
    ASSERT_EQ(writer->close(), kOk);
  }
  std::vector<std::unique_ptr<TestRecord>> files;
  std::vector<uint16_t> slots;
  const std::size_t before = entry::router().table.size();
  // Slots are numbered from 1 up to and including the table size. Counting those in use keeps the
  // test right when others are still occupied.
  const std::size_t in_use = [] {
    std::size_t n = 0;
    for (std::size_t i = 1; i <= entry::router().table.size(); ++i) {
      n += entry::router().table.slot(static_cast<uint16_t>(i)).in_use();
    }
    return n;
  }();
  // All the free slots plus one. With 1024 slots and none in use this is 1025 opens, the last of
  // which finds the table full.
  const std::size_t wanted = before - in_use + 1;
  for (std::size_t i = 0; i < wanted; ++i) {
    files.push_back(record());
    ASSERT_EQ(files.back()->open(DRUV_OPEN_INPUT), kOk) << i;
    slots.push_back(slot_of(*files.back()));
  }
  EXPECT_EQ(entry::router().table.size(), 2 * before);
  // The open that made the table grow gets the first slot of the new half.
  EXPECT_EQ(slots.back(), before + 1);
  // All the records share one physical open, which is released with the last close.
  EXPECT_EQ(memory.open_handles, 1);
  for (std::size_t i = 0; i < files.size(); ++i) {
    EXPECT_EQ(slot_of(*files[i]), slots[i]);
    // Reading through the oldest files shows that their routes survived the move to the larger
    // table.
    ASSERT_EQ(files[i]->fa(DRUV_OP_READ_NEXT), kEndOfFile) << i;
  }
  for (auto& f : files) ASSERT_EQ(f->close(), kOk);
  EXPECT_EQ(memory.open_handles, 0);
}

TEST_F(Routing, CloseAllClosesEveryFileOpenedThroughTheRoutingLayer) {
  std::vector<std::unique_ptr<TestRecord>> files;
  for (const char* name : {"a.dat", "b.dat", "c.dat"}) {
    files.push_back(record(name));
    ASSERT_EQ(files.back()->open(DRUV_OPEN_OUTPUT), kOk);
  }
  EXPECT_EQ(memory.open_handles, 3);
  auto other = record("other.dat");
  // The request comes in on a record that has no file open; it acts on the whole table, not on its
  // own record.
  EXPECT_EQ(other->call(DRUV_OP_FAMILY_ROUTER, 0x01), kOk);
  EXPECT_EQ(memory.open_handles, 0);
  EXPECT_EQ(xfh::core().opens.size(), 0u);
  // The records were not told of the close and still hold their old handles, which no longer match
  // a slot.
  for (auto& f : files) EXPECT_EQ(f->fa(DRUV_OP_WRITE), kNotOpenForOutput);
}

TEST_F(Routing, ResolvedNameRequestCopiesTheNameAsGiven) {
  auto f = record("some.dat   ");
  EXPECT_EQ(f->call(DRUV_OP_FAMILY_ROUTER, 0x10), kOk);
  const std::string area(reinterpret_cast<const char*>(f->record().data()), 260);
  // Trailing blanks are not part of the name: 8 characters remain, and 252 blanks fill the area of
  // 260.
  EXPECT_EQ(area, "some.dat" + std::string(252, ' '));
  f->set_name("");
  // An empty name is refused both by this request and by an open.
  EXPECT_EQ(f->call(DRUV_OP_FAMILY_ROUTER, 0x10), DRUV_STATUS_9(4));
  EXPECT_EQ(f->open(DRUV_OPEN_OUTPUT), DRUV_STATUS_9(4));
}

TEST_F(Routing, TheRoutingLayerCanSupplyTheRecordBuffer) {
  auto f = record("buffered.dat");
  f->at(DRUV_FC_FLAGS_5E) = DRUV_F5E_ROUTER_BUFFER;
  ASSERT_EQ(f->open(DRUV_OPEN_OUTPUT), kOk);
  auto* area = static_cast<uint8_t*>(druv_get_ptr(&f->bytes()[DRUV_FC_RECORD_AREA]));
  const entry::RouteSlot slot = entry::router().table.slot(slot_of(*f));
  // The caller's record area begins 8 bytes into the slot's buffer, so the pointer in the record
  // is not the start of the allocation.
  EXPECT_EQ(area, static_cast<uint8_t*>(slot.record_buffer()) + 8);
  std::memset(area, 'x', 80);  // the buffer holds a whole record
  EXPECT_EQ(f->close(), kOk);
}

TEST_F(Routing, FileInformationOfAnOpenRecordLeavesItsRouteAlone) {
  // With ESDS support present 00 06 would go to the ESDS handler.
  const bool esds = std::exchange(entry::router().esds_present, false);
  auto f = record("info.dat");
  ASSERT_EQ(f->open(DRUV_OPEN_OUTPUT), kOk);
  const uint32_t route = f->handle();
  EXPECT_EQ(f->special(DRUV_SP_FILE_INFO), kOk);
  // The core handler works with its own handle during the call. The routing handle must be back
  // afterwards, or the read and close below would not find their slot.
  EXPECT_EQ(f->handle(), route);
  EXPECT_EQ(f->be32(DRUV_FC_RECORD_ADDRESS), 128u);
  EXPECT_EQ(f->fa(DRUV_OP_READ_NEXT), kEndOfFile);
  EXPECT_EQ(f->close(), kOk);
  entry::router().esds_present = esds;
}

// Tells whether a failed open left a slot behind, by comparison with a count taken before it.
std::size_t slots_in_use() {
  std::size_t n = 0;
  for (std::size_t i = 1; i <= entry::router().table.size(); ++i) {
    n += entry::router().table.slot(static_cast<uint16_t>(i)).in_use();
  }
  return n;
}

// Every allocation refused in turn, the routing layer's record buffer
// included: 9/105, and no slot, open or physical file is left behind.
TEST_F(Routing, MemoryRefusedAtAnyPointOfARoutedOpenAnswers9105) {
  // A first open and close makes the run-time's own per-thread and
  // per-program records, which are not the routing layer's to refuse.
  {
    auto warm = record("limited.dat");
    warm->at(DRUV_FC_FLAGS_5E) = DRUV_F5E_ROUTER_BUFFER;
    ASSERT_EQ(warm->open(DRUV_OPEN_OUTPUT), kOk);
    ASSERT_EQ(warm->close(), kOk);
  }
  const std::uint32_t limit = rtcore::memory_limit();
  const std::size_t slots = slots_in_use();
  bool opened = false;
  // Each round allows 8 bytes more than the last, so the refusal moves to a later allocation until
  // the open succeeds.
  for (std::uint32_t extra = 0; extra < 8192 && !opened; extra += 8) {
    auto f = record("limited.dat");
    f->at(DRUV_FC_FLAGS_5E) = DRUV_F5E_ROUTER_BUFFER;
    // Set relative to the memory in use now, after the record itself has been built.
    rtcore::set_memory_limit(rtcore::memory_in_use() + extra);
    const uint16_t s = f->open(DRUV_OPEN_OUTPUT);
    // Restored before anything else runs, so the checks and the close are not short of memory.
    rtcore::set_memory_limit(limit);
    opened = s == kOk;
    if (opened) {
      EXPECT_EQ(f->close(), kOk);
    } else {
      ASSERT_EQ(s, DRUV_STATUS_9(105)) << extra;
      EXPECT_FALSE(f->is_open());
    }
    // Checked after a refused open and after a successful open and close alike, so the first round
    // that leaves something behind stops the test.
    ASSERT_EQ(slots_in_use(), slots) << extra;
    ASSERT_EQ(memory.open_handles, 0) << extra;
    ASSERT_EQ(xfh::core().opens.size(), 0u) << extra;
  }
  // Without this, a loop that ran to 8192 with nothing but refusals would pass.
  EXPECT_TRUE(opened);
}

}  // namespace
}  // namespace druv::testing
