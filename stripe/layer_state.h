// The stripe layer's process-wide state that more than one of its modules
// reads: the layer defaults set by STRIPE_INITIALIZE and the per-file
// settings reading over the layer's INI state.
//
// Threads: none; the layer's callers never enter it on two threads at once.
#pragma once

#include <string_view>

#include "stripe/layer_ini.h"
#include "stripe/settings.h"

namespace druv::stripe {

// The layer defaults (built-in until STRIPE_INITIALIZE reads others).
StripeSettings& layer_defaults();

// The settings of the file named `name` (a name field's name, up to its
// first space), from its section with the layer defaults.
[[nodiscard]] inline SettingsReading settings_of(std::string_view name) {
  return read_file_settings(layer_ini(), layer_ini().section_for(name), layer_defaults());
}

}  // namespace druv::stripe
