// Damaged data files are an input like any other: for line sequential,
// record sequential (fixed, variable, with deleted records and compressed
// forms) and relative files, a small valid file is written through the
// handler and then damaged in a fixed, repeatable set of ways - cut at every
// length, each header byte flipped, random bytes replaced with a fixed seed,
// record headers overwritten with extreme lengths and every record type.
// Each damaged file is opened, read forwards and backwards (and at random
// for relative files), asked for its file information and closed.  Every
// answer must be a documented status; every loop must end.  All cases run
// in this one process, so a crash or a sanitizer report fails the program.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <set>

#include "corruption/corruption_support.h"

namespace druv::corruption {
namespace {

constexpr int kMaxCalls = 3000;
constexpr std::size_t kSmallFile = 512;

struct Damage {
  std::string what;
  Bytes bytes;
};

// What a good file is and how it is written.
struct Kind {
  std::string name;
  Shape shape;
  std::vector<std::string> records;
  std::vector<std::uint32_t> keys;  // relative files: the record numbers written
  bool delete_second = false;       // delete the second record after writing
  bool has_header = false;          // a 128-byte header and record headers
  std::size_t header_width = 2;     // record header bytes
};

std::ostream& operator<<(std::ostream& out, const Kind& k) { return out << k.name; }

class DamagedFile : public ::testing::TestWithParam<Kind> {
 protected:
  void SetUp() override {
    write_good();
    good_ = read_file(path_);
    ASSERT_FALSE(good_.empty());
  }

  void write_good() {
    const Kind& k = GetParam();
    Fcd w(path_, k.shape);
    if (k.shape.organization == DRUV_ORG_RELATIVE) w.at(DRUV_FC_ACCESS_MODE) = DRUV_ACCESS_RANDOM;
    ASSERT_EQ(w.fa(DRUV_OP_OPEN_OUTPUT), st('0', '0'));
    for (std::size_t i = 0; i < k.records.size(); ++i) {
      if (!k.keys.empty()) w.set_key(k.keys[i]);
      std::string r = k.records[i];
      if (k.shape.recording_mode == DRUV_RECORDING_FIXED) r.resize(k.shape.max_length, ' ');
      ASSERT_EQ(w.write(r), st('0', '0')) << i;
    }
    ASSERT_EQ(w.fa(DRUV_OP_CLOSE), st('0', '0'));
    if (!k.delete_second) return;
    Fcd d(path_, k.shape);
    d.at(DRUV_FC_ACCESS_MODE) = DRUV_ACCESS_DYNAMIC;
    ASSERT_EQ(d.fa(DRUV_OP_OPEN_IO), st('0', '0'));
    if (k.shape.organization == DRUV_ORG_RELATIVE) {
      d.set_key(k.keys.at(1));
    } else {
      ASSERT_EQ(d.fa(DRUV_OP_READ_NEXT), st('0', '0'));
      ASSERT_EQ(d.fa(DRUV_OP_READ_NEXT), st('0', '0'));
    }
    ASSERT_EQ(d.fa(DRUV_OP_DELETE), st('0', '0'));
    ASSERT_EQ(d.fa(DRUV_OP_CLOSE), st('0', '0'));
  }

  // Offsets of the record headers of the good file, walking from the file
  // header (itself a system record) to the end.
  std::vector<std::size_t> record_headers() const {
    std::vector<std::size_t> at;
    const Kind& k = GetParam();
    const std::size_t h = k.header_width;
    if (!k.has_header) return at;
    if (k.shape.organization == DRUV_ORG_RELATIVE) {
      // Slots of one size after the header, one per record number.
      const std::uint32_t last = *std::max_element(k.keys.begin(), k.keys.end());
      const std::size_t slot = (good_.size() - 128) / last;
      for (std::size_t pos = 0; pos + h <= good_.size(); pos = pos == 0 ? 128 : pos + slot) {
        at.push_back(pos);
      }
      return at;
    }
    std::size_t pos = 0;
    while (pos + h <= good_.size()) {
      at.push_back(pos);
      const std::uint32_t raw = h == 2 ? druv_get_be16(&good_[pos]) : druv_get_be32(&good_[pos]);
      const unsigned type = h == 2 ? raw >> 12 : raw >> 28;
      const std::uint32_t length = h == 2 ? raw & 0x0FFF : raw & 0x0FFFFFFF;
      std::size_t body = length;
      if (type != 2 && type != 3) {
        body = std::max<std::size_t>(length, 4);
        while ((h + body) % 4 != 0) ++body;
      }
      if (body == 0) break;
      pos += h + body;
    }
    return at;
  }

