// The exported file-name routines of druv/files.h: thin wrappers that turn
// the by-reference parameters into calls of the typed name services.
// Running out of C++ heap inside a routine is the fatal run-time error 105,
// reported with the routine's name; nothing throws out of a routine.
#include <cstring>
#include <new>
#include <span>

#include "druv/files.h"
#include "platform/endian.h"
#include "rtbase/fatal.h"
#include "rtfile/names/check_exist.h"
#include "rtfile/names/locate_file.h"
#include "rtfile/names/name_convert.h"
#include "rtfile/names/split_join.h"

namespace druv::rtfile {

namespace {

// Checks the caller's pointers, then runs a typed name service inside guarded and returns its
// outcome as a 32-bit integer. Conversion goes to convert_to_item or convert_to_text by a flag
// bit, and locating goes through locate, which unpacks and refills the caller's items; splitting
// and joining hand their parameters straight on. The routines keep no state between calls, so they
// need no particular order.
constexpr std::uint32_t kStatusBadName = 0x3904;

// The body's value becomes the routine's result. The catch block returns nothing, so it relies on
// raise_runtime_error not coming back.
template <class Body>
std::int32_t guarded(const char* routine, Body body) {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    rtcore::raise_runtime_error(rtcore::RuntimeError::kNoMemory, routine);
  }
}

std::int32_t convert_to_item(std::uint8_t flags, const char* input, char* output,
                             std::uint32_t input_length, std::uint32_t output_length) {
  // An input length of 0 means unstated: the text then ends at its NUL or after kNameBufferSize
  // characters. A NUL also ends a text of stated length early.
  const std::size_t length = ::strnlen(input, input_length == 0 ? kNameBufferSize : input_length);
  if (length > kMaxNameLength) return -1;
  FileName text(std::string_view(input, length));
  if ((flags & DRUV_CONVERT_UPPER) != 0) {
    for (std::size_t i = 0; i < text.size(); ++i) text.set(i, upper_ascii(text.view()[i]));
  }
  const NameChars chars = name_chars();
  // Without an output area the call only measures: it returns the length the item would need and
  // writes nothing.
  if (output == nullptr || output_length == 0) {
    return static_cast<std::int32_t>(item_length(text.view(), chars));
  }
  const std::optional<std::size_t> written =
      text_to_item(text.view(), std::span(output, output_length), chars);
  // A text that does not fit the output area gives -1, the same answer as an overlong input.
  return written ? static_cast<std::int32_t>(*written) : -1;
}

std::int32_t convert_to_text(std::uint8_t flags, const char* input, char* output,
                             std::uint32_t input_length, std::uint32_t output_length) {
  const std::string_view item(input, input_length == 0 ? kUnstatedItemLength : input_length);
  unsigned scan_flags = (flags & DRUV_CONVERT_SPACES) != 0 ? kSpacesInName : 0;
  if ((flags & DRUV_CONVERT_FIND) != 0) {
    // In find mode the output parameter is read, not written: it holds the set of characters to
    // look for, ended by a NUL or by output_length. A null pointer means an empty set.
    const std::string_view set = output == nullptr
                                     ? std::string_view{}
                                     : std::string_view(output, ::strnlen(output, output_length));
    const ItemScan scan = scan_item(item, {}, scan_flags | kFindMode, name_chars(), set);
    return static_cast<std::int32_t>(scan.found);
  }
  // With no room to write, the scan only measures, and the caller still gets its result.
  if (output == nullptr || output_length == 0) scan_flags |= kMeasureOnly;
  const std::span<char> target =
      output == nullptr ? std::span<char>{} : std::span<char>(output, output_length);
  const ItemScan scan = scan_item(item, target, scan_flags, name_chars());
  // Folds case in place, only after a good scan and only over the characters it wrote; a measuring
  // call has an empty target and is skipped.
  if (scan.ok && (flags & DRUV_CONVERT_UPPER) != 0 && !target.empty()) {
    upper_case(output, scan.length);
  }
  return static_cast<std::int32_t>(conversion_result(scan));
}

// path_flag is both input and output: its value goes into the search and is then overwritten. Both
// flags are stored before the status is tested, so the caller gets them even when the search fails
// or the name does not fit.
std::int32_t locate(const char* user_name, std::uint8_t mode, std::uint8_t* actual_name,
                    std::uint8_t* exist_flag, std::uint8_t* path_flag) {
  const std::optional<FileName> name = name_from_item(user_name);
  if (!name || name->empty()) return static_cast<std::int32_t>(LocateStatus::kBadName);
  const LocateResult result = locate_file(name->view(), static_cast<LocateMode>(mode), *path_flag);
  *exist_flag = result.exist_flag;
  *path_flag = result.path_flag;
  if (result.status != LocateStatus::kDone) return static_cast<std::int32_t>(result.status);
  // The caller puts the size of its text area in the first two bytes, high byte first, and the
  // text starts after them: bytes 00 40 offer 64 characters from offset 2. Larger sizes are cut to
  // kNameBufferSize.
  const std::size_t room = std::min<std::size_t>(platform::load_be16(actual_name), kNameBufferSize);
  char* buffer = reinterpret_cast<char*>(actual_name + 2);
  if (!text_to_item(result.name.view(), std::span(buffer, room), name_chars())) {
    return static_cast<std::int32_t>(LocateStatus::kNoRoom);
  }
  return 0;
}

}  // namespace

}  // namespace druv::rtfile

