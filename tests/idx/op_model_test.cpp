// Random sequences of WRITE, REWRITE, DELETE, START and READ NEXT /
// PREVIOUS on an indexed file with a prime key and two alternate keys (one
// with duplicates), compared status by status and record by record with a
// model in memory; small nodes so that splits and emptied nodes happen.
// Fixed seeds: a failure repeats.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <random>
#include <string>

#include "idx/op_test_support.h"

namespace druv::testing {
namespace {

const std::vector<OpKeySpec> kKeys = {{0, 8, 0}, {8, 4, 0x40}, {12, 4, 0}};
constexpr std::uint16_t kLength = 30;

std::string number(unsigned n, int width) {
  char text[16];
  std::snprintf(text, sizeof text, "%0*u", width, n);
  return text;
}

// The file as the model sees it: records by prime key, and the order of
// the duplicate key (value, then the order the entries were made).
struct Model {
  std::map<std::string, std::string> records;
  std::map<std::string, std::uint64_t> dup_counter;  // prime -> insertion order
  std::uint64_t next_counter = 0;

  static std::string prime(const std::string& r) { return r.substr(0, 8); }
  static std::string dup(const std::string& r) { return r.substr(8, 4); }
  static std::string unique(const std::string& r) { return r.substr(12, 4); }

