/*
 * Turns one TAG=VALUE line into a change of FileSettings or GlobalSettings. The line is split at
 * its first "=", the tag is looked up in two constant tables that pair a name with a setter, and
 * the setter parses the value and reports a TagOutcome. A setter that refuses a value does so
 * before it writes, so the earlier setting stays. Nothing is kept between calls, and a later
 * accepted line for the same tag overwrites the earlier one. The same tables supply the list of
 * known tags.
 */
#include "entry/config_tags.h"

#include <array>
#include <cstddef>

namespace druv::entry {
namespace {

constexpr std::size_t kOnOffWidth = 8;
constexpr std::size_t kLongestName = 256;
// Nine digits keep the sum in parse_number within 32 bits: 999999999 fits, while ten digits could
// pass 4294967295. Leading zeros count towards the limit, so 0000000001 is refused.
constexpr std::size_t kLongestNumber = 9;

// Without a space, find gives npos and substr returns the whole value. A value that starts with a
// space gives an empty result.
std::string_view up_to_space(std::string_view value) { return value.substr(0, value.find(' ')); }

// Folds the ASCII letters a to z and leaves other characters alone, whatever the locale.
char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }

// True when the value up to its first space is `word` (compared in upper case).
bool word_is(std::string_view value, std::string_view word) {
  value = up_to_space(value);
  if (value.size() != word.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i) {
    // Only the value is folded, so callers must pass `word` in upper case.
    if (upper(value[i]) != word[i]) return false;
  }
  return true;
}

// Reads unsigned decimal digits up to the first space: "12 KB" gives 12, while "12KB", "-1" and an
// empty value give none.
std::optional<std::uint32_t> parse_number(std::string_view value) {
  value = up_to_space(value);
  if (value.empty() || value.size() > kLongestNumber) return std::nullopt;
  std::uint32_t n = 0;
  for (char c : value) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + static_cast<std::uint32_t>(c - '0');
  }
  return n;
}

// A number as the file gives it: what does not parse counts as 0.
struct Number {
  std::uint32_t value;
  bool parsed;
};

// Keeps the fact that parsing failed beside the 0, so that a setter can store the 0 and still
// report it.
Number number_of(std::string_view value) {
  const auto n = parse_number(value);
  return {n.value_or(0), n.has_value()};
}

// Setters return this after they have written the field, so kNotANumber means the text was counted
// as 0, not that the line was refused.
TagOutcome numbered(const Number& n) {
  return n.parsed ? TagOutcome::kApplied : TagOutcome::kNotANumber;
}

TagOutcome set_on_off(std::uint8_t& field, std::string_view value) {
  const std::uint8_t v = on_off_value(value);
  if (v == kNotGiven) return TagOutcome::kBadValue;
  field = v;
  return TagOutcome::kApplied;
}

TagOutcome set_flag(bool& field, std::string_view value) {
  const std::uint8_t v = on_off_value(value);
  if (v == kNotGiven) return TagOutcome::kBadValue;
  field = v == kOn;
  return TagOutcome::kApplied;
}

TagOutcome set_optional(OptionalNumber& field, std::string_view value) {
  const Number n = number_of(value);
  // Written even when the value does not parse: "abc" stores {true, 0} and the outcome is
  // kNotANumber.
  field = {true, n.value};
  return numbered(n);
}

TagOutcome set_byte_number(OptionalNumber& field, std::string_view value) {
  const Number n = number_of(value);
  // 255 is accepted and 256 is refused. Text that does not parse passes this test as 0 and is
  // stored.
  if (n.value > 0xFF) return TagOutcome::kBadValue;
  field = {true, n.value};
  return numbered(n);
}

// An empty value is accepted and clears the field, so "DATAFILE=" removes a name given earlier. A
// name of 257 characters is refused and the old one stays.
TagOutcome set_name(std::string& field, std::string_view value) {
  const std::string_view name = up_to_space(value);
  if (name.size() > kLongestName) return TagOutcome::kBadValue;
  field.assign(name);
  return TagOutcome::kApplied;
}

// Tries the forms in order: ON or OFF, then NOSTATUS, then a number. The words must come first,
// because number_of would turn them into 0 and so into kOff.
TagOutcome set_retry(RetrySetting& field, std::string_view value) {
  const std::uint8_t v = on_off_value(value);
  if (v != kNotGiven) {
    field = {v == kOn ? RetryMode::kOn : RetryMode::kOff, 0};
    return TagOutcome::kApplied;
  }
  if (word_is(value, "NOSTATUS")) {
    field = {RetryMode::kNoStatus, 0};
    return TagOutcome::kApplied;
  }
  const Number n = number_of(value);
  if (n.value > 0xFFFF) return TagOutcome::kBadValue;
  // A count of 0 means off: "5" stores kOn with 5, "0" stores kOff with 0, and "abc" stores the
  // same as "0" but returns kNotANumber. The test above keeps the count within 16 bits, so the
  // cast loses nothing.
  field = {n.value > 0 ? RetryMode::kOn : RetryMode::kOff, static_cast<std::uint16_t>(n.value)};
  return numbered(n);
}

