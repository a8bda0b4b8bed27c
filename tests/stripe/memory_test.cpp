// 9/105 when the layer's own memory cannot be had: the handle table's
// growth and a StripeSet (the memory manager's limit set just above what is
// in use), and a virtual file (the virtual-file open made to fail).
#include "rtbase/memory.h"

#include <gtest/gtest.h>

#include <vector>

#include "stripe/handle_table.h"
#include "stripe_test_support.h"

namespace druv::stripe {
namespace {

using testing::file_exists;
using testing::LayerTest;

class ShortOfMemory : public LayerTest {
 protected:
  void SetUp() override {
    LayerTest::SetUp();
    saved_limit_ = rtcore::memory_limit();
  }
  void TearDown() override {
    rtcore::set_memory_limit(saved_limit_);
    LayerTest::TearDown();
  }
  // Leaves room for `bytes` more.
  void leave_room(std::uint32_t bytes) {
    rtcore::set_memory_limit(rtcore::memory_in_use() + bytes);
  }
  std::uint32_t saved_limit_ = 0;
};

TEST_F(ShortOfMemory, TheTableCannotGrow) {
  HandleTable table;
  ASSERT_TRUE(table.create().ok());
  for (std::uint32_t i = 0; i < kInitialSlots; ++i) {
    std::uint16_t slot = 0;
    ASSERT_TRUE(table.take(FileKind::kOrdinary, 1000 + i, slot).ok());
  }
  leave_room(64);
  std::uint16_t slot = 0;
  EXPECT_EQ(table.take(FileKind::kOrdinary, 7, slot).value(), 0x3969u);
  EXPECT_EQ(table.capacity(), kInitialSlots);
  EXPECT_EQ(table.find(StripeHandle(FileKind::kOrdinary, 256)).value_or(0), 1255u);
  rtcore::set_memory_limit(saved_limit_);
  EXPECT_TRUE(table.take(FileKind::kOrdinary, 7, slot).ok());
  EXPECT_EQ(slot, 257u);
  table.destroy();
}

TEST_F(ShortOfMemory, NoStripeSetNoFile) {
  const std::string name = dir_.path("ORDERS.DAT");
  ASSERT_EQ(init_with("[" + name + "]\nSTRIPING=ON\nMAXSTRIPESIZE=65536\n").value(), 0u);
  leave_room(64);
  StripeHandle handle;
  std::uint8_t device = 0;
  EXPECT_EQ(create_file(name, 3, 3, device, kOpenOrdinary, handle).value(), 0x3969u);
  EXPECT_FALSE(file_exists(name));
}

TEST_F(ShortOfMemory, NoVirtualFileAndTheBackingFileIsClosedAgain) {
  const std::string name = dir_.path("backed.dat");
  testing::write_file_contents(name, "x");
  testing::FaultyStream stream;
  testing::UseStream use(stream);
  stream.fail_vfile_opens = 1;
  StripeHandle handle;
  std::uint8_t device = 0;
  EXPECT_EQ(open_file(name, 3, 3, device, kOpenVirtualBacked, handle).value(), 0x3969u);
  EXPECT_EQ(stream.opens, 1);
  EXPECT_EQ(stream.closes, 1);
  EXPECT_EQ(handle_table().in_use(), 0u);
}

}  // namespace
}  // namespace druv::stripe
