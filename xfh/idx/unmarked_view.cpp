// Where node 0 keeps the update marker (unmarked_view.h).
#include "xfh/idx/unmarked_view.h"

#include <algorithm>
#include <array>

#include "platform/endian.h"
#include "xfh/idx/index_header.h"

namespace druv::xfh::idx {

MarkerPlace marker_place(std::span<const std::uint8_t> node0) {
  static constexpr std::array<std::uint8_t, 6> kFixedSlotMagic = {0xFE, 0x53, 0x02, 0x02, 0x04, 0x04};
  MarkerPlace place;
  // Too short a buffer leaves the list of marker offsets empty and the value 0, which a caller
  // takes for an unmarked file.
  if (node0.size() < kIndexHeaderSize) return place;
  if (std::equal(kFixedSlotMagic.begin(), kFixedSlotMagic.end(), node0.begin())) {
    place.bytes = {0x0C};
    place.value = node0[0x0C];
    place.collation_id = platform::load_be16(node0.data() + 0x13);
  } else {
    // The marker is two bytes here, high byte first: 01 at 06 and 02 at 07 give 258.
    place.bytes = {0x06, 0x07};
    place.value = platform::load_be16(node0.data() + 0x06);
    place.collation_id = platform::load_be16(node0.data() + 0x2E);
  }
  return place;
}

}  // namespace druv::xfh::idx
