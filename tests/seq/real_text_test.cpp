// Real text files of the machine (the licence texts, the word list when
// present) through line sequential files: each is read with READ NEXT to the
// end, its records are written to a new line file, and the new file is
// compared with what the line rules predict.  The prediction is worked out
// here from the original bytes, independently of the handler: CR dropped,
// TAB expanded to the next multiple of 8, lines longer than the record cut
// into records, trailing spaces removed on writing, each record one line.
// Lines without TAB, CR, trailing spaces or excess length therefore come
// back byte for byte.  A made text holding every special case (tabs at the
// end of a record, CR, control bytes, a 1A inside the text) goes the same
// way.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "seq/seq_test_support.h"

namespace druv::seqtest {
namespace {

// Record lengths: one above every line of the texts, one that cuts many of
// them (and is no multiple of 8, so that tabs meet the end of the record).
constexpr std::uint16_t kRecordLengths[] = {4096, 61};
// Keeps the run short under the sanitizers: files past this total are left
// out.
constexpr std::uintmax_t kByteBudget = 3u << 20;

// The records a line file of `data` gives with the default reading rules.
std::vector<std::string> predicted_records(const std::string& data, std::size_t max) {
  std::vector<std::string> records;
  std::string line;
  auto flush = [&] {
    records.push_back(line);
    line.clear();
  };
  for (const char c : data) {
    if (c == '\x1A') break;  // the old end-of-file mark ends the text
    if (c == '\n') {
      flush();
      continue;
    }
    if (c == '\r') continue;
    if (line.size() == max) flush();  // a long line goes on in a new record
    if (c == '\t') {
      line.resize(std::min(max, (line.size() / 8 + 1) * 8), ' ');
    } else {
      line.push_back(c);
    }
  }
  if (!line.empty()) flush();  // a last line without delimiter
  return records;
}

// The bytes of a line file (LF delimiter) holding `records`.
std::string predicted_file(const std::vector<std::string>& records) {
  std::string out;
  for (const std::string& r : records) {
    const std::size_t n = r.find_last_not_of(' ');
    out.append(r, 0, n == std::string::npos ? 0 : n + 1);
    out.push_back('\n');
  }
  return out;
}

// A line that the round trip must give back untouched.
bool plain_line(const std::string& line, std::size_t max) {
  return line.size() <= max && (line.empty() || line.back() != ' ') &&
         line.find_first_of("\t\r\x1A") == std::string::npos;
}

std::vector<std::string> split_lines(const std::string& data) {
  std::vector<std::string> lines;
  std::size_t from = 0;
  while (from < data.size()) {
    std::size_t to = data.find('\n', from);
    if (to == std::string::npos) to = data.size();
    lines.push_back(data.substr(from, to - from));
    from = to + 1;
  }
  return lines;
}

std::vector<std::filesystem::path> text_files() {
  std::vector<std::filesystem::path> files;
  std::error_code ec;
  const std::filesystem::path licences = "/usr/share/common-licenses";
  if (std::filesystem::is_directory(licences, ec)) {
    for (const auto& e : std::filesystem::directory_iterator(licences, ec)) {
      if (e.is_regular_file(ec)) files.push_back(e.path());
    }
  }
  std::sort(files.begin(), files.end());
  if (std::filesystem::is_regular_file("/usr/share/dict/words", ec)) {
    files.insert(files.begin(), "/usr/share/dict/words");
  }
  std::vector<std::filesystem::path> kept;
  std::uintmax_t total = 0;
  for (const auto& f : files) {
    const std::uintmax_t size = std::filesystem::file_size(f, ec);
    if (ec || total + size > kByteBudget) continue;
    total += size;
    kept.push_back(f);
  }
  return kept;
}

// Reads `source` as a line file and writes its records to `copy` with the
// LF delimiter; returns the records read.
std::vector<std::string> round_trip(const std::string& source, const std::string& copy,
                                    std::uint16_t max) {
  std::vector<std::string> records;
  SeqRecord in(source, DRUV_ORG_LINE_SEQUENTIAL, max);
  in.at(DRUV_FC_RECORDING_MODE) = DRUV_RECORDING_VARIABLE;
  SeqRecord out(copy, DRUV_ORG_LINE_SEQUENTIAL, max);
  out.at(DRUV_FC_RECORDING_MODE) = DRUV_RECORDING_VARIABLE;
  out.at(DRUV_FC_STATUS_FLAGS_21) = DRUV_SF21_LF_ONLY;
  EXPECT_EQ(in.open(DRUV_OPEN_INPUT), kOk);
  EXPECT_EQ(out.open(DRUV_OPEN_OUTPUT), kOk);
  for (;;) {
    const std::uint16_t s = in.read();
    if (s == kEnd) break;
    if (s != kOk) {
      ADD_FAILURE() << "READ NEXT gave " << std::hex << s << " after " << records.size()
                    << " records";
      break;
    }
    records.push_back(in.got());
    if (out.write(records.back()) != kOk) {
      ADD_FAILURE() << "WRITE of record " << records.size() << " failed";
      break;
    }
  }
  EXPECT_EQ(in.close(), kOk);
  EXPECT_EQ(out.close(), kOk);
  return records;
}

struct Counts {
  std::size_t plain_lines = 0;
  std::size_t cut_records = 0;
};

// Round-trips `file` with records of `max` bytes and checks the records and
// the new file against the prediction.
void check_round_trip(const std::string& file, const std::string& copy, std::uint16_t max,
                      Counts& counts) {
  SCOPED_TRACE(file + ", records of " + std::to_string(max));
  const std::string original = text(read_file(file));
  const std::vector<std::string> records = round_trip(file, copy, max);
  const std::vector<std::string> expected = predicted_records(original, max);
  ASSERT_EQ(records.size(), expected.size());
  for (std::size_t i = 0; i < records.size(); ++i) {
    ASSERT_EQ(records[i], expected[i]) << "record " << i + 1;
    if (records[i].size() == max) ++counts.cut_records;
  }
  const std::string written = text(read_file(copy));
  EXPECT_EQ(written, predicted_file(expected));
  // Plain lines come back as they were, at the same line number while every
  // line before them stays one record.
  const std::vector<std::string> before = split_lines(original);
  const std::vector<std::string> after = split_lines(written);
  for (std::size_t i = 0; i < before.size() && i < after.size(); ++i) {
    if (before[i].find('\x1A') != std::string::npos) break;
    if (predicted_records(before[i] + "\n", max).size() != 1) break;
    if (!plain_line(before[i], max)) continue;
    ASSERT_EQ(after[i], before[i]) << "line " << i + 1;
    ++counts.plain_lines;
  }
}

TEST(RealText, FilesOfTheMachineRoundTripThroughLineFiles) {
  const auto files = text_files();
  if (files.empty()) GTEST_SKIP() << "no text files on this machine";
  TempDir dir;
  Counts counts;
  for (const std::uint16_t max : kRecordLengths) {
    for (const auto& file : files) {
      check_round_trip(file.string(), dir.file(file.filename().string() + ".lines"), max, counts);
    }
  }
  EXPECT_GT(counts.plain_lines, 0u);
  EXPECT_GT(counts.cut_records, 0u);
}

// The same round trip over a made text holding every case the rules treat
// specially, so that each is met whatever the machine's files hold.
TEST(RealText, MadeTextRoundTripsThroughLineFiles) {
  TempDir dir;
  std::string made;
  for (int i = 0; i < 200; ++i) {
    made += std::string(static_cast<std::size_t>(i), 'a' + i % 26);
    made += i % 3 == 0 ? "\tx" : "";
    made += i % 5 == 0 ? "   " : "";
    made += i % 7 == 0 ? "\r\n" : "\n";
    made += i % 11 == 0 ? "\f\x01\x7F\xC3\xA9\n" : "";
    made += i % 13 == 0 ? "\t\t\n\n" : "";
  }
  const std::string tail =
      "before\x1A"
      "after\nmore\n";
  for (const std::string& data : {made, made + tail}) {
    const std::string file = dir.file("made.txt");
    write_file(file, bytes(data));
    Counts counts;
    for (const std::uint16_t max : {std::uint16_t{4096}, std::uint16_t{61}, std::uint16_t{8}}) {
      check_round_trip(file, dir.file("made.lines"), max, counts);
    }
    EXPECT_GT(counts.plain_lines, 0u);
    EXPECT_GT(counts.cut_records, 0u);
  }
}

TEST(RealText, PredictionFollowsTheLineRules) {
  struct Case {
    const char* name;
    std::string data;
    std::size_t max;
    std::vector<std::string> records;
  };
  const Case cases[] = {
      {"tab to the next stop", "A\tB\n", 16, {"A       B"}},
      {"tab at a stop", "ABCDEFGH\tX\n", 32, {"ABCDEFGH        X"}},
      {"tab capped at the record", "ABCDEF\tX\n", 6, {"ABCDEF", "      ", "X"}},
      {"long line in pieces", "ABCDEFG\n", 3, {"ABC", "DEF", "G"}},
      {"exact length", "ABC\nD\n", 3, {"ABC", "D"}},
      {"CR dropped", "A\r\n\r\nB", 4, {"A", "", "B"}},
      {"end mark", "A\n\x1A", 4, {"A"}},
      {"end mark inside a line",
       "AB\x1A"
       "C\nD\n",
       4,
       {"AB"}},
      {"form feed is data", "\f\n", 4, {"\f"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(predicted_records(c.data, c.max), c.records);
  }
}

}  // namespace
}  // namespace druv::seqtest
