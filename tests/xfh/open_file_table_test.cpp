/*
 * Checks how the table turns open contexts into handles and back. A handle carries an entry number
 * and a check value; find answers a context only while both fit a live entry, so a handle kept
 * after its release cannot reach the next open that gets the same number. The table grows by pages
 * as numbers run up.
 */
#include "xfh/open_file_table.h"

#include <gtest/gtest.h>

namespace druv::xfh {
namespace {

// Made-up addresses that are compared but never dereferenced; from n = 1 on they are distinct and
// not null.
OpenContext* fake_context(std::uintptr_t n) { return reinterpret_cast<OpenContext*>(n * 16); }

TEST(OpenFileTable, HandsOutLowestFreeNumberWithABumpedCheckValue) {
  OpenFileTable table;
  FileHandleBytes first, second, again;
  ASSERT_TRUE(table.register_open(fake_context(1), first));
  ASSERT_TRUE(table.register_open(fake_context(2), second));
  EXPECT_EQ(first.number(), 1);
  EXPECT_EQ(second.number(), 2);
  EXPECT_EQ(table.find(first), fake_context(1));

  table.release(first);
  EXPECT_EQ(table.find(first), nullptr);
  ASSERT_TRUE(table.register_open(fake_context(3), again));
  EXPECT_EQ(again.number(), 1);
  // The old handle of the reused entry is stale.
  EXPECT_EQ(table.find(first), nullptr);
  EXPECT_EQ(table.find(again), fake_context(3));
}

TEST(OpenFileTable, Handle512LivesOnTheSecondPage) {
  OpenFileTable table;
  FileHandleBytes h;
  for (int i = 1; i <= 512; ++i) ASSERT_TRUE(table.register_open(fake_context(i), h));
  EXPECT_EQ(h.number(), 512);
  EXPECT_EQ(table.page_count(), 2u);
  EXPECT_EQ(table.find(h), fake_context(512));
}

TEST(OpenFileTable, RefusesForeignHandles) {
  OpenFileTable table;
  FileHandleBytes h;
  ASSERT_TRUE(table.register_open(fake_context(1), h));
  FileHandleBytes beyond = h;
  // Changes the entry number to 9, which was never handed out. Releasing such a handle must leave
  // entry 1 alone.
  beyond.bytes[3] = 9;
  FileHandleBytes zero;
  EXPECT_EQ(table.find(beyond), nullptr);
  EXPECT_EQ(table.find(zero), nullptr);
  table.release(beyond);
  EXPECT_EQ(table.find(h), fake_context(1));
}

}  // namespace
}  // namespace druv::xfh
