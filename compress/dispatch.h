// Compression by number: how the core handler compresses a record for
// storing and expands a stored record, whatever routine the file names.
//
// Compression number n selects the routine "CBLDCnnn" (1 to 127, the
// system's own family; 1 and 3 are built in) or "USRDCnnn" (128 to 255,
// supplied by users in a module found by call by name).  Routine 1 has a
// call-name entry of its own; every other number shares one entry whose name
// is set before each call.
//
// The work area: compressed records are built in one buffer that the
// dispatcher keeps and reuses.  It starts at 512 bytes and grows by 2048
// whenever a routine answers that its output did not fit.  After the
// resource reservation (02 02) the area is fixed: it is never allocated or
// grown again, and a compression that needs more fails with "no memory".
//
// Single-threaded, like the core handler that owns the dispatcher.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace druv::compress {

enum class StoreOutcome {
  kStored,          // the compressed form is in stored()
  kTooLong,         // longer than the stored-length limit: "44"
  kRoutineMissing,  // no routine of that name: 9/173
  kNoMemory,        // the work area could not be had: 9/105
};

enum class ExpandOutcome {
  kExpanded,  // record_length() bytes are in the caller's area
  kFailed,    // the routine failed or cannot be called: 9/018
};

// The routine name for compression number `number` (1 to 255).
std::string routine_name(std::uint8_t number);

// The stored-length limit of a compressing file with maximum record length
// `max_record_length`: M + (M + 31) / 32.
constexpr std::uint32_t stored_length_limit(std::uint32_t max_record_length) {
  return max_record_length + (max_record_length + 31) / 32;
}

class CompressionDispatcher {
 public:
  static constexpr std::uint32_t kInitialArea = 512;
  static constexpr std::uint32_t kAreaGrowth = 2048;
  static constexpr std::uint32_t kMaxArea = 0xFFFF;

  CompressionDispatcher() = default;
  ~CompressionDispatcher();
  CompressionDispatcher(const CompressionDispatcher&) = delete;
  CompressionDispatcher& operator=(const CompressionDispatcher&) = delete;

  // Compresses `record` with routine `number`, leaving `header_room` bytes
  // free at the front of the work area for the record header.
  [[nodiscard]] StoreOutcome compress_for_storing(std::uint8_t number,
                                                  std::span<const std::uint8_t> record,
                                                  std::size_t header_room,
                                                  std::uint32_t max_record_length);

  // The work area after a successful compress_for_storing: header room
  // followed by the compressed bytes (stored_length() of them).
  std::span<std::uint8_t> stored_with_header_room();
  std::uint32_t stored_length() const { return stored_length_; }

  // Expands `stored` with routine `number` into `record_area` (whose size is
  // the maximum record length); the record's length is then record_length().
  [[nodiscard]] ExpandOutcome expand_stored(std::uint8_t number,
                                            std::span<const std::uint8_t> stored,
                                            std::span<std::uint8_t> record_area);
  std::uint32_t record_length() const { return record_length_; }

  // Resource reservation: from now on the work area is one of exactly
  // `size` bytes (or none, for 0) and never changes.  False when it could
  // not be allocated.
  [[nodiscard]] bool reserve_fixed_area(std::uint32_t size);
  bool area_fixed() const { return fixed_; }
  std::uint32_t area_size() const { return area_size_; }

 private:
  [[nodiscard]] bool replace_area(std::uint32_t size);
  void release_area();

  std::uint8_t* area_ = nullptr;
  std::uint32_t area_size_ = 0;
  bool fixed_ = false;
  std::uint32_t stored_length_ = 0;
  std::uint32_t header_room_ = 0;
  std::uint32_t record_length_ = 0;
};

}  // namespace druv::compress

namespace druv::compress {

// The name qV_DCOMPRESS calls for `number`: "CBL_DATA_COMPRESS_%03d" below
// 128, "USRDC%03d" otherwise.
std::string qv_dcompress_name(std::uint32_t number);

// qV_DCOMPRESS without its C wrapper: resolves the routine by name and calls
// it with the five arguments unchanged.
std::uint32_t call_numbered_routine(std::uint32_t number, const void* input,
                                    const std::uint16_t* input_length, void* output,
                                    std::uint16_t* output_length, const std::uint8_t* function);

}  // namespace druv::compress
