/*
 * Turns environment text and run-time tunables into one RouterSettings value. Each variable is
 * fetched as text, cut at its first space and parsed; a tunable is fetched through a two-byte
 * result. Input that is absent or does not parse becomes a neutral value such as 0 or kNotGiven,
 * so reading reports no errors.
 */
#include "entry/router_settings.h"

#include <algorithm>
#include <cctype>

#include "config/environment.h"
#include "druv/config.h"
#include "platform/endian.h"

namespace druv::entry {
namespace {

std::string_view variable(std::string_view name) {
  auto value = config::get_variable(name);
  return value ? *value : std::string_view{};
}

bool blank(std::string_view text) {
  // True for empty text as well, so an absent variable and one holding only spaces count alike.
  return std::all_of(text.begin(), text.end(), [](char c) { return c == ' '; });
}

std::uint16_t getter(int (*routine)(unsigned char*)) {
  // Zeroed first, so a routine that stores nothing reads as 0.
  unsigned char result[2] = {};
  (void)routine(result);
  return platform::load_be16(result);
}

std::string up_to_space(std::string_view text) {
  return std::string(text.substr(0, text.find(' ')));
}

std::uint8_t on_off(std::string_view text) {
  std::string word = up_to_space(text);
  for (char& c : word) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (word == "ON") return 1;
  if (word == "OFF") return 0;
  return kNotGiven;
}

}  // namespace

std::uint32_t leading_number(std::string_view text) {
  text = text.substr(0, text.find(' '));
  // Nine digits reach at most 999999999, which fits 32 bits, so the loop below cannot overflow.
  // "4096 X" gives 4096, while "4k" gives 0.
  if (text.empty() || text.size() > 9) return 0;
  std::uint32_t n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return 0;
    n = n * 10 + static_cast<std::uint32_t>(c - '0');
  }
  return n;
}

std::uint8_t node_size_code(std::uint32_t size) {
  switch (size) {
    case 4096:
      return 4;
    case 1024:
      return 2;
    case 512:
      return 1;
    default:
      return 0;
  }
}

RouterSettings read_router_settings() {
  RouterSettings s;
  s.trace_all = !blank(variable("XFHTRACE"));
  std::uint32_t node = leading_number(variable("XFHNODE"));
  // The tunable is asked only when the variable gave 0. A number such as 2048 is kept and then
  // gets code 0.
  if (node == 0) node = getter(qV_GETIXBLKSZ);
  s.node_size_code = node_size_code(node);
  s.skip_on_lock = getter(qV_GETSKIPONLOCK) != 0;
  s.lock_type = getter(qV_GETLOCKMODE) > 1 ? 1 : 0;
  s.retry_configured = getter(qV_GETRETRY) != 0;
  s.key_check = on_off(variable("XFHKEYCHECK"));
  s.status_program = up_to_space(variable("COBFSTATCONV")).substr(0, 260);
  if (auto idx = config::get_variable("IDXDATBUF")) {
    // Set even when the text parses to 0, which keeps a given 0 apart from an absent variable.
    s.idx_data_buffer_given = true;
    s.idx_data_buffer = leading_number(*idx);
  }
  s.cobdata = std::string(variable("COBDATA"));
  return s;
}

}  // namespace druv::entry
