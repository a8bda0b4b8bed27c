// The routing layer's exported entries: QVFH (also MAPPER), ESDSFH, FHREDIR,
// XFH_CLOSE_MVS, XFH_CLOSE_MAPPER and FHR_CLOSE.  Each is a program of the
// library and is entered in the entry-name table; the name EXTFH is bound to
// QVFH (callname/callname_binding.h).
#include "druv/druv.h"
#include "entry/close_all.h"
#include "entry/outside_modules.h"
#include "entry/routing.h"
#include "rtbase/library_entries.h"
#include "startup/program_registry.h"

namespace {

using druv::entry::EntryKind;

constinit druv::rtcore::ProgramDescriptor kQvfhProgram{"QVFH"};
constinit druv::rtcore::ProgramDescriptor kEsdsfhProgram{"ESDSFH"};
constinit druv::rtcore::ProgramDescriptor kFhredirProgram{"FHREDIR"};
constinit druv::rtcore::ProgramDescriptor kCloseMvsProgram{"XFH_CLOSE_MVS"};
constinit druv::rtcore::ProgramDescriptor kCloseMapperProgram{"XFH_CLOSE_MAPPER"};
constinit druv::rtcore::ProgramDescriptor kFhrCloseProgram{"FHR_CLOSE"};

}  // namespace

DRUV_EXPORT int32_t QVFH(unsigned char* operation, unsigned char* file_control) {
  DRUV_PROGRAM_SCOPE(kQvfhProgram);
  return druv::entry::route_request(operation, file_control, EntryKind::kQvfh);
}

DRUV_EXPORT int32_t MAPPER(unsigned char* operation, unsigned char* file_control) {
  return QVFH(operation, file_control);
}

DRUV_EXPORT int32_t ESDSFH(unsigned char* operation, unsigned char* file_control) {
  DRUV_PROGRAM_SCOPE(kEsdsfhProgram);
  return druv::entry::route_request(operation, file_control, EntryKind::kEsdsfh);
}

DRUV_EXPORT int32_t FHREDIR(unsigned char* operation, unsigned char* file_control) {
  DRUV_PROGRAM_SCOPE(kFhredirProgram);
  return druv::entry::route_request(operation, file_control, EntryKind::kFhredir);
}

DRUV_EXPORT int32_t XFH_CLOSE_MVS(void) {
  DRUV_PROGRAM_SCOPE(kCloseMvsProgram);
  druv::entry::close_data_sets();
  return 0;
}

DRUV_EXPORT int32_t XFH_CLOSE_MAPPER(void) {
  DRUV_PROGRAM_SCOPE(kCloseMapperProgram);
  druv::entry::close_mapper();
  return 0;
}

// The run-time has no cancel service for modules loaded by name: the
// redirector's handler is forgotten, so that its next use binds it again.
DRUV_EXPORT int32_t FHR_CLOSE(void) {
  DRUV_PROGRAM_SCOPE(kFhrCloseProgram);
  druv::entry::stop_redirector();
  return 0;
}

namespace {

const druv::rtcore::LibraryEntry kRoutingEntries[] = {
    druv::rtcore::code_entry("_QVFH", &QVFH),
    druv::rtcore::code_entry("_MAPPER", &MAPPER),
    druv::rtcore::code_entry("_ESDSFH", &ESDSFH),
    druv::rtcore::code_entry("_FHREDIR", &FHREDIR),
    druv::rtcore::code_entry("_XFH_CLOSE_MVS", &XFH_CLOSE_MVS),
    druv::rtcore::code_entry("_XFH_CLOSE_MAPPER", &XFH_CLOSE_MAPPER),
    druv::rtcore::code_entry("_FHR_CLOSE", &FHR_CLOSE),
    druv::rtcore::kEndOfEntries,
};
druv::rtcore::LibraryEntryTable kRoutingTable{kRoutingEntries};

}  // namespace
