// Calls of CODESET, XFHLABEL and QVIO_FH_WRITE by name (see
// outside_routines.h).
#include "xfh/seq/outside_routines.h"

#include "platform/endian.h"
#include "callname/callname.h"

namespace druv::xfh::seq {
namespace {

using Codeset = std::uint32_t(const std::uint8_t* function, std::uint8_t* area,
                              const std::uint8_t* length);
using Label = std::uint32_t(std::uint8_t* operation, std::uint8_t* file_control);
using QvioWrite = std::uint32_t(StripeHandle* handle, std::uint32_t status);

// Calls three external routines through function pointers that are looked up by name at the moment
// of use. Each wrapper asks present() for its routine first and turns a null answer into its own
// sign of absence: false, an empty optional, or simply no call.
constinit rtcore::CallNameSite kCodesetSite{"CODESET"};
constinit rtcore::CallNameSite kLabelSite{"XFHLABEL"};
constinit rtcore::CallNameSite kQvioWriteSite{"QVIO_FH_WRITE"};

// The routine of `site`, or null when nothing of that name exists.
template <typename Fn, std::size_t N>
Fn* present(rtcore::CallNameSite<N>& site) {
  const rtcore::ResolvedEntry resolved =
      rtcore::resolve_entry(site.name, site.length, site.entry(),
                            rtcore::kResolveCache | rtcore::kResolveNothingIfMissing);
  if (resolved.record == nullptr) return nullptr;
  // The cast is unchecked, so Fn must match the signature the routine really has.
  return reinterpret_cast<Fn*>(resolved.address);
}

}  // namespace

// True means only that the routine was called; its return value is dropped.
bool codeset_translate(std::uint8_t function, std::span<std::uint8_t> area) {
  Codeset* routine = present<Codeset>(kCodesetSite);
  if (routine == nullptr) return false;
  std::uint8_t length[4];
  // The length travels as four big-endian bytes: an area of 80 bytes is passed as 00 00 00 50.
  platform::store_be32(length, static_cast<std::uint32_t>(area.size()));
  (void)routine(&function, area.data(), length);
  return true;
}

std::optional<std::uint32_t> tape_label(std::uint8_t* operation, std::uint8_t* file_control) {
  Label* routine = present<Label>(kLabelSite);
  if (routine == nullptr) return std::nullopt;
  return routine(operation, file_control);
}

void qvio_write(StripeHandle handle, std::uint16_t status) {
  QvioWrite* routine = present<QvioWrite>(kQvioWriteSite);
  // The routine gets the address of this function's own copy of the handle, valid only during the
  // call.
  if (routine != nullptr) (void)routine(&handle, status);
}

}  // namespace druv::xfh::seq
