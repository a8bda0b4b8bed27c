// The key trees over a real indexed file layout in memory: the root leaves
// the create writes, nodes taken from and given back to the file's free
// node list, and trees that read back whole through a fresh cache.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>

#include "xfh/idx/free_space.h"
#include "xfh/idx/layout_create.h"
#include "xfh/idx/tree_check.h"
#include "xfh/idx/tree_keys.h"

namespace druv::xfh::idx {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(KeyTreesInAFile, TreesGrowAndShrinkInTheFilesNodes) {
  for (std::uint8_t format : {1, 2, 3, 4, 8}) {
    SCOPED_TRACE(static_cast<int>(format));
    MemoryIndexStorage storage(format >= 8);
    CreateRequest request;
    request.requested_format = format;
    request.max_record_length = 40;
    request.min_record_length = 40;
    request.exclusive = true;
    KeyDescription prime;
    prime.components.push_back({0, 16, 0, 0});
    KeyDescription alternate;
    alternate.key_flags = key_flag::kDuplicates;
    alternate.compression_flags = 0x07;
    alternate.components.push_back({16, 20, 0, 0});
    request.keys = {prime, alternate};
    CreatedFile created = create_indexed_file(request, storage);
    ASSERT_EQ(created.status, status::kOk);
    IndexedFile& file = created.file;
    NodeStore nodes(file, storage);
    std::map<std::string, std::uint64_t> records;
    std::vector<std::string> order;
    {
      KeyTrees trees(nodes);
      ASSERT_EQ(trees.open(file.keys, {}), status::kOk);
      std::mt19937 rng(format);
      for (std::uint64_t r = 1; r <= 600; ++r) {
        Bytes record(40, ' ');
        for (int i = 0; i < 16; ++i) record[i] = static_cast<std::uint8_t>('a' + rng() % 26);
        for (int i = 16; i < 16 + static_cast<int>(rng() % 20); ++i) record[i] = 'k';
        for (std::size_t k = 0; k < 2; ++k) {
          Bytes key(trees.format(k).key_length);
          trees.format(k).extract(record, key);
          InsertOutcome outcome;
          ASSERT_EQ(trees.tree(k).insert(key.data(), r, outcome), status::kOk);
        }
        records[std::string(record.begin(), record.begin() + 16)] = r;
        order.emplace_back(record.begin(), record.begin() + 16);
      }
      ASSERT_EQ(trees.flush(), status::kOk);
    }
    KeyTrees reopened(nodes);
    ASSERT_EQ(reopened.open(file.keys, {}), status::kOk);
    for (std::size_t k = 0; k < 2; ++k) {
      TreeShape shape;
      ASSERT_EQ(check_tree(reopened.format(k), reopened.cache(), shape), status::kOk) << shape.fault;
      EXPECT_EQ(shape.leaves.size(), 600u);
      EXPECT_GE(shape.root_level, 1u);
    }
    // Every prime key found again; then all removed, nodes back to the list.
    const std::uint64_t end_of_index = file.end_of_index;
    for (const auto& [text, record] : records) {
      PathStack path;
      SearchResult result;
      ASSERT_EQ(reopened.tree(0).search(reinterpret_cast<const std::uint8_t*>(text.data()), 16,
                                        SearchMode::kEqual, path, result),
                status::kOk);
      ASSERT_EQ(result, SearchResult::kEqual);
      ASSERT_EQ(path.pointer, record);
      ASSERT_EQ(reopened.tree(0).erase(path), status::kOk);
    }
    TreeShape shape;
    ASSERT_EQ(check_tree(reopened.format(0), reopened.cache(), shape), status::kOk);
    EXPECT_EQ(shape.leaves.size(), 0u);
    EXPECT_EQ(shape.root_level, 0u);
    // The same entries again reuse the freed nodes: the index grows by the
    // one or two nodes a copy-on-write split holds until it completes.
    for (const std::string& text : order) {
      InsertOutcome outcome;
      ASSERT_EQ(reopened.tree(0).insert(reinterpret_cast<const std::uint8_t*>(text.data()),
                                        records[text], outcome),
                status::kOk);
    }
    ASSERT_EQ(reopened.flush(), status::kOk);
    EXPECT_LE(file.end_of_index, end_of_index + 2 * file.geometry.node_size);
  }
}

}  // namespace
}  // namespace druv::xfh::idx
