#include "platform/locale.h"

#include <langinfo.h>
#include <locale.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace druv::platform {
namespace {

std::atomic<locale_t> g_user_locale{static_cast<locale_t>(nullptr)};

// The "C" locale stands in until set-up, and when the user's names fail.
locale_t c_locale() {
  static const locale_t kC = ::newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return kC;
}

locale_t active() {
  locale_t user = g_user_locale.load(std::memory_order_acquire);
  return user != static_cast<locale_t>(nullptr) ? user : c_locale();
}

}  // namespace

void set_up_user_locale() {
  if (g_user_locale.load(std::memory_order_acquire) != static_cast<locale_t>(nullptr)) return;
  locale_t user = ::newlocale(LC_ALL_MASK, "", static_cast<locale_t>(nullptr));
  if (user == static_cast<locale_t>(nullptr)) return;
  locale_t expected = static_cast<locale_t>(nullptr);
  // The locale lives for the rest of the process: texts handed out by
  // nl_langinfo_l point into it.
  if (!g_user_locale.compare_exchange_strong(expected, user)) ::freelocale(user);
}

int locale_max_char_bytes() {
  locale_t previous = ::uselocale(active());
  const int bytes = static_cast<int>(MB_CUR_MAX);
  ::uselocale(previous);
  return bytes;
}

std::string locale_codeset() { return ::nl_langinfo_l(CODESET, active()); }

std::string locale_dialling_prefix() {
  const char* prefix = ::nl_langinfo_l(_NL_TELEPHONE_INT_PREFIX, active());
  return prefix != nullptr ? prefix : "";
}

int locale_collate(const char* left, const char* right) {
  return ::strcoll_l(left, right, active());
}

}  // namespace druv::platform
