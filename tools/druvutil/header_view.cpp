// The readable form of a file header.
#include "header_view.h"

#include <cstdio>

#include "druv/filecontrol.h"
#include "record_text.h"

namespace druvutil {
namespace {

// Turns the raw bytes of a file header into lines of text. is_file_header tests a few fixed bytes;
// describe_header picks fields by offset, reads larger numbers as big-endian and formats each
// through line(). format_stamp shows dates and times as digit pairs and falls back to escaped
// bytes when they are not digits. No state is kept between calls.
bool all_digits(std::span<const std::uint8_t> bytes) {
  for (std::uint8_t b : bytes)
    if (b < '0' || b > '9') return false;
  return true;
}

// Needs an even number of digits, because each step also reads digits[i + 1]. format_stamp's size
// check ensures this.
std::string pairs(std::span<const std::uint8_t> digits, char separator) {
  std::string text;
  for (std::size_t i = 0; i < digits.size(); i += 2) {
    if (i > 0) text += separator;
    text += static_cast<char>(digits[i]);
    text += static_cast<char>(digits[i + 1]);
  }
  return text;
}

std::string hex_bytes(std::span<const std::uint8_t> bytes) {
  std::string text;
  // Exactly enough for a space, two hex digits and the terminating zero.
  char b[4];
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    std::snprintf(b, sizeof b, i == 0 ? "%02X" : " %02X", bytes[i]);
    text += b;
  }
  return text;
}

// Names are padded to 18 characters so the values line up.
void line(std::string& out, const char* name, const std::string& value) {
  char left[32];
  std::snprintf(left, sizeof left, "  %-18s ", name);
  out += left + value + "\n";
}

const char* character_set_name(std::uint8_t code) {
  switch (code) {
    case 1:
      return "ASCII";
    case 2:
      return "EBCDIC";
    default:
      return "unknown";
  }
}

}  // namespace

// The size test must come first, as the rest indexes up to byte 27 hex. Only two bits of byte 0
// are compared, so its low four bits may vary.
bool is_file_header(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < kHeaderSize) return false;
  return (bytes[0] & 0x30) == 0x30 && bytes[0x24] == 0x00 && bytes[0x25] == 0x3E &&
         bytes[0x27] >= 1 && bytes[0x27] <= 3;
}

std::string format_stamp(std::span<const std::uint8_t> date, std::span<const std::uint8_t> time) {
  if (date.size() != 6 || time.size() != 8 || !all_digits(date) || !all_digits(time))
    return "(not a stamp: " + escape_record(date) + " " + escape_record(time) + ")";
  // HH:MM:SS.cc
  std::string clock = pairs(time.first(6), ':') + "." + pairs(time.subspan(6), ':');
  return pairs(date, '-') + " " + clock;
}

std::string describe_header(std::span<const std::uint8_t> h) {
  std::string out;
  // A short header gives an empty text. Past this point every fixed offset lies within the 128
  // bytes.
  if (h.size() < kHeaderSize) return out;
  // The last byte of the 4-byte form, 7C, is 124: the 128 bytes of the header less the 4 of its
  // own record header.
  const bool four_byte = h[1] == 0x00 && h[3] == 0x7C;
  line(out, "record header",
       hex_bytes(h.first(4)) +
           (four_byte ? " (4-byte record headers)" : " (2-byte record headers)"));
  line(out, "created", format_stamp(h.subspan(0x08, 6), h.subspan(0x0E, 8)) + " (YY-MM-DD)");
  line(out, "stamped", format_stamp(h.subspan(0x16, 6), h.subspan(0x1C, 8)));
  line(out, "organisation", std::to_string(h[0x27]));
  line(out, "compression", std::to_string(h[0x29]));
  line(out, "recording mode",
       std::to_string(h[0x30]) + (h[0x30] == 1 ? " (variable)" : " (fixed)"));
  line(out, "max record length", std::to_string(druv_get_be32(&h[0x36])));
  line(out, "min record length", std::to_string(druv_get_be32(&h[0x3A])));
  line(out, "update marker", std::to_string(druv_get_be16(&h[0x06])));
  line(out, "collation id", std::to_string(druv_get_be16(&h[0x2E])));
  line(out, "character set", std::to_string(h[0x4E]) + " (" + character_set_name(h[0x4E]) + ")");
  line(out, "write mode",
       std::to_string(h[0x4C]) + (h[0x4C] == 2 ? " (created by an exclusive open)" : ""));
  if (h[0x27] == DRUV_ORG_INDEXED) {
    line(out, "index in data file", h[0x2A] ? "yes" : "no");
    line(out, "format code", std::to_string(h[0x2B]));
    // A stored 0 stands for the width of 4, as in read_index_header of index_view.cpp.
    line(out, "pointer width", std::to_string(h[0x32] == 0 ? 4 : h[0x32]));
  }
  // The count field is shown only when byte 4D marks it as maintained; otherwise its number could
  // be stale.
  line(out, "record count",
       h[0x4D] == 1 ? std::to_string(druv_get_be64(&h[0x40])) : std::string("(not kept)"));
  line(out, "user counter", std::to_string(druv_get_be32(&h[0x64])));
  line(out, "update counter", std::to_string(druv_get_be32(&h[0x68])));
  line(out, "version stamps",
       hex_bytes(h.subspan(0x6C, 4)) + " / " + hex_bytes(h.subspan(0x70, 4)));
  return out;
}

}  // namespace druvutil
