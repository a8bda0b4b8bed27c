// Entry layouts: the exact bytes of compressed and duplicate-compressed
// entries, round trips over every compression, and malformed entries.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "idx/tree_test_support.h"
#include "xfh/idx/key_entry.h"

namespace druv::xfh::idx {
namespace {

using testing::describe;
using Bytes = std::vector<std::uint8_t>;

// Makes a key of one component. In the compression flags 0x01 is for duplicates, 0x02 for leading
// bytes, 0x04 for trailing spaces and 0x08 for trailing NULs; key flag 0x40 adds the two-byte
// counter to the compare width.
KeyFormat format_of(std::uint32_t length, std::uint8_t key_flags, std::uint8_t compression) {
  return make_key_format(0, describe({{length}}, key_flags, compression, 1024),
                         testing::small_geometry(), {});
}

// Values are padded with NULs or cut to the compare width, because append is handed only a pointer
// and no length. The counter, where the key has one, must already be part of the value.
EntryList list_of(const KeyFormat& key, std::vector<std::pair<std::string, std::uint64_t>> entries) {
  EntryList list(key.compare_width());
  for (auto& [value, pointer] : entries) {
    value.resize(key.compare_width(), '\0');
    list.append(reinterpret_cast<const std::uint8_t*>(value.data()), pointer);
  }
  return list;
}

// Checks that the size worked out beforehand and the number of bytes written agree. It has to be
// EXPECT, as ASSERT cannot be used in a function that returns a value.
Bytes encoded(const KeyFormat& key, const EntryList& list) {
  Bytes out(encoded_size(key, list, 0, list.size()));
  EXPECT_EQ(encode_entries(key, list, 0, list.size(), out.data()), out.size());
  return out;
}

TEST(KeyEntry, CompressedEntriesHaveTheirExactBytes) {
  struct Case {
    const char* name;
    std::uint8_t key_flags;
    std::uint8_t compression;
    std::uint32_t length;
    std::vector<std::pair<std::string, std::uint64_t>> entries;
    std::string bytes;
  };
  // In the first case "abd   " shares two bytes with "abc   " and ends in three spaces, so the
  // counts are 2 and 3 and only "d" is stored. In the second, an equal key has leading count 4 and
  // trailing count 0, as its spaces are already covered; the counter is stored in full each time.
  // In the duplicate run, 0x80 in the pointer's top byte says that the next entry has the same
  // value, so the last of the run does not carry it.
  const Case cases[] = {
      {"leading then trailing count", 0, 0x06, 6,
       {{"abc   ", 1}, {"abd   ", 2}, {"abdef ", 3}},
       std::string("\x00\x03" "abc" "\x00\x00\x00\x01"
                   "\x02\x03" "d" "\x00\x00\x00\x02"
                   "\x03\x01" "ef" "\x00\x00\x00\x03", 24)},
      {"the trailing count covers what the leading count leaves", 0x40, 0x06, 4,
       {{std::string("ab  \x00\x01", 6), 1}, {std::string("ab  \x00\x02", 6), 2},
        {std::string("abc \x00\x01", 6), 3}},
       std::string("\x00\x02" "ab" "\x00\x01" "\x00\x00\x00\x01"
                   "\x04\x00" "\x00\x02" "\x00\x00\x00\x02"
                   "\x02\x01" "c" "\x00\x01" "\x00\x00\x00\x03", 27)},
      {"trailing NULs", 0, 0x08, 4, {{std::string("ab\0\0", 4), 9}},
       std::string("\x02" "ab" "\x00\x00\x00\x09", 7)},
      {"a duplicate run is counter and pointer after one full entry", 0x40, 0x01, 4,
       {{std::string("aaaa\x00\x01", 6), 5}, {std::string("aaaa\x00\x02", 6), 6},
        {std::string("aaaa\x00\x03", 6), 7}, {std::string("bbbb\x00\x01", 6), 8}},
       std::string("aaaa\x00\x01\x80\x00\x00\x05"
                   "\x00\x02\x80\x00\x00\x06"
                   "\x00\x03\x00\x00\x00\x07"
                   "bbbb\x00\x01\x00\x00\x00\x08", 32)},
      {"uncompressed", 0, 0, 2, {{"zz", 0x01020304}}, "zz\x01\x02\x03\x04"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const KeyFormat key = format_of(c.length, c.key_flags, c.compression);
    const EntryList list = list_of(key, c.entries);
    const Bytes bytes = encoded(key, list);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), c.bytes);
    // Decoding gives the entries back, pointers without the flag bit.
    Bytes node(2 + bytes.size());
    std::copy(bytes.begin(), bytes.end(), node.begin() + 2);
    EntryList back(key.compare_width());
    ASSERT_EQ(decode_entries(key, node.data(), 2, static_cast<std::uint32_t>(node.size()), back),
              status::kOk);
    ASSERT_EQ(back.size(), list.size());
    for (std::size_t i = 0; i < list.size(); ++i) {
      EXPECT_EQ(Bytes(back.value(i), back.value(i) + key.compare_width()),
                Bytes(list.value(i), list.value(i) + key.compare_width()));
      EXPECT_EQ(back.pointer(i), list.pointer(i));
    }
  }
}

TEST(KeyEntry, EveryCompressionRoundTripsAndSlicesStartInFull) {
  // The fixed seed gives the same values on every run, so a failure can be repeated.
  std::mt19937 rng(5);
  // The sixteen values are the combinations of the four compression bits.
  for (std::uint8_t compression = 0; compression < 16; ++compression) {
    SCOPED_TRACE(static_cast<int>(compression));
    const KeyFormat key = format_of(300, 0x40, compression);  // counts saturate at 255
    EntryList list(key.compare_width());
    Bytes value(key.compare_width(), ' ');
    for (int i = 0; i < 40; ++i) {
      // About one entry in three keeps the value before it and differs only in its counter, which
      // gives duplicate runs.
      if (rng() % 3 != 0) {
        const std::uint32_t from = rng() % 300;
        // Only the bytes from a random position onwards change, so the ones before it are shared
        // with the previous entry. The values end up in no particular order, which the encoding
        // does not need.
        for (std::uint32_t j = from; j < 300; ++j) value[j] = (rng() % 2) ? ' ' : 'k';
        if (rng() % 4 == 0) std::fill(value.begin() + from, value.begin() + 300, '\0');
      }
      // The two bytes behind the key are the counter, high byte first.
      value[300] = static_cast<std::uint8_t>(i >> 8);
      value[301] = static_cast<std::uint8_t>(i);
      list.append(value.data(), 0x100 + i);
    }
    // A slice that starts at 17 must not lean on entry 16: the decoder sees only the slice, so its
    // first entry has to be complete even when it repeats the value before it.
    for (std::size_t begin : {std::size_t{0}, std::size_t{17}}) {
      Bytes bytes(encoded_size(key, list, begin, list.size()) + 2);
      ASSERT_EQ(encode_entries(key, list, begin, list.size(), bytes.data() + 2), bytes.size() - 2);
      EntryList back(key.compare_width());
      ASSERT_EQ(decode_entries(key, bytes.data(), 2, static_cast<std::uint32_t>(bytes.size()), back),
                status::kOk);
      ASSERT_EQ(back.size(), list.size() - begin);
      for (std::size_t i = 0; i < back.size(); ++i) {
        ASSERT_EQ(0, std::memcmp(back.value(i), list.value(begin + i), key.compare_width())) << i;
        ASSERT_EQ(back.pointer(i), list.pointer(begin + i));
      }
    }
  }
}

TEST(KeyEntry, MalformedEntriesAnswer9041) {
  struct Case {
    const char* name;
    std::uint8_t compression;
    std::string body;
  };
  // The counts fail for different reasons: a first entry has nothing before it to share bytes
  // with, a trailing count of 5 exceeds the key of 4, and 3 + 2 exceeds it only when both are
  // added. The last two bodies are cut: two of four pointer bytes, then seven of eight bytes.
  const Case cases[] = {
      {"first entry with a leading count", 0x02, std::string("\x01" "abcd" "\x00\x00\x00\x01", 9)},
      {"counts longer than the key", 0x06, std::string("\x00\x05" "\x00\x00\x00\x01", 6)},
      {"leading and trailing past the key", 0x06,
       std::string("\x00\x00" "abcd" "\x00\x00\x00\x01" "\x03\x02" "\x00\x00\x00\x02", 16)},
      {"entry cut by the used length", 0x02, std::string("\x00" "abcd" "\x00\x00", 7)},
      {"uncompressed entry cut", 0, std::string("abcd\x00\x00\x00", 7)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const KeyFormat key = format_of(4, 0, c.compression);
    Bytes node(2, 0);
    node.insert(node.end(), c.body.begin(), c.body.end());
    EntryList out(key.compare_width());
    // The end passed is the true size of the buffer, so a decoder that went on past it would leave
    // the vector.
    EXPECT_EQ(decode_entries(key, node.data(), 2, static_cast<std::uint32_t>(node.size()), out),
              status::kCorruptIndex);
  }
}

}  // namespace
}  // namespace druv::xfh::idx
