// The stripe layer's INI state: the INI file opened by STRIPE_INITIALIZE
// (through the INI reader's typed interface), the INI-available flag and the
// section alias set by STRIPE_CONFIG_INFO.  It is the SettingsSource of the
// layer: when the file could not be opened no tag is ever found, so every
// setting keeps its default.
//
// Section of a file: the file name up to its first space; but when the alias
// is set and the name has the length of the alias's file name and equals it
// without regard to case, the alias's section name.
//
// Owns: the reader's handle (one, process-wide; replaced when the layer is
// initialised again).  The object is never destroyed.
//
// Threads: none; the layer's callers never enter it on two threads at once.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

#include "stripe/settings.h"

namespace druv::stripe {

inline constexpr std::size_t kSectionNameLength = 255;

class LayerIni final : public SettingsSource {
 public:
  // Opens the INI file (function 1, one name of `length` characters); false,
  // with the INI-available flag cleared, when the reader reports failure.
  bool open(std::string_view name);
  // Closes the file (function 3) and sets the flag again.
  void close();
  [[nodiscard]] bool available() const { return available_; }

  // Function 20 with a 256-character value buffer filled with spaces.
  std::optional<TagValue> find(std::string_view section, std::string_view tag) override;

  // STRIPE_CONFIG_INFO: the file name upper-cased and the section as given,
  // each up to its first space.
  void set_alias(std::string_view file_name, std::string_view section);
  void clear_alias();
  // The section that holds the settings of `file_name` (the name up to its
  // first space).
  [[nodiscard]] std::string_view section_for(std::string_view file_name) const;

 private:
  bool available_ = true;
  std::array<char, kSectionNameLength> alias_file_{};
  std::size_t alias_file_length_ = 0;
  std::array<char, kSectionNameLength> alias_section_{};
  std::size_t alias_section_length_ = 0;
};

LayerIni& layer_ini();

}  // namespace druv::stripe