  std::vector<Damage> damages() const {
    std::vector<Damage> out;
    // Cut at every length (for a larger file: every length of its first
    // kSmallFile bytes, around each record header, and at a stride).
    std::set<std::size_t> cuts;
    for (std::size_t n = 0; n < good_.size(); ++n) {
      if (good_.size() <= kSmallFile || n < kSmallFile || n % 61 == 0) cuts.insert(n);
    }
    for (std::size_t at : record_headers()) {
      for (std::size_t n = at > 8 ? at - 8 : 0; n < std::min(at + 8, good_.size()); ++n) {
        cuts.insert(n);
      }
    }
    for (std::size_t n : cuts) {
      out.push_back({"cut to " + std::to_string(n), Bytes(good_.begin(), good_.begin() + n)});
    }
    // Every byte of the header (or of the first 128 bytes) flipped.
    for (std::size_t i = 0; i < std::min<std::size_t>(128, good_.size()); ++i) {
      for (std::uint8_t mask : {std::uint8_t{0xFF}, std::uint8_t{0x01}}) {
        Bytes b = good_;
        b[i] ^= mask;
        out.push_back({"byte " + std::to_string(i) + " ^ " + std::to_string(mask), b});
      }
    }
    // Random bytes replaced, one to four at a time, with a fixed seed.
    std::mt19937 random(20261218);
    std::uniform_int_distribution<std::size_t> where(0, good_.size() - 1);
    std::uniform_int_distribution<int> value(0, 255);
    std::uniform_int_distribution<int> count(1, 4);
    for (int i = 0; i < 200; ++i) {
      Bytes b = good_;
      std::string what = "random";
      for (int n = count(random); n > 0; --n) {
        const std::size_t at = where(random);
        b[at] = static_cast<std::uint8_t>(value(random));
        what += " " + std::to_string(at) + "=" + std::to_string(b[at]);
      }
      out.push_back({what, b});
    }
    if (!GetParam().has_header) return out;
    // Header fields with values out of their range.
    for (std::size_t field : {0x36u, 0x3Au}) {
      for (std::uint32_t v :
           {0x0u, 0x1u, 0x0FFFu, 0x1000u, 0xFFFFu, 0x10000u, 0x7FFFFFFFu, 0xFFFFFFFFu}) {
        Bytes b = good_;
        druv_put_be32(&b[field], v);
        out.push_back({"header " + std::to_string(field) + " = " + std::to_string(v), b});
      }
    }
    for (std::size_t field : {0x27u, 0x29u, 0x2Au, 0x2Bu, 0x30u, 0x32u, 0x4Eu}) {
      for (int v : {0, 1, 2, 3, 4, 5, 8, 9, 0x7F, 0x80, 0xFF}) {
        Bytes b = good_;
        b[field] = static_cast<std::uint8_t>(v);
        out.push_back({"header " + std::to_string(field) + " = " + std::to_string(v), b});
      }
    }
    // Record headers with every type and extreme lengths.
    const std::size_t h = GetParam().header_width;
    for (std::size_t at : record_headers()) {
      for (std::uint32_t type = 0; type < 16; ++type) {
        for (std::uint32_t length : {0x0u, 0x1u, 0x0FFFu, 0x0FFFFFFFu}) {
          Bytes b = good_;
          if (h == 2) {
            if (length > 0x0FFF) continue;
            druv_put_be16(&b[at], static_cast<std::uint16_t>(type << 12 | length));
          } else {
            druv_put_be32(&b[at], type << 28 | length);
          }
          out.push_back({"record header at " + std::to_string(at) + " = type " +
                             std::to_string(type) + " length " + std::to_string(length),
                         b});
        }
      }
      // A 4-byte header of extreme length over a file of 2-byte headers.
      if (h == 2 && at + 4 <= good_.size()) {
        Bytes b = good_;
        druv_put_be32(&b[at], 0x4FFFFFFFu);
        out.push_back({"wide header at " + std::to_string(at), b});
      }
    }
    return out;
  }