  bool unique_taken(const std::string& value, const std::string& except) const {
    for (const auto& [p, r] : records)
      if (p != except && unique(r) == value) return true;
    return false;
  }
  bool dup_taken(const std::string& value, const std::string& except) const {
    for (const auto& [p, r] : records)
      if (p != except && dup(r) == value) return true;
    return false;
  }
  // Records in the order of the duplicate key.
  std::vector<std::string> dup_order() const {
    std::map<std::pair<std::string, std::uint64_t>, std::string> order;
    for (const auto& [p, r] : records) order[{dup(r), dup_counter.at(p)}] = r;
    std::vector<std::string> out;
    for (const auto& [k, r] : order) out.push_back(r);
    return out;
  }
};

// Format, and whether the file is opened for sharing.
class IndexedModel : public ::testing::TestWithParam<std::tuple<int, bool>> {
 protected:
  RelScratchDir dir;
};

std::string make_record(std::mt19937& rng) {
  std::string r = number(rng() % 300, 8) + number(rng() % 12, 4) + number(rng() % 900, 4);
  r += "data" + number(rng() % 100000, 6);
  r.resize(kLength, ' ');
  return r;
}

TEST_P(IndexedModel, RandomOperationsMatchTheModel) {
  const auto format = static_cast<std::uint8_t>(std::get<0>(GetParam()));
  const bool shared = std::get<1>(GetParam());
  IndexedFcd f(dir.file("m.dat"), dir.file("m.idx"), format, kLength, kKeys);
  ASSERT_EQ(f.op(DRUV_OP_OPEN_OUTPUT), "00");
  ASSERT_EQ(f.op(DRUV_OP_CLOSE), "00");
  if (shared) f.byte(DRUV_FC_LOCK_FLAGS_18) = DRUV_LF18_MANUAL_LOCK;
  ASSERT_EQ(f.op(DRUV_OP_OPEN_IO), "00");
  Model m;
  std::mt19937 rng(1234u + format);
  for (int step = 0; step < 2500; ++step) {
    SCOPED_TRACE("step " + std::to_string(step));
    const unsigned choice = rng() % 100;
    if (choice < 45) {
      const std::string r = make_record(rng);
      const std::string p = Model::prime(r);
      std::string expect = "00";
      if (m.records.count(p) != 0 || m.unique_taken(Model::unique(r), "")) {
        expect = "22";
      } else {
        if (m.dup_taken(Model::dup(r), "")) expect = "02";
        m.records[p] = r;
        m.dup_counter[p] = m.next_counter++;
      }
      ASSERT_EQ(f.write(r), expect) << r;
    } else if (choice < 65) {
      std::string r = make_record(rng);
      if (!m.records.empty() && rng() % 4 != 0) {
        auto it = m.records.begin();
        std::advance(it, rng() % m.records.size());
        const std::string keep = it->second;
        r.replace(0, 8, Model::prime(keep));
        if (rng() % 2 == 0) r.replace(8, 4, Model::dup(keep));
        if (rng() % 2 == 0) r.replace(12, 4, Model::unique(keep));
      }
      const std::string p = Model::prime(r);
      std::string expect = "00";
      if (m.records.count(p) == 0) {
        expect = "23";
      } else if (m.unique_taken(Model::unique(r), p)) {
        expect = "22";
      } else {
        if (Model::dup(m.records[p]) != Model::dup(r)) {
          if (m.dup_taken(Model::dup(r), p)) expect = "02";
          m.dup_counter[p] = m.next_counter++;
        }
        m.records[p] = r;
      }
      f.put(r);
      ASSERT_EQ(f.op(DRUV_OP_REWRITE), expect) << r;
    } else if (choice < 80) {
      const std::string p = number(rng() % 300, 8);
      f.put(p);
      const std::string expect = m.records.erase(p) != 0 ? "00" : "23";
      m.dup_counter.erase(p);
      ASSERT_EQ(f.op(DRUV_OP_DELETE), expect) << p;
    } else if (choice < 90) {
      // START not less on the prime key, then READ NEXT or PREVIOUS.
      const std::string p = number(rng() % 300, 8);
      f.key_of_reference(0);
      f.put(p);
      auto it = m.records.lower_bound(p);
      ASSERT_EQ(f.op(DRUV_OP_START_NOT_LESS), it == m.records.end() ? "23" : "00") << p;
      if (it == m.records.end()) continue;
      const bool forward = rng() % 2 == 0;
      for (int n = 0; n < 6; ++n) {
        if (forward) {
          ASSERT_EQ(f.op(DRUV_OP_READ_NEXT), it == m.records.end() ? "10" : "00");
          if (it == m.records.end()) break;
          ASSERT_EQ(f.record(), it->second);
          ++it;
        } else {
          // The first READ PREVIOUS after START returns the record there.
          ASSERT_EQ(f.op(DRUV_OP_READ_PREVIOUS), "00");
          ASSERT_EQ(f.record(), it->second);
          if (it == m.records.begin()) {
            ASSERT_EQ(f.op(DRUV_OP_READ_PREVIOUS), "10");
            break;
          }
          --it;
        }
      }
    } else if (choice < 97) {
      // The duplicate key in order from a START, "02" while duplicates follow.
      const std::vector<std::string> order = m.dup_order();
      const std::string d = number(rng() % 12, 4);
      f.key_of_reference(1);
      f.put(std::string(8, ' ') + d);
      std::size_t i = 0;
      while (i < order.size() && Model::dup(order[i]) < d) ++i;
      ASSERT_EQ(f.op(DRUV_OP_START_NOT_LESS), i == order.size() ? "23" : "00") << d;
      for (int n = 0; n < 8 && i <= order.size(); ++n, ++i) {
        if (i == order.size()) {
          ASSERT_EQ(f.op(DRUV_OP_READ_NEXT), "10");
          break;
        }
        const bool more = i + 1 < order.size() && Model::dup(order[i + 1]) == Model::dup(order[i]);
        ASSERT_EQ(f.op(DRUV_OP_READ_NEXT), more ? "02" : "00");
        ASSERT_EQ(f.record(), order[i]);
      }
    } else {
      ASSERT_EQ(f.op(DRUV_OP_CLOSE), "00");
      ASSERT_EQ(f.op(DRUV_OP_OPEN_IO), "00");
      ASSERT_EQ(f.relative_key(), m.records.size());
    }
  }
  ASSERT_GT(m.records.size(), 60u) << "enough records for splits";
  // Everything, by every key.
  f.key_of_reference(0);
  for (const auto& [p, r] : m.records) {
    f.put(p);
    ASSERT_EQ(f.op(DRUV_OP_READ_RANDOM), "00") << p;
    ASSERT_EQ(f.record(), r);
  }
  f.key_of_reference(2);
  for (const auto& [p, r] : m.records) {
    f.put(std::string(12, ' ') + Model::unique(r));
    ASSERT_EQ(f.op(DRUV_OP_READ_RANDOM), "00") << r;
    ASSERT_EQ(f.record(), r);
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, IndexedModel,
                         ::testing::Combine(::testing::Values(3, 4, 8), ::testing::Bool()));

}  // namespace
}  // namespace druv::testing