// The value is the delimiter spelled as hex text, not the bytes themselves; "0d0a" matches too,
// since word_is folds case.
TagOutcome set_delimiter(RecordDelimiter& field, std::string_view value) {
  if (word_is(value, "0D0A")) {
    field = RecordDelimiter::kCrLf;
  } else if (word_is(value, "0A")) {
    field = RecordDelimiter::kLf;
  } else {
    return TagOutcome::kBadValue;
  }
  return TagOutcome::kApplied;
}

// A number that must be one of `allowed`; a number that does not parse is 0.
template <std::size_t N>
TagOutcome set_choice(std::uint8_t& field, std::string_view value,
                      const std::array<std::uint32_t, N>& allowed) {
  // Text that does not parse is accepted only where the list holds 0: "LOCKTYPE=abc" stores 0 and
  // returns kNotANumber, while "FILEPOINTERSIZE=abc" returns kBadValue because only 6 and 8 are
  // listed.
  const Number n = number_of(value);
  for (std::uint32_t a : allowed) {
    if (n.value == a) {
      // The cast is lossless as long as the lists hold values up to 255; the largest one in the
      // tables below is 15.
      field = static_cast<std::uint8_t>(a);
      return numbered(n);
    }
  }
  return TagOutcome::kBadValue;
}

TagOutcome set_node_size(std::uint8_t& field, std::string_view value) {
  // What is stored is the code, not the size from the line. A code of 0 is taken as refusal, and
  // text that does not parse is looked up as size 0.
  const std::uint8_t code = node_size_code(number_of(value).value);
  if (code == 0) return TagOutcome::kBadValue;
  field = code;
  return TagOutcome::kApplied;
}

// Unlike the other word setters this one refuses nothing: a word other than HP or OFF, or an empty
// value, stores kOther.
TagOutcome set_nfs_lock(NfsFileLock& field, std::string_view value) {
  if (word_is(value, "HP")) {
    field = NfsFileLock::kHp;
  } else if (word_is(value, "OFF")) {
    field = NfsFileLock::kOff;
  } else {
    field = NfsFileLock::kOther;
  }
  return TagOutcome::kApplied;
}

TagOutcome set_index_count(OptionalNumber& field, std::string_view value) {
  const Number n = number_of(value);
  // Out-of-range counts are pulled to the nearest limit instead of being refused: 2 becomes 4 and
  // 100 becomes 64. Text that does not parse counts as 0 and so also stores 4.
  field = {true, n.value < 4 ? 4u : n.value > 64 ? 64u : n.value};
  return numbered(n);
}

TagOutcome set_status_program(GlobalSettings& g, std::string_view value) {
  const std::string_view name = up_to_space(value);
  // An empty name is refused here, unlike in set_name, because the line also switches conversion
  // on and that needs a program to name.
  if (name.empty() || name.size() > kLongestName) return TagOutcome::kBadValue;
  g.status_program.assign(name);
  g.convert_status = true;
  return TagOutcome::kApplied;
}

using FileTag = TagOutcome (*)(FileSettings&, std::string_view);
using GlobalTag = TagOutcome (*)(GlobalSettings&, std::string_view);

struct FileTagEntry {
  std::string_view name;
  FileTag apply;
};

struct GlobalTagEntry {
  std::string_view name;
  GlobalTag apply;
};

// Tags that apply_tag accepts in the default section only. The lambdas capture nothing, so they
// convert to plain function pointers and the table can be built at compile time.
constexpr std::array<GlobalTagEntry, 6> kGlobalTags{{
    {"TRACEFILENAME", [](GlobalSettings& g, std::string_view v) {
       return set_name(g.trace_file_name, v);
     }},
    {"OSVSREWRITE", [](GlobalSettings& g, std::string_view v) { return set_flag(g.osvs_rewrite, v); }},
    {"COMMITFLUSH", [](GlobalSettings& g, std::string_view v) { return set_flag(g.commit_flush, v); }},
    {"NAMEOPTIONS", [](GlobalSettings& g, std::string_view v) { return set_flag(g.name_options, v); }},
    {"FHREDIR", [](GlobalSettings& g, std::string_view v) { return set_flag(g.fhredir, v); }},
    {"CONVERTSTATUS", set_status_program},
}};

