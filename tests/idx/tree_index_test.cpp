// The key tree against an in-memory model: random inserts and deletes on
// every kind of key with small nodes, a full check of the tree after every
// batch, and the edges of splitting, deleting, duplicates and searching.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>

#include "idx/tree_test_support.h"
#include "platform/endian.h"
#include "xfh/idx/key_compare.h"
#include "xfh/idx/tree_check.h"
#include "xfh/idx/tree_index.h"
#include "xfh/idx/tree_keys.h"

namespace druv::xfh::idx {
namespace {

using testing::describe;
using testing::MemoryNodeSpace;
using testing::PartSpec;
using testing::small_geometry;
using Bytes = std::vector<std::uint8_t>;

Bytes bytes_of(const std::string& s) { return Bytes(s.begin(), s.end()); }

// One tree over a memory node space.
struct TreeRig {
  // The root node is made first because its address goes into the key description. A constructor
  // cannot use the fatal ASSERT macros, so a failed cache.create is only recorded and the tree is
  // built all the same.
  TreeRig(const IndexGeometry& geometry, std::vector<PartSpec> parts, std::uint8_t key_flags,
          std::uint8_t compression, bool sequential = false, std::uint32_t cache_slots = 8)
      : space(geometry), cache(space) {
    const std::uint64_t root = space.add_root(0);
    KeyFormatOptions options;
    options.sequential_access = sequential;
    key = make_key_format(0, describe(std::move(parts), key_flags, compression, root), geometry,
                          options);
    EXPECT_EQ(cache.create(cache_slots), status::kOk);
    tree = std::make_unique<KeyTree>(key, cache);
  }

