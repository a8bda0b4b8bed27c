/*
 * Brings the routing layer up once, driven by a flag in the shared router state. The first request
 * runs the steps in a fixed order and stores what they find in that state, where later requests
 * read it; later calls return at once. Results of the outside start calls are dropped, so a
 * failure there does not stop the remaining steps.
 */
#include "entry/router_init.h"

#include <cstring>
#include <string>

#include "config/environment.h"
#include "druv/druv.h"
#include "druv/runtime.h"
#include "druv/stripe.h"
#include "entry/close_all.h"
#include "entry/handler_config.h"
#include "entry/outside_modules.h"
#include "entry/router_state.h"
#include "platform/endian.h"
#include "xfh/trace_seam.h"
#include "startup/os_info.h"

namespace druv::entry {
namespace {

constexpr std::uint8_t kExitPriority = 209;
constexpr std::size_t kOsInfoBlock = 13;

bool allow_break_requested() {
  auto value = config::get_variable("XFHALLOWBREAK");
  // Only the first three characters count, so "9991" also switches it on; an absent variable
  // leaves it off.
  return value && value->starts_with("999");
}

void install_exit_procedure() {
  druv_exit_proc_block block{};
  druv_exit_procedure procedure = close_mapper_at_run_unit_end;
  std::memcpy(block.procedure, &procedure, sizeof procedure);
  block.priority = kExitPriority;
  const unsigned char function = DRUV_EXIT_PROC_INSTALL_PRIORITY;
  (void)CBL_EXIT_PROC(&function, reinterpret_cast<unsigned char*>(&block));
}

bool double_byte_characters() {
  std::uint8_t block[kOsInfoBlock] = {};
  // The block carries its own length, 13, in its first two bytes, high byte first. The flag is bit
  // 0x01 of byte 7 and is believed only when the call returns 0.
  platform::store_be16(block, kOsInfoBlock);
  return rtcore::fill_os_info_block(block) == 0 && (block[7] & 0x01) != 0;
}

void initialise_stripe_layer() {
  (void)BSIO();
  const std::string name = configuration_file_name();
  char field[256];
  std::memset(field, ' ', sizeof field);
  std::memcpy(field, name.data(), name.size() < sizeof field ? name.size() : sizeof field);
  const std::uint16_t length = static_cast<std::uint16_t>(name.size());
  (void)STRIPE_INITIALIZE(field, &length);
}

}  // namespace

void close_mapper_at_run_unit_end() { (void)XFH_CLOSE_MAPPER(); }

void ensure_router_initialised() {
  RouterState& r = router();
  if (r.initialised) return;
  // Set before the steps run, so a call that comes back here during them returns at once instead
  // of starting the sequence again.
  r.initialised = true;
  (void)EXTFHSUB();
  for (Handler*& h : r.handlers) h = nullptr;
  (void)handler(kCoreHandler);
  (void)r.table.ensure_allocated();
  r.allow_break = allow_break_requested();
  if (!r.allow_break) install_exit_procedure();
  r.double_byte = double_byte_characters();
  r.settings = read_router_settings();
  const DefaultConfiguration defaults = read_default_configuration();
  if (const std::string& name = global_settings().trace_file_name; !name.empty()) {
    xfh::trace_file_name(name);
  }
  r.esds_present = call_esds_setup();
  const unsigned char block[4] = {defaults.osvs_rewrite, defaults.commit_flush, 0, r.allow_break};
  (void)XFH_INITIALISE(block);
  initialise_stripe_layer();
}

}  // namespace druv::entry
