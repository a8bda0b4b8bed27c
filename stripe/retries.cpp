// Repeated byte-stream calls (see retries.h).
#include "stripe/retries.h"

namespace druv::stripe {
namespace {

// Repeats byte-stream calls until one succeeds or kTransferAttempts is used up. Read, size and
// write share this loop, which reissues the same arguments each time through the stream then in
// use. Closing has a loop of its own, because a repeat may find the handle gone and hide the real
// error.
template <typename Attempt>
RunTimeStatus repeated(Attempt attempt) {
  RunTimeStatus status;
  for (int i = 0; i < kTransferAttempts; ++i) {
    status = attempt();
    if (status.ok()) break;
  }
  return status;
}

}  // namespace

RunTimeStatus read_with_retries(FileHandle handle, std::uint64_t offset,
                                std::span<std::byte> buffer) {
  return repeated([&] { return byte_stream().read(handle, offset, buffer); });
}

RunTimeStatus size_with_retries(FileHandle handle, std::uint64_t& size) {
  return repeated([&] { return byte_stream().size(handle, size); });
}

RunTimeStatus write_with_retries(FileHandle handle, std::uint64_t offset,
                                 std::span<const std::byte> data) {
  return repeated([&] { return byte_stream().write(handle, offset, data); });
}

RunTimeStatus close_with_retries(FileHandle handle) {
  const RunTimeStatus gone = RunTimeStatus::error(rtfile::bserr::kNoSuchHandle);
  RunTimeStatus first = byte_stream().close(handle);
  if (first.ok() || first == gone) {
    // A handle that was never open: repeated as any failure.
    for (int i = 1; i < kTransferAttempts && !first.ok(); ++i) first = byte_stream().close(handle);
    return first;
  }
  // Counting starts at 1 because the call above was the first attempt: 1 + 5 = 6.
  for (int i = 1; i < kTransferAttempts; ++i) {
    const RunTimeStatus again = byte_stream().close(handle);
    if (again.ok()) return again;
    // If the first close fails with X and the second finds no handle, X is returned.
    if (again == gone) return first;
    first = again;
  }
  return first;
}

}  // namespace druv::stripe
