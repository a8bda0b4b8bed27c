// The one way the routing layer reaches a module outside the library: the
// entry named by a call-name site, resolved by name (cached), or null when
// no such module is there, so that its feature switches off silently.
//
// Threads: the call-by-name service's rules.
#pragma once

#include <cstddef>

#include "callname/callname.h"

namespace druv::entry {

template <typename Fn, std::size_t N>
Fn* optional_entry(rtcore::CallNameSite<N>& site) {
  const rtcore::ResolvedEntry resolved =
      rtcore::resolve_entry(site.name, site.length, site.entry(),
                            rtcore::kResolveCache | rtcore::kResolveNothingIfMissing);
  return resolved.record == nullptr ? nullptr : reinterpret_cast<Fn*>(resolved.address);
}

}  // namespace druv::entry
