/*
 * Derives the layout numbers of an indexed file from its format code: widths, alignment, node
 * size, the stored node-size field and the offset limit. The functions keep no state.
 * create_format maps a request to a real format, whose code then selects the values in the other
 * functions, and make_geometry gathers them for the node code. node_size_field and
 * node_size_from_field convert between the node size and its header form.
 */
#include "xfh/idx/index_format.h"

namespace druv::xfh::idx {

std::uint8_t create_format(std::uint8_t requested) {
  switch (requested) {
    case 0: return 2;
    case 1: case 2: case 3: case 4: case 8: case 9: return requested;
    case 14: return 4;
    default: return 8;
  }
}

bool stored_format(std::uint8_t format) {
  return format <= 4 || format == 8 || format == 9;
}

std::uint8_t pointer_width_for(std::uint8_t format, bool wide_pointers) {
  if (format == 8 || format == 9) return wide_pointers ? 8 : 6;
  return format == 0 ? 2 : 4;
}

std::uint8_t counter_width_for(std::uint8_t format) {
  return (format == 4 || format == 8 || format == 9) ? 4 : 2;
}

std::uint8_t alignment_for(std::uint8_t format) {
  return (format == 8 || format == 9) ? 8 : 4;
}

std::uint8_t newline_length_for(std::uint8_t format) {
  return format == 1 ? 1 : format == 2 ? 2 : 0;
}

// Code 2 rules out 512-byte nodes and code 4 rules out 1024 as well. A longest key of 40 gives 512
// with code 1, 1024 with code 2 and 4096 with code 4.
NodeSizeChoice choose_node_size(std::uint32_t longest, std::uint8_t node_size_code,
                                std::uint8_t format) {
  NodeSizeChoice choice;
  if (longest > kLongestKey) {
    choice.status = status::kAttributeConflict;
    return choice;
  }
  const std::uint8_t code = format == 2 ? 1 : node_size_code;
  if (longest < 51 && code != 2 && code != 4) {
    choice.node_size = 512;
  } else if (longest < 101 && code != 4) {
    choice.node_size = 1024;
  } else {
    choice.node_size = 4096;
  }
  return choice;
}

std::uint32_t record_area_for_nodes(std::uint32_t max_record_length, std::uint32_t counter_area,
                                    bool variable) {
  // Summed in 64 bits and capped, because a wrapped 32-bit sum would pass for a small area. A
  // variable record of up to 80 bytes with 8 bytes of counters gives 90.
  const std::uint64_t area = std::uint64_t{max_record_length} + counter_area + (variable ? 2 : 0);
  return area > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<std::uint32_t>(area);
}

IndexGeometry make_geometry(std::uint8_t format, std::uint32_t node_size,
                            std::uint8_t pointer_width, std::uint8_t header_width) {
  IndexGeometry g;
  g.format = format;
  g.node_size = node_size;
  g.pointer_width = pointer_width;
  g.newline_length = newline_length_for(format);
  g.counter_width = format == 0 ? 0 : counter_width_for(format);
  if (format == 8 || format == 9) {
    g.node_header_width = header_width;
    // In the one-file formats a node is a record of the file, so its contents start after the
    // record header and the 2-byte used length.
    g.node_body_offset = static_cast<std::uint8_t>(2 + header_width);
  } else {
    g.node_header_width = 0;
    g.node_body_offset = 2;
  }
  return g;
}

std::uint32_t node_size_field(const IndexGeometry& g) {
  if (g.format == 1 || g.format == 2) return g.node_size - g.newline_length;
  if (g.single_file()) return g.node_size - g.node_header_width;
  return g.node_size - 2;
}

std::uint32_t node_size_from_field(std::uint8_t format, std::uint32_t field,
                                   std::uint8_t header_width) {
  // Rounding restores what the field left out: 1022 in format 3 becomes 1024 again.
  const auto round4 = [](std::uint32_t v) { return (v + 3u) & ~3u; };
  if (format == 1 || format == 2) return field + newline_length_for(format);
  if (format == 8 || format == 9) return round4(field + header_width);
  if (format == 0) return field;
  return round4(field);
}

std::uint64_t largest_offset(std::uint8_t pointer_width, bool duplicate_compression,
                             bool shared_data_limit) {
  switch (pointer_width) {
    case 2: return 0xFFFFu;
    case 6: return (std::uint64_t{1} << 47) - 1;
    case 8: return (std::uint64_t{1} << 55) - 1;
    default:
      // Only this branch looks at the flags, and the shared limit wins when both are set because
      // it is the lower one.
      if (shared_data_limit) return (std::uint64_t{1} << 30) - 1;
      if (duplicate_compression) return (std::uint64_t{1} << 31) - 1;
      return 0xFFFFFFFFu;
  }
}

}  // namespace druv::xfh::idx
