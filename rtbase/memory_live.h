// The memory manager's table of live blocks (layout in memory_block.h).
// Only the manager's own modules use it, always under its section.
#pragma once

#include "rtbase/memory_block.h"

namespace druv::rtcore {

// The caller's area of the block whose trailer this is.
[[nodiscard]] void* area_of_trailer(BlockTrailer* trailer);

// Enters a new block (its trailer filled in); false when the table could not
// be made at all (the C heap refused its first buckets).
[[nodiscard]] bool enter_live(LiveBlocks& live, BlockTrailer* trailer);
// The trailer of the live block whose area is `area`, else null.
[[nodiscard]] BlockTrailer* find_live(const LiveBlocks& live, const void* area);
void remove_live(LiveBlocks& live, BlockTrailer* trailer);

}  // namespace druv::rtcore
