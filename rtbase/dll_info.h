// The words that the exported record _qVdllinfo points to: the published
// initialisation and exit lists and the library's link word.  Written once by
// the start-up (the lists when they are built, the host's link at priority
// 0), read by anyone afterwards.
#pragma once

namespace druv::rtcore {

// Each holds the address of a zero-terminated array of function addresses
// once the lists are built.
extern void* g_qv_init_list;
extern void* g_qv_exit_list;
// The word that every ProgramDescriptor of the library points to.
extern void* g_qv_link_word;

// When the main executable exports its own _qVdllinfo record, stores the
// address of the library's record where the host record's last word points.
// Returns true when a host record was found.
bool link_into_host_record();

}  // namespace druv::rtcore
