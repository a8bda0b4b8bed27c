// Ordinary files through every routine of the layer, by the exported C
// entries (native offsets and counts, opaque handles) and by the typed
// calls; the handle table with its doubling past 256 open files.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "druv/stripe.h"
#include "stripe/handle_table.h"
#include "stripe_test_support.h"

namespace druv::stripe {
namespace {

using testing::LayerTest;

// A 255-character name field.
std::string field(const std::string& name) {
  // The entries take names as fixed 255-character fields with no length beside them, so the name
  // is padded with spaces. The resize would also cut a longer name to 255 characters.
  std::string out = name;
  out.resize(255, ' ');
  return out;
}

class OrdinaryFiles : public LayerTest {};

// One handle goes through the whole set of entries in sequence, and later expectations build on
// earlier steps: the sizes depend on the writes, and the copy depends on the file having been cut
// to 5 bytes.
TEST_F(OrdinaryFiles, EveryRoutineThroughTheEntries) {
  // No INI file at all: every file is ordinary.
  std::uint16_t no_length = 0;
  EXPECT_EQ(BSIO(), 0u);
  EXPECT_EQ(STRIPE_INITIALIZE(field("").c_str(), &no_length), 0u);
  const std::string name = field(dir_.path("plain.dat"));
  std::uint8_t access = 3, deny = 3, device = 0, kind = 0;
  std::uint8_t handle[4] = {};
  ASSERT_EQ(STRIPE_CREATE_FILE(name.c_str(), &access, &deny, &device, &kind, handle), 0u);
  EXPECT_EQ(handle[0], 0);  // kind 0, big-endian
  EXPECT_EQ(handle[1], 0);
  EXPECT_EQ(handle[2], 0);  // slot 1, big-endian
  EXPECT_EQ(handle[3], 1);
  EXPECT_EQ(device, 0);

  const char data[] = "0123456789";
  // The file is new, so writing 10 bytes at offset 100 leaves a gap in front of them and puts the
  // end at 100 + 10 = 110.
  std::uint64_t offset = 100;
  std::uint32_t count = 10;
  EXPECT_EQ(STRIPE_WRITE_FILE(handle, &offset, &count, data), 0u);
  std::uint64_t end = 0;
  EXPECT_EQ(STRIPE_SEEK_END(handle, &end), 0u);
  EXPECT_EQ(end, 110u);
  char back[10] = {};
  EXPECT_EQ(STRIPE_READ_FILE(handle, &offset, &count, back), 0u);
  EXPECT_EQ(std::memcmp(back, data, 10), 0);
  // From 105 there are 5 bytes up to the end at 110, fewer than the 10 asked for, which gives the
  // short-read status. From 110 there are none, which gives a different one.
  offset = 105;
  EXPECT_EQ(STRIPE_READ_FILE(handle, &offset, &count, back), 0x3912u);  // short read
  offset = 110;
  EXPECT_EQ(STRIPE_READ_FILE(handle, &offset, &count, back), 0x3130u);  // end of file

  EXPECT_EQ(STRIPE_FLUSH_FILE(handle), 0u);
  EXPECT_EQ(STRIPE_LOCKFILE(handle), 0u);
  EXPECT_EQ(STRIPE_UNLFILE(handle), 0u);
  offset = 100;
  count = 1;
  EXPECT_EQ(STRIPE_TEST_RECORD_LOCK(handle, &offset, &count), 0u);
  EXPECT_EQ(STRIPE_GET_RECORD_LOCK(handle, &offset, &count), 0u);
  // Taking a range this handle already holds answers 1 and does not count up: the single free
  // below releases it, and the next get answers 0 again.
  EXPECT_EQ(STRIPE_GET_RECORD_LOCK(handle, &offset, &count), 1u);  // already held here
  EXPECT_EQ(STRIPE_FREE_RECORD_LOCK(handle, &offset, &count), 0u);
  EXPECT_EQ(STRIPE_GET_RECORD_LOCK(handle, &offset, &count), 0u);
  EXPECT_EQ(STRIPE_UNLOCK(handle), 0u);
  EXPECT_EQ(STRIPE_FREE_RECORD_LOCK(handle, &offset, &count), 2u);  // released by UNLOCK
  // The last three bytes are filler, and both semaphore calls have to succeed in spite of them.
  const std::uint8_t mode[4] = {1, 0xEE, 0xEE, 0xEE};
  EXPECT_EQ(STRIPE_SETSEMA(handle, mode), 0u);
  EXPECT_EQ(STRIPE_RELSEMA(handle, mode), 0u);

  offset = 5;  // a write of 0 bytes ends the file there
  count = 0;
  EXPECT_EQ(STRIPE_WRITE_FILE(handle, &offset, &count, nullptr), 0u);
  EXPECT_EQ(STRIPE_SEEK_END(handle, &end), 0u);
  EXPECT_EQ(end, 5u);

  EXPECT_EQ(STRIPE_CLOSE_FILE(handle), 0u);
  // The first close freed the slot, so the same four bytes no longer name an open file.
  EXPECT_EQ(STRIPE_CLOSE_FILE(handle), 0x3902u);  // not open any more
  EXPECT_EQ(testing::size_of_file(dir_.path("plain.dat")), 5);

  std::uint8_t reopened[4] = {};
  ASSERT_EQ(STRIPE_OPEN_FILE(name.c_str(), &access, &deny, &device, &kind, reopened), 0u);
  EXPECT_EQ(std::memcmp(reopened, handle, 4), 0);  // the lowest free slot again
  EXPECT_EQ(STRIPE_CLOSE_FILE(reopened), 0u);

  const std::string copy = field(dir_.path("copy.dat"));
  const std::string moved = field(dir_.path("moved.dat"));
  EXPECT_EQ(STRIPE_COPY_FILE(name.c_str(), copy.c_str()), 0u);
  EXPECT_EQ(testing::size_of_file(dir_.path("copy.dat")), 5);
  EXPECT_EQ(STRIPE_RENAME_FILE(copy.c_str(), moved.c_str()), 0u);
  EXPECT_FALSE(testing::file_exists(dir_.path("copy.dat")));
  EXPECT_TRUE(testing::file_exists(dir_.path("moved.dat")));
  EXPECT_EQ(STRIPE_DELETE_FILE(moved.c_str()), 0u);
  EXPECT_FALSE(testing::file_exists(dir_.path("moved.dat")));
  EXPECT_EQ(STRIPE_DELETE_FILE(moved.c_str()), 0x390Du);  // not found, as reported
}

TEST_F(OrdinaryFiles, OpenOfAMissingFileFailsAsTheByteStreamRoutineSays) {
  // A failed open must also give back any slot it took, so the table is checked for being empty
  // afterwards.
  StripeHandle handle;
  std::uint8_t device = 0;
  EXPECT_EQ(open_file(dir_.path("missing.dat"), 3, 3, device, kOpenOrdinary, handle).value(),
            0x390Du);
  EXPECT_EQ(handle_table().in_use(), 0u);
}

TEST_F(OrdinaryFiles, HandlesThatAreNotOpenAreRefused) {
  // The live file takes slot 1. The four bad handles each break one condition: the right slot with
  // the wrong kind, a slot not handed out, a slot past the table's end, and slot 0, which is below
  // the first slot.
  const StripeHandle live = create(dir_.path("a.dat"));
  const StripeHandle wrong_kind(FileKind::kStriped, live.slot());
  const StripeHandle free_slot(FileKind::kOrdinary, 2);
  const StripeHandle beyond(FileKind::kOrdinary, 9999);
  const StripeHandle zero(FileKind::kOrdinary, 0);
  for (StripeHandle bad : {wrong_kind, free_slot, beyond, zero}) {
    std::uint64_t end = 0;
    EXPECT_EQ(seek_end(bad, end).value(), 0x3902u);
    EXPECT_EQ(write(bad, 0, "x"), 0x3902u);
    EXPECT_EQ(flush_file(bad).value(), 0x3902u);
    EXPECT_EQ(get_record_lock(bad, 0, 1).value(), 0x3902u);
    EXPECT_EQ(set_semaphore(bad, 1).value(), 0x3902u);
    EXPECT_EQ(close_file(bad).value(), 0x3902u);
  }
  // The wrong-kind handle named this very slot, so a clean close here shows that the refused
  // calls, the refused close among them, left the live file open.
  EXPECT_EQ(close_file(live).value(), 0u);
}

TEST_F(OrdinaryFiles, NullParametersAreRefused) {
  std::uint8_t access = 3, deny = 3, device = 0, kind = 0;
  std::uint8_t handle[4];
  // The status depends on which parameter is null: a missing name gives 0x3904, a missing place
  // for a result gives 0x39B5, and a missing handle gives 0x3902, as for a handle that is not
  // open.
  EXPECT_EQ(STRIPE_OPEN_FILE(nullptr, &access, &deny, &device, &kind, handle), 0x3904u);
  const std::string name = field(dir_.path("x.dat"));
  EXPECT_EQ(STRIPE_CREATE_FILE(name.c_str(), &access, &deny, &device, &kind, nullptr), 0x39B5u);
  EXPECT_EQ(STRIPE_CLOSE_FILE(nullptr), 0x3902u);
  EXPECT_EQ(STRIPE_SEEK_END(handle, nullptr), 0x39B5u);
  EXPECT_EQ(STRIPE_DELETE_FILE(nullptr), 0x3904u);
}

TEST_F(OrdinaryFiles, TheTableDoublesPast256AndReusesTheLowestFreeSlot) {
  const std::string name = dir_.path("shared.dat");
  StripeHandle first = create(name);
  std::vector<StripeHandle> handles{first};
  // With the created file this makes 257 handles, and since slots start at 1, handles[i] sits in
  // slot i + 1. The last open is the one that no longer fits in 256 slots.
  for (int i = 1; i < 257; ++i) handles.push_back(open(name));
  EXPECT_EQ(handles[255].slot(), 256u);
  EXPECT_EQ(handles[256].slot(), 257u);  // the table was doubled
  EXPECT_EQ(handle_slots(), 512u);
  // Every handle still reaches its own file.
  EXPECT_EQ(write(handles[0], 0, "abc"), 0u);
  std::uint32_t status = 0;
  // The text was written through slot 1 and is read through slot 257. Both name the same file on
  // disk, so this shows that an entry from before the doubling and one from after it both work.
  EXPECT_EQ(read(handles[256], 0, 3, &status), "abc");
  EXPECT_EQ(status, 0u);

  // Slot 10 is freed before slot 5, yet slot 5 must be handed out first. Reuse in the order of
  // freeing would give 10 and fail here.
  EXPECT_EQ(close_file(handles[9]).value(), 0u);
  EXPECT_EQ(close_file(handles[4]).value(), 0u);
  handles[4] = open(name);
  handles[9] = open(name);
  EXPECT_EQ(handles[4].slot(), 5u);
  EXPECT_EQ(handles[9].slot(), 10u);
  // Both holes are filled again and slots 1 to 257 are in use, so the next open gets 258.
  handles.push_back(open(name));
  EXPECT_EQ(handles.back().slot(), 258u);
  for (StripeHandle handle : handles) EXPECT_EQ(close_file(handle).value(), 0u);
  EXPECT_EQ(handle_table().in_use(), 0u);
}

TEST_F(OrdinaryFiles, TheDeviceByteComesBackAsTheByteStreamLayerLeftIt) {
  StripeHandle handle;
  // The byte goes in as 0 and must come back as 11, whereas for the plain file in the first test
  // it stays 0.
  std::uint8_t device = 0;
  ASSERT_EQ(open_file("nul", 3, 3, device, kOpenOrdinary, handle).value(), 0u);
  EXPECT_EQ(device, 11);
  EXPECT_EQ(close_file(handle).value(), 0u);
}

}  // namespace
}  // namespace druv::stripe
