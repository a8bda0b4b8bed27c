// Fixed translation tables of the run-time's error numbers.  Constant data;
// any thread.
#include "rtbase/runtime_errors.h"

#include <array>

#include "platform/os_error.h"

namespace druv::rtcore {

namespace {

// API errors 1000..1013 in order.
constexpr std::array<int, kLastApiError - kFirstApiError + 1> kApiErrorTable = {
    105, 181, 181, 181, 14, 105, 100, 25, 107, 181, 20, 118, 36, 107};

}  // namespace

std::optional<int> runtime_error_for_api_error(std::uint32_t api_error) {
  if (api_error < kFirstApiError || api_error > kLastApiError) return std::nullopt;
  return kApiErrorTable[api_error - kFirstApiError];
}

int runtime_error_for_errno(int errno_value) {
  return platform::runtime_error_for_os_error(platform::os_error_from_errno(errno_value));
}

}  // namespace druv::rtcore
