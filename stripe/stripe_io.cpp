// Transfers, sizes, locks and whole-file operations of striped files, and
// delete, copy and rename of their stripes (see stripe_set.h).
//
// Reads of bytes that no stripe holds yet answer as a disk file does at its
// end: "10" when nothing was read, 9/018 when only the first pieces were.
// A write of 0 bytes sets the logical end of the file: the stripe that
// holds the offset is cut there and the stripes after it are removed.
#include <algorithm>

#include "stripe/layer_state.h"
#include "stripe/retries.h"
#include "stripe/stripe_handle.h"
#include "stripe/stripe_map.h"
#include "stripe/stripe_set.h"

namespace druv::stripe {
namespace {

RunTimeStatus short_read() { return RunTimeStatus::error(rtfile::bserr::kShortRead); }

RunTimeStatus cut_at(StripeSet& set, std::uint64_t offset) {
  StripePiece piece;
  RunTimeStatus status = map_transfer(set.capacities(), offset, 0, piece);
  if (!status.ok()) return status;
  status = ensure_stripes(set, piece.stripe);
  if (!status.ok()) return status;
  status = write_with_retries(set.handles()[piece.stripe], piece.physical_offset, {});
  if (!status.ok()) return status;
  return drop_stripes_after(set, piece.stripe);
}

}  // namespace

RunTimeStatus read_striped(StripeSet& set, std::uint64_t offset, std::span<std::byte> buffer) {
  const auto count = static_cast<std::uint32_t>(buffer.size());
  StripePiece piece;
  RunTimeStatus status = map_transfer(set.capacities(), offset, count, piece);
  if (!status.ok()) return status;
  do {
    if (piece.stripe >= set.stripe_count) discover_stripes(set, piece.stripe);
    if (piece.stripe >= set.stripe_count) {
      if (piece.count == 0) return RunTimeStatus::success();
      return piece.buffer_offset == 0 ? RunTimeStatus::end_of_file() : short_read();
    }
    status = read_with_retries(set.handles()[piece.stripe], piece.physical_offset,
                               buffer.subspan(piece.buffer_offset, piece.count));
    if (!status.ok()) {
      // The first pieces were read: the transfer as a whole is short.
      if (status == RunTimeStatus::end_of_file() && piece.buffer_offset != 0) return short_read();
      return status;
    }
  } while (next_piece(set.capacities(), count, piece));
  return RunTimeStatus::success();
}

RunTimeStatus write_striped(StripeSet& set, std::uint64_t offset, std::span<const std::byte> data) {
  if (data.empty()) return cut_at(set, offset);
  const auto count = static_cast<std::uint32_t>(data.size());
  StripePiece piece;
  RunTimeStatus status = map_transfer(set.capacities(), offset, count, piece);
  if (!status.ok()) return status;
  do {
    status = ensure_stripes(set, piece.stripe);
    if (!status.ok()) return status;
    status = write_with_retries(set.handles()[piece.stripe], piece.physical_offset,
                                data.subspan(piece.buffer_offset, piece.count));
    if (!status.ok()) return status;
  } while (next_piece(set.capacities(), count, piece));
  return RunTimeStatus::success();
}

RunTimeStatus size_striped(StripeSet& set, std::uint64_t& size) {
  discover_stripes(set, set.max_stripes - 1);
  const std::uint32_t last = set.stripe_count - 1;
  std::uint64_t physical = 0;
  RunTimeStatus status = size_with_retries(set.handles()[last], physical);
  if (!status.ok()) return status;
  std::uint64_t total = 0;
  for (std::uint32_t n = 0; n < last; ++n) total += set.capacities()[n];
  if (last > 0) physical = physical > kStripeDataStart ? physical - kStripeDataStart : 0;
  size = total + physical;
  return RunTimeStatus::success();
}

RunTimeStatus each_stripe(StripeSet& set, HandleRoutine routine) {
  for (std::uint32_t n = 0; n < set.stripe_count; ++n) {
    RunTimeStatus status = (byte_stream().*routine)(set.handles()[n]);
    if (!status.ok()) return status;
  }
  return RunTimeStatus::success();
}

RunTimeStatus lock_striped(StripeSet& set, LockRoutine routine, std::uint64_t offset,
                           std::uint32_t count) {
  StripePiece piece;
  RunTimeStatus status = map_transfer(set.capacities(), offset, count, piece);
  if (!status.ok()) return status;
  // A record about to be written in a stripe that does not exist yet is
  // locked in that stripe, which is made for it.
  status = ensure_stripes(set, piece.stripe);
  if (!status.ok()) return status;
  return (byte_stream().*routine)(set.handles()[piece.stripe], piece.physical_offset, piece.count,
                                  0);
}

RunTimeStatus apply_to_stripes(NameAction action, const NameField& source, const NameField* target,
                               const StripeSettings& settings) {
  const RunTimeStatus bad_name = RunTimeStatus::error(rtfile::bserr::kInvalidName);
  const std::optional<FileName> source_text = source.file_name();
  if (!source_text) return bad_name;
  SplitName split;
  RunTimeStatus status = split_stripe_base(*source_text, split);
  if (!status.ok()) return status;
  SplitName target_split;
  if (action != NameAction::kDelete) {
    const std::optional<FileName> target_text = target->file_name();
    if (!target_text) return bad_name;
    status = split_stripe_base(*target_text, target_split);
    if (!status.ok()) return status;
  }
  // Both names follow the STRIPE-n tags of the source's section; a stripe
  // without a directory of its own stays beside its file's own name.
  const std::string_view section = layer_ini().section_for(source.name());
  StripeNamer namer(split, section, settings, layer_ini());
  StripeNamer target_namer(target_split, section, settings, layer_ini());
  NamingState state = initial_naming(split, settings);
  NamingState target_state = initial_naming(target_split, settings);
  // Within the numbers the digits tell apart, so that the walk never comes
  // round to stripe 0's name again.
  const std::uint32_t last = digit_capacity(settings.max_stripe_digits);
  for (std::uint32_t n = 0; n <= last; ++n) {
    FileName from;
    FileName to;
    std::uint64_t capacity = 0;
    status = namer.name(n, state, from, capacity);
    if (status.ok() && action != NameAction::kDelete) {
      status = target_namer.name(n, target_state, to, capacity);
    }
    if (status.ok()) {
      switch (action) {
        case NameAction::kDelete:
          status = byte_stream().delete_file(from);
          break;
        case NameAction::kCopy:
          status = byte_stream().copy_file(from, to);
          break;
        case NameAction::kRename:
          status = byte_stream().rename_file(from, to);
          break;
      }
    }
    if (!status.ok()) return n == 0 ? status : RunTimeStatus::success();
  }
  return RunTimeStatus::success();
}

}  // namespace druv::stripe
