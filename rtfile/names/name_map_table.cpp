// Building and searching the NameMapTable of name_map_table.h.
#include "rtfile/names/name_map_table.h"

#include <array>
#include <cstring>
#include <utility>
#include <vector>

#include "rtbase/memory.h"
#include "rtfile/names/file_name.h"

namespace druv::rtfile {

namespace {

// Builds a hash table of name mappings from environment strings and looks names up in it. build()
// works in two passes: the first picks the variables and adds up the space for their texts, the
// second fills a single allocated block with the slots, followed by the texts they point to. Names
// are folded by stored_char() and hashed by name_hash() both when stored and when searched, so the
// two sides must change together. The table owns the block and a move hands it on, so entries and
// texts obtained from it last only as long as the block.
struct FixedName {
  std::string_view name;
  std::int32_t kind;
};

// These go in before the environment's entries, so a variable with the same folded key lies
// further along the probe path and find() meets the fixed name first. Without case sensitivity
// "ERR:" and "err:" fold to the same key, with the same kind.
constexpr std::array<FixedName, 8> kFixedNames = {{{"stdin", 5},
                                                   {"stdout", 6},
                                                   {"stderr", 7},
                                                   {":CI:", 5},
                                                   {":CO:", 6},
                                                   {":CE:", 7},
                                                   {"ERR:", 7},
                                                   {"err:", 7}}};

// One variable that goes into the table, before it is stored.
struct Candidate {
  // Key and value are views into the environment strings passed to build(), which must stay
  // unchanged until the texts are copied into the block.
  std::string_view key;
  std::string_view value;
  std::int32_t kind;
};

// A dot and an underscore count as the same character, so the name "a.b" finds the variable
// dd_a_b.
char stored_char(char c, bool case_sensitive) {
  if (c == '.') return '_';
  return case_sensitive ? c : upper_ascii(c);
}

// Removes only the opening quote of a value quoted as a whole. For "<in file" with quotes around
// it, the closing quote is left for parse_redirection(), where it opens a quoted stretch with
// nothing in it and the input text is still: in file.
std::string_view strip_redirection_quote(std::string_view value) {
  if (value.size() >= 2 && value[0] == '"' &&
      (value[1] == '<' || value[1] == '>' || value[1] == '|')) {
    value.remove_prefix(1);
  }
  return value;
}

// The value must not be empty. build() skips empty values, and removing the quote leaves at least
// one character.
std::int32_t kind_of_value(std::string_view value) {
  value = strip_redirection_quote(value);
  if (value[0] == '<' || value[0] == '>' || value[0] == '|') return 2;
  if (value[0] == '&') return 3;
  return 1;
}

// The key under which a NAME=value string is entered, or empty.
std::string_view key_of(std::string_view name) {
  // The prefix is accepted in either case and cut off: "DD_OUT" is entered as "OUT". A bare "dd_"
  // has no key left and is skipped.
  if (name.size() > 3 && (name[0] == 'd' || name[0] == 'D') && (name[1] == 'd' || name[1] == 'D') &&
      name[2] == '_') {
    return name.substr(3);
  }
  // This prefix must be in upper case and stays part of the key, so "COBDATA" is entered whole.
  if (name.size() >= 3 && name.substr(0, 3) == "COB") return name;
  return {};
}

// Bump allocator over the string area of the block.
class TextArea {
 public:
  explicit TextArea(char* start) : next_(start) {}
  // Nothing here checks for space; the sum in build() must cover each text and its NUL.
  const char* add(std::string_view text) {
    char* stored = next_;
    if (!text.empty()) std::memcpy(stored, text.data(), text.size());
    stored[text.size()] = '\0';
    next_ += text.size() + 1;
    return stored;
  }
  const char* add_name(std::string_view name, bool case_sensitive) {
    char* stored = next_;
    for (std::size_t i = 0; i < name.size(); ++i) stored[i] = stored_char(name[i], case_sensitive);
    stored[name.size()] = '\0';
    next_ += name.size() + 1;
    return stored;
  }
  // A text built character by character; finish() ends it.
  char* begin() { return next_; }
  const char* finish(std::size_t length) {
    char* stored = next_;
    stored[length] = '\0';
    next_ += length + 1;
    return stored;
  }

