// Read access to the tunable block: the set-up on first use and the reads of
// switch bytes and bit fields.
#include "config/tunables.h"

#include "config/setup.h"

namespace druv::config {

const TunableBlock& tunables() {
  ensure_set_up();
  return mutable_tunables();
}

std::uint8_t switch_byte(char letter) {
  const TunableBlock& block = tunables();
  if (letter >= 'A' && letter < 'A' + kSwitchLetterCount) return block.upper_switches[letter - 'A'];
  if (letter >= 'a' && letter < 'a' + kSwitchLetterCount) return block.lower_switches[letter - 'a'];
  return 0;
}

bool numbered_switch(int n) {
  return n >= 0 && n < kNumberedSwitchCount && tunables().cobol_switch[n] != 0;
}

std::uint32_t bit_field_value(const SlotEntry& entry, const TunableBlock& block) {
  if (!entry.is_bit_field() || entry.byte_index >= kSwitchLetterCount) return 0;
  const std::uint8_t* array =
      entry.count_or_parent == kSlotLowerSwitches ? block.lower_switches : block.upper_switches;
  const std::uint32_t mask = (1u << entry.bit_width) - 1;
  return (array[entry.byte_index] >> entry.bit_position) & mask;
}

}  // namespace druv::config
