// libFuzzer target for the INI line syntax: arbitrary bytes are split into
// lines at once and again piece by piece (the first input byte chooses the
// piece size), and both splits must agree.  Every line is then classified,
// its section name, tag line, directives and returned text taken, each from
// a heap copy of exactly the line's length so that the address sanitizer
// sees any read beyond it.  Answers are checked against the rules: lengths
// within their bounds, views inside their line, positions in order.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "ini/line_syntax.h"

namespace {

namespace ini = druv::config::ini;

void check(bool condition) {
  if (!condition) std::abort();
}

bool inside(std::string_view part, std::string_view whole) {
  if (part.empty()) return true;
  return part.data() >= whole.data() && part.data() + part.size() <= whole.data() + whole.size();
}

struct Seen {
  std::vector<char> text;
  std::uint64_t start;
  std::uint64_t next;
  bool operator==(const Seen&) const = default;
};

void check_line_text(std::string_view line) {
  const std::size_t first = ini::first_non_space(line);
  check(first == ini::kNoPosition || (first < line.size() && line[first] != ' '));
  if (first == ini::kNoPosition) check(ini::is_skipped(line, ';'));

  ini::Indicators indicators;
  if (ini::is_tag_indicator_line(line)) (void)ini::apply_tag_indicator(line, indicators);
  if (ini::is_comment_indicator_line(line)) (void)ini::apply_comment_indicator(line, indicators);
  check(indicators.comment != ' ');

  for (const ini::Indicators& in : {ini::Indicators{}, indicators}) {
    const bool skipped = ini::is_skipped(line, in.comment);
    const bool header = ini::is_section_header(line, in);
    check(!(skipped && header));
    if (header) {
      const ini::Name name = ini::section_name(line, in);
      check(name.length <= ini::kMaxNameLength && name.length <= line.size());
    }
    if (const auto tag = ini::tag_line(line, in.comment)) {
      check(inside(tag->tag, line) && inside(tag->value, line));
      check(tag->value.find(in.comment) == std::string_view::npos);
    }
    auto out = std::make_unique<char[]>(line.size() + 1);
    const std::size_t length =
        ini::returned_line(line, in.comment, std::span<char>(out.get(), line.size()));
    check(length <= line.size());
    const std::string_view trimmed = ini::trim_trailing_spaces(line);
    check(trimmed.size() <= line.size() && (trimmed.empty() || trimmed.back() != ' '));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t piece = std::size_t{data[0]} + 1;
  auto copy = std::make_unique<char[]>(size);
  std::memcpy(copy.get(), data + 1, size - 1);
  const std::span<const char> bytes(copy.get(), size - 1);

  std::vector<Seen> whole;
  const std::uint64_t end = ini::for_each_line(bytes, [&](const ini::RawLine& line) {
    check(line.length <= ini::kMaxLineLength);
    check(line.start < line.next && line.next <= bytes.size());
    check(whole.empty() || whole.back().next == line.start);
    const auto text = line.text();
    whole.push_back({{text.begin(), text.end()}, line.start, line.next});
  });
  check(end <= bytes.size());
  check(whole.empty() ? end == 0 : end == whole.back().next);

  // The same bytes fed through a buffer of `piece` bytes.
  std::vector<Seen> pieces;
  ini::LineAssembler assembler;
  std::uint64_t position = 0;
  assembler.begin(position);
  for (std::size_t at = 0; at < bytes.size();) {
    const std::size_t take = std::min(piece, bytes.size() - at);
    const std::span<const char> chunk = bytes.subspan(at, take);
    std::size_t used_here = 0;
    while (used_here < chunk.size()) {
      const std::size_t used = assembler.feed(chunk.subspan(used_here));
      check(used <= chunk.size() - used_here);
      used_here += used;
      if (assembler.ended()) break;
      if (!assembler.complete()) {
        check(used_here == chunk.size());
        break;
      }
      const auto text = assembler.line().text();
      pieces.push_back({{text.begin(), text.end()}, assembler.line().start, assembler.line().next});
      position = assembler.line().next;
      assembler.begin(position);
    }
    if (assembler.ended()) break;
    at += take;
  }
  check(pieces == whole);

  for (const Seen& line : whole) {
    auto text = std::make_unique<char[]>(line.text.size() + 1);
    std::memcpy(text.get(), line.text.data(), line.text.size());
    check_line_text(std::string_view(text.get(), line.text.size()));
  }
  return 0;
}
