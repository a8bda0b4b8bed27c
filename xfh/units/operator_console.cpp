/*
 * Puts together the question for the next unit of a file and gets the operator's answer. The text
 * comes from the message file, or is one fixed line when that cannot be read, and is shown through
 * whichever console is in place.
 */
#include "xfh/units/operator_console.h"

#include <array>
#include <cstdio>
#include <cstring>

#include "druv/errors.h"
#include "platform/endian.h"
#include "platform/terminal.h"

namespace druv::xfh::units {
namespace {

constexpr std::uint16_t kMessageSet = 1;
constexpr std::uint16_t kBufferLength = 120;
constexpr std::string_view kNoMessageFile = "extfh.lng message file not found";

constinit OperatorConsole* installed = nullptr;

// Message `number` of extfh.lng, trailing spaces removed; false when it
// cannot be read.
bool message(std::uint16_t number, const unsigned char* inserts, std::string& out) {
  druv_msg_control control{};
  platform::store_be16(control.set, kMessageSet);
  platform::store_be16(control.message, number);
  platform::store_be16(control.buffer_length, kBufferLength);
  platform::store_be16(control.flags, inserts != nullptr ? 1 : 0);
  // Zero-filled and one byte longer than the length given to the call, so the strlen below finds
  // an end even for a full 120-byte text.
  std::array<char, kBufferLength + 1> buffer{};
  if (CBL_NLS_GET_MSG("", "extfh", "lng", reinterpret_cast<unsigned char*>(&control),
                      buffer.data(), inserts) != 0) {
    return false;
  }
  // The reported length is not relied on alone: the text ends at the smallest of that length, the
  // buffer length and the first zero byte.
  std::size_t length = std::min<std::size_t>(platform::load_be16(control.text_length),
                                             kBufferLength);
  length = std::min(length, std::strlen(buffer.data()));
  while (length > 0 && buffer[length - 1] == ' ') --length;
  out.assign(buffer.data(), length);
  return true;
}

}  // namespace

OperatorAnswer OperatorConsole::ask(std::string_view text, std::string& reply) {
  switch (platform::ask_terminal(text, kReplyLength, reply)) {
    case platform::TerminalReply::kLine:
      return OperatorAnswer::kReply;
    case platform::TerminalReply::kNoTerminal:
      return OperatorAnswer::kNoTerminal;
    case platform::TerminalReply::kEnd:
      break;
  }
  return OperatorAnswer::kEnd;
}

OperatorConsole& operator_console() {
  static OperatorConsole* terminal = new OperatorConsole;
  return installed != nullptr ? *installed : *terminal;
}

// The pointer is kept, not owned: `console` must live until it is replaced. Passing the returned
// pointer back restores the earlier state.
OperatorConsole* replace_operator_console(OperatorConsole* console) {
  OperatorConsole* before = installed;
  installed = console;
  return before;
}

std::string unit_question(std::uint8_t open_mode, std::uint32_t unit, std::string_view file_name) {
  char number[8];
  // The remainder keeps the number at four digits: unit 7 shows as 0007, unit 12345 as 2345.
  std::snprintf(number, sizeof number, "%04u", static_cast<unsigned>(unit % 10000));
  // A string_view need not end in a zero byte, and the insert is passed as a bare address, so the
  // name is copied.
  const std::string name(file_name);
  // Inserts: a 2-byte count, then the address of each text.
  std::array<unsigned char, 2 + 2 * sizeof(const char*)> inserts{};
  platform::store_be16(inserts.data(), 2);
  const char* texts[2] = {number, name.c_str()};
  // Only the addresses go into the block; `number` and `name` must stay alive until the message
  // has been fetched.
  std::memcpy(inserts.data() + 2, texts, sizeof texts);
  std::string first;
  std::string second;
  if (!message(static_cast<std::uint16_t>(open_mode + 1), inserts.data(), first) ||
      !message(4, nullptr, second)) {
    return std::string(kNoMessageFile) + "\n";
  }
  return first + "\n" + second + "\n";
}

}  // namespace druv::xfh::units
