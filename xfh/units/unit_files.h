// Multiple unit files: record sequential files (lock_flags_19 bit 0x02)
// whose data are spread over units numbered from 1, each a physical file
// with a unit header (unit_header.h), between which an open moves on CLOSE
// REEL/UNIT or when READ NEXT meets the end of a unit from which more
// units follow.
//
// The steps the sequential organisation calls:
//   OPEN, before the physical open    ask_for_first_unit: the operator is
//                                     asked for unit 1; a reply names the
//                                     directory of the unit
//   OPEN, once the file is open       set_up_unit: OPEN OUTPUT writes the
//                                     header of unit 1 ("N"); other opens
//                                     check that the unit is the one
//                                     expected ("39" otherwise) and learn
//                                     whether more follow; data start at 256
//                                     (128 for a unit that carries the
//                                     ordinary file header instead, whose
//                                     bytes 44 and 45 are then the
//                                     more-units switch and the unit number)
//   moving on                         move_to_next_unit: the unit's header
//                                     marked "A" (writer) or "I" (reader),
//                                     the unit closed, the operator asked
//                                     for the next one, which is created
//                                     (output) or opened and checked
// The organisation writes out its buffer before it moves on and positions
// the open at the new unit's data start afterwards.
//
// With nobody to ask (no terminal, or its input at an end) the request
// answers 9/100 and the open stays on the unit it had.  Devices cannot be
// multiple unit files ("39").
//
// Threads: the core handler is not entered on two threads at once.
#pragma once

#include <cstdint>

#include "xfh/call.h"

namespace druv::xfh::units {

struct UnitState {
  std::uint32_t unit = 0;  // 0 for ordinary files
  bool more_follow = false;
  bool unit_header = false;  // the unit carries the 256-byte unit header
};

[[nodiscard]] FileStatus ask_for_first_unit(Call& call);
[[nodiscard]] FileStatus set_up_unit(Call& call, UnitState& state, std::uint32_t expected);
[[nodiscard]] FileStatus move_to_next_unit(Call& call, UnitState& state);

}  // namespace druv::xfh::units
