// Built-in report templates and the cache that replaces them from "rts.msg".
// The cache is guarded by its own mutex.
#include "errors/message_file_templates.h"

#include <array>
#include <atomic>
#include <optional>
#include <string>

#include "config/environment.h"
#include "platform/sync.h"
#include "errors/message_file_store.h"

namespace druv::rtcore {

namespace {

// Supplies the report texts, indexed here by template number, so the order of entries matters.
// template_text fills an empty cache slot on first use, from the message store when it has the
// message and from this array otherwise. format_template formats the text a source gives and falls
// back to this array when that fails. The cache mutex stays held while the store takes its own
// lock, so the store must not call back into this code.
constexpr std::array<std::string_view, kTemplateCount> kBuiltins = {
    "%c%d.%d revision %d build %d",
    "/%d",
    "/%d",
    " %c; %05d. %s ",
    "%s\n",
    "UNKNOWN",
    "Load",
    "I/O",
    "Runtime",
    "Execution",
    "9/%03d (ANS74)",
    "%c/%c (Alternate)",
    "%d",
    "\n%s error : file '%s'\nerror code: %s, pc=%X, call=%d, seg=%d\n",
    "%s ",
    "%d      error message text not found ",
    "Object Code",
    "PLEASE LOAD VOLUME %d OF FILE %s FOR %s\n",
    "OUTPUT",
    "INPUT",
    "ENTER NEW DEVICE (IF REQUIRED) AND <CR> WHEN READY\n",
    "PLEASE ENTER CAPACITY OF DEVICE IN 1024 BYTE BLOCKS\n",
    "%c/%c (ANS85)",
    "(Signal %d)",
    "(Symbol `%s')",
    "(file `%s', line `%d')",
    "Concurrent",
    "User terminated run\n",
    "Press any key to continue...\n",
    "(in %s, line %u)",
    "(%s)",
    "(%s)",
    "Do you require additional information on this error ?",
    "(%s API error %d)",
    "...",
    "(in %s)",
    "(in x\"%X\" routine)",
};

constexpr int kRuntimeMessageSet = 1;

struct TemplateCache {
  platform::Mutex mutex;
  // An empty optional means not looked up yet, which differs from an empty text found in the file.
  std::array<std::optional<std::string>, kTemplateCacheSlots> slots;
  // Atomic because it is set without taking the mutex.
  std::atomic<void (*)()> warn{nullptr};
  bool warned = false;
};

TemplateCache& cache() {
  static TemplateCache* instance = new TemplateCache;
  return *instance;
}

MessageSearch runtime_message_search() {
  MessageSearch search;
  search.name = "rts.msg";
  if (auto cobdir = config::get_variable("COBDIR"))
    search.directories = split_directory_list(*cobdir);
  return search;
}

std::string load_template(TemplateCache& state, int number) {
  MessageRequest request;
  request.set = kRuntimeMessageSet;
  // Message numbers run one higher than template numbers: template 13 is message 14.
  request.message = number + 1;
  MessageText text = message_store().get(runtime_message_search(), request, true);
  if (auto* found = std::get_if<std::string>(&text)) {
    if (found->size() > kTemplateSlotChars) found->resize(kTemplateSlotChars);
    return std::move(*found);
  }
  if (std::get<MessageError>(text) == MessageError::kNoMemory && !state.warned) {
    // Later failures stay silent until clear_template_cache resets the flag. The callback below
    // runs with the cache mutex held.
    state.warned = true;
    if (auto warn = state.warn.load()) warn();
  }
  // template_text stores this fallback too, so a message file that appears later is not seen until
  // the cache is cleared.
  return std::string(builtin_template(number));
}

}  // namespace

std::string_view builtin_template(int number) {
  if (number < 0 || number >= kTemplateCount) return {};
  return kBuiltins[static_cast<std::size_t>(number)];
}

std::string template_text(int number) {
  if (number < 0 || number >= kTemplateCount) return {};
  TemplateCache& state = cache();
  platform::MutexLock lock(state.mutex);
  auto& slot = state.slots[static_cast<std::size_t>(number)];
  if (!slot) slot = load_template(state, number);
  // Returned as a copy, since clear_template_cache may reset the slot once the lock is gone.
  return *slot;
}

TemplateSource cached_templates() {
  return [](int number) { return template_text(number); };
}

TemplateSource builtin_templates() {
  return [](int number) { return std::string(builtin_template(number)); };
}

std::string format_template(const TemplateSource& source, int number,
                            std::span<const FormatArg> args) {
  std::string text = source(number);
  if (auto formatted = format_message(text, args)) return std::move(*formatted);
  // The same arguments are tried on the built-in text; if that fails too, the result is empty.
  return format_message(builtin_template(number), args).value_or(std::string());
}

void clear_template_cache() {
  TemplateCache& state = cache();
  platform::MutexLock lock(state.mutex);
  for (auto& slot : state.slots) slot.reset();
  state.warned = false;
}

void set_template_memory_warning(void (*warn)()) { cache().warn.store(warn); }

}  // namespace druv::rtcore
