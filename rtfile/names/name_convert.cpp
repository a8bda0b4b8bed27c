// COBOL item and text conversions of name_convert.h.
#include "rtfile/names/name_convert.h"

#include <algorithm>
#include <array>

#include "config/tunables.h"

namespace druv::rtfile {

namespace {

// Collects the characters of a scan into the target or only counts them.
class TextSink {
 public:
  TextSink(std::span<char> target, bool measure) : target_(target), measure_(measure) {}

  [[nodiscard]] bool put(char c) {
    if (!measure_) {
      // One place is kept for the NUL, so a 260-byte target takes 259 characters and an empty
      // target takes none.
      if (length_ + 1 >= target_.size()) return false;
      target_[length_] = c;
    }
    ++length_;
    return true;
  }
  void finish() {
    if (!measure_ && !target_.empty()) target_[length_] = '\0';
  }
  void empty() {
    if (!measure_ && !target_.empty()) target_[0] = '\0';
  }
  std::size_t length() const { return length_; }

 private:
  std::span<char> target_;
  bool measure_;
  std::size_t length_ = 0;
};

// A NUL ends the name even inside quotes; a space does so only outside them and without
// kSpacesInName.
bool ends_name(char c, bool in_quotes, unsigned flags) {
  return c == '\0' || (c == ' ' && !in_quotes && (flags & kSpacesInName) == 0);
}

// A text is written inside quotes when it holds a space or the quote
// character (never when there is no quote character).
bool needs_quotes(std::string_view text, NameChars chars) {
  if (chars.quote == '\0') return false;
  for (char c : text) {
    if (c == ' ' || c == chars.quote) return true;
  }
  return false;
}

}  // namespace

NameChars name_chars() {
  return NameChars{config::filename_quote_char(), config::filename_escape_char()};
}

ItemScan scan_item(std::string_view item, std::span<char> target, unsigned flags, NameChars chars,
                   std::string_view find_set) {
  // Find mode also switches the sink to counting, so the target is left untouched and may be
  // empty.
  const bool find = (flags & kFindMode) != 0;
  TextSink sink(target, find || (flags & kMeasureOnly) != 0);
  ItemScan scan;
  bool in_quotes = false;
  std::size_t i = 0;
  while (i < item.size() && !ends_name(item[i], in_quotes, flags)) {
    const char c = item[i];
    // The escape is tested before the quote, so an escaped quote is copied as a plain character
    // and does not open or close quotes.
    if (chars.escape != '\0' && c == chars.escape) {
      scan.escaped = true;
      // An escape at the very end of the item has nothing to take and adds no character.
      if (i + 1 < item.size() && !sink.put(item[i + 1])) {
        sink.empty();
        return scan;
      }
      i += 2;
      continue;
    }
    if (chars.quote != '\0' && c == chars.quote) {
      scan.quoted = true;
      // Inside quotes a doubled quote gives one: "a""b" becomes a"b. Outside quotes the same pair
      // just opens and closes, adding nothing.
      if (in_quotes && i + 1 < item.size() && item[i + 1] == chars.quote) {
        if (!sink.put(c)) {
          sink.empty();
          return scan;
        }
        i += 2;
        continue;
      }
      in_quotes = !in_quotes;
      ++i;
      continue;
    }
    if (find && !in_quotes && find_set.find(c) != std::string_view::npos) {
      scan.ok = true;
      // With item ab>c and set ">", found is 3 (counted from 1) and consumed is 2, the characters
      // before the hit.
      scan.found = i + 1;
      scan.consumed = i;
      return scan;
    }
    if (!sink.put(c)) {
      sink.empty();
      return scan;
    }
    ++i;
  }
  // A trailing escape moves i one past the end, so the count is brought back to the item's size.
  scan.consumed = std::min(i, item.size());
  // Quotes left open fail the whole item. consumed is already set, but ok stays false and
  // conversion_result() then gives 0.
  if (in_quotes) {
    sink.empty();
    return scan;
  }
  sink.finish();
  scan.ok = true;
  scan.length = sink.length();
  return scan;
}

// For the text a "b, with the default quote and no escape, this is 4 characters plus 2 outer
// quotes plus 1 for the doubled quote, 7 in all: "a ""b".
std::size_t item_length(std::string_view text, NameChars chars) {
  const bool quoted = needs_quotes(text, chars);
  std::size_t length = text.size() + (quoted ? 2 : 0);
  for (char c : text) {
    if ((quoted && c == chars.quote) || (chars.escape != '\0' && c == chars.escape)) ++length;
  }
  return length;
}

std::optional<std::size_t> text_to_item(std::string_view text, std::span<char> target,
                                        NameChars chars) {
  // This is the only bounds check for the writes below, so item_length() and the copy loop must
  // keep the same doubling rule. An item that fills the target exactly fits and gets no space
  // after it.
  if (item_length(text, chars) > target.size()) {
    if (!target.empty()) target[0] = ' ';
    return std::nullopt;
  }
  const bool quoted = needs_quotes(text, chars);
  std::size_t out = 0;
  if (quoted) target[out++] = chars.quote;
  for (char c : text) {
    if ((quoted && c == chars.quote) || (chars.escape != '\0' && c == chars.escape)) {
      target[out++] = c;
    }
    target[out++] = c;
  }
  if (quoted) target[out++] = chars.quote;
  if (out < target.size()) target[out] = ' ';
  return out;
}

std::optional<FileName> name_from_item(const char* item, std::size_t length) {
  if (length == 0) length = kUnstatedItemLength;
  std::array<char, kNameBufferSize> buffer{};
  // The buffer takes 259 characters and the NUL, so 260 characters without an end fail the scan
  // instead of being cut.
  const ItemScan scan = scan_item(std::string_view(item, length), buffer, 0, name_chars());
  if (!scan.ok) return std::nullopt;
  return FileName(std::string_view(buffer.data(), scan.length));
}

}  // namespace druv::rtfile
