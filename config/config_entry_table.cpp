// The configuration layer's exported routines in the entry-name table.
#include "druv/config.h"
#include "rtbase/library_entries.h"

namespace druv::config {
namespace {

const rtcore::LibraryEntry kConfigEntries[] = {
    rtcore::code_entry("_qV_getrtsconf", &qV_getrtsconf),
    rtcore::code_entry("_qV_GETIXBLKSZ", &qV_GETIXBLKSZ),
    rtcore::code_entry("_qV_GETLOCKMODE", &qV_GETLOCKMODE),
    rtcore::code_entry("_qV_GETRETRY", &qV_GETRETRY),
    rtcore::code_entry("_qV_GETSKIPONLOCK", &qV_GETSKIPONLOCK),
    rtcore::kEndOfEntries,
};
rtcore::LibraryEntryTable kConfigTable{kConfigEntries};

}  // namespace
}  // namespace druv::config
