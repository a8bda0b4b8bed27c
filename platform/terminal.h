// The process's controlling terminal, for a question to the operator: one
// line shown, one line of reply read.  The terminal is opened for each
// exchange and closed again; a process without one is told so at once.
//
// Threads: any thread; nothing is kept between calls.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace druv::platform {

enum class TerminalReply {
  kLine,        // a line was read (without its line end)
  kNoTerminal,  // the process has no controlling terminal
  kEnd,         // the terminal's input ended before a line was read
};

// Shows each line of `lines` on the terminal, then reads one line of reply;
// characters beyond `limit` in it are dropped.
TerminalReply ask_terminal(std::string_view lines, std::size_t limit, std::string& reply);

}  // namespace druv::platform
