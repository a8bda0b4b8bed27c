/*
 * Builds the text of trace log lines from a raw FileControl and the data of one operation.
 * file_name_of and key_of extract the variable parts, following pointers stored in the
 * FileControl, and format_line joins them with the header, operation, status and time. Text taken
 * from the file's name or key goes through quoted, so control bytes cannot split a line. Nothing
 * is kept between calls, and the results own their text.
 */
#include "trace_line.h"

#include <cstdio>
#include <cstring>

#include "druv/filecontrol.h"
#include "operation_names.h"
#include "status_text.h"

namespace druvtrace {
namespace {

// Caps the name length a FileControl declares, which as a 16-bit field could be up to 65535.
constexpr std::size_t kMostNameBytes = 260;
// Counts key bytes before escaping; 64 zero bytes still become 256 characters in the log.
constexpr std::size_t kMostKeyBytes = 64;
// KeyDefinitionBlock: header, 16-byte key entries, 10-byte components.
constexpr std::size_t kKeyBlockHeader = 14;
constexpr std::size_t kKeyEntry = 16;
constexpr std::size_t kKeyComponent = 10;

// The pointer is stored in the machine's own form, unlike the big-endian numbers around it. memcpy
// reads it correctly even when the offset is not aligned for a pointer.
const std::uint8_t* pointer_at(const std::uint8_t* fcd, std::size_t offset) {
  const std::uint8_t* p;
  std::memcpy(&p, fcd + offset, sizeof p);
  return p;
}

std::string relative_key(const std::uint8_t* fcd) {
  std::string text = "rec=";
  text += std::to_string(druv_get_be32(fcd + DRUV_FC_RELATIVE_KEY));
  return text;
}

// The bytes of key `k` in the record area; nullopt when the key definitions
// or the record do not hold it.
std::optional<std::string> key_bytes(const std::uint8_t* fcd, std::uint16_t k) {
  const std::uint8_t* block = pointer_at(fcd, DRUV_FC_KEY_DEFINITIONS);
  const std::uint8_t* record = pointer_at(fcd, DRUV_FC_RECORD_AREA);
  if (block == nullptr || record == nullptr) return std::nullopt;
  const std::size_t block_length = druv_get_be16(block);
  // Components are checked against the maximum record length, not the length of the current
  // record.
  const std::size_t record_length = druv_get_be16(fcd + DRUV_FC_MAX_RECORD_LENGTH);
  if (block_length < kKeyBlockHeader || k >= druv_get_be16(block + 6)) return std::nullopt;
  // For k = 1 the entry starts at 14 + 16 = 30, so the block must declare at least 46 bytes.
  const std::size_t entry = kKeyBlockHeader + kKeyEntry * k;
  if (entry + kKeyEntry > block_length) return std::nullopt;
  const std::size_t components = druv_get_be16(block + entry);
  // The offset of the component list counts from the start of the block, not from the key's entry.
  const std::size_t list = druv_get_be16(block + entry + 2);
  if (list + components * kKeyComponent > block_length) return std::nullopt;
  std::string key;
  // A key may be split over several parts of the record; they are joined in list order without
  // separators.
  for (std::size_t c = 0; c < components; ++c) {
    const std::uint8_t* component = block + list + c * kKeyComponent;
    const std::uint32_t offset = druv_get_be32(component + 2);
    const std::uint32_t length = druv_get_be32(component + 6);
    // Comparing offset first keeps the subtraction from wrapping. With a record of 100 and offset
    // 90, a length of 10 passes and 11 is refused.
    if (offset > record_length || length > record_length - offset) return std::nullopt;
    key.append(reinterpret_cast<const char*>(record) + offset, length);
  }
  return key;
}

std::string indexed_key(const std::uint8_t* fcd) {
  const std::uint16_t k = druv_get_be16(fcd + DRUV_FC_KEY_OF_REFERENCE);
  std::optional<std::string> key = key_bytes(fcd, k);
  // An unreadable key gives empty text, which format_line shows as "-".
  if (!key) return {};
  std::string text = "key=";
  text += std::to_string(k);
  text += ':';
  if (key->size() > kMostKeyBytes) {
    // The dots stand outside the closing quote, so they cannot be taken for key bytes.
    text += druvtrace::quoted(std::string_view(*key).substr(0, kMostKeyBytes));
    text += "...";
  } else {
    text += druvtrace::quoted(*key);
  }
  return text;
}

}  // namespace

std::string file_name_of(const std::uint8_t* fcd) {
  const char* name = reinterpret_cast<const char*>(pointer_at(fcd, DRUV_FC_NAME_PTR));
  if (name == nullptr) return {};
  std::size_t length = druv_get_be16(fcd + DRUV_FC_NAME_LENGTH);
  if (length > kMostNameBytes) length = kMostNameBytes;
  std::string_view text(name, length);
  // For a name of blanks only, find_last_not_of returns npos, and the result is an empty string.
  const std::size_t end = text.find_last_not_of(' ');
  return std::string(end == std::string_view::npos ? std::string_view{} : text.substr(0, end + 1));
}

std::string key_of(const std::uint8_t* fcd) {
  switch (fcd[DRUV_FC_ORGANIZATION]) {
    case DRUV_ORG_RELATIVE:
      return relative_key(fcd);
    case DRUV_ORG_INDEXED:
      return indexed_key(fcd);
    default:
      return {};
  }
}

std::string quoted(std::string_view text) {
  std::string out = "\"";
  for (char ch : text) {
    // Without the cast, a byte such as 0xE9 could be negative where char is signed and would print
    // as FFFFFFE9.
    const auto c = static_cast<unsigned char>(ch);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += ch;
    } else if (c >= 0x20 && c < 0x7F) {
      out += ch;
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    }
  }
  out += '"';
  return out;
}

