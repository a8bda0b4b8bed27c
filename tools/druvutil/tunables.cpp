// The tunables section of druvutil demo: every run-time tunable that
// qV_getrtsconf reads by name, and the values the file handler reads through
// its getters (qV_GETIXBLKSZ, qV_GETLOCKMODE, qV_GETRETRY, qV_GETSKIPONLOCK).
//
// Threads: main thread only.
#include <cstdio>
#include <cstring>
#include <string>

#include "commands.h"
#include "druv/config.h"

namespace druvutil {
namespace {

// How demo shows a tunable's value.
enum class Show { kNumber, kFlag, kCharacter, kText, kArray };

// Prints the run-time configuration in two parts. show_tunables walks kTunables and has
// show_tunable ask qV_getrtsconf for each value, which format_value renders by the entry's Show
// kind; after that it calls four getters through show_getter. Lengths and numbers cross the
// by-name interface as four bytes, high byte first, which is why load_be32 and store_be32 surround
// the call. A lookup that fails prints its result number and the listing goes on.
struct Tunable {
  const char* name;
  Show show;
};

// The tunables that qV_getrtsconf reads by name, in slot order.
constexpr Tunable kTunables[] = {
    {"same_proc_excl_detection", Show::kFlag},
    {"isam_open_key_check", Show::kFlag},
    {"isam_block_size", Show::kNumber},
    {"lock_mode", Show::kNumber},
    {"noretry_on_decl", Show::kFlag},
    {"skip_on_lock", Show::kFlag},
    {"long_filenames", Show::kFlag},
    {"cobol_locking", Show::kFlag},
    {"optimized_seeks", Show::kFlag},
    {"max_file_handles", Show::kNumber},
    {"command_line_linkage", Show::kFlag},
    {"arguments_are_initial", Show::kFlag},
    {"command_line_accept", Show::kFlag},
    {"cobconfig_error_report", Show::kFlag},
    {"program_search_order", Show::kNumber},
    {"entry_point_mapper", Show::kFlag},
    {"environment_mapper", Show::kFlag},
    {"program_environment_mapper", Show::kFlag},
    {"case_sensitivity", Show::kFlag},
    {"shared_memory_segment_size", Show::kNumber},
    {"bll_cell_address_check", Show::kFlag},
    {"dynamic_dictionary_limit", Show::kNumber},
    {"dynamic_memory_limit", Show::kNumber},
    {"pc_mono_palette", Show::kNumber},
    {"signal_regime", Show::kArray},
    {"core_on_error", Show::kNumber},
    {"debug_on_error", Show::kNumber},
    {"debugger_command", Show::kText},
    {"filename_quote_char", Show::kCharacter},
    {"filename_escape_char", Show::kCharacter},
    {"current_day", Show::kNumber},
    {"current_month", Show::kNumber},
    {"current_year", Show::kNumber},
    {"faultfind_level", Show::kNumber},
    {"faultfind_outfile", Show::kText},
    {"faultfind_recsize", Show::kNumber},
    {"keisen_white", Show::kFlag},
    {"screen_attribute", Show::kArray},
    {"printer_redirection", Show::kFlag},
};

// The bytes are widened before shifting, since a high byte of 0x80 or more would otherwise reach
// the sign bit of an int. The bytes 00 00 01 00 give 256.
unsigned long load_be32(const unsigned char* b) {
  return (static_cast<unsigned long>(b[0]) << 24) | (static_cast<unsigned long>(b[1]) << 16) |
         (static_cast<unsigned long>(b[2]) << 8) | b[3];
}

// Fills from the last byte backwards, so 256 becomes 00 00 01 00; bits above the low 32 are
// dropped.
void store_be32(unsigned char* b, unsigned long v) {
  for (int i = 3; i >= 0; --i, v >>= 8) b[i] = static_cast<unsigned char>(v);
}

// Reads four bytes of value before looking at the kind, so the buffer must hold at least that many
// even for a short or empty text.
std::string format_value(const Tunable& t, const unsigned char* value, unsigned long length) {
  const unsigned long number = load_be32(value);
  switch (t.show) {
    case Show::kNumber:
      // Passing through int restores the sign: FF FF FF FF prints as -1 rather than 4294967295.
      return std::to_string(static_cast<long>(static_cast<int>(number)));
    case Show::kFlag:
      return number != 0 ? "on" : "off";
    case Show::kCharacter:
      if (number == 0) return "none";
      // The character sits in the low byte of the number: 34 prints as a double quote between
      // single quotes.
      return std::string("'") + static_cast<char>(number) + "'";
    case Show::kText:
      if (length == 0) return "(unset)";
      // The text is taken by length, not up to a zero byte.
      return std::string("\"").append(reinterpret_cast<const char*>(value), length).append("\"");
    case Show::kArray:
      break;
  }
  return "";
}

void show_tunable(const Tunable& t) {
  // A COBOL-style name item: the name padded with spaces.
  char name[32];
  std::memset(name, ' ', sizeof name);
  // Copies no terminating zero, and a name longer than 32 characters would run past the array; the
  // longest in the table has 26.
  std::memcpy(name, t.name, std::strlen(t.name));
  unsigned char value[256] = {};
  unsigned char length[4];
  // The length goes in as the room available, 256, and is read back after the call as the length
  // of the text.
  store_be32(length, sizeof value);
  const int result = qV_getrtsconf(name, nullptr, length, value);
  std::printf("  %-28s ", t.name);
  if (result == 79) {
    std::printf("(result 79: an array, not returned by name)\n");
  } else if (result != 0) {
    std::printf("(result %d)\n", result);
  } else {
    unsigned long text_length = load_be32(length);
    // Keeps format_value from reading beyond the buffer if a larger length comes back.
    if (text_length > sizeof value) text_length = sizeof value;
    std::printf("%s\n", format_value(t, value, text_length).c_str());
  }
}

void show_getter(const char* name, int (*getter)(unsigned char*)) {
  // Starts as FF FF, so a getter that stores nothing shows up as 65535 with those bytes.
  unsigned char result[2] = {0xFF, 0xFF};
  const int status = getter(result);
  // Combines the two bytes high byte first: 02 00 prints as 512.
  std::printf("  %-28s %u   (bytes %02X %02X, result %d)\n", name, (result[0] << 8) | result[1],
              result[0], result[1], status);
}

}  // namespace

void show_tunables() {
  std::printf("Run-time tunables readable by name (qV_getrtsconf):\n");
  for (const Tunable& t : kTunables) show_tunable(t);
  unsigned char value[4];
  unsigned char length[4] = {0, 0, 0, 4};
  // Asks for lock_mode in upper case to show how the lookup treats case. Only the result is
  // printed; the value buffer is not looked at.
  std::printf("  %-28s (result %d: names are case-sensitive)\n", "LOCK_MODE",
              qV_getrtsconf("LOCK_MODE ", nullptr, length, value));
  std::printf("\nValues the file handler reads through its getters:\n");
  show_getter("qV_GETIXBLKSZ", qV_GETIXBLKSZ);
  show_getter("qV_GETLOCKMODE", qV_GETLOCKMODE);
  show_getter("qV_GETRETRY", qV_GETRETRY);
  show_getter("qV_GETSKIPONLOCK", qV_GETSKIPONLOCK);
}

}  // namespace druvutil
