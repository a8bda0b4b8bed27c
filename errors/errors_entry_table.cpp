// Error reporting's exported routines in the entry-name table, so that programs and the library's own
// modules can call them by name.
#include "druv/errors.h"
#include "rtbase/library_entries.h"

namespace druv::rtcore {
namespace {

const LibraryEntry kErrorsEntries[] = {
    code_entry("_CBL_ERROR_API_REPORT", &CBL_ERROR_API_REPORT),
    code_entry("_CBL_NLS_GET_MSG", &CBL_NLS_GET_MSG),
    code_entry("_CBL_NLS_OPEN_MSG_FILE", &CBL_NLS_OPEN_MSG_FILE),
    code_entry("_CBL_NLS_READ_MSG", &CBL_NLS_READ_MSG),
    code_entry("_CBL_NLS_CLOSE_MSG_FILE", &CBL_NLS_CLOSE_MSG_FILE),
    code_entry("_qV_fh_set_fe_stat", &qV_fh_set_fe_stat),
    code_entry("_qV_fh_set_lasterror", &qV_fh_set_lasterror),
    code_entry("_qV_fh_set_id_stat", &qV_fh_set_id_stat),
    kEndOfEntries,
};
LibraryEntryTable kErrorsTable{kErrorsEntries};

}  // namespace
}  // namespace druv::rtcore
