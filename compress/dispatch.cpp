#include "compress/dispatch.h"

#include <cstdio>
#include <cstring>

#include "druv/compress.h"
#include "callname/callname.h"
#include "rtbase/memory.h"

namespace druv::compress {
namespace {

constexpr std::uint8_t kCompressFunction = 0;
constexpr std::uint8_t kExpandFunction = 1;
constexpr std::uint32_t kFailedCall = 1;

// The built-in routines 1 and 3 keep call-name entries of their own (a
// record's call then needs no name to be built and compared); all other
// numbers share one, whose cached resolution is reused only while the name
// stays the same.
constinit rtcore::CallNameSite kRoutine001Site{"CBLDC001"};
constinit rtcore::CallNameSite kRoutine003Site{"CBLDC003"};
constinit rtcore::CallNameSite kSharedRoutineSite{"CBLDC000"};

DruvCompressRoutine resolve_routine(const char* name, std::size_t length,
                                    rtcore::CallNameEntry* entry) {
  const rtcore::ResolvedEntry resolved = rtcore::resolve_entry(
      name, length, entry, rtcore::kResolveCache | rtcore::kResolveNothingIfMissing);
  if (resolved.record == nullptr) return nullptr;
  return reinterpret_cast<DruvCompressRoutine>(resolved.address);
}

// The routine for `number`, or null when no routine of its name can be
// called.
DruvCompressRoutine find_routine(std::uint8_t number) {
  if (number == 1) {
    return resolve_routine(kRoutine001Site.name, kRoutine001Site.length, kRoutine001Site.entry());
  }
  if (number == 3) {
    return resolve_routine(kRoutine003Site.name, kRoutine003Site.length, kRoutine003Site.entry());
  }
  const std::string name = routine_name(number);
  return resolve_routine(name.data(), name.size(), kSharedRoutineSite.entry());
}

std::uint16_t clamp16(std::size_t n) { return static_cast<std::uint16_t>(n < 0xFFFF ? n : 0xFFFF); }

}  // namespace

std::string routine_name(std::uint8_t number) {
  char name[9];
  std::snprintf(name, sizeof name, "%s%03u", number < 128 ? "CBLDC" : "USRDC",
                static_cast<unsigned>(number));
  return name;
}

CompressionDispatcher::~CompressionDispatcher() { release_area(); }

void CompressionDispatcher::release_area() {
  if (area_ != nullptr) rtcore::free_block(area_);
  area_ = nullptr;
  area_size_ = 0;
}

bool CompressionDispatcher::replace_area(std::uint32_t size) {
  release_area();
  // Four bytes more than the area's size are taken, as the handler's record
  // code writes its headers in front of the data.
  area_ = static_cast<std::uint8_t*>(rtcore::allocate_block(size + 4));
  if (area_ == nullptr) return false;
  area_size_ = size;
  return true;
}

bool CompressionDispatcher::reserve_fixed_area(std::uint32_t size) {
  fixed_ = false;
  const bool allocated = size == 0 ? (release_area(), true) : replace_area(size);
  fixed_ = true;
  return allocated;
}

StoreOutcome CompressionDispatcher::compress_for_storing(std::uint8_t number,
                                                         std::span<const std::uint8_t> record,
                                                         std::size_t header_room,
                                                         std::uint32_t max_record_length) {
  stored_length_ = 0;
  header_room_ = static_cast<std::uint32_t>(header_room);
  const DruvCompressRoutine routine = find_routine(number);
  if (routine == nullptr) return StoreOutcome::kRoutineMissing;
  if (area_ == nullptr && (fixed_ || !replace_area(kInitialArea))) return StoreOutcome::kNoMemory;

  // A record the 2-byte input length cannot describe is not cut short.
  if (record.size() > kMaxArea) return StoreOutcome::kTooLong;
  const std::uint16_t input_length = clamp16(record.size());
  for (;;) {
    const std::uint16_t offered = clamp16(area_size_ > header_room ? area_size_ - header_room : 0);
    std::uint16_t output_length = offered;
    const std::uint32_t result = routine(record.data(), &input_length, area_ + header_room,
                                         &output_length, &kCompressFunction);
    if (result == 0) {
      // A routine claiming more than the area holds produced nothing storable.
      if (output_length > offered) return StoreOutcome::kTooLong;
      stored_length_ = output_length;
      break;
    }
    if (fixed_) return StoreOutcome::kNoMemory;
    // A routine that cannot fit into the largest area a 2-byte length can
    // describe produces no storable record.
    if (area_size_ >= kMaxArea) return StoreOutcome::kTooLong;
    const std::uint32_t grown = area_size_ + kAreaGrowth;
    if (!replace_area(grown < kMaxArea ? grown : kMaxArea)) return StoreOutcome::kNoMemory;
  }
  if (stored_length_ > stored_length_limit(max_record_length)) return StoreOutcome::kTooLong;
  return StoreOutcome::kStored;
}

std::span<std::uint8_t> CompressionDispatcher::stored_with_header_room() {
  if (area_ == nullptr) return {};
  return {area_, header_room_ + stored_length_};
}

ExpandOutcome CompressionDispatcher::expand_stored(std::uint8_t number,
                                                   std::span<const std::uint8_t> stored,
                                                   std::span<std::uint8_t> record_area) {
  record_length_ = 0;
  const DruvCompressRoutine routine = find_routine(number);
  if (routine == nullptr) return ExpandOutcome::kFailed;
  if (stored.size() > kMaxArea) return ExpandOutcome::kFailed;
  const std::uint16_t input_length = clamp16(stored.size());
  std::uint16_t output_length = clamp16(record_area.size());
  if (routine(stored.data(), &input_length, record_area.data(), &output_length, &kExpandFunction) !=
      0) {
    return ExpandOutcome::kFailed;
  }
  // A routine that claims more than the area holds has not kept to the
  // interface: its record is not delivered.
  if (output_length > record_area.size()) return ExpandOutcome::kFailed;
  record_length_ = output_length;
  return ExpandOutcome::kExpanded;
}

// qV_DCOMPRESS names the built-in family by its long names.
std::string qv_dcompress_name(std::uint32_t number) {
  char name[32];
  std::snprintf(name, sizeof name, number < 128 ? "CBL_DATA_COMPRESS_%03u" : "USRDC%03u",
                static_cast<unsigned>(number));
  return name;
}

std::uint32_t call_numbered_routine(std::uint32_t number, const void* input,
                                    const std::uint16_t* input_length, void* output,
                                    std::uint16_t* output_length, const std::uint8_t* function) {
  const std::string name = qv_dcompress_name(number);
  // An unresolvable name is reported the way call by name reports it.
  void* address = rtcore::resolve_call_name(name.data(), name.size(), nullptr, 0);
  if (address == nullptr) return kFailedCall;
  return reinterpret_cast<DruvCompressRoutine>(address)(input, input_length, output, output_length,
                                                        function);
}

}  // namespace druv::compress