// The size must equal the number of entries. Too small does not compile; too large leaves entries
// with an empty name and a null apply, which an empty tag would match in apply_tag.
constexpr std::array<FileTagEntry, 39> kFileTags{{
    {"SUPPRESSADV", [](FileSettings& s, std::string_view v) { return set_on_off(s.suppress_adv, v); }},
    {"IDXNAMETYPE", [](FileSettings& s, std::string_view v) {
       return set_choice(s.idx_name_type, v, std::array<std::uint32_t, 3>{0, 1, 2});
     }},
    {"TRACE", [](FileSettings& s, std::string_view v) { return set_on_off(s.trace, v); }},
    {"DATAFILE", [](FileSettings& s, std::string_view v) { return set_name(s.data_file, v); }},
    {"INDEXFILE", [](FileSettings& s, std::string_view v) { return set_name(s.index_file, v); }},
    {"INSERTNULL", [](FileSettings& s, std::string_view v) { return set_on_off(s.insert_null, v); }},
    {"STRIPSPACE", [](FileSettings& s, std::string_view v) { return set_on_off(s.strip_space, v); }},
    {"SPACEFILL", [](FileSettings& s, std::string_view v) { return set_on_off(s.space_fill, v); }},
    {"INSERTTAB", [](FileSettings& s, std::string_view v) { return set_on_off(s.insert_tab, v); }},
    {"EXPANDTAB", [](FileSettings& s, std::string_view v) { return set_on_off(s.expand_tab, v); }},
    {"CONVERTDBSPACE", [](FileSettings& s, std::string_view v) {
       return set_on_off(s.convert_db_space, v);
     }},
    {"LSRECDELIM", [](FileSettings& s, std::string_view v) { return set_delimiter(s.ls_rec_delim, v); }},
    {"RELRECDELIM", [](FileSettings& s, std::string_view v) {
       return set_delimiter(s.rel_rec_delim, v);
     }},
    {"SKIPLOCK", [](FileSettings& s, std::string_view v) { return set_on_off(s.skip_lock, v); }},
    {"RETRYLOCK", [](FileSettings& s, std::string_view v) { return set_retry(s.retry_lock, v); }},
    {"RETRYOPEN", [](FileSettings& s, std::string_view v) { return set_retry(s.retry_open, v); }},
    {"RETRYTIME", [](FileSettings& s, std::string_view v) { return set_on_off(s.retry_time, v); }},
    {"IGNORELOCK", [](FileSettings& s, std::string_view v) { return set_on_off(s.ignore_lock, v); }},
    {"KEYCOMPRESS", [](FileSettings& s, std::string_view v) {
       return set_byte_number(s.key_compress, v);
     }},
    {"DATACOMPRESS", [](FileSettings& s, std::string_view v) {
       return set_byte_number(s.data_compress, v);
     }},
    {"IDXFORMAT", [](FileSettings& s, std::string_view v) {
       // The list has gaps, so a plain range test would not do: 7, 11, 12 and 13 are refused.
       return set_choice(s.idx_format, v,
                         std::array<std::uint32_t, 12>{0, 1, 2, 3, 4, 5, 6, 8, 9, 10, 14, 15});
     }},
    {"INDEXCOUNT", [](FileSettings& s, std::string_view v) { return set_index_count(s.index_count, v); }},
    {"SEQDATBUF", [](FileSettings& s, std::string_view v) { return set_optional(s.seq_data_buffer, v); }},
    {"RELDATBUF", [](FileSettings& s, std::string_view v) { return set_optional(s.rel_data_buffer, v); }},
    {"IDXDATBUF", [](FileSettings& s, std::string_view v) { return set_optional(s.idx_data_buffer, v); }},
    {"KEYCHECK", [](FileSettings& s, std::string_view v) { return set_on_off(s.key_check, v); }},
    {"NODESIZE", [](FileSettings& s, std::string_view v) { return set_node_size(s.node_size_code, v); }},
    {"FILEPOINTERSIZE", [](FileSettings& s, std::string_view v) {
       return set_choice(s.file_pointer_size, v, std::array<std::uint32_t, 2>{6, 8});
     }},
    {"FASTREAD", [](FileSettings& s, std::string_view v) { return set_on_off(s.fast_read, v); }},
    {"RUNITLOCKDETECT", [](FileSettings& s, std::string_view v) {
       return set_on_off(s.run_unit_lock_detect, v);
     }},
    {"MAINFRAMEPRINT", [](FileSettings& s, std::string_view v) {
       return set_on_off(s.mainframe_print, v);
     }},
    {"EXPANDPOSITIONING", [](FileSettings& s, std::string_view v) {
       return set_on_off(s.expand_positioning, v);
     }},
    {"OPENINPUTSHARED", [](FileSettings& s, std::string_view v) {
       return set_on_off(s.open_input_shared, v);
     }},
    {"LOCKTYPE", [](FileSettings& s, std::string_view v) {
       return set_choice(s.lock_type, v, std::array<std::uint32_t, 3>{0, 1, 2});
     }},
    {"NFSFILELOCK", [](FileSettings& s, std::string_view v) { return set_nfs_lock(s.nfs_file_lock, v); }},
    {"READSEMA", [](FileSettings& s, std::string_view v) { return set_on_off(s.read_sema, v); }},
    {"WRITETHRU", [](FileSettings& s, std::string_view v) { return set_on_off(s.write_thru, v); }},
    {"STARTUNLOCK", [](FileSettings& s, std::string_view v) { return set_on_off(s.start_unlock, v); }},
    {"FILEMAXSIZE", [](FileSettings& s, std::string_view v) {
       return set_choice(s.file_max_size, v, std::array<std::uint32_t, 2>{4, 8});
     }},
}};

