// The routing layer's handling of one file request (QVFH, MAPPER, ESDSFH,
// FHREDIR):
//
//   1. The first call initialises the routing layer (router_init.h).  After
//      shut-down every request answers 9/027 with open_mode 0x80, and no
//      file is touched.
//   2. The path is chosen by the operation code:
//      FA    open-type, open-file or direct (operation_groups.h);
//      FF    to the redirector's handler when it is bound; FF 07, FF 08,
//            FF 11 and FF 12 are also passed to the core handler as FA DC;
//            with neither, 9/161;
//      02    02 01 closes every file (close_all.h), 02 02 goes to the core
//            handler, 02 10 resolves the name and copies the 260-byte
//            resolved name to record_area (9/004 when the name would go to
//            another handler than the core);
//      00    00 06 and 00 07 are open-type, the rest open-file;
//      other open-file.
//   3. Direct: the redirector's handler when bound, else the core handler.
//   4. Open-type and open-file: open_route.h.
//   5. A status other than "00" goes through status conversion
//      (status_conversion.h).
// The result is the return code of the last routine called.
//
// Threads: requests must not run on two threads at once.
#pragma once

#include <cstdint>

namespace druv::entry {

enum class EntryKind : std::uint8_t { kQvfh, kEsdsfh, kFhredir };

std::int32_t route_request(std::uint8_t* operation, std::uint8_t* file_control, EntryKind entry);

}  // namespace druv::entry
