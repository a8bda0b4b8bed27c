/*
 * Finds the QVIO routines by name and calls them through their C-style signatures. The two
 * absences differ: without an open or create routine the caller gets no result and turns to the
 * physical layer, while a missing close routine counts as success.
 */
#include "xfh/qvio_routines.h"

#include <cstring>

#include "callname/callname.h"
#include "xfh/contexts.h"

namespace druv::xfh {
namespace {

using QvioOpen = std::uint32_t(const char* name, StripeHandle* handle, const std::uint8_t* access,
                               const std::uint8_t* deny);
using QvioClose = std::uint32_t(StripeHandle* handle, std::uint32_t status);

constinit rtcore::CallNameSite kOpenSite{"QVIO_FH_OPEN"};
constinit rtcore::CallNameSite kCreateSite{"QVIO_FH_CREATE"};
constinit rtcore::CallNameSite kCloseSite{"QVIO_FH_CLOSE"};

// Fn must match the real routine's signature, since the cast is not checked. A null record, not a
// null address, marks a missing routine.
template <typename Fn, std::size_t N>
Fn* optional_routine(rtcore::CallNameSite<N>& site) {
  const rtcore::ResolvedEntry resolved =
      rtcore::resolve_entry(site.name, site.length, site.entry(),
                            rtcore::kResolveCache | rtcore::kResolveNothingIfMissing);
  if (resolved.record == nullptr) return nullptr;
  return reinterpret_cast<Fn*>(resolved.address);
}

}  // namespace

std::optional<std::uint32_t> qvio_open(std::string_view name, bool create, std::uint8_t access,
                                       std::uint8_t deny, StripeHandle& handle) {
  QvioOpen* routine =
      create ? optional_routine<QvioOpen>(kCreateSite) : optional_routine<QvioOpen>(kOpenSite);
  if (routine == nullptr) return std::nullopt;
  // The routine gets blanks after the name and no terminating zero. A name longer than the buffer
  // is cut to its size.
  char padded[kNameBufferSize];
  std::memset(padded, ' ', sizeof padded);
  std::memcpy(padded, name.data(), name.size() < sizeof padded ? name.size() : sizeof padded);
  return routine(padded, &handle, &access, &deny);
}

std::uint32_t qvio_close(StripeHandle handle, std::uint16_t status) {
  QvioClose* routine = optional_routine<QvioClose>(kCloseSite);
  if (routine == nullptr) return 0;
  return routine(&handle, status);
}

}  // namespace druv::xfh
