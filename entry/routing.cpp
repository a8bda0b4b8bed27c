/*
 * Takes one file request from an entry point to the routine that serves it and brings back its
 * return code. The request passes the null check, first-call initialisation and the shut-down
 * test, and is then sent on by the two bytes of its operation code: the first picks the family,
 * the second the path within it. The outcome travels in two places, the status in the FileControl
 * and the return code, and a status other than "00" is converted last.
 */
#include "entry/routing.h"

#include "druv/filecontrol.h"
#include "entry/close_all.h"
#include "entry/open_route.h"
#include "entry/operation_groups.h"
#include "entry/outside_modules.h"
#include "entry/router_init.h"
#include "entry/router_state.h"
#include "entry/status_conversion.h"

namespace druv::entry {
namespace {

constexpr std::uint8_t kCloseAll = 0x01;
constexpr std::uint8_t kReserveMemory = 0x02;
constexpr std::uint8_t kResolveName = 0x10;

bool commits_in_core(std::uint8_t code) {
  return code == 0x07 || code == 0x08 || code == 0x11 || code == 0x12;
}

std::int32_t second_handler_request(const std::uint8_t* operation,
                                    const xfh::FileControlView& fcd) {
  // The redirector gets its own copy, so the test of operation[1] further down still sees the code
  // as requested even if the handler changes its bytes.
  std::uint8_t copy[2] = {operation[0], operation[1]};
  std::int32_t rc = 0;
  bool handled = false;
  if (handler_bound(kRedirectorHandler)) {
    rc = handler(kRedirectorHandler)(copy, fcd.bytes());
    handled = true;
  }
  if (commits_in_core(operation[1])) {
    std::uint8_t commit[2] = {DRUV_OP_FAMILY_STANDARD, DRUV_OP_COMMIT};
    // Runs after the redirector and overwrites its return code, so for these four codes the caller
    // gets the core handler's result. FF 07 with a bound redirector therefore makes two calls.
    rc = handler(kCoreHandler)(commit, fcd.bytes());
    handled = true;
  }
  // Reached with no redirector bound and a code outside the four; the return code stays 0 and only
  // the status tells of the refusal.
  if (!handled) fcd.set_status(xfh::status::kUnsupported);
  return rc;
}

std::int32_t direct_request(std::uint8_t* operation, const xfh::FileControlView& fcd) {
  const std::uint16_t number =
      handler_bound(kRedirectorHandler) ? kRedirectorHandler : kCoreHandler;
  return handler(number)(operation, fcd.bytes());
}

std::int32_t router_request(std::uint8_t* operation, const xfh::FileControlView& fcd,
                            EntryKind entry) {
  switch (operation[1]) {
    case kCloseAll:
      close_all_files(false);
      fcd.set_status(xfh::status::kOk);
      return 0;
    case kReserveMemory:
      return handler(kCoreHandler)(operation, fcd.bytes());
    case kResolveName:
      resolved_name_request(fcd, entry);
      return 0;
    default:
      return open_file_request(operation, fcd);
  }
}

std::int32_t choose_path(std::uint8_t* operation, const xfh::FileControlView& fcd,
                         EntryKind entry) {
  switch (operation[0]) {
    case DRUV_OP_FAMILY_STANDARD:
      switch (standard_path(operation[1])) {
        case Path::kOpenType:
          return open_type_request(operation, fcd, entry);
        case Path::kDirect:
          return direct_request(operation, fcd);
        case Path::kOpenFile:
          return open_file_request(operation, fcd);
      }
      // Reached only if standard_path answers a value outside the three cases above.
      return 0;
    case DRUV_OP_FAMILY_SECOND_HANDLER:
      return second_handler_request(operation, fcd);
    case DRUV_OP_FAMILY_ROUTER:
      return router_request(operation, fcd, entry);
    case DRUV_OP_FAMILY_SPECIAL:
      if (operation[1] == DRUV_SP_FILE_INFO || operation[1] == DRUV_SP_OPEN_EXCLUSIVE) {
        return open_type_request(operation, fcd, entry);
      }
      return open_file_request(operation, fcd);
    default:
      return open_file_request(operation, fcd);
  }
}

}  // namespace

std::int32_t route_request(std::uint8_t* operation, std::uint8_t* file_control, EntryKind entry) {
  // Without both records there may be nowhere to store a status, so its value is returned as the
  // return code instead.
  if (operation == nullptr || file_control == nullptr) return xfh::status::kUnsupported.value();
  ensure_router_initialised();
  const xfh::FileControlView fcd(file_control);
  std::int32_t rc = 0;
  if (router().shut_down) {
    fcd.set_status(xfh::status::kShutDown);
    fcd.set_byte(DRUV_FC_OPEN_MODE, DRUV_OPEN_CLOSED);
  } else {
    // Everything below works on this copy, so the caller's operation bytes stay as they were
    // whatever a handler does to its argument.
    std::uint8_t copy[2] = {operation[0], operation[1]};
    rc = choose_path(copy, fcd, entry);
  }
  // Covers the shut-down answer too, since that status is set above without leaving the function.
  if (fcd.status() != xfh::status::kOk) rc = convert_status(fcd, rc);
  return rc;
}

}  // namespace druv::entry