  // Reads with `code` until a status other than a successful one, at most
  // kMaxCalls times.  False when the loop did not end.
  bool read_until_stop(Fcd& f, std::uint8_t code, const std::string& what) {
    for (int calls = 0; calls < kMaxCalls; ++calls) {
      const std::uint16_t s = f.fa(code);
      EXPECT_TRUE(documented(s)) << what << ": read " << std::hex << s;
      if (s == st('0', '0') || s == st('0', '4') || s == DRUV_STATUS_9(18)) {
        EXPECT_LE(f.record_length(), f.max_record_length()) << what << ": read " << std::hex << s;
      }
      if (s != st('0', '0') && s != st('0', '2') && s != st('0', '4')) {
        return true;
      }
    }
    return false;
  }

  void exercise(const Damage& d) {
    const Kind& k = GetParam();
    write_file(path_, d.bytes);
    {
      Shape probe = k.shape;
      probe.organization = DRUV_ORG_FROM_HEADER;
      Fcd info(path_, probe);
      EXPECT_TRUE(documented(info.special(DRUV_SP_FILE_INFO))) << d.what << ": file info";
      EXPECT_FALSE(info.is_open()) << d.what;
    }
    Shape shape = k.shape;
    shape.access_mode = DRUV_ACCESS_DYNAMIC;
    Fcd f(path_, shape);
    const std::uint16_t opened = f.fa(DRUV_OP_OPEN_INPUT);
    ASSERT_TRUE(documented(opened)) << d.what << ": open " << std::hex << opened;
    if (f.is_open()) {
      EXPECT_TRUE(read_until_stop(f, DRUV_OP_READ_NEXT, d.what)) << d.what << ": next";
      EXPECT_TRUE(read_until_stop(f, DRUV_OP_READ_PREVIOUS, d.what)) << d.what << ": previous";
      if (k.shape.organization == DRUV_ORG_RELATIVE) {
        for (std::uint32_t key : {0u, 1u, 2u, 3u, 4u, 5u, 7u, 9u, 100u, 0x7FFFFFFFu, 0xFFFFFFFFu}) {
          f.set_key(key);
          const std::uint16_t s = f.fa(DRUV_OP_READ_RANDOM);
          EXPECT_TRUE(documented(s)) << d.what << ": key " << key << " " << std::hex << s;
        }
        f.set_key(1);
        (void)f.fa(DRUV_OP_START_NOT_LESS);
        EXPECT_TRUE(read_until_stop(f, DRUV_OP_READ_NEXT, d.what)) << d.what << ": after start";
      }
      if (k.shape.organization == DRUV_ORG_RECORD_SEQUENTIAL) positioned_reads(f, d);
      EXPECT_TRUE(documented(f.special(DRUV_SP_FILE_INFO))) << d.what;
    }
    const std::uint16_t closed = f.fa(DRUV_OP_CLOSE);
    EXPECT_TRUE(closed == st('0', '0') || (!f.is_open() && documented(closed)))
        << d.what << ": close " << std::hex << closed;
    EXPECT_FALSE(f.is_open()) << d.what;
    if (k.shape.organization != DRUV_ORG_LINE_SEQUENTIAL) exercise_from_header(d);
    if (k.shape.organization == DRUV_ORG_RECORD_SEQUENTIAL &&
        k.shape.recording_mode == DRUV_RECORDING_FIXED) {
      exercise_reversed(d);
    }
  }

  // Reads by position and by record address: first, last, next, previous,
  // and at addresses in and around the records.
  void positioned_reads(Fcd& f, const Damage& d) {
    EXPECT_TRUE(documented(f.fa(DRUV_OP_READ_POSITIONAL_FIRST))) << d.what;
    EXPECT_TRUE(read_until_stop(f, DRUV_OP_READ_POSITIONAL_NEXT, d.what)) << d.what;
    EXPECT_TRUE(documented(f.fa(DRUV_OP_READ_POSITIONAL_LAST))) << d.what;
    EXPECT_TRUE(read_until_stop(f, DRUV_OP_READ_POSITIONAL_PREVIOUS, d.what)) << d.what;
    EXPECT_TRUE(documented(f.fa(DRUV_OP_GET_RECORD_ADDRESS))) << d.what;
    std::vector<std::uint32_t> addresses = {0, 1, 4, 126, 127, 129, 130, 0x7FFFFFFF, 0xFFFFFFFE};
    for (std::size_t at : record_headers()) {
      addresses.push_back(static_cast<std::uint32_t>(at));
      addresses.push_back(static_cast<std::uint32_t>(at + 2));
    }
    addresses.push_back(static_cast<std::uint32_t>(d.bytes.size()));
    addresses.push_back(
        static_cast<std::uint32_t>(d.bytes.size() - std::min<std::size_t>(d.bytes.size(), 1)));
    for (std::uint32_t a : addresses) {
      f.set_record_address(a);
      const std::uint16_t s = f.fa(DRUV_OP_READ_BY_ADDRESS);
      EXPECT_TRUE(documented(s)) << d.what << ": by address " << a << " " << std::hex << s;
    }
  }

