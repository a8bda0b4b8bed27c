/*
 * Converts the entries of an index node between their stored, possibly compressed form and plain
 * key values with pointers. For compressed keys, decode_entries fills an EntryList through
 * EntryReader, which rebuilds each value in a buffer still holding the one before; encode_entries
 * writes a list back. An entry may depend on its predecessor, so reading must go in order from a
 * node's start or a resumed state. The size functions and the encoder share the same counting
 * helpers, and both must agree with what advance reads.
 */
#include "xfh/idx/key_entry.h"

#include <algorithm>
#include <cstring>

#include "platform/endian.h"

namespace druv::xfh::idx {
namespace {

// The top bit of a stored pointer's first byte: it says that the next entry has the same key bytes
// and leaves them out.
constexpr std::uint8_t kDuplicateFlag = 0x80;

// The leading count is worked out first; the trailing count covers only
// the bytes after it, so the two never overlap.
std::uint32_t leading_count(const KeyFormat& key, const std::uint8_t* previous,
                            const std::uint8_t* value) {
  if (!key.leading() || previous == nullptr) return 0;
  // The count is stored in one byte, hence the limit of 255.
  const std::uint32_t limit = std::min<std::uint32_t>(255, key.key_length);
  std::uint32_t n = 0;
  while (n < limit && previous[n] == value[n]) ++n;
  return n;
}

std::uint32_t trailing_count(const KeyFormat& key, const std::uint8_t* value,
                             std::uint32_t leading) {
  if (!key.trailing()) return 0;
  const std::uint8_t c = key.compression_character();
  // Limiting the count to what follows the leading bytes keeps the two from adding up to more than
  // the key: four spaces after four spaces give leading 4 and trailing 0.
  const std::uint32_t limit = std::min<std::uint32_t>(255, key.key_length - leading);
  std::uint32_t n = 0;
  while (n < limit && value[key.key_length - 1 - n] == c) ++n;
  return n;
}

// Only the key bytes are compared, not the counter. A null previous never matches, so a node's
// first entry is not stored as a duplicate.
bool same_key(const KeyFormat& key, const std::uint8_t* previous, const std::uint8_t* value) {
  return previous != nullptr && std::memcmp(previous, value, key.key_length) == 0;
}

// The size of one entry after `previous` (null for a node's first entry).
std::uint32_t entry_size(const KeyFormat& key, const std::uint8_t* previous,
                         const std::uint8_t* value) {
  if (!key.compressed()) return key.full_entry_size();
  const std::uint32_t tail = key.counter_width + key.pointer_width;
  if (key.duplicate_compressed() && same_key(key, previous, value)) return tail;
  const std::uint32_t leading = leading_count(key, previous, value);
  const std::uint32_t trailing = trailing_count(key, value, leading);
  // With an 8-byte key, both compressions, a 2-byte counter and a 4-byte pointer, "SMYTH   " after
  // "SMITH   " has leading 2 and trailing 3: 2 + 8 - 2 - 3 + 6 = 11 bytes.
  return key.count_bytes() + key.key_length - leading - trailing + tail;
}

}  // namespace

std::uint64_t decode_pointer(const KeyFormat& key, const std::uint8_t* at, bool& flag) {
  flag = (at[0] & kDuplicateFlag) != 0;
  std::uint64_t p = platform::load_be(at, key.pointer_width);
  // For a 4-byte pointer this clears bit 31, so 80 00 12 00 becomes 0x1200, while the flag is
  // still reported to the caller.
  if (key.masks_pointers) p &= ~(std::uint64_t{kDuplicateFlag} << (8 * (key.pointer_width - 1)));
  return p;
}

EntryReader::EntryReader(const KeyFormat& key, const std::uint8_t* node, std::uint32_t body,
                         std::uint32_t used)
    : key_(key), node_(node), used_(used), next_(body),
      value_(key.compare_width(), 0) {}

// Continues at an entry boundary inside a node. previous_key must supply the whole value, counter
// included, and previous_flag the mark from that entry's pointer; a null key makes the next entry
// count as a node's first.
void EntryReader::resume(std::uint32_t offset, const std::uint8_t* previous_key,
                         bool previous_flag) {
  next_ = offset;
  started_ = previous_key != nullptr;
  flag_ = previous_flag;
  if (previous_key != nullptr) std::memcpy(value_.data(), previous_key, value_.size());
}

FileStatus EntryReader::advance() {
  const std::uint32_t k = key_.key_length;
  const std::uint32_t c = key_.counter_width;
  std::uint32_t at = next_;
  // Testing at against used_ first keeps the unsigned subtraction from wrapping.
  auto need = [&](std::uint32_t n) { return at <= used_ && n <= used_ - at; };
  const bool first = !started_;
  if (!key_.compressed()) {
    if (!need(key_.full_entry_size())) return status::kCorruptIndex;
    std::memcpy(value_.data(), node_ + at, k + c);
    at += k + c;
  } else if (key_.duplicate_compressed() && !first && flag_) {
    if (!need(c + key_.pointer_width)) return status::kCorruptIndex;
    // The key bytes in value_ stay as the previous entry left them; only the counter is replaced.
    std::memcpy(value_.data() + k, node_ + at, c);
    at += c;
  } else {
    if (!need(key_.count_bytes())) return status::kCorruptIndex;
    const std::uint32_t leading = key_.leading() ? node_[at++] : 0;
    const std::uint32_t trailing = key_.trailing() ? node_[at++] : 0;
    // A first entry has no predecessor to take leading bytes from. Checking leading before the
    // subtraction keeps k - leading from wrapping, and together the tests keep the copies below
    // inside value_.
    if ((first && leading != 0) || leading > k || trailing > k - leading) {
      return status::kCorruptIndex;
    }
    const std::uint32_t stored = k - leading - trailing;
    if (!need(stored + c + key_.pointer_width)) return status::kCorruptIndex;
    // The first leading bytes are still the previous key's. After "SMITH   ", counts 2 and 3 with
    // stored "YTH" write at position 2 and fill spaces from 5, giving "SMYTH   ".
    std::memcpy(value_.data() + leading, node_ + at, stored);
    std::memset(value_.data() + leading + stored, key_.compression_character(), trailing);
    at += stored;
    std::memcpy(value_.data() + k, node_ + at, c);
    at += c;
  }
  if (!need(key_.pointer_width)) return status::kCorruptIndex;
  // flag_ now describes the entry after this one, so the duplicate test above had to use the old
  // value first.
  pointer_ = decode_pointer(key_, node_ + at, flag_);
  at += key_.pointer_width;
  // Without duplicate compression the bit is no duplicate mark and must not shorten the next
  // entry.
  if (!key_.duplicate_compressed()) flag_ = false;
  index_ = started_ ? index_ + 1 : 0;
  started_ = true;
  // The position moves only once the entry has been read in full, so a failed call leaves offset_
  // and next_ where they were.
  offset_ = next_;
  next_ = at;
  return status::kOk;
}

// Values lie end to end, width_ bytes each, and entry i's pointer is pointers_[i], so both vectors
// must change together. value must not point into this list, because the insertion moves its
// storage.
void EntryList::insert(std::size_t at, const std::uint8_t* value, std::uint64_t pointer) {
  values_.insert(values_.begin() + static_cast<std::ptrdiff_t>(at * width_), value, value + width_);
  pointers_.insert(pointers_.begin() + static_cast<std::ptrdiff_t>(at), pointer);
}

void EntryList::erase(std::size_t at) {
  auto first = values_.begin() + static_cast<std::ptrdiff_t>(at * width_);
  values_.erase(first, first + width_);
  pointers_.erase(pointers_.begin() + static_cast<std::ptrdiff_t>(at));
}

// Copies the half-open range from begin up to but not including end.
EntryList EntryList::slice(std::size_t begin, std::size_t end) const {
  EntryList out(width_);
  out.values_.assign(values_.begin() + static_cast<std::ptrdiff_t>(begin * width_),
                     values_.begin() + static_cast<std::ptrdiff_t>(end * width_));
  out.pointers_.assign(pointers_.begin() + static_cast<std::ptrdiff_t>(begin),
                       pointers_.begin() + static_cast<std::ptrdiff_t>(end));
  return out;
}

// used is the end offset within the node, not a byte count. out is emptied first; if a compressed
// entry proves corrupt, it keeps the entries decoded before it.
FileStatus decode_entries(const KeyFormat& key, const std::uint8_t* node, std::uint32_t body,
                          std::uint32_t used, EntryList& out) {
  out.clear();
  if (!key.compressed()) {
    const std::uint32_t size = key.full_entry_size();
    // Entries of fixed size must fill the area exactly; a remainder means the used length is
    // wrong.
    if (used < body || (used - body) % size != 0) return status::kCorruptIndex;
    for (std::uint32_t at = body; at < used; at += size) {
      bool flag = false;
      out.append(node + at, decode_pointer(key, node + at + key.compare_width(), flag));
    }
    return status::kOk;
  }
  EntryReader reader(key, node, body, used);
  while (!reader.at_end()) {
    if (FileStatus s = reader.advance(); s != status::kOk) return s;
    out.append(reader.value(), reader.pointer());
  }
  return status::kOk;
}

// Running sizes for a node that would start at begin: that entry is sized without a predecessor,
// even when the list has one. With 14-byte entries the result is 14, 28, 42.
std::vector<std::uint32_t> entry_ends(const KeyFormat& key, const EntryList& list,
                                      std::size_t begin, std::size_t end) {
  std::vector<std::uint32_t> ends;
  ends.reserve(end - begin);
  std::uint32_t at = 0;
  for (std::size_t i = begin; i < end; ++i) {
    at += entry_size(key, i > begin ? list.value(i - 1) : nullptr, list.value(i));
    ends.push_back(at);
  }
  return ends;
}

std::uint32_t encoded_size(const KeyFormat& key, const EntryList& list, std::size_t begin,
                           std::size_t end) {
  if (begin >= end) return 0;
  if (!key.compressed()) return static_cast<std::uint32_t>(end - begin) * key.full_entry_size();
  std::uint32_t total = 0;
  for (std::size_t i = begin; i < end; ++i) {
    total += entry_size(key, i > begin ? list.value(i - 1) : nullptr, list.value(i));
  }
  return total;
}

// out must have room for encoded_size of the same range. The entry at begin is written in full, so
// the result can open a new node.
std::uint32_t encode_entries(const KeyFormat& key, const EntryList& list, std::size_t begin,
                             std::size_t end, std::uint8_t* out) {
  const std::uint32_t k = key.key_length;
  const std::uint32_t c = key.counter_width;
  std::uint32_t at = 0;
  std::uint8_t* previous_pointer = nullptr;
  for (std::size_t i = begin; i < end; ++i) {
    const std::uint8_t* previous = i > begin ? list.value(i - 1) : nullptr;
    const std::uint8_t* value = list.value(i);
    if (!key.compressed()) {
      std::memcpy(out + at, value, k + c);
      at += k + c;
    } else if (key.duplicate_compressed() && same_key(key, previous, value)) {
      // The mark goes into the pointer already written for the previous entry, which exists
      // because same_key fails without one. List pointers must leave this bit clear, or they would
      // read back as marks.
      previous_pointer[0] |= kDuplicateFlag;
      std::memcpy(out + at, value + k, c);
      at += c;
    } else {
      const std::uint32_t leading = leading_count(key, previous, value);
      const std::uint32_t trailing = trailing_count(key, value, leading);
      // The leading count comes before the trailing one, the order in which advance reads them.
      if (key.leading()) out[at++] = static_cast<std::uint8_t>(leading);
      if (key.trailing()) out[at++] = static_cast<std::uint8_t>(trailing);
      const std::uint32_t stored = k - leading - trailing;
      std::memcpy(out + at, value + leading, stored);
      at += stored;
      std::memcpy(out + at, value + k, c);
      at += c;
    }
    platform::store_be(out + at, key.pointer_width, list.pointer(i));
    previous_pointer = out + at;
    at += key.pointer_width;
  }
  return at;
}

}  // namespace druv::xfh::idx
