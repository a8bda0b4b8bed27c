// The exported error and file status routines: C wrappers over fatal.h and
// errors_file_status.h.  Nothing throws out of them.
#include <cstring>
#include <string_view>

#include "druv/errors.h"
#include "platform/endian.h"
#include "errors/errors_file_status.h"
#include "rtbase/fatal.h"

namespace {

constexpr std::size_t kMaxRoutineName = 256;

// Gives the part of the text before the first NUL or space, looking at no more than max_length
// characters: "OPEN  " gives "OPEN". The result points into the caller's text, so it must not
// outlive it; null gives an empty view.
std::string_view cobol_text(const char* text, std::size_t max_length) {
  if (text == nullptr) return {};
  std::size_t length = 0;
  while (length < max_length && text[length] != '\0' && text[length] != ' ') ++length;
  return {text, length};
}

}  // namespace

DRUV_EXPORT int32_t CBL_ERROR_API_REPORT(const unsigned char* api_error, const char* routine) {
  // A null error pointer is reported as number 0.
  std::uint32_t number = api_error != nullptr ? druv::platform::load_be32(api_error) : 0;
  druv::rtcore::raise_api_error(number, cobol_text(routine, kMaxRoutineName));
}

DRUV_EXPORT int32_t qV_fh_set_fe_stat(const unsigned char* index) {
  // Read high byte first whatever the machine's order, then kept for the calling thread.
  std::uint32_t value = druv::platform::load_be32(index);
  druv::rtcore::thread_file_error().pending_index = value;
  return static_cast<int32_t>(value);
}

DRUV_EXPORT int32_t qV_fh_set_lasterror(const unsigned char* error) {
  druv::rtcore::set_last_os_error(druv::platform::load_be32(error));
  return 0;
}

DRUV_EXPORT int32_t qV_fh_set_id_stat(unsigned char* status) {
  druv::rtcore::TwoByteStatus converted = druv::rtcore::identify_status(
      {status[0], status[1]}, druv::rtcore::two_digit_statuses_wanted());
  status[0] = converted[0];
  status[1] = converted[1];
  // The bytes are rewritten in place and also returned as one number, first byte high: "35" gives
  // 0x3335.
  return converted[0] << 8 | converted[1];
}
