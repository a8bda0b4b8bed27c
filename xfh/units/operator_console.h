// The question to the operator when a multiple unit file needs its next
// unit: the messages of the message file extfh.lng (set 1) shown on the
// process's terminal, and the reply read there.
//
// Message (open mode + 1) carries the unit number (4 digits) and the file
// name as inserts; message 4 follows without inserts.  When the message
// file cannot be read the one text shown is "extfh.lng message file not
// found".  A reply is at most 260 characters.
//
// The console is replaceable (tests put a scripted one in place).
//
// Threads: the core handler is not entered on two threads at once.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace druv::xfh::units {

inline constexpr std::size_t kReplyLength = 260;

enum class OperatorAnswer : std::uint8_t {
  kReply,       // `reply` holds the operator's line
  kNoTerminal,  // nobody can be asked
  kEnd,         // the terminal's input is at its end
};

class OperatorConsole {
 public:
  virtual ~OperatorConsole() = default;
  // Shows `text` (lines ending in a line feed) and reads the reply.
  virtual OperatorAnswer ask(std::string_view text, std::string& reply);
};

OperatorConsole& operator_console();
// Puts `console` in place (null: the terminal again); returns the one before.
OperatorConsole* replace_operator_console(OperatorConsole* console);

// The text of the question for `unit` of `file_name` opened in `open_mode`.
[[nodiscard]] std::string unit_question(std::uint8_t open_mode, std::uint32_t unit,
                                        std::string_view file_name);

}  // namespace druv::xfh::units