  // Open with the organisation taken from the file's own header.
  void exercise_from_header(const Damage& d) {
    Shape shape = GetParam().shape;
    shape.organization = DRUV_ORG_FROM_HEADER;
    Fcd f(path_, shape);
    const std::uint16_t opened = f.fa(DRUV_OP_OPEN_INPUT);
    ASSERT_TRUE(documented(opened)) << d.what << ": open from header " << std::hex << opened;
    if (f.is_open()) {
      EXPECT_TRUE(read_until_stop(f, DRUV_OP_READ_NEXT, d.what)) << d.what << ": from header";
    }
    EXPECT_TRUE(documented(f.fa(DRUV_OP_CLOSE))) << d.what;
    EXPECT_FALSE(f.is_open()) << d.what;
  }

  // Fixed files read from the end backwards.
  void exercise_reversed(const Damage& d) {
    Fcd f(path_, GetParam().shape);
    ASSERT_TRUE(documented(f.fa(DRUV_OP_OPEN_INPUT_REVERSED))) << d.what;
    if (f.is_open()) {
      EXPECT_TRUE(read_until_stop(f, DRUV_OP_READ_NEXT, d.what)) << d.what << ": reversed";
    }
    EXPECT_TRUE(documented(f.fa(DRUV_OP_CLOSE))) << d.what;
    EXPECT_FALSE(f.is_open()) << d.what;
  }

  void exercise_update(const Damage& d) {
    const Kind& k = GetParam();
    write_file(path_, d.bytes);
    Shape shape = k.shape;
    shape.access_mode = DRUV_ACCESS_DYNAMIC;
    Fcd f(path_, shape);
    (void)f.fa(DRUV_OP_OPEN_IO);
    ASSERT_TRUE(documented(f.status())) << d.what;
    if (!f.is_open()) return;
    const std::string record = k.records.front();
    if (k.shape.organization == DRUV_ORG_RELATIVE) {
      for (std::uint32_t key : {1u, 2u, 3u, 6u}) {
        f.set_key(key);
        EXPECT_TRUE(documented(f.fa(DRUV_OP_READ_RANDOM))) << d.what;
        f.set_key(key);
        EXPECT_TRUE(documented(f.write(record, DRUV_OP_REWRITE))) << d.what;
        f.set_key(key);
        EXPECT_TRUE(documented(f.write(record))) << d.what;
        f.set_key(key + 1);
        EXPECT_TRUE(documented(f.fa(DRUV_OP_DELETE))) << d.what;
      }
    } else {
      for (int i = 0; i < 3; ++i) {
        if (f.fa(DRUV_OP_READ_NEXT) != st('0', '0')) break;
        EXPECT_TRUE(documented(f.write(record, DRUV_OP_REWRITE))) << d.what;
        EXPECT_TRUE(documented(f.fa(DRUV_OP_DELETE))) << d.what;
      }
    }
    const std::uint16_t closed = f.fa(DRUV_OP_CLOSE);
    EXPECT_TRUE(documented(closed)) << d.what;
    EXPECT_FALSE(f.is_open()) << d.what;
  }