 private:
  char* next_;
};

// Splits a redirection value into its input, output and pipe texts.
void parse_redirection(std::string_view value, TextArea& area, const char* values[3]) {
  value = strip_redirection_quote(value);
  std::string parts[3];
  std::size_t keep[3] = {0, 0, 0};  // length up to the last quoted or non-space character
  // Text before the first redirection sign belongs to no part and is dropped.
  int part = -1;
  bool in_quotes = false;
  for (std::size_t i = 0; i < value.size(); ++i) {
    const char c = value[i];
    if (c == '"') {
      if (in_quotes && i + 1 < value.size() && value[i + 1] == '"') {
        // The second quote of a doubled pair is skipped and one quote goes on to be stored; a
        // single quote only switches the state.
        ++i;
      } else {
        in_quotes = !in_quotes;
        continue;
      }
    } else if (!in_quotes && (c == '<' || c == '>' || c == '|')) {
      part = c == '<' ? 0 : (c == '>' ? 1 : 2);
      // A repeated sign starts its part again, so "<a <b" gives the input text "b".
      parts[part].clear();
      keep[part] = 0;
      continue;
    }
    if (part < 0) continue;
    // Unquoted spaces are dropped at the start of a part and, through keep, at its end. In
    // ">out.txt  <in" the output part collects 9 characters but keep stays at 7.
    if (!in_quotes && c == ' ' && parts[part].empty()) continue;
    parts[part].push_back(c);
    if (in_quotes || c != ' ') keep[part] = parts[part].size();
  }
  // The three texts together are never longer than the value, so its size plus three NULs, as
  // counted in build(), is enough.
  for (int i = 0; i < 3; ++i) values[i] = area.add(std::string_view(parts[i]).substr(0, keep[i]));
}

void parse_two_names(std::string_view value, TextArea& area, const char* values[3]) {
  value.remove_prefix(1);  // the first "&"
  // "&a&b" gives "a" and "b". Later ampersands stay in the second text, so "&a&b&c" gives "a" and
  // "b&c"; without a second ampersand the second text is empty.
  const std::size_t second = value.find('&');
  values[0] = area.add(value.substr(0, second));
  values[1] =
      area.add(second == std::string_view::npos ? std::string_view{} : value.substr(second + 1));
}

}  // namespace

// The sum may wrap, which is harmless as unsigned arithmetic, and 15 bits are kept. "AB" gives 3 *
// 65 + 66 = 261 and "ab" gives 389, so the caller must fold the case first; only the dot is folded
// here.
std::uint32_t name_hash(std::string_view name) {
  std::uint32_t h = 0;
  for (char c : name) h = 3 * h + static_cast<unsigned char>(c == '.' ? '_' : c);
  return h & 0x7FFF;
}

std::optional<NameMapTable> NameMapTable::build(std::span<const std::string> environment,
                                                bool case_sensitive) {
  std::vector<Candidate> candidates;
  std::string_view cobdata;
  std::size_t text_bytes = 1;  // the shared empty text
  for (FixedName fixed : kFixedNames) text_bytes += fixed.name.size() + 1;
  for (const std::string& assignment : environment) {
    const std::size_t equals = assignment.find('=');
    // Strings without "=" or with nothing before it have no usable name.
    if (equals == 0 || equals == std::string::npos) continue;
    const std::string_view name(assignment.data(), equals);
    const std::string_view value = std::string_view(assignment).substr(equals + 1);
    // The value is kept apart for cobdata_, and the last such variable counts. The name also
    // starts with "COB", so a non-empty value becomes a normal entry as well.
    if (name == "COBDATA") cobdata = value;
    const std::string_view key = key_of(name);
    if (key.empty() || value.empty()) continue;
    candidates.push_back({key, value, kind_of_value(value)});
    // One byte ends the key, and three end the values: a redirection stores three texts, the other
    // kinds fewer.
    text_bytes += key.size() + 1 + value.size() + 3;
  }
  text_bytes += cobdata.size() + 1;

  const auto entries = static_cast<std::uint32_t>(kFixedNames.size() + candidates.size());
  // The capacity must be at least the number of entries, because the insert loop below ends only
  // on finding an empty slot.
  const std::uint32_t capacity = table_capacity(entries);
  const std::size_t slot_bytes = std::size_t{capacity} * sizeof(MapEntry);
  void* block = rtcore::allocate_block(static_cast<std::uint32_t>(slot_bytes + text_bytes));
  if (block == nullptr) return std::nullopt;

  NameMapTable table;
  // From here the table's destructor frees the block, also when a string in parse_redirection()
  // throws.
  table.block_ = block;
  table.slots_ = static_cast<MapEntry*>(block);
  table.capacity_ = capacity;
  table.case_sensitive_ = case_sensitive;
  TextArea area(static_cast<char*>(block) + slot_bytes);
  // Unused names and values share this one empty text, so readers of a slot can use its pointers
  // without testing for null.
  const char* empty = area.add({});
  for (std::uint32_t i = 0; i < capacity; ++i) {
    table.slots_[i] = MapEntry{kEmptySlot, empty, 0, {empty, empty, empty}};
  }
  // The view points into the block, whose address does not change in a move, so it can be handed
  // on with the block.
  table.cobdata_ = std::string_view(area.add(cobdata), cobdata.size());

  auto insert = [&](std::string_view key, std::int32_t kind) -> MapEntry& {
    const char* stored = area.add_name(key, case_sensitive);
    // The hash is taken from the folded copy, the same form that find() hashes.
    const std::uint32_t hash = name_hash(std::string_view(stored, key.size()));
    // Linear probing: a taken slot sends the entry to the next one, wrapping at the end. Equal
    // keys are not merged, so find() returns the one inserted first.
    std::uint32_t slot = hash % capacity;
    while (table.slots_[slot].hash != kEmptySlot) slot = (slot + 1) % capacity;
    MapEntry& entry = table.slots_[slot];
    entry = MapEntry{hash, stored, kind, {empty, empty, empty}};
    ++table.entries_;
    return entry;
  };
  for (FixedName fixed : kFixedNames) insert(fixed.name, fixed.kind);
  for (const Candidate& candidate : candidates) {
    MapEntry& entry = insert(candidate.key, candidate.kind);
    if (candidate.kind == 2) {
      parse_redirection(candidate.value, area, entry.values);
    } else if (candidate.kind == 3) {
      parse_two_names(candidate.value, area, entry.values);
    } else {
      entry.values[0] = area.add(candidate.value);
    }
  }
  return table;
}

NameMapTable::NameMapTable(NameMapTable&& other) noexcept { *this = std::move(other); }

NameMapTable& NameMapTable::operator=(NameMapTable&& other) noexcept {
  if (this != &other) {
    // The block held so far is freed before its pointer is overwritten. The self-assignment test
    // above keeps a table from freeing what it is about to take.
    release();
    block_ = std::exchange(other.block_, nullptr);
    slots_ = std::exchange(other.slots_, nullptr);
    // With capacity 0 the emptied source answers each find() with null.
    capacity_ = std::exchange(other.capacity_, 0);
    entries_ = std::exchange(other.entries_, 0);
    case_sensitive_ = other.case_sensitive_;
    cobdata_ = std::exchange(other.cobdata_, {});
  }
  return *this;
}

NameMapTable::~NameMapTable() { release(); }

void NameMapTable::release() {
  if (block_ != nullptr) rtcore::free_block(block_);
  // Clearing the pointer makes a second release() do nothing.
  block_ = nullptr;
  slots_ = nullptr;
  capacity_ = entries_ = 0;
}

const MapEntry* NameMapTable::find(std::string_view name) const {
  // Capacity 0 would divide by zero below, and a name over 259 characters would overrun the key
  // buffer.
  if (capacity_ == 0 || name.empty() || name.size() > kMaxNameLength) return nullptr;
  std::array<char, kNameBufferSize> key{};
  for (std::size_t i = 0; i < name.size(); ++i) key[i] = stored_char(name[i], case_sensitive_);
  const std::string_view folded(key.data(), name.size());
  const std::uint32_t hash = name_hash(folded);
  // The probe count ends the search even when no slot is empty.
  for (std::uint32_t slot = hash % capacity_, probes = 0; probes < capacity_;
       slot = (slot + 1) % capacity_, ++probes) {
    const MapEntry& entry = slots_[slot];
    // Entries are not removed once stored, so an empty slot proves that the name is not further
    // along the path.
    if (entry.hash == kEmptySlot) return nullptr;
    // Different names can share a 15-bit hash, so a match is confirmed by comparing the text.
    if (entry.hash == hash && folded == entry.name) return &entry;
  }
  return nullptr;
}

}  // namespace druv::rtfile
