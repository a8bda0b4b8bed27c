// Slot geometry of relative files (layout in slot_geometry.h).
#include "xfh/rel/slot_geometry.h"

#include <algorithm>

#include "xfh/record/record_header.h"

namespace druv::xfh::rel {

// Turns a file's record attributes into slot offsets and sizes, and produces the trailers and
// empty slots that match them. The trailer size chosen here later selects the one- or two-byte
// trailer form, so both trailer functions depend on a geometry that has been filled in. A fixed
// layout with 80-byte records and CR LF gets 82-byte slots, which puts record 3 at offset 164.
SlotGeometry make_slot_geometry(const SlotLayoutInputs& in) {
  SlotGeometry g;
  // Compressed records need the header even in a fixed-length file, because their stored length
  // varies.
  g.variable_layout = in.variable_length || in.compression != 0;
  g.compression = in.compression;
  g.max_record_length = in.max_record_length;
  g.trailer_size = in.line_feed_only ? 1 : 2;
  if (g.variable_layout) {
    const bool compressed = in.compression != 0;
    g.data_start = kVariableDataStart;
    g.header_size =
        static_cast<std::uint32_t>(record::record_header_width(in.max_record_length, compressed));
    g.data_size = record::sizing_length(in.max_record_length, compressed);
  } else {
    g.data_start = 0;
    g.header_size = 0;
    g.data_size = in.max_record_length;
  }
  g.slot_size = g.header_size + g.data_size + g.trailer_size;
  return g;
}

Trailer SlotGeometry::present_trailer() const {
  if (line_feed_only()) return Trailer{{kLineFeed, 0}, 1};
  return Trailer{{kCarriageReturn, kLineFeed}, 2};
}

Trailer SlotGeometry::empty_trailer() const {
  if (line_feed_only()) return Trailer{{kEmptyMark, 0}, 1};
  return Trailer{{kCarriageReturn, kEmptyMark}, 2};
}

void fill_empty_slots(const SlotGeometry& geometry, std::span<std::uint8_t> out) {
  std::fill(out.begin(), out.end(), std::uint8_t{0});
  const Trailer empty = geometry.empty_trailer();
  // The bound keeps each trailer inside the span; a remainder shorter than a slot would stay zero.
  for (std::size_t slot = 0; slot + geometry.slot_size <= out.size(); slot += geometry.slot_size) {
    std::copy_n(empty.bytes.begin(), empty.size, out.begin() + slot + geometry.trailer_offset());
  }
}

}  // namespace druv::xfh::rel