// Copies the names from both tables, global tags first, so a tag added to either table appears in
// known_tags without a second list to maintain.
constexpr std::array<std::string_view, kGlobalTags.size() + kFileTags.size()> all_tag_names() {
  std::array<std::string_view, kGlobalTags.size() + kFileTags.size()> names{};
  std::size_t i = 0;
  for (const auto& t : kGlobalTags) names[i++] = t.name;
  for (const auto& t : kFileTags) names[i++] = t.name;
  return names;
}

// Has static storage, so the span that known_tags returns stays valid for the life of the program.
constexpr auto kAllTagNames = all_tag_names();

}  // namespace

std::uint8_t on_off_value(std::string_view value) {
  char word[kOnOffWidth];
  // Shorter values are padded and longer ones cut to eight characters, without reading past the
  // end of the value. "on" becomes "ON" plus six spaces and matches; "ON X" does not, but text
  // after the eighth character is ignored.
  for (std::size_t i = 0; i < kOnOffWidth; ++i) word[i] = i < value.size() ? upper(value[i]) : ' ';
  // The array has no closing zero, so the view must be given its length.
  const std::string_view w(word, kOnOffWidth);
  if (w == "ON      ") return kOn;
  if (w == "OFF     ") return kOff;
  return kNotGiven;
}

std::uint8_t buffer_size_code(std::uint32_t bytes) {
  if (bytes == 0) return 0;
  // Besides capping the code, this return bounds the loop below: the largest value that reaches it
  // is 65535, which stops at 16.
  if (bytes >= 65536) return 16;
  // Starts at 4096 bytes: 1 and 4096 both give 12, 4097 gives 13, and 40000 gives 16 because 32768
  // is too small.
  std::uint8_t code = 12;
  while ((std::uint32_t{1} << code) < bytes) ++code;
  return code;
}

std::optional<TagLine> split_tag_line(std::string_view line) {
  const std::size_t equals = line.find('=');
  if (equals == std::string_view::npos || equals == 0) return std::nullopt;
  // Both parts are views into `line`, which must outlive them. Nothing is trimmed, and later
  // equals signs stay in the value: "A=B=C" gives "A" and "B=C".
  return TagLine{line.substr(0, equals), line.substr(equals + 1)};
}

TagOutcome apply_tag(std::string_view tag, std::string_view value, Section section,
                     FileSettings& file, GlobalSettings& global) {
  for (const auto& t : kGlobalTags) {
    if (t.name != tag) continue;
    // A global tag ends the search here in either section, so in a per-file section it gives
    // kDefaultOnly and its value is not examined.
    return section == Section::kDefault ? t.apply(global, value) : TagOutcome::kDefaultOnly;
  }
  for (const auto& t : kFileTags) {
    if (t.name == tag) return t.apply(file, value);
  }
  return TagOutcome::kUnknownTag;
}

TagOutcome apply_tag_line(std::string_view line, Section section, FileSettings& file,
                          GlobalSettings& global) {
  const auto parts = split_tag_line(line);
  if (!parts) return TagOutcome::kNoTag;
  return apply_tag(parts->tag, parts->value, section, file, global);
}

std::span<const std::string_view> known_tags() { return kAllTagNames; }

}  // namespace druv::entry