  MemoryNodeSpace space;
  NodeCache cache;
  KeyFormat key;
  std::unique_ptr<KeyTree> tree;
};

// Orders the model by the tree's own comparison over key and counter, so walking the map gives the
// order the leaves must have, descending and caseless parts included. It holds a pointer to the
// format, which has to outlive the map.
struct ValueOrder {
  const KeyFormat* key;
  bool operator()(const Bytes& a, const Bytes& b) const {
    return compare_keys(*key, a.data(), b.data(), key->compare_width()) < 0;
  }
};
using Model = std::map<Bytes, std::uint64_t, ValueOrder>;

struct TreeKind {
  const char* name;
  std::uint8_t format;
  std::vector<PartSpec> parts;
  // 0x40 allows duplicates and 0x02 makes the key sparse.
  std::uint8_t key_flags;
  // A bit set: 0x01 shortens duplicates, 0x02 leading bytes, 0x04 trailing spaces and 0x08
  // trailing NULs.
  std::uint8_t compression;
  std::string alphabet;
};

// Keys long enough that nodes of 512 bytes hold about ten entries, so that
// a thousand entries make trees of three and four levels.
const TreeKind kKinds[] = {
    {"plain unique", 3, {{40}}, 0, 0, "abcd"},
    {"dups, leading+trailing+duplicate compression", 3, {{48}}, 0x40, 0x07, "ab "},
    {"caseless dups", 3, {{30, 0, 0x40}}, 0x40, 0, "aAbB"},
    {"split key, descending part, leading compression", 3, {{20}, {20, 0x40, 0}}, 0, 0x02, "xyz"},
    {"sparse, trailing NUL compression", 3, {{40}}, 0x02, 0x08, "q "},
    {"single file, 6-byte pointers, wide counters", 8, {{40}}, 0x40, 0x07, "mn "},
    {"format 1 block numbers", 1, {{40}}, 0, 0, "abc"},
    {"binary native order", 4, {{4, 0, 0xA3}, {30}}, 0x40, 0x01, "\x01\x02\xff"},
};

// Draws how many leading bytes come from the alphabet and leaves the rest as padding: NULs when
// trailing NULs are compressed, otherwise spaces. Lengths run from 0 to the whole key, so both
// fully padded keys and keys with nothing to cut off can appear.
Bytes random_key(std::mt19937& rng, const KeyFormat& key, const std::string& alphabet) {
  Bytes k(key.key_length, ' ');
  if (key.compression & kTrailingNulls) std::fill(k.begin(), k.end(), 0);
  const std::uint32_t significant = std::uniform_int_distribution<std::uint32_t>(0, key.key_length)(rng);
  for (std::uint32_t i = 0; i < significant; ++i) {
    k[i] = static_cast<std::uint8_t>(alphabet[rng() % alphabet.size()]);
  }
  return k;
}

// Builds the value as the leaves hold it: the key, then the counter in big-endian form so that
// byte order is counter order. With a two-byte counter, "same" and 3 give "same" 00 03. With
// counter width 0 the value is the key alone.
Bytes with_counter(const KeyFormat& key, const Bytes& k, std::uint64_t counter) {
  Bytes v = k;
  v.resize(key.compare_width(), 0);
  if (key.counter_width > 0) platform::store_be(v.data() + key.key_length, key.counter_width, counter);
  return v;
}

// The counter the tree gives a new entry: one more than the highest of the
// entries whose key compares equal.
std::uint64_t model_counter(const KeyFormat& key, const Model& model, const Bytes& k) {
  // Compares over the key length alone, leaving the counter out. With 1, 2 and 3 present, removing
  // 2 still gives 4 next, while removing 3 gives 3 again; with no equal entry the answer is 1.
  std::uint64_t highest = 0;
  for (const auto& [value, record] : model) {
    if (compare_keys(key, value.data(), k.data(), key.key_length) == 0) {
      highest = std::max(highest, platform::load_be(value.data() + key.key_length, key.counter_width));
    }
  }
  return highest + 1;
}

// Compares tree and model in three ways: the checker's list of leaf entries, a walk forward and a
// walk backward. The ASSERT macros leave only this function, so a caller that must stop asks
// HasFatalFailure itself.
void expect_matches_model(TreeRig& rig, const Model& model, const char* when) {
  TreeShape shape;
  ASSERT_EQ(check_tree(rig.key, rig.cache, shape), status::kOk) << when << ": " << shape.fault;
  ASSERT_EQ(shape.leaves.size(), model.size()) << when;
  auto it = model.begin();
  for (const TreeLeafEntry& e : shape.leaves) {
    ASSERT_EQ(e.value, it->first) << when;
    ASSERT_EQ(e.record, it->second) << when;
    ++it;
  }
  // Forward and backward along the leaves.
  PathStack path;
  bool found = false;
  ASSERT_EQ(rig.tree->first(path, found), status::kOk);
  for (const auto& [value, record] : model) {
    ASSERT_TRUE(found) << when;
    ASSERT_EQ(path.value, value) << when;
    ASSERT_EQ(path.pointer, record) << when;
    ASSERT_EQ(rig.tree->next(path, found), status::kOk);
  }
  EXPECT_FALSE(found) << when;
  ASSERT_EQ(rig.tree->last(path, found), status::kOk);
  for (auto r = model.rbegin(); r != model.rend(); ++r) {
    ASSERT_TRUE(found) << when;
    ASSERT_EQ(path.value, r->first) << when;
    ASSERT_EQ(rig.tree->previous(path, found), status::kOk);
  }
  EXPECT_FALSE(found) << when;
  // Every node in use is reachable: the rest went back to the free list.
  std::uint64_t nodes = 0;
  for (std::uint64_t n : shape.nodes_per_level) nodes += n;
  // A node that a split or a delete took and neither linked nor gave back makes live_nodes larger
  // than the sum over the levels.
  EXPECT_EQ(nodes, rig.space.live_nodes()) << when;
}

TEST(KeyTreeModel, RandomInsertsAndDeletesKeepTheTreeSound) {
  for (const TreeKind& kind : kKinds) {
    SCOPED_TRACE(kind.name);
    TreeRig rig(small_geometry(kind.format), kind.parts, kind.key_flags, kind.compression);
    Model model(ValueOrder{&rig.key});
    std::mt19937 rng(20261218);
    std::uint64_t next_record = 1;
    std::uint32_t deepest = 0;
    for (int batch = 0; batch < 12; ++batch) {
      // The first six batches insert about 70 times in 100, which adds around 100 entries a batch
      // before refused or skipped keys. After that, batches 7, 9 and 11 shrink the tree at 35 in
      // 100, so splits and node removals both keep happening.
      const bool growing = batch < 6 || batch % 2 == 0;
      for (int op = 0; op < 250; ++op) {
        const bool insert = model.empty() || (rng() % 100) < (growing ? 70u : 35u);
        if (insert) {
          const Bytes k = random_key(rng, rig.key, kind.alphabet);
          const std::uint64_t record = next_record++;
          InsertOutcome outcome;
          const FileStatus s = rig.tree->insert(k.data(), record, outcome);
          if (rig.key.skips(k)) {
            ASSERT_EQ(s, status::kOk);
            ASSERT_TRUE(outcome.skipped);
            continue;
          }
          if (!rig.key.duplicates) {
            // Looked up through ValueOrder, so present means equal in the tree's own comparison. A
            // refused insert must also leave the first record number in place, which the check
            // after the batch sees.
            const bool present = model.count(with_counter(rig.key, k, 0)) > 0;
            ASSERT_EQ(s, present ? status::kDuplicateKey : status::kOk);
            if (!present) model[with_counter(rig.key, k, 0)] = record;
            continue;
          }
          const std::uint64_t counter = model_counter(rig.key, model, k);
          ASSERT_EQ(s, status::kOk);
          ASSERT_EQ(outcome.counter, counter);
          ASSERT_EQ(outcome.had_equal, counter > 1);
          model[with_counter(rig.key, k, counter)] = record;
        } else {
          auto victim = model.begin();
          std::advance(victim, rng() % model.size());
          // Duplicates share the key, so the entry is named by its whole value, counter included,
          // together with its record number.
          ASSERT_EQ(rig.tree->erase_record(victim->first.data(), victim->second), status::kOk);
          model.erase(victim);
        }
      }
      expect_matches_model(rig, model, "after a batch");
      TreeShape shape;
      ASSERT_EQ(check_tree(rig.key, rig.cache, shape), status::kOk);
      deepest = std::max(deepest, shape.root_level);
      if (::testing::Test::HasFatalFailure()) return;
    }
    EXPECT_GE(deepest, 2u) << "the tree should grow past two levels";
    // Random searches against the model's bounds, from the root and from
    // the position the search before left.
    PathStack saved;
    for (int i = 0; i < 200; ++i) {
      // The searches use key_length, so the zero counter takes no part and all duplicates of a key
      // compare equal. With keys a, b, b, c, a search for b expects the first b for kNotLower and
      // c for kAfterEqual.
      const Bytes k = with_counter(rig.key, random_key(rng, rig.key, kind.alphabet), 0);
      const std::uint32_t length = rig.key.key_length;
      auto lower = std::find_if(model.begin(), model.end(), [&](const auto& e) {
        return compare_keys(rig.key, e.first.data(), k.data(), length) >= 0;
      });
      auto upper = std::find_if(model.begin(), model.end(), [&](const auto& e) {
        return compare_keys(rig.key, e.first.data(), k.data(), length) > 0;
      });
      for (auto [mode, expected] : {std::pair{SearchMode::kNotLower, lower},
                                    std::pair{SearchMode::kAfterEqual, upper}}) {
        PathStack path;
        SearchResult result;
        ASSERT_EQ(rig.tree->search(k.data(), length, mode, path, result), status::kOk);
        if (expected == model.end()) {
          EXPECT_EQ(result, SearchResult::kEnd);
        } else {
          ASSERT_NE(result, SearchResult::kEnd);
          EXPECT_EQ(path.value, expected->first);
        }
        SearchResult near;
        // search_from moves saved to its result, so the next turn starts there; on the first turn
        // saved holds no position yet. Wherever it starts, it must agree with the search from the
        // root.
        ASSERT_EQ(rig.tree->search_from(saved, k.data(), length, mode, near), status::kOk);
        EXPECT_EQ(near, result);
        if (result != SearchResult::kEnd) {
          EXPECT_EQ(saved.value, path.value);
        }
        if (rng() % 4 == 0) saved = path;
      }
    }
    // Emptying the tree brings the root back to an empty leaf.
    while (!model.empty()) {
      ASSERT_EQ(rig.tree->erase_record(model.begin()->first.data(), model.begin()->second),
                status::kOk);
      model.erase(model.begin());
    }
    // Changed nodes can still be in the cache only, and the root is read straight from the node
    // space below, so the cache is written out first.
    ASSERT_EQ(rig.cache.flush_all(), status::kOk);
    const auto& root = rig.space.node(rig.key.root);
    NodeHeader header;
    ASSERT_EQ(read_node_header(rig.space.geometry(), root, header), status::kOk);
    EXPECT_EQ(header.level, 0);
    EXPECT_EQ(header.used, rig.space.geometry().node_body_offset);
    EXPECT_EQ(rig.space.live_nodes(), 1u);  // the root alone
  }
}

// Three keys of one file in one node space under a cache of four slots:
// nodes of the trees interleave and slots are evicted all the time.
TEST(KeyTreeModel, KeysOfOneFileShareTheirNodeSpaceAndASmallCache) {
  const IndexGeometry geometry = small_geometry(4);
  MemoryNodeSpace space(geometry);
  std::vector<KeyDescription> keys = {
      describe({{12}}, 0, 0x06, space.add_root(0)),
      describe({{20, 0, 0x40}}, 0x40, 0x07, space.add_root(1)),
      describe({{4, 0x40, 0}, {12}}, 0x42, 0x08, space.add_root(2)),
  };
  // Spreads the keys over the 48-byte record: the prime key at 0 to 11, the caseless one at 12 to
  // 31, and the two-part sparse key from 32 on.
  for (auto& c : keys[1].components) c.offset = 12;
  for (auto& c : keys[2].components) c.offset += 32;
  KeyTrees trees(space);
  KeyTreesOptions options;
  options.index_cache_count = 4;
  ASSERT_EQ(trees.open(keys, options), status::kOk);
  ASSERT_EQ(trees.cache().slot_count(), 4u);
  EXPECT_TRUE(trees.format(0).prime);
  EXPECT_TRUE(trees.format(1).masks_pointers);
  std::vector<Model> models;
  for (std::size_t k = 0; k < 3; ++k) models.emplace_back(ValueOrder{&trees.format(k)});
  std::map<std::uint64_t, Bytes> records;
  std::mt19937 rng(99);
  std::uint64_t next_record = 1;
  for (int batch = 0; batch < 8; ++batch) {
    for (int op = 0; op < 200; ++op) {
      trees.begin_call();
      if (records.empty() || rng() % 100 < (batch < 4 ? 75u : 40u)) {
        Bytes record(48, ' ');
        for (int i = 0; i < 12; ++i) record[i] = static_cast<std::uint8_t>('a' + rng() % 26);
        // The bound is drawn again on every pass, so most runs are short. Case is ignored in this
        // key, so runs of one length are equal keys whatever mix of x and X they hold.
        for (int i = 12; i < 12 + static_cast<int>(rng() % 20); ++i) record[i] = "xX"[rng() % 2];
        if (rng() % 3 != 0) {
          for (int i = 32; i < 48; ++i) record[i] = static_cast<std::uint8_t>('0' + rng() % 3);
        }
        const std::uint64_t number = next_record++;
        std::vector<Bytes> values;
        for (std::size_t k = 0; k < 3; ++k) {
          const KeyFormat& key = trees.format(k);
          Bytes value(key.key_length);
          key.extract(record, value);
          InsertOutcome outcome;
          const FileStatus st = trees.tree(k).insert(value.data(), number, outcome);
          // The prime key goes first, so a refused record has made no entry in the other two trees
          // and nothing has to be undone. The short values list then tells the code below to skip
          // the record.
          if (k == 0 && st == status::kDuplicateKey) break;  // the record is refused
          ASSERT_EQ(st, status::kOk) << k;
          if (!outcome.skipped) values.push_back(with_counter(key, value, outcome.counter));
          else values.push_back({});
        }
        if (values.size() < 3) continue;
        for (std::size_t k = 0; k < 3; ++k) {
          if (!values[k].empty()) models[k][values[k]] = number;
        }
        records[number] = record;
      } else {
        auto victim = records.begin();
        std::advance(victim, rng() % records.size());
        for (std::size_t k = 0; k < 3; ++k) {
          // The model is ordered by value, so the entry is looked for by record number from one
          // end to the other. None is found when the sparse key skipped the record.
          auto entry = std::find_if(models[k].begin(), models[k].end(),
                                    [&](const auto& e) { return e.second == victim->first; });
          if (entry == models[k].end()) continue;  // sparse
          ASSERT_EQ(trees.tree(k).erase_record(entry->first.data(), victim->first), status::kOk);
          models[k].erase(entry);
        }
        records.erase(victim);
      }
    }
    for (std::size_t k = 0; k < 3; ++k) {
      TreeShape shape;
      ASSERT_EQ(check_tree(trees.format(k), trees.cache(), shape), status::kOk) << k << shape.fault;
      ASSERT_EQ(shape.leaves.size(), models[k].size()) << k;
      auto it = models[k].begin();
      for (const TreeLeafEntry& e : shape.leaves) {
        ASSERT_EQ(e.value, it->first);
        ASSERT_EQ(e.record, it->second);
        ++it;
      }
    }
  }
  // What was kept in memory reaches the node space at close.
  ASSERT_EQ(trees.flush(), status::kOk);
  MemoryNodeSpace& reopened = space;
  // A second set of trees with a cache of its own sees only what the flush wrote to the node
  // space; an entry held back in the first cache would show as a wrong count.
  KeyTrees again(reopened);
  ASSERT_EQ(again.open(keys, options), status::kOk);
  for (std::size_t k = 0; k < 3; ++k) {
    TreeShape shape;
    ASSERT_EQ(check_tree(again.format(k), again.cache(), shape), status::kOk);
    EXPECT_EQ(shape.leaves.size(), models[k].size());
  }
}

// A position kept while the tree changes under it (deletes of the current
// entry, inserts elsewhere) goes on with the entry after the one it was on.
TEST(KeyTreeModel, APositionKeptAcrossChangesGoesOnAfterItsEntry) {
  TreeRig rig(small_geometry(), {{10}}, 0x40, 0x07);
  Model model(ValueOrder{&rig.key});
  std::mt19937 rng(12);
  auto add = [&](const Bytes& k, std::uint64_t record) {
    InsertOutcome outcome;
    ASSERT_EQ(rig.tree->insert(k.data(), record, outcome), status::kOk);
    model[with_counter(rig.key, k, outcome.counter)] = record;
  };
  for (std::uint64_t r = 1; r <= 400; ++r) add(random_key(rng, rig.key, "abc "), r);
  for (bool forward : {true, false}) {
    PathStack path;
    bool found = false;
    ASSERT_EQ(forward ? rig.tree->first(path, found) : rig.tree->last(path, found), status::kOk);
    // Numbers start over for the backward walk and can repeat. Nothing here needs them to be
    // unique: entries are erased by position and compared by value.
    std::uint64_t record = 1000;
    while (found) {
      const Bytes current = path.value;
      ASSERT_EQ(model.count(current), 1u);
      switch (rng() % 4) {
        case 0: {
          // The copy is the one erased, so path keeps a position whose entry is gone and whose
          // node the insert may have split; next or previous must find the place again.
          PathStack copy = path;  // erased through a position taken before a change
          add(random_key(rng, rig.key, "abc "), ++record);
          ASSERT_EQ(rig.tree->erase(copy), status::kOk);
          model.erase(current);
          break;
        }
        case 1:
          add(random_key(rng, rig.key, "abc "), ++record);
          break;
        default:
          break;
      }
      ASSERT_EQ(forward ? rig.tree->next(path, found) : rig.tree->previous(path, found),
                status::kOk);
      if (forward) {
        // Looked up after the change, so an entry just added right behind current is the one
        // expected, and it does not matter whether current itself is still there.
        auto expected = model.upper_bound(current);
        ASSERT_EQ(found, expected != model.end());
        if (found) {
          ASSERT_EQ(path.value, expected->first);
        }
      } else {
        // lower_bound gives current, or the entry after its old place if it was erased; either way
        // the one before it is expected.
        auto expected = model.lower_bound(current);
        ASSERT_EQ(found, expected != model.begin());
        if (found) {
          ASSERT_EQ(path.value, std::prev(expected)->first);
        }
      }
    }
  }
  TreeShape shape;
  ASSERT_EQ(check_tree(rig.key, rig.cache, shape), status::kOk) << shape.fault;
  EXPECT_EQ(shape.leaves.size(), model.size());
}

std::uint32_t entries_fitting(const TreeRig& rig) {
  const IndexGeometry& g = rig.space.geometry();
  return (g.trailer_offset() - g.node_body_offset) / rig.key.full_entry_size();
}

TEST(KeyTreeSplits, AscendingSequentialInsertsLeaveTwoThirdsAndRandomInsertsHalves) {
  for (bool sequential : {true, false}) {
    SCOPED_TRACE(sequential ? "sequential" : "random");
    TreeRig rig(small_geometry(), {{40}}, 0, 0, sequential);
    const std::uint32_t n = entries_fitting(rig);  // 10 entries of 48 bytes in 506
    // With n = 10 a sequential split leaves 2 * 10 / 3 + 1 = 7 entries on the left and a random
    // one 10 / 2 + 1 = 6; integer division comes before the 1 is added.
    const std::uint32_t left = sequential ? 2 * n / 3 + 1 : n / 2 + 1;
    std::vector<int> order(200);
    for (int i = 0; i < 200; ++i) order[i] = i;
    if (!sequential) std::shuffle(order.begin(), order.end(), std::mt19937(7));
    for (int i : order) {
      char text[48];
      std::snprintf(text, sizeof text, "%040d", i);
      InsertOutcome outcome;
      ASSERT_EQ(rig.tree->insert(reinterpret_cast<const std::uint8_t*>(text), i + 1, outcome),
                status::kOk);
    }
    TreeShape shape;
    ASSERT_EQ(check_tree(rig.key, rig.cache, shape), status::kOk) << shape.fault;
    const std::uint64_t leaves = shape.nodes_per_level[0];
    // Leaves of 7 take 200 entries as 28 times 7 plus 4: the last insert makes the split that
    // leaves 4 in the 29th leaf, and (200 - 1) / 7 + 1 is 29.
    if (sequential) {
      // Every leaf but the last keeps the left part of a split.
      EXPECT_EQ(leaves, (200 - 1) / left + 1);
    } else {
      // The shuffled order can differ between standard libraries, so only bounds are checked: more
      // than 21 leaves, where 20 would all be full, and fewer than 200 / 5 + 2 = 42, where 40
      // would all be half full.
      EXPECT_GT(leaves, 200 / n + 1);
      EXPECT_LT(leaves, 200 / (n / 2) + 2);
    }
    EXPECT_GE(shape.root_level, 1u);
  }
}

TEST(KeyTreeDuplicates, CounterOfTwoBytesTakes65535DuplicatesThenAnswers9047) {
  TreeRig rig(small_geometry(), {{6}}, 0x40, 0);
  const Bytes k = bytes_of("same  ");
  // Each insert takes the highest counter plus 1, so this run uses up 1 to 65535. The next one
  // would need 65536, which two bytes cannot hold, and the insert is refused.
  for (std::uint32_t i = 1; i <= 65535; ++i) {
    InsertOutcome outcome;
    ASSERT_EQ(rig.tree->insert(k.data(), i, outcome), status::kOk) << i;
    ASSERT_EQ(outcome.counter, i);
  }
  InsertOutcome outcome;
  EXPECT_EQ(rig.tree->insert(k.data(), 65536, outcome), status::kIndexLimit);
  // Duplicates come back in the order they were written.
  PathStack path;
  bool found = false;
  ASSERT_EQ(rig.tree->first(path, found), status::kOk);
  for (std::uint64_t record = 1; record <= 65535; ++record) {
    ASSERT_TRUE(found);
    ASSERT_EQ(path.pointer, record);
    ASSERT_EQ(rig.tree->next(path, found), status::kOk);
  }
  EXPECT_FALSE(found);
}

TEST(KeyTreeDuplicates, ARunOfEqualKeysIsOneFullEntryThenCounterAndPointer) {
  TreeRig rig(small_geometry(), {{6}}, 0x40, 0x07);
  const Bytes k = bytes_of("same  ");
  for (std::uint32_t i = 1; i <= 300; ++i) {
    InsertOutcome outcome;
    ASSERT_EQ(rig.tree->insert(k.data(), i, outcome), status::kOk) << i;
  }
  TreeShape shape;
  ASSERT_EQ(check_tree(rig.key, rig.cache, shape), status::kOk) << shape.fault;
  ASSERT_GE(shape.nodes_per_level[0], 2u);
  PathStack path;
  bool found = false;
  ASSERT_EQ(rig.tree->first(path, found), status::kOk);
  const CacheSlot* slot = nullptr;
  ASSERT_EQ(rig.cache.get(path.leaf().node, 1, slot), status::kOk);
  const std::uint32_t body = rig.space.geometry().node_body_offset;
  // Count bytes (leading 0, trailing 2), "same", counter, pointer; then 6 bytes each.
  const std::uint32_t full = 2 + 4 + 2 + 4;
  // The first entry takes 2 + 4 + 2 + 4 = 12 bytes; the following ones only a counter of 2 and a
  // pointer of 4, so the rest of the used length divides by 6.
  EXPECT_EQ((slot->header.used - body - full) % 6, 0u);
  EXPECT_GT(slot->header.used - body, full + 6 * 40);
  EXPECT_EQ(slot->node[body + full - 4] & 0x80, 0x80);  // the first entry flags the next
  for (std::uint64_t record = 1; record <= 300; ++record) {
    ASSERT_TRUE(found);
    ASSERT_EQ(path.pointer, record);
    ASSERT_EQ(rig.tree->next(path, found), status::kOk);
  }
}

TEST(KeyTreeSearch, AboveEveryKeyEndsAtTheLastLeafAndCaselessFindsEqual) {
  TreeRig rig(small_geometry(), {{3, 0, 0x40}}, 0, 0);
  std::vector<std::string> texts{"abc"};
  for (int i = 0; i < 100; ++i) texts.push_back("b" + std::to_string(10 + i % 90));
  for (int i = 0; i < 90; ++i) texts.push_back("c" + std::to_string(10 + i));
  texts.erase(std::unique(texts.begin(), texts.end()), texts.end());
  // std::unique drops only neighbours, so the sort has to come first: b10 to b19 are in the list
  // twice, and this key refuses duplicates.
  std::sort(texts.begin(), texts.end());
  texts.erase(std::unique(texts.begin(), texts.end()), texts.end());
  for (const std::string& text : texts) {
    InsertOutcome outcome;
    ASSERT_EQ(rig.tree->insert(bytes_of(text).data(), 1, outcome), status::kOk) << text;
  }
  InsertOutcome outcome;
  EXPECT_EQ(rig.tree->insert(bytes_of("ABC").data(), 9, outcome), status::kDuplicateKey);
  PathStack path;
  SearchResult result;
  ASSERT_EQ(rig.tree->search(bytes_of("ABC").data(), 3, SearchMode::kEqual, path, result),
            status::kOk);
  EXPECT_EQ(result, SearchResult::kEqual);
  EXPECT_EQ(path.value, bytes_of("abc"));
  // A key above all others leaves a position behind the last entry: next still finds nothing, and
  // previous steps back onto the last key.
  ASSERT_EQ(rig.tree->search(bytes_of("\xff\xff\xff").data(), 3, SearchMode::kEqual, path, result),
            status::kOk);
  EXPECT_EQ(result, SearchResult::kEnd);
  EXPECT_GE(path.depth, 2u);
  bool found = true;
  ASSERT_EQ(rig.tree->next(path, found), status::kOk);
  EXPECT_FALSE(found);
  ASSERT_EQ(rig.tree->previous(path, found), status::kOk);
  ASSERT_TRUE(found);
  EXPECT_EQ(path.value, bytes_of("c99"));
  // A leading part: the first of the "c" keys.
  ASSERT_EQ(rig.tree->search(bytes_of("C").data(), 1, SearchMode::kEqual, path, result),
            status::kOk);
  // Length 1 compares the first byte only, without case, so every c key is equal and the search
  // stops at the lowest.
  EXPECT_EQ(result, SearchResult::kEqual);
  EXPECT_EQ(path.value, bytes_of("c10"));
}

TEST(KeyTreeSearch, RecordPointersBeyondThePointerWidthAnswer24) {
  TreeRig masked(small_geometry(), {{4}}, 0x40, 0x01);  // duplicate compression: 31 bits
  TreeRig plain(small_geometry(), {{4}}, 0, 0);
  InsertOutcome outcome;
  EXPECT_EQ(masked.tree->insert(bytes_of("abcd").data(), 0x7FFFFFFF, outcome), status::kOk);
  // 0x80000000 needs the bit taken by the duplicate flag, so the limit here is 31 bits; the plain
  // key below takes the full 32. It uses another key for its last try because it allows no
  // duplicates, and abcd is already there.
  EXPECT_EQ(masked.tree->insert(bytes_of("abcd").data(), 0x80000000, outcome),
            status::kBoundaryViolation);
  EXPECT_EQ(plain.tree->insert(bytes_of("abcd").data(), 0xFFFFFFFF, outcome), status::kOk);
  EXPECT_EQ(plain.tree->insert(bytes_of("abce").data(), 0x100000000, outcome),
            status::kBoundaryViolation);
  PathStack path;
  bool found = false;
  ASSERT_EQ(masked.tree->first(path, found), status::kOk);
  EXPECT_EQ(path.pointer, 0x7FFFFFFFu);
}

// Damaged nodes are outside input: every operation answers a status, never
// crashes or loops.
TEST(KeyTreeDamage, DamagedNodesAnswerStatuses) {
  TreeRig built(small_geometry(), {{8}}, 0x40, 0x07);
  std::mt19937 rng(41);
  for (int i = 0; i < 400; ++i) {
    const Bytes k = random_key(rng, built.key, "ab ");
    InsertOutcome outcome;
    ASSERT_EQ(built.tree->insert(k.data(), i + 1, outcome), status::kOk);
  }
  ASSERT_EQ(built.cache.flush_all(), status::kOk);
  const std::uint64_t node_size = built.space.geometry().node_size;
  int answered = 0;
  for (int round = 0; round < 300; ++round) {
    TreeRig rig(small_geometry(), {{8}}, 0x40, 0x07);
    // The new rig already has its root, so the other nodes are added in address order and copied
    // one by one; each must land at its old address, because parents name their children by
    // address.
    for (std::uint64_t at = 2 * node_size; at < built.space.end(); at += node_size) {
      rig.space.allocate_node();
      rig.space.node(at) = built.space.node(at);
    }
    rig.space.node(rig.key.root) = built.space.node(built.key.root);
    // Counts node places from 1, so the place at address 0 is never the target.
    std::uint64_t target = (1 + rng() % (built.space.end() / node_size - 1)) * node_size;
    std::vector<std::uint8_t>& node = rig.space.node(target);
    const int flips = 1 + static_cast<int>(rng() % 3);
    for (int f = 0; f < flips; ++f) node[rng() % node.size()] ^= static_cast<std::uint8_t>(1 + rng() % 255);
    TreeShape shape;
    if (check_tree(rig.key, rig.cache, shape) != status::kOk) ++answered;
    PathStack path;
    bool found = false;
    int steps = 0;
    if (rig.tree->first(path, found) == status::kOk) {
      while (found && steps < 5000 && rig.tree->next(path, found) == status::kOk) ++steps;
    }
    EXPECT_LT(steps, 5000);
    // These run on the tree as the damage and the operations before left it. Their statuses are
    // dropped: the point is that each call returns.
    for (int op = 0; op < 20; ++op) {
      const Bytes k = random_key(rng, rig.key, "ab ");
      InsertOutcome outcome;
      (void)rig.tree->insert(k.data(), 1000 + op, outcome);
      SearchResult result;
      if (rig.tree->search(k.data(), rig.key.key_length, SearchMode::kNotLower, path, result) ==
              status::kOk &&
          result != SearchResult::kEnd) {
        (void)rig.tree->erase(path);
      }
    }
  }
  // A flip in a byte that no entry uses can go unnoticed, so only more than a third of the 300
  // rounds have to be reported.
  EXPECT_GT(answered, 100);
}

TEST(KeyTreeDamage, TornNodeAndWrongOwnerOrLevelAnswer9041) {
  struct Case {
    const char* name;
    // Gets the node and the trailer offset. A plain function pointer, so the lambdas in the table
    // cannot capture. As the cases use it, the trailer's first byte is the owner and its second
    // the level under toggle bit 0x80; the node's first two bytes are the used length, high byte
    // first, under the same bit.
    void (*damage)(std::vector<std::uint8_t>&, std::uint32_t trailer);
    bool at_root = false;
    FileStatus expected = status::kCorruptIndex;
  };
  const Case cases[] = {
      {"root deeper than 12 levels", [](auto& n, std::uint32_t t) { n[t + 1] = static_cast<std::uint8_t>((n[t + 1] & 0x80) | 12); }, true, status::kIndexLimit},
      {"root one level too high", [](auto& n, std::uint32_t t) { n[t + 1] = static_cast<std::uint8_t>((n[t + 1] & 0x80) | 2); }, true},
      {"toggle bits differ", [](auto& n, std::uint32_t t) { n[t + 1] ^= 0x80; }},
      {"owner of another key", [](auto& n, std::uint32_t t) { n[t] = 5; }},
      {"level out of step", [](auto& n, std::uint32_t t) { n[t + 1] = static_cast<std::uint8_t>((n[t + 1] & 0x80) | 3); }},
      {"used length past the trailer", [](auto& n, std::uint32_t) { n[0] = (n[0] & 0x80) | 0x7F; }},
      {"used length inside an entry", [](auto& n, std::uint32_t) { n[1] = static_cast<std::uint8_t>(n[1] - 3); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TreeRig rig(small_geometry(), {{8}}, 0, 0);
    for (int i = 0; i < 100; ++i) {
      char text[16];
      std::snprintf(text, sizeof text, "%08d", i);
      InsertOutcome outcome;
      ASSERT_EQ(rig.tree->insert(reinterpret_cast<const std::uint8_t*>(text), i + 1, outcome),
                status::kOk);
    }
    PathStack path;
    bool found = false;
    ASSERT_EQ(rig.tree->first(path, found), status::kOk);
    // The order matters: flushing first writes the sound nodes out, and dropping the cache then
    // makes the next search read the damaged node instead of a copy from before.
    ASSERT_EQ(rig.cache.flush_all(), status::kOk);
    rig.cache.invalidate_all();
    c.damage(rig.space.node(c.at_root ? rig.key.root : path.leaf().node),
             rig.space.geometry().trailer_offset());
    SearchResult result;
    EXPECT_EQ(rig.tree->search(reinterpret_cast<const std::uint8_t*>("00000000"), 8,
                               SearchMode::kEqual, path, result),
              c.expected);
    InsertOutcome outcome;
    // The key is already in the tree, but the damage must be answered before it can be seen as a
    // duplicate.
    EXPECT_EQ(rig.tree->insert(reinterpret_cast<const std::uint8_t*>("00000000"), 1, outcome),
              c.expected);
  }
}

// A write that fails in the middle of a split comes back as the status of
// the insert, whichever write it is; later operations answer statuses.
TEST(KeyTreeDamage, AFailedNodeWriteIsTheStatusOfTheInsert) {
  for (int failing = 0; failing < 12; ++failing) {
    SCOPED_TRACE(failing);
    TreeRig rig(small_geometry(), {{40}}, 0, 0);
    // Without write-through a changed node could wait in the cache, and the failure would turn up
    // in a later call instead of in the insert that caused it.
    rig.cache.set_write_through(true);
    std::uint64_t record = 1;
    auto insert = [&](int i) {
      char text[48];
      std::snprintf(text, sizeof text, "%040d", i);
      InsertOutcome outcome;
      return rig.tree->insert(reinterpret_cast<const std::uint8_t*>(text), record++, outcome);
    };
    // Even numbers leave gaps, so the odd ones inserted next fall among the first leaves and split
    // them.
    for (int i = 0; i < 100; ++i) ASSERT_EQ(insert(i * 2), status::kOk);
    rig.space.fail_writes_after = failing;
    FileStatus first = status::kOk;
    for (int i = 0; i < 30 && first == status::kOk; ++i) first = insert(i * 2 + 1);
    EXPECT_EQ(first, status::kDiskFull);
    for (int i = 0; i < 30; ++i) (void)insert(1000 + i);
    TreeShape shape;
    (void)check_tree(rig.key, rig.cache, shape);
  }
}

TEST(KeyTreeCache, RepeatedRandomReadsOfAFileThatFitsReadEveryNodeOnce) {
  TreeRig rig(small_geometry(), {{8}}, 0, 0, false, 64);
  for (int i = 0; i < 150; ++i) {
    char text[16];
    std::snprintf(text, sizeof text, "%08d", i * 7);
    InsertOutcome outcome;
    ASSERT_EQ(rig.tree->insert(reinterpret_cast<const std::uint8_t*>(text), i + 1, outcome),
              status::kOk);
  }
  ASSERT_EQ(rig.cache.flush_all(), status::kOk);
  // Starts the count with an empty cache, so the first visit to each node costs a read and later
  // ones must not.
  rig.cache.invalidate_all();
  const std::uint64_t reads_before = rig.space.reads;
  std::mt19937 rng(3);
  for (int i = 0; i < 2000; ++i) {
    rig.cache.begin_call();
    char text[16];
    std::snprintf(text, sizeof text, "%08d", static_cast<int>(rng() % 150) * 7);
    PathStack path;
    SearchResult result;
    ASSERT_EQ(rig.tree->search(reinterpret_cast<const std::uint8_t*>(text), 8, SearchMode::kEqual,
                               path, result),
              status::kOk);
    ASSERT_EQ(result, SearchResult::kEqual);
  }
  EXPECT_LE(rig.space.reads - reads_before, rig.space.live_nodes());
}

}  // namespace
}  // namespace druv::xfh::idx
