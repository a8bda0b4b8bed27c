// CBL_GET_OS_INFO and the start-up steps that gather what it reports.
#include "startup/os_info.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <string>

#include "druv/runtime.h"
#include "platform/endian.h"
#include "platform/host_module.h"
#include "platform/locale.h"
#include "rtbase/dll_info.h"
#include "rtbase/init_records.h"

namespace druv::rtcore {
namespace {

// Every Linux program runs with the standard streams of a console program;
// there is no separate windowed subsystem to detect.
std::atomic<bool> g_console_program{true};

// Upper case, without "-" and "_": "iso-8859-1" and "ISO_8859-1" match.
std::string folded_codeset(std::string_view name) {
  std::string folded;
  for (char c : name) {
    if (c == '-' || c == '_') continue;
    // The cast to unsigned char is needed because toupper is undefined for negative char values.
    folded.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
  }
  return folded;
}

struct NamedCodePage {
  std::string_view folded_name;
  std::uint16_t code_page;
};

// Names must be entered in folded form or they never match: "ANSI_X3.4-1968" loses its underscore
// and hyphen but keeps the full stop.
constexpr NamedCodePage kCodePages[] = {
    {"UTF8", 65001},      {"ANSIX3.41968", 20127}, {"ASCII", 20127},  {"USASCII", 20127},
    {"ISO885913", 28603}, {"ISO885915", 28605},    {"KOI8R", 20866},  {"KOI8U", 21866},
    {"EUCJP", 20932},     {"SJIS", 932},           {"SHIFTJIS", 932}, {"GB2312", 936},
    {"GBK", 936},         {"GB18030", 54936},      {"BIG5", 950},     {"EUCKR", 51949},
    {"CP437", 437},       {"IBM437", 437},         {"CP850", 850},    {"IBM850", 850},
    {"CP866", 866},       {"IBM866", 866},
};

// "ISO88591" .. "ISO88599" -> 28591 .. 28599; "CP1250"/"WINDOWS1250" .. 1258.
std::uint16_t numbered_code_page(const std::string& folded) {
  // Yields the number after the prefix, or 0 when the prefix, the digits or the range do not fit.
  // "ISO88592" gives 2 and so 28592, while "ISO885915" gives 15, outside 1 to 9, which is why the
  // table lists it.
  auto number_after = [&](std::string_view prefix, int low, int high) -> int {
    if (folded.size() <= prefix.size() || folded.compare(0, prefix.size(), prefix) != 0) return 0;
    int value = 0;
    for (std::size_t i = prefix.size(); i < folded.size(); ++i) {
      // The bound keeps value from overflowing, however many digits follow: it can reach at most
      // 1,000,009.
      if (!std::isdigit(static_cast<unsigned char>(folded[i])) || value > 100000) return 0;
      value = value * 10 + (folded[i] - '0');
    }
    return value >= low && value <= high ? value : 0;
  };
  if (int n = number_after("ISO8859", 1, 9); n != 0) return static_cast<std::uint16_t>(28590 + n);
  if (int n = number_after("CP", 1250, 1258); n != 0) return static_cast<std::uint16_t>(n);
  if (int n = number_after("WINDOWS", 1250, 1258); n != 0) return static_cast<std::uint16_t>(n);
  return 0;
}

}  // namespace

std::uint16_t code_page_for_codeset(std::string_view codeset) {
  const std::string folded = folded_codeset(codeset);
  // The table is searched before the numbered families; a name found in neither gives 0.
  for (const NamedCodePage& entry : kCodePages)
    if (entry.folded_name == folded) return entry.code_page;
  return numbered_code_page(folded);
}

// Falls back to 1 for an empty prefix, a non-digit, zero or a value above 65,535: "49" gives 49,
// but "+49" and "00" give 1.
std::uint16_t country_code_for_prefix(std::string_view prefix) {
  std::uint32_t value = 0;
  bool any = false;
  for (char c : prefix) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return 1;
    value = value * 10 + static_cast<std::uint32_t>(c - '0');
    // Checked after each digit, so the next multiplication starts from at most 65,535 and cannot
    // wrap.
    if (value > 0xFFFF) return 1;
    any = true;
  }
  return any && value != 0 ? static_cast<std::uint16_t>(value) : 1;
}

bool console_program() { return g_console_program.load(std::memory_order_acquire); }

OsInformation os_information() {
  // Zeroed first, so bytes not assigned below are reported as 0, including 5 and 6 in a
  // single-byte locale.
  OsInformation info{};
  info[0] = 131;
  info[1] = 10;
  info[2] = 128;
  const platform::KernelVersion version = platform::kernel_version();
  info[3] = version.minor;
  info[4] = version.major;
  const int char_bytes = platform::locale_max_char_bytes();
  if (char_bytes > 1) {
    info[5] = 3;
    info[6] = static_cast<std::uint8_t>(std::min(char_bytes, 255));
  }
  platform::store_be16(&info[7], country_code_for_prefix(platform::locale_dialling_prefix()));
  // Takes bytes 9 and 10, high byte first: a UTF-8 locale's 65001 is stored as 0xFD, 0xE9.
  platform::store_be16(&info[9], code_page_for_codeset(platform::locale_codeset()));
  info[11] = console_program() ? 0 : 3;
  info[15] = 1;
  return info;
}

std::int32_t fill_os_info_block(std::uint8_t* block) {
  const std::uint16_t length = platform::load_be16(block);
  // The length counts its own two bytes, so 3 is the least that leaves room for any information.
  if (length < 3) return -1;
  const OsInformation info = os_information();
  // A length of 10 receives the first 8 bytes. With a longer block than needed, the bytes past the
  // information stay as the caller left them, as does the length field.
  const std::size_t count = std::min<std::size_t>(length - 2u, info.size());
  std::copy_n(info.begin(), count, block + 2);
  return 0;
}

namespace {

// Priority 0: the process environment as far as this library needs it.
void gather_process_facts() {
  g_console_program.store(true, std::memory_order_release);
  (void)link_into_host_record();
}

// Priority 201: the library's own locale from the user's default settings.
void set_up_locale() { platform::set_up_user_locale(); }

}  // namespace

// Initialisation runs in ascending priority, so the process facts are gathered before the locale
// is set up at 201.
DRUV_INIT_RECORD(gather_process_facts, 0);
DRUV_INIT_RECORD(set_up_locale, 201);

}  // namespace druv::rtcore

extern "C" int32_t CBL_GET_OS_INFO(unsigned char* block) {
  // Tested here because fill_os_info_block reads the length from the block straight away.
  if (block == nullptr) return -1;
  return druv::rtcore::fill_os_info_block(block);
}
