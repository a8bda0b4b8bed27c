/*
 * Turns a COBOL name item into text in one pass over its characters, and splits such text into
 * path and entry name. Unusable input comes back as no value or as error 104.
 */
#include "callname/callname_text.h"

#include "config/tunables.h"
#include "callname/entry_table.h"

namespace druv::rtcore {

std::optional<std::string> call_name_to_text(const char* item, std::size_t length) {
  const char quote = config::filename_quote_char();
  const char escape = config::filename_escape_char();
  const bool until_nul = length == 0;
  std::string text;
  bool quoted = false;
  for (std::size_t i = 0; until_nul || i < length; ++i) {
    char c = item[i];
    if (c == '\0') break;
    if (c == ' ' && !quoted) break;
    if (escape != '\0' && c == escape) {
      if (!until_nul && i + 1 >= length) break;
      c = item[++i];
      if (c == '\0') break;
    } else if (quote != '\0' && c == quote) {
      // With " as the quote character, "A""B" becomes A"B; when a length is given, the look-ahead
      // stays within it.
      const bool doubled = quoted && (until_nul || i + 1 < length) && item[i + 1] == quote;
      if (!doubled) {
        quoted = !quoted;
        continue;
      }
      ++i;
    }
    if (text.size() == kMaxEntryNameLength) return std::nullopt;
    text.push_back(c);
  }
  if (quoted) return std::nullopt;
  return text;
}

int parse_call_name(std::string_view text, ParsedName& out) {
  out = ParsedName{};
  out.text = std::string(text);
  const std::size_t slash = text.rfind('/');
  if (slash != std::string_view::npos) {
    out.path = std::string(text.substr(0, slash + 1));
    text.remove_prefix(slash + 1);
  }
  // For lib/PAY.so this leaves path lib/ and entry PAY; the size test keeps a bare .so as the
  // entry instead of emptying it.
  if (text.size() > 3 && text.ends_with(".so")) text.remove_suffix(3);
  if (text.empty()) return 104;
  out.entry = std::string(text);
  return 0;
}

}  // namespace druv::rtcore
