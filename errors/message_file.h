// Message files: binary files of numbered message texts, looked up by set and
// message number.  This header holds the file layout and the look-up over an
// image of the whole file held in memory.  Finding, loading and caching the
// images is errors/message_file_store.h.
//
// Message file layout (all numbers unsigned big-endian):
//   OFFSET              WIDTH CONTENT
//   0                   20    header: "QV message file", CR, LF, two spaces, byte 2
//   20                  2     number of sets
//   22                  2     (not used)
//   24 + 6*(s-1)        4     offset of the message index of set s (0: set absent)
//   28 + 6*(s-1)        2     number of messages in set s
//   index + 4*(m-1)     1     length of the text of message m
//   index + 4*(m-1) + 1 3     offset of the text of message m; the low 23 bits
//                             are used (0: message absent)
// Texts are not NUL-terminated in the file.  Every offset is checked against
// the size of the image: an entry or text that lies outside the file counts
// as absent.
//
// Pure functions over caller-owned bytes; any thread.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <variant>

namespace druv::rtcore {

// Results of the message-file services.
enum class MessageError : int {
  kFileNotFound = 13,
  kNoMemory = 105,
  kSetNotFound = 401,
  kMessageNotFound = 402,
  kBufferTooSmall = 403,
  kBadHandle = 404,
  kNotMessageFile = 405,
  kFormatFailed = 406,
};

inline constexpr std::size_t kMessageHeaderSize = 20;
inline constexpr char kMessageHeader[kMessageHeaderSize + 1] = "QV message file\r\n  \x02";

// True when `bytes` begins with the 20-byte header.
bool has_message_header(std::span<const std::uint8_t> bytes);

// The text of set `set`, message `message` (both from 1) in a whole-file
// image, or 401 / 402.  The view points into `image`.
std::variant<std::string_view, MessageError> find_message(std::span<const std::uint8_t> image,
                                                          int set, int message);

}  // namespace druv::rtcore
