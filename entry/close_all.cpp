/*
 * Sends one rollback, then walks the route table from the top down, closing each chosen slot
 * through its own handler and releasing it. In close_mapper and close_data_sets the shared
 * initialised and shut_down flags decide whether the walk happens at all, so a second close_mapper
 * closes nothing.
 */
#include "entry/close_all.h"

#include <algorithm>
#include <array>

#include "druv/filecontrol.h"
#include "entry/open_route.h"
#include "entry/outside_modules.h"
#include "entry/router_state.h"
#include "xfh/file_control.h"

namespace druv::entry {
namespace {

// An empty FileControl with room for every field.
using EmptyFileControl = std::array<std::uint8_t, 128>;

void roll_back_everything() {
  EmptyFileControl fcd{};
  std::uint8_t rollback[2] = {DRUV_OP_FAMILY_STANDARD, DRUV_OP_ROLLBACK};
  Handler* h =
      handler_bound(kRedirectorHandler) ? handler(kRedirectorHandler) : handler(kCoreHandler);
  (void)h(rollback, fcd.data());
}

void close_slot(std::uint16_t number) {
  const RouteSlot slot = router().table.slot(number);
  EmptyFileControl record{};
  const xfh::FileControlView fcd(record.data());
  fcd.set_byte(DRUV_FC_OPEN_MODE, DRUV_OPEN_INPUT);
  fcd.set_native32(DRUV_FC_FILE_HANDLE, slot.handle());
  std::uint8_t close[2] = {DRUV_OP_FAMILY_STANDARD, DRUV_OP_CLOSE};
  // The close's answer is ignored and a slot without a handler skips the call; the slot is
  // released either way.
  if (Handler* h = handler(slot.handler())) (void)h(close, record.data());
  release_slot(router().table.slot(number));
}

}  // namespace

void close_all_files(bool data_sets_only) {
  roll_back_everything();
  RouterState& r = router();
  // Stopping at 1 keeps the unsigned counter from wrapping below 0, and slot 0 is never visited.
  for (std::size_t n = std::min(r.table.size(), RouteTable::kMaxSlots); n >= 1; --n) {
    const auto number = static_cast<std::uint16_t>(n);
    const RouteSlot slot = r.table.slot(number);
    if (!slot.in_use() || (data_sets_only && !slot.data_set())) continue;
    close_slot(number);
  }
}

void close_mapper() {
  RouterState& r = router();
  if (r.initialised && !r.shut_down) close_all_files(false);
  r.shut_down = true;
}

void close_data_sets() {
  RouterState& r = router();
  if (r.initialised && !r.shut_down) close_all_files(true);
}

}  // namespace druv::entry
