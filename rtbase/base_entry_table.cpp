// The run-time base's exported routines in the entry-name table, so that
// programs and the library's own modules can call them by name.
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
    data_entry("__qVdllinfo", const_cast<druv_dll_info*>(&_qVdllinfo)),
    kEndOfEntries,
};
LibraryEntryTable kRuntimeTable{kRuntimeEntries};

}  // namespace
}  // namespace druv::rtcore
