// Formatting of run-time error reports.  A report is built from templates
// (errors/message_file_templates.h):
//
//   template 13: "\n<kind> error : file '<context>'\n"
//                "error code: <code>, pc=<position>, call=1, seg=0\n"
//   followed by the extra text, if any.  Without extra text the final line
//   feed of template 13 is dropped.  (No error-text provider is installed in
//   this library, so templates 14 and 15 are never added.)
//
// The kind word: 1 "Load", 2 "Runtime", 3 "Execution", 4 "I/O", 5 "Object
// Code" (or "Execution" when no code position is known), anything else
// "UNKNOWN".  The code text: for kind 4 the two-byte file status, as
// "9/nnn (ANS74)" when its first byte is "9" and extended statuses are not
// asked for (the number nnn then becomes the error number), else as
// "s/s (Alternate)", or "s/s (ANS85)" for programs of the later standard;
// for every other kind the decimal error number.
//
// Pure functions of their parameters; any thread.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "rtbase/runtime_errors.h"
#include "errors/message_file_templates.h"

namespace druv::rtcore {

struct ReportInput {
  int error = 0;  // kind 4: the status bytes, high byte first
  int kind = static_cast<int>(ReportKind::kExecution);
  std::string_view context;  // the data file (kind 4) or the program
  std::string_view extra;    // e.g. "(in CBL_OPEN_FILE)"
  std::optional<std::uint32_t> code_position;
  bool extended_statuses = false;  // switch Q bit 0 or the program asks for them
  bool later_standard = false;     // the program was compiled for the ANS85 form
};

struct FormattedReport {
  std::string text;  // without the trailing "\n\n" of the error output
  int error_number;  // the number the run unit ends with
};

FormattedReport format_report(const ReportInput& input, const TemplateSource& templates);

// The kind word of `kind` (template 5, 6, 7, 8, 9 or 16).
std::string kind_word(int kind, bool code_position_known, const TemplateSource& templates);

// The report's extra texts.
std::string in_routine_text(std::string_view routine, const TemplateSource& templates);
std::string unsupported_text(std::string_view what, const TemplateSource& templates);
std::string api_error_text(std::string_view routine, std::uint32_t api_error,
                           const TemplateSource& templates);
// Internal error: `source_id` is "@(#)" followed by the source file name, a
// tab and a version; the text shows at most 21 characters after the first
// four, with the tab shown as ":".
std::string source_line_text(std::string_view source_id, unsigned line,
                             const TemplateSource& templates);

}  // namespace druv::rtcore
