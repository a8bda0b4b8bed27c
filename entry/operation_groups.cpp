/*
 * Sorts operation codes for the routing layer, giving the path of a standard code by comparison
 * and the status for a file that is not open from a table built at compile time.
 */
#include "entry/operation_groups.h"

#include <array>

#include "druv/filecontrol.h"

namespace druv::entry {
namespace {

enum Group : std::uint8_t { kOther = 0, kRead = 1, kWrite = 2, kUpdate = 3 };

// A code not listed keeps the zero of the initialiser, which is kOther. For example 0xDA lies in
// D6 to DB, becomes kRead and is answered with kNotOpenForInput.
constexpr std::array<std::uint8_t, 256> build_groups() {
  std::array<std::uint8_t, 256> g{};
  for (int c = 0x8C; c <= 0x8F; ++c) g[c] = kRead;
  for (int c = 0xD6; c <= 0xDB; ++c) g[c] = kRead;
  for (int c = 0xE8; c <= 0xEB; ++c) g[c] = kRead;
  for (int c : {0xC9, 0xDE, 0xDF, 0xF1, 0xF5, 0xF6, 0xF9, 0xFE, 0xFF}) g[c] = kRead;
  for (int c = 0xE1; c <= 0xE6; ++c) g[c] = kWrite;
  for (int c : {0xEC, 0xED, 0xF2, 0xF3}) g[c] = kWrite;
  for (int c : {0xF4, 0xF7}) g[c] = kUpdate;
  return g;
}

constexpr std::array<std::uint8_t, 256> kGroups = build_groups();

}  // namespace

Path standard_path(std::uint8_t code) {
  if (code <= DRUV_OP_OPEN_INPUT_REVERSED || code == DRUV_OP_DELETE_FILE) return Path::kOpenType;
  if (code == DRUV_OP_COMMIT || code == DRUV_OP_ROLLBACK) return Path::kDirect;
  return Path::kOpenFile;
}

xfh::FileStatus closed_file_answer(std::uint8_t family, std::uint8_t code) {
  // The groups describe the standard family alone, so the same code in another family must not
  // reach the table.
  if (family != DRUV_OP_FAMILY_STANDARD || code < 0x80) return xfh::status::kNotOpen;
  switch (kGroups[code]) {
    case kRead:
      return xfh::status::kNotOpenForInput;
    case kWrite:
      return xfh::status::kNotOpenForOutput;
    case kUpdate:
      return xfh::status::kNotOpenForIo;
    default:
      return xfh::status::kNotOpen;
  }
}

}  // namespace druv::entry
