// The stripe layer's INI file and section alias (see layer_ini.h).
#include "stripe/layer_ini.h"

#include <algorithm>
#include <new>

#include "ini/ini_reader.h"

namespace druv::stripe {
namespace {

using config::ini::IniReader;
using config::ini::IniStatus;

// The reader's handle lives as long as the process: never destroyed.
IniReader& reader() {
  alignas(IniReader) static unsigned char storage[sizeof(IniReader)];
  static IniReader* object = ::new (storage) IniReader;
  return *object;
}

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }

std::string_view up_to_space(std::string_view text) {
  // Without a space, find returns npos and min cuts it to the full length. "AB CD" gives "AB"; a
  // leading space gives an empty view.
  return text.substr(0, std::min(text.find(' '), text.size()));
}

bool same_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (upper(a[i]) != upper(b[i])) return false;
  }
  return true;
}

}  // namespace

bool LayerIni::open(std::string_view name) {
  (void)reader().close();
  available_ = reader().open(name) == IniStatus::kDone;
  return available_;
}

void LayerIni::close() {
  (void)reader().close();
  // The flag is true here with no file open, which is why find() also asks is_open().
  available_ = true;
}

std::optional<TagValue> LayerIni::find(std::string_view section, std::string_view tag) {
  if (!available_ || !reader().is_open()) return std::nullopt;
  TagValue value;
  // Blanks cover whatever part of the buffer the reader leaves unwritten.
  value.fill(' ');
  const config::ini::ValueResult found = reader().value(section, tag, value);
  if (found.status != IniStatus::kDone) return std::nullopt;
  return value;
}

void LayerIni::set_alias(std::string_view file_name, std::string_view section) {
  // Cutting to 255 characters first guarantees that the copies below fit their arrays.
  const std::string_view file = up_to_space(file_name.substr(0, kSectionNameLength));
  const std::string_view name = up_to_space(section.substr(0, kSectionNameLength));
  // Older characters beyond the new name stay in the array; the stored length decides what counts.
  std::transform(file.begin(), file.end(), alias_file_.begin(), upper);
  alias_file_length_ = file.size();
  std::copy(name.begin(), name.end(), alias_section_.begin());
  alias_section_length_ = name.size();
}

void LayerIni::clear_alias() {
  // A zero file-name length is what switches the alias off in section_for.
  alias_file_length_ = 0;
  alias_section_length_ = 0;
}

// The view returned points into either the caller's text or alias_section_, so it must not outlive
// the former or a later set_alias. With alias DATA.DAT and section BIG, "data.dat" gives "BIG" and
// "other.dat" gives itself.
std::string_view LayerIni::section_for(std::string_view file_name) const {
  const std::string_view name = up_to_space(file_name);
  const std::string_view alias(alias_file_.data(), alias_file_length_);
  // Without the length test, an empty name would match an unset alias.
  if (alias_file_length_ != 0 && same_ignoring_case(name, alias)) {
    return {alias_section_.data(), alias_section_length_};
  }
  return name;
}

LayerIni& layer_ini() {
  alignas(LayerIni) static unsigned char storage[sizeof(LayerIni)];
  static LayerIni* object = ::new (storage) LayerIni;
  return *object;
}

}  // namespace druv::stripe
