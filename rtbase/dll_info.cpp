// The exported information record _qVdllinfo and the link with a host
// executable that exports one of its own.
#include "rtbase/dll_info.h"

#include <cstdint>

#include "druv/runtime.h"
#include "platform/host_module.h"

namespace druv::rtcore {

void* g_qv_init_list = nullptr;
void* g_qv_exit_list = nullptr;
void* g_qv_link_word = nullptr;

namespace {
constexpr std::int32_t kMarkerRecord[3] = {0, -1, 0};
}  // namespace

bool link_into_host_record() {
  void* host = platform::main_executable_symbol("_qVdllinfo");
  if (host == nullptr || host == &_qVdllinfo) return false;
  auto* record = static_cast<druv_dll_info*>(host);
  if (record->link_word == nullptr) return true;
  *record->link_word = const_cast<druv_dll_info*>(&_qVdllinfo);
  return true;
}

}  // namespace druv::rtcore

extern "C" const druv_dll_info _qVdllinfo = {
    0x01000000u,
    0,
    0,
    &druv::rtcore::g_qv_init_list,
    &druv::rtcore::g_qv_exit_list,
    druv::rtcore::kMarkerRecord,
    0,
    &druv::rtcore::g_qv_link_word,
};
