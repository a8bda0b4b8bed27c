// The by-reference call interface of the compression routines: reads the
// native 2-byte lengths and the function byte, runs the typed routine and
// writes the produced or needed length back.  Lengths are copied bytewise
// because a caller's data items need not be aligned.
#include "compress/routine.h"

#include <cstring>

#include "druv/compress.h"

namespace druv::compress {
namespace {

constexpr std::size_t kMaxLength = 0xFFFF;

std::uint16_t load_length(const std::uint16_t* field) {
  std::uint16_t value;
  std::memcpy(&value, field, sizeof value);
  return value;
}

void store_length(std::uint16_t* field, std::size_t value) {
  const auto narrow = static_cast<std::uint16_t>(value < kMaxLength ? value : kMaxLength);
  std::memcpy(field, &narrow, sizeof narrow);
}

}  // namespace

std::uint32_t call_by_reference(const Routine& routine, const void* input,
                                const std::uint16_t* input_length, void* output,
                                std::uint16_t* output_length,
                                const std::uint8_t* function) noexcept {
  if (input_length == nullptr || output_length == nullptr || function == nullptr) {
    return DRUV_COMPRESS_DAMAGED;
  }
  const std::size_t in_size = load_length(input_length);
  const std::size_t out_size = load_length(output_length);
  if ((input == nullptr && in_size > 0) || (output == nullptr && out_size > 0)) {
    store_length(output_length, 0);
    return DRUV_COMPRESS_DAMAGED;
  }
  if (*function != static_cast<std::uint8_t>(Function::kCompress) &&
      *function != static_cast<std::uint8_t>(Function::kExpand)) {
    store_length(output_length, 0);
    return routine.unknown_function_result();
  }
  const std::span<const std::uint8_t> in(static_cast<const std::uint8_t*>(input), in_size);
  const std::span<std::uint8_t> out(static_cast<std::uint8_t*>(output), out_size);
  const Result result = routine.run(static_cast<Function>(*function), in, out);
  store_length(output_length, result.length);
  return static_cast<std::uint32_t>(result.outcome);
}

}  // namespace druv::compress