std::string microseconds(std::uint64_t ns) {
  // Rounds to the nearest tenth: 3149 ns gives 31 and "3.1us", 3150 ns gives 32 and "3.2us".
  const std::uint64_t tenths = (ns + 50) / 100;
  std::string text = std::to_string(tenths / 10);
  text += '.';
  text += std::to_string(tenths % 10);
  text += "us";
  return text;
}

std::string header_text(const LineHeader& h) {
  char text[96];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.%06d pid=%u tid=%u",
                h.when.date.year, h.when.date.month, h.when.date.day, h.when.time.hour,
                h.when.time.minute, h.when.time.second, h.when.microseconds,
                static_cast<unsigned>(h.process), static_cast<unsigned>(h.thread));
  return text;
}

std::string operation_text(std::uint8_t family, std::uint8_t code) {
  // The prefix needs 8 characters and the terminator; the name is appended to a std::string, so
  // its length is not limited by this buffer.
  char text[16];
  std::snprintf(text, sizeof text, "op=%02X%02X ", family, code);
  std::string out = text;
  out += operation_name(family, code).name;
  return out;
}

std::string format_line(const OperationLine& line) {
  const druvutil::Status status{line.status[0], line.status[1]};
  std::string text = header_text(line.header);
  text += " file=";
  text += druvtrace::quoted(line.file);
  text += ' ';
  text += operation_text(line.family, line.code);
  text += ' ';
  text += line.key.empty() ? std::string_view("-") : std::string_view(line.key);
  text += " status=";
  text += druvutil::status_code(status);
  std::string_view meaning = druvutil::status_meaning(status);
  if (meaning.empty()) meaning = "unknown status";
  text += ' ';
  text += druvtrace::quoted(meaning);
  text += " time=";
  // A missing start time shows as "-", which keeps it distinct from a measured "0.0us".
  text += line.nanoseconds ? microseconds(*line.nanoseconds) : std::string("-");
  text += '\n';
  return text;
}

}  // namespace druvtrace
