// The run-time core's exported routines in the entry-name table, so that
// programs and the library's own modules can call them by name.
#include "druv/errors.h"
#include "druv/rtcore.h"
#include "druv/runtime.h"
#include "rtbase/library_entries.h"

namespace druv::rtcore {
namespace {

const LibraryEntry kRuntimeEntries[] = {
    code_entry("_CBL_THREAD_PROG_LOCK", &CBL_THREAD_PROG_LOCK),
    code_entry("_CBL_THREAD_PROG_UNLOCK", &CBL_THREAD_PROG_UNLOCK),
    code_entry("_I_CBL_THREAD", &I_CBL_THREAD),
    code_entry("__COYIELD", &_COYIELD),
    code_entry("_CBL_ALLOC_MEM", &CBL_ALLOC_MEM),
    code_entry("_CBL_FREE_MEM", &CBL_FREE_MEM),
    code_entry("_I_SHAREDMEM", &I_SHAREDMEM),
    code_entry("_CBL_EXIT_PROC", &CBL_EXIT_PROC),
    code_entry("_cobpostexitproc", &cobpostexitproc),
    code_entry("_I_OBJHANDLER", &I_OBJHANDLER),
    code_entry("_CBL_GET_OS_INFO", &CBL_GET_OS_INFO),
    code_entry("_CBL_ERROR_API_REPORT", &CBL_ERROR_API_REPORT),
    code_entry("_CBL_NLS_GET_MSG", &CBL_NLS_GET_MSG),
    code_entry("_CBL_NLS_OPEN_MSG_FILE", &CBL_NLS_OPEN_MSG_FILE),
    code_entry("_CBL_NLS_READ_MSG", &CBL_NLS_READ_MSG),
    code_entry("_CBL_NLS_CLOSE_MSG_FILE", &CBL_NLS_CLOSE_MSG_FILE),
    code_entry("_qV_fh_set_fe_stat", &qV_fh_set_fe_stat),
    code_entry("_qV_fh_set_lasterror", &qV_fh_set_lasterror),
    code_entry("_qV_fh_set_id_stat", &qV_fh_set_id_stat),
    data_entry("__qVdllinfo", const_cast<druv_dll_info*>(&_qVdllinfo)),
    kEndOfEntries,
};
LibraryEntryTable kRuntimeTable{kRuntimeEntries};

}  // namespace
}  // namespace druv::rtcore
