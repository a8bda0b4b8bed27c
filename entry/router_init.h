// The routing layer's first call (also through ESDSFH or FHREDIR), in this
// order:
//   1. EXTFHSUB (the core handler).
//   2. The handler table (entry 1 the core handler) and the route table
//      (1024 zeroed slots; 9/105 later at the first open if they cannot be
//      had now).
//   3. XFHALLOWBREAK: "999" as its first three characters sets allow-break;
//      otherwise XFH_CLOSE_MAPPER becomes a run-unit exit procedure at
//      priority 209.
//   4. CBL_GET_OS_INFO: the double-byte flag.
//   5. The settings of router_settings.h.
//   6. The defaults of the handler configuration (handler_config.h).
//   7. ESDSSUB, when present, is called once and ESDS support is marked.
//   8. XFH_INITIALISE with (OS/VS rewrite, flush at commit, 0, allow-break).
//   9. BSIO, then STRIPE_INITIALIZE with the configuration file's name.
//
// Threads: the routing layer's rules.
#pragma once

namespace druv::entry {

void ensure_router_initialised();

// The run-unit exit procedure (XFH_CLOSE_MAPPER).
void close_mapper_at_run_unit_end();

}  // namespace druv::entry
