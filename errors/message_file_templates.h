// The run-time's report templates: 37 built-in texts (numbers 0-36), each of
// which a message file may replace.  The text of template n is set 1,
// message n + 1 of "rts.msg" (found as every message file is found,
// errors/message_file_store.h); when that file or message is missing, the
// built-in text is used.  Each template is looked up once and kept in a
// cache of 38 slots of 80 characters (a longer file text is cut).
//
// Templates are formatted by the library's own formatter over typed
// arguments; when a file text does not format with the arguments of its
// template (a conversion the formatter refuses, a text where a number is
// due), the built-in text is used instead.
//
// Threads: the cache is filled under its own lock; the message store's lock
// is taken inside it (never the other way round).
#pragma once

#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "errors/message_file_format.h"

namespace druv::rtcore {

inline constexpr int kTemplateCount = 37;
inline constexpr int kTemplateCacheSlots = 38;
inline constexpr std::size_t kTemplateSlotChars = 80;

// Template numbers the run-time refers to by name.
enum Template : int {
  kTemplateUnknownKind = 5,
  kTemplateLoad = 6,
  kTemplateIo = 7,
  kTemplateRuntime = 8,
  kTemplateExecution = 9,
  kTemplateAns74Status = 10,
  kTemplateAlternateStatus = 11,
  kTemplateErrorNumber = 12,
  kTemplateReport = 13,
  kTemplateErrorText = 14,
  kTemplateNoErrorText = 15,
  kTemplateObjectCode = 16,
  kTemplateAns85Status = 22,
  kTemplatePressAnyKey = 28,
  kTemplateSourceLine = 29,
  kTemplateUnsupported = 31,
  kTemplateApiError = 33,
  kTemplateInRoutine = 35,
};

// The built-in text of template `number` (0-36); empty for other numbers.
std::string_view builtin_template(int number);

// Where template texts come from.  The default source is the cache over
// "rts.msg"; tests may give their own.
using TemplateSource = std::function<std::string(int number)>;

// The text of template `number`: from the cache, filled on first use.
std::string template_text(int number);
TemplateSource cached_templates();
TemplateSource builtin_templates();

// Formats template `number` from `source` with `args`; the built-in text when
// the source's text does not format.
std::string format_template(const TemplateSource& source, int number,
                            std::span<const FormatArg> args);

// Empties the cache (the exit procedure and tests).
void clear_template_cache();

// Prints a line on the error stream when loading the templates ran out of
// memory; installed by the error-reporting module.  Called at most once.
void set_template_memory_warning(void (*warn)());

}  // namespace druv::rtcore
