/*
 * Finds the handlers and helper routines by name and calls them on behalf of the routing layer.
 * handler() keeps what it has bound in the router state, so later requests skip the lookup. The
 * redirector has two switches there: its bound handler, which stop_redirector clears, and
 * redirector_enabled, which redirector_takes turns off when the configuration routine is missing.
 */
#include "entry/outside_modules.h"

#include <cstring>

#include "druv/druv.h"
#include "callname/callname.h"
#include "entry/optional_entry.h"

namespace druv::entry {
namespace {

using Setup = std::int32_t();
using RedirectorConfig = std::int32_t(char* name, char* extension, std::uint8_t* flag);

// The sites are writable because the resolved entry is cached through them.
constinit rtcore::CallNameSite kEsdsSubSite{"ESDSSUB"};
constinit rtcore::CallNameSite kEsdsFuncSite{"ESDSFH_FUNC"};
constinit rtcore::CallNameSite kRedirFuncSite{"FHREDIR_FUNC"};
constinit rtcore::CallNameSite kRedirConfigSite{"FS_GET_FHREDIR_CONFIG"};
constinit rtcore::CallNameSite kRedirStopSite{"FHR_STOP"};

int32_t core_handler(std::uint8_t* operation, std::uint8_t* file_control) {
  return XFH_FUNC(operation, file_control);
}

// The field has no closing NUL: "abc" is followed by 257 spaces, and a text of 260 characters or
// more fills it completely.
void padded(char (&out)[260], std::string_view text) {
  std::memset(out, ' ', sizeof out);
  std::memcpy(out, text.data(), text.size() < sizeof out ? text.size() : sizeof out);
}

}  // namespace

Handler* handler(std::uint16_t number) {
  RouterState& r = router();
  if (number < kCoreHandler || number > kEsdsHandler) return nullptr;
  // Only a successful binding is remembered; a missing module is looked up again at the next call.
  if (r.handlers[number] != nullptr) return r.handlers[number];
  switch (number) {
    case kCoreHandler:
      r.handlers[number] = core_handler;
      break;
    case kRedirectorHandler:
      r.handlers[number] = optional_entry<Handler>(kRedirFuncSite);
      break;
    case kEsdsHandler:
      if (call_esds_setup()) r.handlers[number] = optional_entry<Handler>(kEsdsFuncSite);
      break;
  }
  return r.handlers[number];
}

bool handler_bound(std::uint16_t number) {
  return number >= kCoreHandler && number <= kEsdsHandler && router().handlers[number] != nullptr;
}

bool call_esds_setup() {
  Setup* setup = optional_entry<Setup>(kEsdsSubSite);
  if (setup == nullptr) return false;
  (void)setup();
  return true;
}

bool redirector_takes(std::string_view name, std::uint8_t flags_5c) {
  RouterState& r = router();
  if (!r.redirector_enabled) return false;
  RedirectorConfig* config = optional_entry<RedirectorConfig>(kRedirConfigSite);
  if (config == nullptr) {
    r.redirector_enabled = false;
    return false;
  }
  char name_field[260];
  char extension[260];
  padded(name_field, name);
  const std::size_t base = name.find_last_of("/\\:");
  const std::size_t dot = name.rfind('.');
  // The dot must come after the last separator: "C:\v1.2\data" has no extension, "C:\v1.2\a.dat"
  // has "dat".
  const bool has_extension =
      dot != std::string_view::npos && (base == std::string_view::npos || dot > base);
  padded(extension, has_extension ? name.substr(dot + 1) : std::string_view{});
  // Preset from the caller's flags, so a routine that leaves the byte alone confirms what they
  // said.
  std::uint8_t flag = flags_5c;
  (void)config(name_field, extension, &flag);
  return flag != 0;
}

void stop_redirector() {
  if (Setup* stop = optional_entry<Setup>(kRedirStopSite)) (void)stop();
  router().handlers[kRedirectorHandler] = nullptr;
}

}  // namespace druv::entry