using namespace druv::rtfile;

// A null flags or input pointer gives 0 without converting anything.
DRUV_EXPORT int32_t CBL_FILENAME_CONVERT(const uint8_t* flags, const char* input, char* output,
                                         uint32_t input_length, uint32_t output_length) {
  if (flags == nullptr || input == nullptr) return 0;
  return guarded("CBL_FILENAME_CONVERT", [&] {
    return (*flags & DRUV_CONVERT_TO_ITEM) != 0
               ? convert_to_item(*flags, input, output, input_length, output_length)
               : convert_to_text(*flags, input, output, input_length, output_length);
  });
}

DRUV_EXPORT int32_t CBL_SPLIT_FILENAME(druv_split_join_block* block, char* name) {
  return guarded("CBL_SPLIT_FILENAME", [&] { return split_filename(block, name); });
}

DRUV_EXPORT int32_t CBL_JOIN_FILENAME(druv_split_join_block* block, char* joined, const char* path,
                                      const char* base, const char* extension) {
  return guarded("CBL_JOIN_FILENAME",
                 [&] { return join_filename(block, joined, path, base, extension); });
}

DRUV_EXPORT int32_t CBL_LOCATE_FILE(const char* user_name, const uint8_t* user_mode,
                                    uint8_t* actual_name, uint8_t* exist_flag, uint8_t* path_flag) {
  // The mode is tested before the other pointers, so a null mode or one above 2 is a fatal error
  // even when they are null too; a null among the others only gives a status. The test also keeps
  // the cast to LocateMode in locate within 0 to 2.
  if (user_mode == nullptr || *user_mode > 2) {
    druv::rtcore::raise_runtime_error(druv::rtcore::RuntimeError::kBadMode, "CBL_LOCATE_FILE");
  }
  if (user_name == nullptr || actual_name == nullptr || exist_flag == nullptr ||
      path_flag == nullptr) {
    return static_cast<int32_t>(LocateStatus::kBadName);
  }
  return guarded("CBL_LOCATE_FILE",
                 [&] { return locate(user_name, *user_mode, actual_name, exist_flag, path_flag); });
}

DRUV_EXPORT int32_t CBL_CHECK_FILE_EXIST(const char* name, uint8_t* details) {
  if (name == nullptr || details == nullptr) return static_cast<int32_t>(kStatusBadName);
  return guarded("CBL_CHECK_FILE_EXIST", [&] {
    const std::optional<FileName> text = name_from_item(name);
    if (!text) return static_cast<int32_t>(kStatusBadName);
    const FileCheck check = check_file_exist(text->view());
    // The details area, which must hold kFileDetailsSize bytes, is written only on status 0; on
    // any other status it keeps the caller's contents.
    if (check.status == 0) {
      store_file_details(check,
                         std::span<std::uint8_t, kFileDetailsSize>(details, kFileDetailsSize));
    }
    return static_cast<int32_t>(check.status);
  });
}

// Answers 1 without consulting the mapping hooks or the table.
DRUV_EXPORT int32_t I_DDMAP(void) { return 1; }

DRUV_EXPORT int32_t I_DDMAPPROGS(void) { return 1; }
