/*
 * Fills the state shared through core(): options from a four-byte block, the character-set flag
 * from the system, then the work areas and the first table page. Unless breaks are allowed, it
 * also registers an exit procedure that releases the two buffers. ensure_core_initialised does the
 * same with a null block if nothing has been initialised yet.
 */
#include "xfh/initialise.h"

#include <cstring>

#include "druv/runtime.h"
#include "platform/endian.h"
#include "startup/os_info.h"
#include "xfh/core_state.h"
#include "xfh/file_status.h"

namespace druv::xfh {
namespace {

constexpr std::uint8_t kExitPriority = 210;
constexpr std::size_t kOsInfoBlock = 13;

void release_at_run_unit_end() { release_core_work_areas(); }

bool double_byte_characters() {
  std::uint8_t block[kOsInfoBlock] = {};
  // The block starts with its own size, big-endian, so its first two bytes are 00 0D before the
  // call.
  platform::store_be16(block, kOsInfoBlock);
  // A failed query counts as no double-byte characters.
  if (rtcore::fill_os_info_block(block) != 0) return false;
  return (block[7] & 0x01) != 0;
}

void install_exit_procedure() {
  druv_exit_proc_block block{};
  druv_exit_procedure procedure = release_at_run_unit_end;
  std::memcpy(block.procedure, &procedure, sizeof procedure);
  block.priority = kExitPriority;
  const unsigned char function = DRUV_EXIT_PROC_INSTALL_PRIORITY;
  (void)CBL_EXIT_PROC(&function, reinterpret_cast<unsigned char*>(&block));
}

}  // namespace

std::int32_t initialise_core(const std::uint8_t* block) {
  CoreState& c = core();
  const std::uint8_t zero[4] = {};
  // Null acts as four zero bytes: the four block options are off, so the exit procedure is
  // installed.
  if (block == nullptr) block = zero;
  c.options.osvs_rewrite = block[0] != 0;
  c.options.commit_flush = block[1] != 0;
  c.options.qvio_line_files = block[2] != 0;
  c.options.allow_break = block[3] != 0;
  c.options.double_byte = double_byte_characters();
  c.initialised = true;
  if (!c.options.allow_break) install_exit_procedure();
  if (c.header_buffer.get(0).empty() || c.general_buffer.get(0).empty() ||
      !c.table.ensure_first_page()) {
    return status::kNoMemory.value();
  }
  return 0;
}

void ensure_core_initialised() {
  if (!core().initialised) (void)initialise_core(nullptr);
}

void release_core_work_areas() {
  CoreState& c = core();
  c.header_buffer.release();
  c.general_buffer.release();
}

}  // namespace druv::xfh
