// The existence check of check_exist.h.
#include "rtfile/names/check_exist.h"

#include <algorithm>

#include "platform/endian.h"
#include "rtfile/names/file_query.h"
#include "rtfile/names/name_class.h"
#include "rtfile/names/name_mapping.h"

namespace druv::rtfile {

namespace {

// Checks that a name leads to a regular file and packs its size and time into a 16-byte block. The
// name is validated, mapped, validated again and then queried, and the first step that fails
// supplies the status. Size and time are filled in only when the status stays 0, and
// store_file_details does not look at the status, so callers test it first.
constexpr std::uint32_t kStatusBadName = 0x3904;
constexpr std::uint32_t kStatusNotFound = 0x390D;

FileCheck with_status(std::uint32_t status) {
  FileCheck check;
  check.status = status;
  return check;
}

}  // namespace

FileCheck check_file_exist(std::string_view name) {
  if (name.empty() || !is_valid_name(name)) return with_status(kStatusBadName);
  MapResult mapping;
  FileName target(name);
  switch (map_name(name, mapping, false, false)) {
    case MapKind::kNotMapped:
      break;
    case MapKind::kMapped:
    case MapKind::kFromCobdata:
      target = mapping.texts[0];
      break;
    case MapKind::kUnresolvable:
      return with_status(kStatusNotFound);
    default:
      return with_status(kStatusBadName);
  }
  // The mapping can replace the name, so the result needs the same test as the name given.
  if (target.empty() || !is_valid_name(target.view())) return with_status(kStatusBadName);
  platform::FileInfo info;
  const int error = query_name(target.view(), info);
  // Error 13, for example, becomes 0x390D.
  if (error != 0) return with_status(0x3900u + static_cast<std::uint32_t>(error & 0xFF));
  if (info.kind != platform::NodeKind::kRegular) return with_status(kNotRegularFile);
  FileCheck check;
  check.size = info.size;
  check.modified = platform::local_time(info.modified_seconds);
  return check;
}

void store_file_details(const FileCheck& check, std::span<std::uint8_t, kFileDetailsSize> out) {
  // No later line writes byte 15, so this fill is what makes it 0.
  std::fill(out.begin(), out.end(), std::uint8_t{0});
  platform::store_be64(out.data(), check.size);
  if (!check.modified) return;
  const platform::LocalTime& t = *check.modified;
  out[8] = static_cast<std::uint8_t>(t.day);
  out[9] = static_cast<std::uint8_t>(t.month);
  // The year 2024 is 0x07E8, stored as 07 then E8.
  platform::store_be16(out.data() + 10, static_cast<std::uint16_t>(t.year));
  out[12] = static_cast<std::uint8_t>(t.hour);
  out[13] = static_cast<std::uint8_t>(t.minute);
  out[14] = static_cast<std::uint8_t>(t.second);
}

}  // namespace druv::rtfile
