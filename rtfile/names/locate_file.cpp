// The locate search of locate_file.h.
#include "rtfile/names/locate_file.h"

#include <optional>

#include "rtfile/names/dollar_expand.h"
#include "rtfile/names/file_query.h"
#include "rtfile/names/name_class.h"
#include "rtfile/names/name_mapping.h"

namespace druv::rtfile {

namespace {

// Highest list element the one-byte path flag can continue from.
constexpr std::size_t kLastElement = 254;

// The name stays empty and both flags stay 0, so nothing worked out before the failure reaches the
// caller.
LocateResult with_status(LocateStatus status) {
  LocateResult result;
  result.status = status;
  return result;
}

// kUnset gets here only from locate_next(), because first_expansion() has already turned it into
// kDone.
LocateStatus status_of(ExpandStatus status) {
  switch (status) {
    case ExpandStatus::kDone:
      return LocateStatus::kDone;
    case ExpandStatus::kUnset:
      return LocateStatus::kUnset;
    case ExpandStatus::kNoElement:
      return LocateStatus::kNoElement;
    case ExpandStatus::kTooLong:
      break;
  }
  return LocateStatus::kNoRoom;
}

// The name the mapping gives for `name`; none when it cannot be resolved.
std::optional<FileName> mapped_name(std::string_view name) {
  // The cases below give either the name unchanged, when the mapping has no file name to offer, or
  // the first text that map_name() filled in.
  MapResult result;
  switch (map_name(name, result, false, false)) {
    case MapKind::kUnresolvable:
      return std::nullopt;
    case MapKind::kNotMapped:
    case MapKind::kRedirection:
      return FileName(name);
    default:
      return result.texts[0];
  }
}

// Expansion with element 1 for modes 0 and 1: an unset variable leaves the
// name to the mapping.
std::optional<Expansion> first_expansion(std::string_view name, LocateResult& result) {
  Expansion expansion = expand_dollar(name, 1);
  // The expansion still holds the original name with expanded false, so the callers go on as if
  // the name had no "$" form.
  if (expansion.status == ExpandStatus::kUnset) expansion.status = ExpandStatus::kDone;
  if (expansion.status != ExpandStatus::kDone) {
    result.status = status_of(expansion.status);
    return std::nullopt;
  }
  return expansion;
}

bool ends_with_separator(const FileName& name) { return is_separator(name.back()); }

// Each round maps one candidate and tests it for a regular file. Without "$" expansion there is a
// single round, which ends in a hit or in a validity check; with it, n counts through the list
// elements.
LocateResult locate_existing(std::string_view name) {
  LocateResult result;
  std::optional<Expansion> expansion = first_expansion(name, result);
  if (!expansion) return result;
  for (std::size_t n = 1;; ++n) {
    const std::optional<FileName> mapped = mapped_name(expansion->name.view());
    if (!mapped) return with_status(LocateStatus::kBadName);
    if (regular_file_exists(mapped->view())) {
      result.name = *mapped;
      result.exist_flag = ends_with_separator(*mapped) ? kExistNone : kExistFile;
      // A file found under element 2 gives path flag 3. The loop stops at element 254, so n + 1 is
      // at most 255 and fits the byte.
      result.path_flag = expansion->expanded ? static_cast<std::uint8_t>(n + 1) : 0;
      return result;
    }
    if (!expansion->expanded) {
      // Only an unexpanded name is validated here. A candidate made from a list element just fails
      // the file test, and the next element gets its turn.
      if (!is_valid_name(mapped->view())) return with_status(LocateStatus::kBadName);
      result.name = *mapped;
      return result;
    }
    if (n >= kLastElement) break;
    // The expansion starts again from the original name, since the previous candidate no longer
    // contains "$VAR".
    expansion = expand_dollar(name, n + 1);
    if (expansion->status != ExpandStatus::kDone) break;
  }
  return result;  // the elements ran out: empty name, exist flag 0, status 0
}

// The existence of the file is not asked here, so the exist flag keeps its default of 0 and only
// the first list element is used.
LocateResult locate_new(std::string_view name) {
  LocateResult result;
  const std::optional<Expansion> expansion = first_expansion(name, result);
  if (!expansion) return result;
  const std::optional<FileName> mapped = mapped_name(expansion->name.view());
  if (!mapped || !is_valid_name(mapped->view())) return with_status(LocateStatus::kBadName);
  result.name = *mapped;
  result.path_flag = expansion->expanded ? 2 : 0;
  return result;
}

LocateResult locate_next(std::string_view name, std::uint8_t path_flag) {
  // A caller walks the list by passing each returned path flag back in: 0 gives element 1 and flag
  // 2, then 2 gives element 2 and flag 3.
  const std::size_t n = path_flag == 0 ? 1 : path_flag;
  // Flag 255 ends the walk. Going on would wrap the next flag to 0, which means element 1, and the
  // walk would start over.
  if (n > kLastElement) return with_status(LocateStatus::kNoElement);
  LocateResult result;
  if (!is_dollar_path(name)) {
    // A plain name is returned once with flag 2; passing that 2 back in ends the list here.
    if (n > 1) return with_status(LocateStatus::kNoElement);
    result.name.assign(name);
    result.path_flag = 2;
    return result;
  }
  const Expansion expansion = expand_dollar(name, n);
  if (expansion.status != ExpandStatus::kDone) return with_status(status_of(expansion.status));
  result.name = expansion.name;
  result.path_flag = static_cast<std::uint8_t>(n + 1);
  return result;
}

}  // namespace

LocateResult locate_file(std::string_view name, LocateMode mode, std::uint8_t path_flag) {
  // The length must be checked first, because FileName cuts an assigned text that is too long and
  // turns a constructed one into an empty name.
  if (name.empty() || name.size() > kMaxNameLength) return with_status(LocateStatus::kBadName);
  switch (mode) {
    case LocateMode::kExisting:
      return locate_existing(name);
    case LocateMode::kNew:
      return locate_new(name);
    case LocateMode::kEnumerate:
      return locate_next(name, path_flag);
  }
  // Reached only when the mode holds a number outside the enumeration.
  return with_status(LocateStatus::kBadName);
}

}  // namespace druv::rtfile
