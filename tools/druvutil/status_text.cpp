// The table of file statuses with their meanings, and their formatting.
// The 9/nnn statuses carry run-time error numbers; the table names those the
// handler and the byte-stream routines return.
#include "status_text.h"

#include <cstdio>

namespace druvutil {
namespace {

// Turns two-byte file statuses into text with the help of one constant table. status_code formats
// the bytes alone, status_meaning looks them up in kStatusNames, and status_with_meaning and
// status_message combine the two. A status absent from the table still gets its code, so no status
// yields an empty message.
struct StatusName {
  Status status;
  const char* meaning;
};

// Stores the characters, not their values: digits('3', '5') holds the bytes 0x33 and 0x35.
constexpr Status digits(char a, char b) {
  return Status{static_cast<std::uint8_t>(a), static_cast<std::uint8_t>(b)};
}
// The second byte is the binary number itself: nine(65) holds 0x39 and 0x41 and is shown as 9/065.
constexpr Status nine(std::uint8_t n) { return Status{'9', n}; }

// The search runs from the top and stops at the first match, so a repeated status would never show
// its second meaning. Entries whose first character is 9 belong in nine(): digits('9', '5') would
// be the same status as nine(53). An empty meaning would be treated as an unknown status.
constexpr StatusName kStatusNames[] = {
    {digits('0', '0'), "success"},
    {digits('0', '1'), "success, flushed with a warning"},
    {digits('0', '2'), "success, another record has the same alternate key"},
    {digits('0', '4'), "success, record shorter than the minimum record length"},
    {digits('0', '5'), "success, optional file was not present"},
    {digits('0', '7'), "success, file is not on a reel or unit"},
    {digits('1', '0'), "end of file"},
    {digits('1', '4'), "relative record number above the maximum"},
    {digits('2', '1'), "key sequence error"},
    {digits('2', '2'), "duplicate key or record already present"},
    {digits('2', '3'), "record not found"},
    {digits('2', '4'), "relative key outside the file's limits"},
    {digits('3', '0'), "permanent input-output error"},
    {digits('3', '4'), "boundary violation"},
    {digits('3', '5'), "file not found"},
    {digits('3', '7'), "open mode not allowed for this file"},
    {digits('3', '8'), "file was closed with lock"},
    {digits('3', '9'), "file attributes conflict with the request"},
    {digits('4', '1'), "file already open"},
    {digits('4', '2'), "file not open"},
    {digits('4', '3'), "no successful read before the rewrite or delete"},
    {digits('4', '4'), "record length outside the file's limits"},
    {digits('4', '6'), "read after end of file or after a failed read"},
    {digits('4', '7'), "file not open for input"},
    {digits('4', '8'), "file not open for output"},
    {digits('4', '9'), "file not open for input-output"},
    {digits('5', '1'), "indexed maintenance result 51"},
    {digits('5', '2'), "indexed maintenance result 52"},
    {digits('5', '3'), "indexed maintenance result 53"},
    {digits('5', '4'), "indexed maintenance result 54"},
    {digits('5', '5'), "indexed maintenance result 55"},
    {nine(2), "file handle not open"},
    {nine(4), "file name empty or not valid"},
    {nine(7), "disk full"},
    {nine(9), "directory not found"},
    {nine(13), "file not found"},
    {nine(14), "too many open files"},
    {nine(18), "record longer than the maximum record length"},
    {nine(21), "name is a directory"},
    {nine(27), "file handler shut down"},
    {nine(33), "device or input-output error"},
    {nine(37), "access denied"},
    {nine(41), "index file corrupt"},
    {nine(43), "index or data file missing"},
    {nine(45), "collating sequence differs from the file's"},
    {nine(47), "internal limit of the index exceeded"},
    {nine(65), "file locked"},
    {nine(68), "record locked"},
    {nine(77), "record header of an unexpected type"},
    {nine(100), "operation not valid in the present state"},
    {nine(105), "memory could not be allocated"},
    {nine(126), "record length too large for the file"},
    {nine(148), "medium is write-protected"},
    {nine(161), "not supported for this organisation or file"},
    {nine(173), "compression routine not found"},
    {nine(181), "parameter not valid"},
    {nine(188), "name too long"},
    {nine(199), "operating-system error"},
};

bool is_digit(std::uint8_t c) { return c >= '0' && c <= '9'; }

}  // namespace

std::string status_code(Status s) {
  // After the character 9 the second byte is always binary, even when it
  // happens to be a digit's code (9/048 to 9/057).
  char text[16];
  // Has to come before the digit test: the bytes 0x39 0x35 must give "9/053", not "95".
  if (s.first == '9') {
    std::snprintf(text, sizeof text, "9/%03u", s.second);
  } else if (is_digit(s.first) && is_digit(s.second)) {
    // The bytes are already character codes, so they print as they are: 0x33 0x35 gives "35".
    std::snprintf(text, sizeof text, "%c%c", s.first, s.second);
  } else {
    // Reached when either byte is not a digit; the bytes 0 and 6 give "00 06".
    std::snprintf(text, sizeof text, "%02X %02X", s.first, s.second);
  }
  return text;
}

// The view refers to a string literal of the table, so it stays valid for the whole run and
// callers may keep it.
std::string_view status_meaning(Status s) {
  for (const StatusName& n : kStatusNames)
    if (n.status == s) return n.meaning;
  return {};
}

std::string status_with_meaning(Status s) {
  std::string text = status_code(s);
  const std::string_view meaning = status_meaning(s);
  // Without a meaning the separating space is left out too, so an unknown status gives the bare
  // code.
  if (!meaning.empty()) {
    text += ' ';
    text += meaning;
  }
  return text;
}

std::string status_message(Status s, std::string_view operation) {
  std::string text = "status " + status_code(s) + ":";
  const std::string_view meaning = status_meaning(s);
  // Each alternative brings the space after the colon. A status outside the table, such as 77,
  // reads "status 77: unexpected status"; a known one gets the space here and its meaning from the
  // next line.
  text += meaning.empty() ? std::string_view(" unexpected status") : std::string_view(" ");
  text += meaning;
  // An empty operation drops the " at " as well, so the message does not end in a dangling word.
  if (!operation.empty()) {
    text += " at ";
    text += operation;
  }
  return text;
}

}  // namespace druvutil