  ScratchDir dir_;
  std::string path_ = dir_.file("damaged.dat");
  Bytes good_;
};

TEST_P(DamagedFile, ReadingGivesStatusesAndEnds) {
  for (const Damage& d : damages()) {
    exercise(d);
    if (HasFailure()) return;
  }
}

TEST_P(DamagedFile, UpdatingGivesStatusesAndEnds) {
  if (GetParam().shape.organization == DRUV_ORG_LINE_SEQUENTIAL) GTEST_SKIP();
  for (const Damage& d : damages()) {
    exercise_update(d);
    if (HasFailure()) return;
  }
}

Shape shape(std::uint8_t org, std::uint8_t mode, std::uint16_t max, std::uint16_t min,
            std::uint8_t compression = 0, std::uint8_t buffer = 0) {
  Shape s;
  s.data_buffer_code = buffer;
  s.organization = org;
  s.recording_mode = mode;
  s.max_length = max;
  s.min_length = min;
  s.compression = compression;
  return s;
}

Shape with_flags(Shape s, std::uint8_t status_flags_21) {
  s.status_flags_21 = status_flags_21;
  return s;
}

const std::vector<std::string> kRecords = {"AAAAAAAAAAAAAAAAAA", "B", "CCCC    DDDD",
                                           std::string(6, '\0') + "zeros", "  lead and trail  "};

constexpr std::uint8_t kLine = DRUV_ORG_LINE_SEQUENTIAL;
constexpr std::uint8_t kSeq = DRUV_ORG_RECORD_SEQUENTIAL;
constexpr std::uint8_t kRel = DRUV_ORG_RELATIVE;
constexpr std::uint8_t kFixed = DRUV_RECORDING_FIXED;
constexpr std::uint8_t kVar = DRUV_RECORDING_VARIABLE;

INSTANTIATE_TEST_SUITE_P(
    Kinds, DamagedFile,
    ::testing::Values(
        Kind{"Line", shape(kLine, kVar, 20, 0), {"line one", "\tTabbed", "", "x  y", "last"}, {}},
        Kind{"SeqFixed", shape(kSeq, kFixed, 20, 20), kRecords, {}},
        Kind{"SeqVariable", shape(kSeq, kVar, 20, 1), kRecords, {}, true, true, 2},
        Kind{"SeqVariableWide", shape(kSeq, kVar, 5000, 1), kRecords, {}, true, true, 4},
        Kind{"SeqCompressed1", shape(kSeq, kVar, 20, 1, 1), kRecords, {}, true, true, 2},
        Kind{"SeqCompressed3", shape(kSeq, kVar, 20, 1, 3), kRecords, {}, true, true, 2},
        Kind{"SeqFixedCompressed", shape(kSeq, kFixed, 20, 20, 1), kRecords, {}, false, true, 2},
        Kind{"RelFixed", shape(kRel, kFixed, 20, 20), kRecords, {1, 2, 3, 5, 6}, true},
        Kind{"RelVariable", shape(kRel, kVar, 20, 1), kRecords, {1, 2, 3, 5, 6}, true, true, 2},
        Kind{
            "LineBuffered", shape(kLine, kVar, 12, 0, 0, 12), {"a", std::string(30, 'L'), "b"}, {}},
        Kind{"SeqVariableBuffered", shape(kSeq, kVar, 20, 1, 0, 12), kRecords, {}, true, true, 2},
        Kind{"RelVariableBuffered",
             shape(kRel, kVar, 20, 1, 0, 12),
             kRecords,
             {1, 2, 3, 5, 6},
             true,
             true,
             2},
        Kind{"RelVariableWide",
             shape(kRel, kVar, 2000, 1),
             kRecords,
             {1, 2, 3, 4, 6},
             true,
             true,
             4},
        Kind{"LineEscaped",
             with_flags(shape(kLine, kVar, 20, 0), DRUV_SF21_NULL_INSERTION |
                                                       DRUV_SF21_TAB_INSERTION |
                                                       DRUV_SF21_KEEP_TRAILING_SPACES),
             {std::string("\x01\x02\x1A\x0C", 4) + "ctl", "a\tb\t\tc", std::string(3, '\0'),
              "trailing   "},
             {}},
        Kind{"LineFeedOnly",
             with_flags(shape(kLine, kVar, 20, 0), DRUV_SF21_LF_ONLY),
             {"one", "two", "", "four"},
             {}},
        Kind{"RelLineFeedOnly",
             with_flags(shape(kRel, kVar, 20, 1), DRUV_SF21_LF_ONLY),
             kRecords,
             {1, 2, 3, 5, 6},
             true,
             true,
             2},
        Kind{"RelCompressed",
             shape(kRel, kVar, 20, 1, 1),
             kRecords,
             {1, 2, 4, 5, 6},
             true,
             true,
             2}),
    [](const ::testing::TestParamInfo<Kind>& info) { return info.param.name; });

}  // namespace
}  // namespace druv::corruption
