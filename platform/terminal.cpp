/*
 * Puts a question to the operator through its own descriptor on /dev/tty, so redirected standard
 * input or output does not matter.
 */
#include "platform/terminal.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace druv::platform {
namespace {

bool write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

TerminalReply ask_terminal(std::string_view lines, std::size_t limit, std::string& reply) {
  reply.clear();
  const int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return TerminalReply::kNoTerminal;
  if (!write_all(fd, lines)) {
    ::close(fd);
    return TerminalReply::kNoTerminal;
  }
  bool any = false;
  for (;;) {
    char c = 0;
    const ssize_t n = ::read(fd, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    any = true;
    if (c == '\n') break;
    // With a limit of 3, "abcd" is stored as "abc"; the rest of the line is still read, so it
    // cannot answer the next question.
    if (c != '\r' && reply.size() < limit) reply.push_back(c);
  }
  ::close(fd);
  // An empty line gives kLine, and so does input that ends after some characters.
  return any ? TerminalReply::kLine : TerminalReply::kEnd;
}

}  // namespace druv::platform
