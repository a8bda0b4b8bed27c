// CBL_NLS_GET_MSG's file naming and buffer rules.  Any thread.
#include "errors/message_file_nls.h"

#include <algorithm>
#include <cstring>

#include "config/environment.h"

namespace druv::rtcore {

// Turns names into searches of the message store. nls_get_message tries the file name in upper
// case first and then as spelled, both through nls_search, which adds the language and the COBDIR
// directories. copy_message puts a text into the caller's buffer.
std::string nls_file_name(std::string_view name, std::string_view extension, bool upper_case) {
  std::string file(name);
  if (!extension.empty()) file.append(".").append(extension);
  if (upper_case) {
    for (char& c : file)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return file;
}

MessageSearch nls_search(std::string_view name, std::string_view language) {
  MessageSearch search;
  search.name = std::string(name);
  search.language_name = std::string(language);
  search.language_number = kLanguageNumber;
  if (auto cobdir = config::get_variable("COBDIR"))
    search.directories = split_directory_list(*cobdir);
  return search;
}

MessageText nls_get_message(const NlsNames& names, const MessageRequest& request) {
  if (names.file_name.empty()) return MessageError::kNotMessageFile;
  std::string upper = nls_file_name(names.file_name, names.extension, true);
  MessageText text = message_store().get(nls_search(upper, names.language), request);
  auto* error = std::get_if<MessageError>(&text);
  std::string spelled = nls_file_name(names.file_name, names.extension, false);
  // The second try is made just for a missing file and a different spelling; another error, such
  // as an absent set, is returned as it is.
  if (error != nullptr && *error == MessageError::kFileNotFound && spelled != upper)
    text = message_store().get(nls_search(spelled, names.language), request);
  return text;
}

std::uint16_t copy_message(std::string_view text, std::span<char> buffer) {
  // The buffer must not be empty, or size() - 1 wraps. One byte is kept for the NUL: 10 bytes hold
  // 9 of text.
  std::size_t length = std::min(text.size(), buffer.size() - 1);
  std::memcpy(buffer.data(), text.data(), length);
  buffer[length] = '\0';
  return static_cast<std::uint16_t>(length);
}

}  // namespace druv::rtcore
