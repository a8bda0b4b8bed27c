// Hands the file-name mapping to call by name, so that a program name that
// begins with "$" is expanded through the same environment variables as a
// file name.
#include "rtbase/init_records.h"
#include "callname/searchers_disk.h"
#include "rtfile/names/name_mapping.h"

namespace druv::rtfile {
namespace {

rtcore::ProgramNameMapping map_program_name(std::string_view name) {
  MapResult result;
  switch (map_name(name, result, false, false)) {
    case MapKind::kMapped:
    case MapKind::kFromCobdata:
      return {1, std::string(result.texts[0].view())};
    case MapKind::kUnresolvable:
      return {-1, {}};
    default:
      return {0, {}};
  }
}

void install_program_name_mapper() { rtcore::set_program_name_mapper(&map_program_name); }

void remove_program_name_mapper(rtcore::ThreadContext*) {
  rtcore::set_program_name_mapper(nullptr);
}

DRUV_INIT_RECORD(install_program_name_mapper, 510);
DRUV_EXIT_RECORD(remove_program_name_mapper, 510);

}  // namespace
}  // namespace druv::rtfile
