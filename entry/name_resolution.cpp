/*
 * Turns the file name in a caller's FileControl into the names and settings an open works with.
 * resolve_names strips prefix and options, maps the part before the first "+", and keeps the rest
 * as the concatenation list. finish then reads the settings section of the mapped name, adds
 * extensions and stores the results; resolve_member shares it for a single member name. Some steps
 * write to FileControl on the way, so a failed resolution can still have changed it.
 */
#include "entry/name_resolution.h"

#include <cstring>

#include "druv/filecontrol.h"
#include "entry/data_sets.h"
#include "entry/handler_config.h"
#include "entry/name_extensions.h"
#include "entry/name_options.h"
#include "entry/name_search.h"
#include "entry/outside_modules.h"
#include "entry/router_state.h"

namespace druv::entry {
namespace {

constexpr std::string_view kNlsPrefix = "%NLS%";
constexpr std::uint8_t kPlainVariables = 0x10;  // lock_flags_19
constexpr std::uint8_t kDataSetName = 0x80;     // flags_59

bool asks_redirector(std::string_view name) {
  return name.starts_with("$$") || name.starts_with("\"$$");
}

// The caller's name up to its first space or NUL; none when it is empty or
// longer than kResolvedNameSize.
std::optional<std::string> caller_name(const xfh::FileControlView& fcd) {
  const std::uint8_t* name = fcd.pointer(DRUV_FC_NAME_PTR);
  const std::uint16_t length = fcd.be16(DRUV_FC_NAME_LENGTH);
  if (name == nullptr || length == 0) return std::nullopt;
  std::size_t used = 0;
  // The loop is bounded by the length field, so the name needs no closing NUL, and an overlong
  // name is refused without reading on to its end.
  while (used < length && name[used] != ' ' && name[used] != '\0') {
    if (++used > kResolvedNameSize) return std::nullopt;
  }
  if (used == 0) return std::nullopt;
  return std::string(reinterpret_cast<const char*>(name), used);
}

SearchContext search_context(const xfh::FileControlView& fcd, bool for_output) {
  SearchContext c;
  c.for_output = for_output;
  c.plain_variables = (fcd.byte(DRUV_FC_LOCK_FLAGS_19) & kPlainVariables) != 0;
  c.double_byte = router().double_byte;
  c.cobdata = router().settings.cobdata;
  return c;
}

// A null operation counts as not being an OPEN OUTPUT.
bool is_open_output(const std::uint8_t* operation) {
  return operation != nullptr && operation[0] == DRUV_OP_FAMILY_STANDARD &&
         operation[1] == DRUV_OP_OPEN_OUTPUT;
}

std::string joined_lists(std::string_view first, std::string_view second) {
  std::string out(first);
  // "B" and "C+D" give "B+C+D"; an empty list on either side adds no stray "+".
  if (!first.empty() && !second.empty()) out += '+';
  out += second;
  return out;
}

void store(std::string_view text, char (&buffer)[kResolvedNameSize], std::uint16_t& length) {
  // Clears what an earlier name left behind. The copy has no bound of its own, so callers must
  // have checked the text against kLongestResolvedName.
  std::memset(buffer, 0, sizeof buffer);
  std::memcpy(buffer, text.data(), text.size());
  length = static_cast<std::uint16_t>(text.size());
}

// Steps 6 and 7 for a name as mapped.
xfh::FileStatus finish(std::string_view mapped, const xfh::FileControlView& fcd,
                       ResolvedNames& out) {
  // The section is looked up by the mapped name. A DATAFILE name found there replaces the data
  // name but does not lead to a second lookup.
  out.settings = file_settings_for(mapped);
  FileNames names;
  const bool data_file_given = !out.settings.data_file.empty();
  names.data = data_file_given ? out.settings.data_file : std::string(mapped);
  // add_extensions returns early for device names, before its own length test, so this test is
  // what bounds them for store.
  if (names.data.size() > kLongestResolvedName) return xfh::status::kBadName;
  const xfh::FileStatus s = add_extensions(names, data_file_given, out.settings, fcd);
  if (s != xfh::status::kOk) return s;
  store(names.data, out.name, out.name_length);
  // index_name is written only when this flag is true, so readers must test the flag first.
  out.index_name_built = names.index_built;
  if (names.index_built) store(names.index, out.index_name, out.index_name_length);
  return xfh::status::kOk;
}

}  // namespace

xfh::FileStatus resolve_names(const xfh::FileControlView& fcd, const std::uint8_t* operation,
                              bool fhredir_entry, ResolvedNames& out) {
  std::optional<std::string> name = caller_name(fcd);
  if (!name) return xfh::status::kBadName;
  // A data set name leaves here as the caller gave it, before prefix, options and mapping are
  // looked at.
  if ((fcd.byte(DRUV_FC_FLAGS_59) & kDataSetName) != 0 && mainframe_support()) {
    return resolve_data_set(*name, fcd, operation, out);
  }
  if (name->starts_with(kNlsPrefix)) {
    name->erase(0, kNlsPrefix.size());
    fcd.set_be16(DRUV_FC_COLLATION_ID, 1);
  }
  // Options must go before the mapping, or their text would become part of the name looked up.
  // finish also depends on this order, since add_extensions reads the organization and file format
  // that options may set.
  if (global_settings().name_options) take_name_options(*name, fcd, router().double_byte);
  if (name->empty()) return xfh::status::kBadName;

  // Decided on the caller's name, before any mapping. Such names and devices skip the mapping and
  // go to finish as they are.
  const bool redirector_name = asks_redirector(*name);
  std::string mapped = *name;
  if (!redirector_name && !is_device(*name)) {
    const SearchContext context = search_context(fcd, is_open_output(operation));
    const std::size_t plus = find_unquoted(*name, "+", context.double_byte);
    // "A+B+C" maps only "A" and keeps "B+C"; without a "+", npos makes substr take the whole name.
    // A leading "+" leaves nothing to map and is refused.
    const std::string_view first = std::string_view(*name).substr(0, plus);
    if (first.empty()) return xfh::status::kBadName;
    MappedName m = map_file_name(first, context);
    mapped = std::move(m.name);
    // Names that the mapping itself brought in come before those the caller wrote after the "+".
    out.concatenation = joined_lists(
        m.concatenation, plus == kNone ? std::string_view{} : std::string_view(*name).substr(plus + 1));
  }
  if (mapped.empty() || mapped.size() > kLongestResolvedName) return xfh::status::kBadName;
  const xfh::FileStatus s = finish(mapped, fcd, out);
  if (s != xfh::status::kOk) return s;
  // The redirector is asked about the final data name, with any DATAFILE replacement and extension
  // already in it.
  const std::string_view text(out.name, out.name_length);
  if (fhredir_entry || global_settings().fhredir || redirector_name) {
    out.redirector = redirector_takes(text, fcd.byte(DRUV_FC_FLAGS_5C));
  }
  return xfh::status::kOk;
}

xfh::FileStatus resolve_member(std::string_view member, const xfh::FileControlView& fcd,
                               ResolvedNames& out) {
  if (member.empty() || member.size() > kLongestResolvedName) return xfh::status::kBadName;
  // Members are searched for as input, whatever the operation, and the redirector is not asked
  // about them.
  MappedName m = map_file_name(member, search_context(fcd, false));
  if (m.name.empty() || m.name.size() > kLongestResolvedName) return xfh::status::kBadName;
  return finish(m.name, fcd, out);
}

}  // namespace druv::entry
