/*
 * Checks how a key description is built from a caller's definition, which compression flags take
 * effect for a format, and where the parts of an index node lie. The tests work on values alone,
 * without a file. The geometry cases set only the fields they depend on and leave the rest at
 * their defaults.
 */
#include "xfh/idx/key_description.h"

#include <gtest/gtest.h>

namespace druv::xfh::idx {
namespace {

TEST(KeyDescription, TakesTheCallersDefinitionAndFlags) {
  KeyDefinition def;
  def.key_flags = 0x40 | 0x02;
  def.compression_flags = 0x08 | 0x02 | 0x01;
  def.sparse_character = ' ';
  def.components = {{0x40, 0, 10, 4}, {0, 0x80, 2, 6}};
  const KeyDescription key = describe_key(def);
  EXPECT_TRUE(key.duplicates_allowed());
  EXPECT_TRUE(key.is_sparse());
  EXPECT_FALSE(key.is_prime());
  EXPECT_EQ(key.length(), 10u);
  // The end is the largest offset plus length, 10 + 4, not that of the last component, 2 + 6.
  EXPECT_EQ(key.furthest_end(), 14u);
  ASSERT_EQ(key.components.size(), 2u);
  EXPECT_TRUE(key.components[0].descending());
  const std::uint8_t flags = key.effective_compression(3);
  EXPECT_TRUE(KeyDescription::leading(flags));
  EXPECT_TRUE(KeyDescription::trailing(flags));
  EXPECT_TRUE(KeyDescription::duplicates(flags));
  EXPECT_EQ(KeyDescription::trailing_character(flags), 0x00);
  EXPECT_EQ(KeyDescription::count_bytes(flags), 2u);
}

TEST(KeyDescription, DropsDuplicateCompressionWithoutDuplicatesExceptInFormat1) {
  KeyDescription key;
  key.compression_flags = 0x05;
  // 0x01, duplicate compression, is dropped from 0x05 because the key allows no duplicates.
  EXPECT_EQ(key.effective_compression(3), 0x04);
  EXPECT_EQ(key.effective_compression(1), 0x05);
  EXPECT_EQ(KeyDescription::trailing_character(0x04), 0x20);
}

TEST(IndexGeometry, PlacesTrailersAndConvertsBlockNumbers) {
  IndexGeometry two;
  two.format = 2;
  two.node_size = 512;
  two.newline_length = 2;
  EXPECT_EQ(two.trailer_offset(), 508u);
  // Block numbers count from one, so block 2 starts at 512, while 0 stays 0.
  EXPECT_EQ(two.node_offset(2), 512u);
  EXPECT_EQ(two.node_offset(0), 0u);
  EXPECT_EQ(two.node_pointer(1024), 3u);

  IndexGeometry three;
  three.node_size = 1024;
  EXPECT_EQ(three.trailer_offset(), 1020u);
  EXPECT_EQ(three.linked_entries_offset(), 6u);
  EXPECT_EQ(three.node_offset(1024), 1024u);

  IndexGeometry eight;
  eight.format = 8;
  eight.node_size = 512;
  eight.pointer_width = 6;
  eight.node_body_offset = 4;
  eight.node_header_width = 2;
  EXPECT_EQ(eight.trailer_offset(), 510u);
  EXPECT_EQ(eight.linked_entries_offset(), 10u);
  EXPECT_EQ(eight.used_length_offset(), 2u);
}

}  // namespace
}  // namespace druv::xfh::idx
