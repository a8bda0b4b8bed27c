// The byte-stream routines' calls into the file-name services.
#include "rtfile/bytestream/name_steps.h"

#include "platform/current_dir.h"
#include "rtfile/names/locate_file.h"
#include "rtfile/names/name_mapping.h"

namespace druv::rtfile {

// Turns the name services' answers into what the byte-stream routines need: a name to use, or a
// flag or status saying there is none. Open and create go through the locate search and then the
// full-form check, while rename and copy use the mapping hook instead. Nothing is kept between
// calls.
FileName locate_for_open(const FileName& name, bool create, bool& found_nothing) {
  found_nothing = false;
  LocateResult located =
      locate_file(name.view(), create ? LocateMode::kNew : LocateMode::kExisting);
  if (located.status != LocateStatus::kDone) return name;
  // A search that finished with an empty result for a non-empty name matched nothing; an empty
  // given name passes on to the last return.
  if (located.name.empty() && !name.empty()) {
    found_nothing = true;
    return name;
  }
  return located.name;
}

RunTimeStatus map_for_rename(const FileName& name, bool for_output, FileName& out) {
  MapResult result;
  switch (map_name(name.view(), result, false, for_output)) {
    case MapKind::kNotMapped:
      out = name;
      return RunTimeStatus::success();
    case MapKind::kMapped:
    case MapKind::kFromCobdata:
      out = result.texts[0];
      return RunTimeStatus::success();
    case MapKind::kUnresolvable:
      return RunTimeStatus::error(bserr::kFileNotFound);
    default:
      return RunTimeStatus::error(bserr::kInvalidName);
  }
}

bool has_full_form(const FileName& name) {
  if (name.empty()) return false;
  char first = name.view().front();
  if (first == '/' || first == '\\') return true;
  return platform::current_directory().has_value();
}

}  // namespace druv::rtfile
