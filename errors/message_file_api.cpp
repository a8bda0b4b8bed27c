// The exported message routines: C wrappers that decode the control and
// inserts blocks and call the message store.  Nothing throws out of them.
#include <algorithm>
#include <cstring>
#include <span>
#include <string_view>
#include <vector>

#include "druv/errors.h"
#include "platform/endian.h"
#include "errors/message_file_nls.h"

namespace {

using druv::rtcore::MessageError;
using druv::rtcore::MessageRequest;
using druv::rtcore::MessageText;

// Exposes the message store to callers that pass fixed-layout blocks with big-endian numbers. The
// two routines that fetch a text decode their arguments into a request, and deliver writes the
// text and its length back. The control block holds the set at offset 0, the message at 2, the
// buffer size at 4, the returned length at 6 and, for CBL_NLS_GET_MSG, flags at 8.
// CBL_NLS_OPEN_MSG_FILE yields the handle that reading and closing take.
constexpr std::size_t kMaxLanguage = 64;
constexpr std::size_t kMaxFileName = 256;
constexpr std::size_t kMaxExtension = 64;
constexpr std::size_t kMaxInsertLength = 4096;
constexpr std::size_t kMaxInserts = 6;
constexpr std::uint16_t kFormatFlag = 1;

// Ends at a NUL, at the first space or at max_length, so a space-padded field such as "APP   "
// gives "APP".
std::string_view cobol_text(const char* text, std::size_t max_length) {
  if (text == nullptr) return {};
  std::size_t length = 0;
  while (length < max_length && text[length] != '\0' && text[length] != ' ') ++length;
  return {text, length};
}

std::vector<std::string_view> read_inserts(const unsigned char* inserts) {
  std::vector<std::string_view> texts;
  if (inserts == nullptr) return texts;
  std::size_t count = std::min<std::size_t>(druv::platform::load_be16(inserts), kMaxInserts);
  for (std::size_t i = 0; i < count; ++i) {
    const char* text;
    // The pointers start at offset 2, where they need not be aligned, so their bytes are copied
    // out. They are in the host's byte order, unlike the count.
    std::memcpy(&text, inserts + 2 + i * sizeof(text), sizeof(text));
    texts.push_back(text != nullptr ? std::string_view(text, strnlen(text, kMaxInsertLength))
                                    : std::string_view());
  }
  return texts;
}

MessageRequest read_control(const unsigned char* control, bool format,
                            const std::vector<std::string_view>& inserts) {
  MessageRequest request;
  request.set = druv::platform::load_be16(control);
  request.message = druv::platform::load_be16(control + 2);
  request.format = format;
  request.inserts = inserts;
  return request;
}

std::uint16_t buffer_length(const unsigned char* control) {
  return druv::platform::load_be16(control + 4);
}

// Stores the text (or an empty one on an error) and returns the result.
int32_t deliver(const MessageText& text, unsigned char* control, char* buffer) {
  // Needs a buffer size of at least 2, which both callers check: copy_message computes size - 1
  // and the error path writes out[0].
  std::span<char> out(buffer, buffer_length(control));
  std::uint16_t length = 0;
  int32_t result = 0;
  if (auto* found = std::get_if<std::string>(&text)) {
    length = druv::rtcore::copy_message(*found, out);
  } else {
    result = static_cast<int32_t>(std::get<MessageError>(text));
    out[0] = '\0';
  }
  druv::platform::store_be16(control + 6, length);
  return result;
}

}  // namespace

DRUV_EXPORT int32_t CBL_NLS_GET_MSG(const char* language, const char* file_name,
                                    const char* extension, unsigned char* control, char* buffer,
                                    const unsigned char* inserts) {
  // Rejected before anything is stored: the buffer and the returned length stay as they were.
  if (buffer_length(control) < 2) return static_cast<int32_t>(MessageError::kBufferTooSmall);
  // A named local, so that the vector outlives the request made from it.
  std::vector<std::string_view> texts = read_inserts(inserts);
  bool format = (druv::platform::load_be16(control + 8) & kFormatFlag) != 0;
  druv::rtcore::NlsNames names{cobol_text(language, kMaxLanguage),
                               cobol_text(file_name, kMaxFileName),
                               cobol_text(extension, kMaxExtension)};
  MessageText text = druv::rtcore::nls_get_message(names, read_control(control, format, texts));
  return deliver(text, control, buffer);
}

DRUV_EXPORT int32_t CBL_NLS_OPEN_MSG_FILE(const char* name, const unsigned char* name_length,
                                          unsigned char* handle) {
  // The length is one byte, so a name has at most 255 bytes; it is not read when name is null.
  std::string_view file(name, name != nullptr ? *name_length : 0);
  auto opened = druv::rtcore::message_store().open(druv::rtcore::nls_search(file, {}));
  if (auto* error = std::get_if<MessageError>(&opened)) return static_cast<int32_t>(*error);
  druv::platform::store_be32(handle, std::get<std::uint32_t>(opened));
  return 0;
}

DRUV_EXPORT int32_t CBL_NLS_READ_MSG(const unsigned char* handle, unsigned char* control,
                                     char* buffer, const unsigned char* inserts) {
  if (buffer_length(control) < 2) return static_cast<int32_t>(MessageError::kBufferTooSmall);
  std::vector<std::string_view> texts = read_inserts(inserts);
  // Formatting is requested unconditionally; the flags at offset 8 are not read here.
  MessageText text = druv::rtcore::message_store().read(druv::platform::load_be32(handle),
                                                        read_control(control, true, texts));
  return deliver(text, control, buffer);
}

DRUV_EXPORT int32_t CBL_NLS_CLOSE_MSG_FILE(const unsigned char* handle) {
  return druv::rtcore::message_store().close(druv::platform::load_be32(handle));
}
