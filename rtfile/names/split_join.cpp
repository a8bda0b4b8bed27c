// Split and join of split_join.h.
#include "rtfile/names/split_join.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <span>

#include "rtfile/names/name_class.h"
#include "rtfile/names/name_convert.h"
#include "rtfile/names/split_join_block.h"

namespace druv::rtfile {

namespace {

// Lets join_texts put a base name straight after a drive: "C:" and "x" give "C:x", not "C:\x".
bool is_drive_only(std::string_view path) {
  return path.size() == 2 && is_letter(path[0]) && path[1] == ':';
}

// The drive is tested before any separator, so "C:\a" gives 2 and not 3. "ab\c" gives 3, "abc"
// gives 3, and a name with a leading backslash gives 1.
std::size_t first_component_length(std::string_view text) {
  if (text.size() >= 2 && is_letter(text[0]) && text[1] == ':') return 2;
  const std::size_t separator = text.find_first_of("\\/");
  return separator == std::string_view::npos ? text.size() : separator + 1;
}

// Positions are relative to the whole text, while `dot` is relative to the base name. For
// "C:\d\a.b.c" with path_end 5, the base is "a.b.c" and dot is 3, so the base length is 3 and the
// extension is 1 character at offset 9.
void split_base(std::string_view text, std::size_t path_end, NameParts& parts) {
  const std::string_view base = text.substr(path_end);
  const std::size_t dot = base.find_last_of('.');
  // Also true for an empty base name, so a text that ends with a separator takes the branch
  // without an extension. It keeps "." and ".." whole as base names too.
  const bool only_dots = base.find_first_not_of('.') == std::string_view::npos;
  parts.base_offset = path_end;
  if (dot == std::string_view::npos || only_dots) {
    parts.base_length = base.size();
    parts.extension_offset = text.size();
    parts.extension_length = 0;
    return;
  }
  parts.base_length = dot;
  parts.extension_offset = path_end + dot + 1;
  parts.extension_length = base.size() - dot - 1;
}

// Narrows to the width of the block's fields without a range check, so callers must pass values
// below 65536.
std::uint16_t u16(std::size_t value) { return static_cast<std::uint16_t>(value); }

// The name handed to the exported split, in the form that is split.
struct SplitSubject {
  std::string_view text;   // what is split (inside the quotes of a quoted item)
  std::size_t origin = 0;  // position of text[0] in the caller's item
  std::size_t total = 0;   // length of the name in the caller's item
  // Reported to the caller as kSplitQuoted, which join_filename later reads back from the same
  // block.
  bool quoted = false;
};

// A COBOL item: converted; a quoted or escaped item is rewritten in the
// canonical form, within the bytes the caller gave (its stated length, or
// the bytes the name occupied when no length was stated).
bool take_item(char* name, std::size_t stated_length, SplitSubject& subject) {
  const std::size_t length = stated_length == 0 ? kUnstatedItemLength : stated_length;
  std::array<char, kNameBufferSize> text{};
  const NameChars chars = name_chars();
  const ItemScan scan = scan_item(std::string_view(name, length), text, 0, chars);
  if (!scan.ok || scan.length == 0) return false;
  // A plain item is split where it stands, and nothing in the caller's buffer is rewritten.
  if (!scan.quoted && !scan.escaped) {
    subject.text = std::string_view(name, scan.length);
    subject.total = scan.length;
    return true;
  }
  // Limits the rewrite to bytes known to belong to the item. Without a stated length, only those
  // that the scan consumed may be overwritten.
  const std::size_t room = stated_length == 0 ? scan.consumed : stated_length;
  const std::optional<std::size_t> written =
      text_to_item(std::string_view(text.data(), scan.length), std::span(name, room), chars);
  if (!written) return false;
  // The rest of the old item is blanked, so that nothing of it is left.
  for (std::size_t i = *written; i < std::min(room, scan.consumed); ++i) name[i] = ' ';
  subject.total = *written;
  // Read from the rewritten item rather than from the scan, because the two forms can differ. The
  // test for '\0' covers a setup with no quote character.
  subject.quoted = chars.quote != '\0' && name[0] == chars.quote;
  if (subject.quoted) {
    // `written` counts both quotes. A rewritten "a b.c" in quotes takes 7 bytes, so the text is 5
    // long and starts at origin 1.
    subject.text = std::string_view(name + 1, *written - 2);
    subject.origin = 1;
  } else {
    subject.text = std::string_view(name, *written);
  }
  return true;
}

// The search for the NUL is bounded by the stated length, or by kNameBufferSize when none was
// stated. A stated length may be larger than a name can be, hence the test against kMaxNameLength.
bool take_text(const char* name, std::size_t stated_length, SplitSubject& subject) {
  const std::size_t length = ::strnlen(name, stated_length == 0 ? kNameBufferSize : stated_length);
  if (length == 0 || length > kMaxNameLength) return false;
  subject.text = std::string_view(name, length);
  subject.total = length;
  return true;
}

// One part of a join: a COBOL item or a text at its offset and length.
bool take_part(const char* buffer, std::uint16_t offset, std::uint16_t length, bool texts,
               FileName& out) {
  out.clear();
  // Tested before the null check, so a part of length 0 may come with a null buffer.
  if (length == 0) return true;
  if (buffer == nullptr) return false;
  // Offsets are 1-based with 0 taken as 1: offsets 0 and 1 both start at the buffer, and offset 6
  // starts 5 bytes in.
  const char* start = buffer + (offset == 0 ? 0 : offset - 1);
  if (texts) return out.append(std::string_view(start, ::strnlen(start, length)));
  std::array<char, kNameBufferSize> text{};
  const ItemScan scan = scan_item(std::string_view(start, length), text, 0, name_chars());
  return scan.ok && out.append(std::string_view(text.data(), scan.length));
}

}  // namespace

int split_text(std::string_view text, NameParts& parts) {
  // Clears results of an earlier split, so a rejected name leaves all positions at 0.
  parts = NameParts{};
  if (text.empty() || text.size() > kMaxNameLength) return kSplitJoinBadName;
  // Special names are recognised before the validity check and bypass it. Base name and extension
  // become empty ranges at the end of the text.
  if (classify_name(text) == NameClass::kSpecial) {
    parts.path_length = text.size();
    parts.base_offset = parts.extension_offset = text.size();
    parts.first_component_length = text.size();
    parts.wild_path = has_wildcard(text);
    return kSplitJoinDone;
  }
  if (!is_valid_name(text)) return kSplitJoinBadName;
  parts.path_length = directory_part(text).size();
  split_base(text, parts.path_length, parts);
  parts.first_component_length = first_component_length(text);
  parts.wild_path = has_wildcard(text.substr(0, parts.path_length));
  parts.wild_base = has_wildcard(text.substr(parts.path_length));
  return kSplitJoinDone;
}

int join_texts(std::string_view path, std::string_view base, std::string_view extension,
               FileName& out) {
  out.clear();
  // Once `fits` turns false, the && chains skip every later append, so no later part can follow a
  // piece that was left out.
  bool fits = out.append(path);
  if (!base.empty()) {
    // A single letter is taken as a drive, even if a directory was meant: "d" and "x" give "d:x".
    if (path.size() == 1 && is_letter(path[0])) {
      fits = fits && out.push_back(':');
    } else if (!path.empty() && !is_drive_only(path) && !is_separator(path.back()) &&
               !is_separator(base.front())) {
      fits = fits && out.push_back('\\');
    }
    fits = fits && out.append(base);
  }
  // Independent of the base name: with an empty base, the extension directly follows the path.
  if (!extension.empty()) {
    if (extension.front() != '.') fits = fits && out.push_back('.');
    fits = fits && out.append(extension);
  }
  if (!fits) {
    out.clear();
    return kSplitJoinNoRoom;
  }
  // For a bad name `out` keeps the joined text, whereas it is empty when there was no room.
  return is_valid_name(out.view()) ? kSplitJoinDone : kSplitJoinBadName;
}

int split_filename(void* block, char* name) {
  if (block == nullptr || name == nullptr) return kSplitJoinBadName;
  SplitJoinBlockView view(block);
  SplitSubject subject;
  const bool taken = (view.flags_in() & kSplitTexts) != 0
                         ? take_text(name, view.item_length(), subject)
                         : take_item(name, view.item_length(), subject);
  if (!taken) return kSplitJoinBadName;
  // Stored before the parts are checked, so a name that was taken but then rejected has already
  // changed this field.
  view.set_total_length(u16(subject.total));
  NameParts parts;
  if (split_text(subject.text, parts) != kSplitJoinDone) return kSplitJoinBadName;
  // Turns 0-based positions in the text into 1-based positions in the caller's item. For "C:\a
  // b.c" held in quotes, the origin is 1 and `at` is 2: path at 2, base name at 5, extension at 9.
  const std::size_t at = subject.origin + 1;
  view.set_path(u16(at), u16(parts.path_length));
  view.set_base(u16(at + parts.base_offset), u16(parts.base_length));
  view.set_extension(u16(at + parts.extension_offset), u16(parts.extension_length));
  view.set_first_component_length(u16(parts.first_component_length));
  view.set_flags_out(static_cast<std::uint8_t>((parts.wild_base ? kSplitWildBase : 0) |
                                               (parts.wild_path ? kSplitWildPath : 0) |
                                               (subject.quoted ? kSplitQuoted : 0)));
  // Changes the caller's name in place, after the split. The stored positions stay correct because
  // the length does not change.
  if ((view.flags_in() & kSplitUpperCase) != 0) upper_case(name, subject.total);
  return kSplitJoinDone;
}

int join_filename(void* block, char* joined, const char* path, const char* base,
                  const char* extension) {
  if (block == nullptr) return kSplitJoinBadName;
  SplitJoinBlockView view(block);
  const std::size_t room = view.join_buffer_length();
  if (room == 0 || joined == nullptr) return kSplitJoinNoRoom;
  // After the split of a quoted item, the offsets point inside the quotes. The parts are then bare
  // text without their quotes, so they must not be scanned as items again.
  const bool texts = (view.flags_in() & kSplitTexts) != 0 || (view.flags_out() & kSplitQuoted) != 0;
  FileName parts[3];
  if (!take_part(path, view.path_offset(), view.path_length(), texts, parts[0]) ||
      !take_part(base, view.base_offset(), view.base_length(), texts, parts[1]) ||
      !take_part(extension, view.extension_offset(), view.extension_length(), texts, parts[2])) {
    return kSplitJoinBadName;
  }
  FileName result;
  const int status = join_texts(parts[0].view(), parts[1].view(), parts[2].view(), result);
  if (status != kSplitJoinDone) return status;
  if ((view.flags_in() & kSplitUpperCase) != 0) {
    for (std::size_t i = 0; i < result.size(); ++i) result.set(i, upper_ascii(result.view()[i]));
  }
  std::size_t length = result.size();
  // Only the caller's flag selects the output form. Parts read as text because of kSplitQuoted are
  // still written as an item, through text_to_item.
  if ((view.flags_in() & kSplitTexts) != 0) {
    if (length > room) return kSplitJoinNoRoom;
    std::memcpy(joined, result.c_str(), length);
    // A result that fills the buffer exactly gets no NUL, so the caller must rely on the total
    // length, which does not count the NUL.
    if (room > length) joined[length] = '\0';
  } else {
    const std::optional<std::size_t> written =
        text_to_item(result.view(), std::span(joined, room), name_chars());
    if (!written) return kSplitJoinNoRoom;
    length = *written;
  }
  view.set_total_length(u16(length));
  return kSplitJoinDone;
}

}  // namespace druv::rtfile
