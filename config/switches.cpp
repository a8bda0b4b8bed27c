// The switch machinery: the queue of switch strings, the parser that applies
// one string to the tunable block, listeners, snapshot and restore.  See
// switches.h for the states.
#include "config/switches.h"

#include <cstring>
#include <string>
#include <vector>

#include "config/tunables.h"
#include "platform/sync.h"
#include "rtbase/memory.h"

namespace druv::config {
namespace {

struct Machinery {
  platform::Mutex mutex{platform::Mutex::Kind::kRecursive};
  bool started = false;
  SwitchMode mode = SwitchMode::kLibrary;
  std::vector<std::string> queue;
  std::vector<SwitchListener> listeners;
};

Machinery& machinery() {
  static Machinery* instance = new Machinery();  // lives until the process ends
  return *instance;
}

constexpr std::int32_t kLimitMaximum = 2147483647;

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_upper(char c) { return c >= 'A' && c <= 'Z'; }
bool is_lower(char c) { return c >= 'a' && c <= 'z'; }

// Reads the decimal number at text[pos], moving pos past it; the value stops
// growing at 2,147,483,647.
std::int32_t read_number(std::string_view text, std::size_t& pos) {
  std::int64_t value = 0;
  while (pos < text.size() && is_digit(text[pos])) {
    value = value * 10 + (text[pos] - '0');
    if (value > kLimitMaximum) value = kLimitMaximum;
    ++pos;
  }
  return static_cast<std::int32_t>(value);
}

void set_limit(char letter, std::int32_t value, TunableBlock& block) {
  switch (letter) {
    case 'l':
      block.dynamic_memory_limit = value;
      break;
    case 'd':
      block.dynamic_dictionary_limit = value;
      break;
    default:
      block.sort_memory = value;
      break;
  }
}

// The parse state of one string.
struct Parse {
  std::string_view text;
  std::size_t pos = 0;
  bool set = true;
  bool full = false;
  TunableBlock* block = nullptr;
};

void numbered(Parse& p) {
  std::int32_t n = read_number(p.text, p.pos);
  if (p.full && n < kNumberedSwitchCount) p.block->cobol_switch[n] = p.set ? 1 : 0;
}

// An upper-case switch letter, optionally followed by digits whose first (if
// 0-7) is the level.  Letters past Y have no byte and are ignored.
void upper_letter(Parse& p, char letter) {
  ++p.pos;
  int level = 0;
  if (p.pos < p.text.size() && is_digit(p.text[p.pos])) {
    const int first = p.text[p.pos] - '0';
    if (first <= 7) level = first;
    while (p.pos < p.text.size() && is_digit(p.text[p.pos])) ++p.pos;
  }
  const int index = letter - 'A';
  if (index >= kSwitchLetterCount) return;
  if (!p.full && !(letter == 'A' && level == 0)) return;
  const auto bit = static_cast<std::uint8_t>(1u << level);
  std::uint8_t& byte = p.block->upper_switches[index];
  byte = p.set ? static_cast<std::uint8_t>(byte | bit) : static_cast<std::uint8_t>(byte & ~bit);
}

void lower_letter(Parse& p, char letter) {
  ++p.pos;
  const int index = letter - 'a';
  if (p.full && index < kSwitchLetterCount) p.block->lower_switches[index] = p.set ? 1 : 0;
}

// "l", "d" and "s" followed by digits set a limit whatever case_sensitivity
// says; any other lower-case letter is an upper-case switch unless
// case_sensitivity is on, when it is a lower-case switch.
void letter(Parse& p, char c) {
  const bool limit = (c == 'l' || c == 'd' || c == 's') && p.pos + 1 < p.text.size() &&
                     is_digit(p.text[p.pos + 1]);
  if (limit) {
    ++p.pos;
    std::int32_t value = read_number(p.text, p.pos);
    if (p.full) set_limit(c, value, *p.block);
    return;
  }
  if (is_upper(c)) return upper_letter(p, c);
  if (p.block->case_sensitivity == 0) return upper_letter(p, static_cast<char>(c - 'a' + 'A'));
  lower_letter(p, c);
}

// Applies `text` and sets the memory limit from the result.  Caller holds
// the machinery's critical section.
void apply_and_limit(std::string_view text, SwitchMode mode) {
  TunableBlock& block = mutable_tunables();
  apply_switch_string(text, mode, block);
  rtcore::set_memory_limit(static_cast<std::uint32_t>(block.dynamic_memory_limit));
}

void notify(const std::vector<SwitchListener>& listeners) {
  for (SwitchListener listener : listeners) listener();
}

}  // namespace

void apply_switch_string(std::string_view text, SwitchMode mode, TunableBlock& block) {
  Parse p{text, 0, true, mode == SwitchMode::kFull, &block};
  while (p.pos < p.text.size()) {
    const char c = p.text[p.pos];
    if (c == '+' || c == '-') {
      p.set = c == '+';
      ++p.pos;
    } else if (is_digit(c)) {
      numbered(p);
    } else if (is_upper(c) || is_lower(c)) {
      letter(p, c);
    } else {
      ++p.pos;
    }
  }
}

void add_switch_listener(SwitchListener listener) {
  if (listener == nullptr) return;
  Machinery& m = machinery();
  platform::MutexLock hold(m.mutex);
  m.listeners.push_back(listener);
}

void queue_switch_string(std::string_view text) {
  Machinery& m = machinery();
  platform::MutexLock hold(m.mutex);
  if (!m.started) m.queue.emplace_back(text);
}

void start_switches(SwitchMode mode) {
  Machinery& m = machinery();
  std::vector<SwitchListener> listeners;
  {
    platform::MutexLock hold(m.mutex);
    if (m.started) return;
    m.started = true;
    m.mode = mode;
    for (const std::string& text : m.queue) apply_and_limit(text, mode);
    m.queue.clear();
    listeners = m.listeners;
  }
  notify(listeners);
}

bool switches_started() {
  Machinery& m = machinery();
  platform::MutexLock hold(m.mutex);
  return m.started;
}

SwitchSnapshot snapshot_switches() {
  Machinery& m = machinery();
  platform::MutexLock hold(m.mutex);
  const TunableBlock& block = mutable_tunables();
  SwitchSnapshot snapshot{};
  snapshot.dynamic_memory_limit = block.dynamic_memory_limit;
  snapshot.dynamic_dictionary_limit = block.dynamic_dictionary_limit;
  snapshot.sort_memory = block.sort_memory;
  std::memcpy(snapshot.cobol_switch, block.cobol_switch, sizeof snapshot.cobol_switch);
  std::memcpy(snapshot.upper_switches, block.upper_switches, sizeof snapshot.upper_switches);
  std::memcpy(snapshot.lower_switches, block.lower_switches, sizeof snapshot.lower_switches);
  return snapshot;
}

void restore_switches(const SwitchSnapshot& snapshot) {
  Machinery& m = machinery();
  std::vector<SwitchListener> listeners;
  {
    platform::MutexLock hold(m.mutex);
    TunableBlock& block = mutable_tunables();
    block.dynamic_memory_limit = snapshot.dynamic_memory_limit;
    block.dynamic_dictionary_limit = snapshot.dynamic_dictionary_limit;
    block.sort_memory = snapshot.sort_memory;
    std::memcpy(block.cobol_switch, snapshot.cobol_switch, sizeof block.cobol_switch);
    std::memcpy(block.upper_switches, snapshot.upper_switches, sizeof block.upper_switches);
    std::memcpy(block.lower_switches, snapshot.lower_switches, sizeof block.lower_switches);
    rtcore::set_memory_limit(static_cast<std::uint32_t>(block.dynamic_memory_limit));
    listeners = m.listeners;
  }
  notify(listeners);
}

void reset_switches_for_testing() {
  Machinery& m = machinery();
  platform::MutexLock hold(m.mutex);
  m.started = false;
  m.mode = SwitchMode::kLibrary;
  m.queue.clear();
}

}  // namespace druv::config
