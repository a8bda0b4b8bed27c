// Run-time error report texts.  Pure; any thread.
#include "errors/errors_report.h"

#include <algorithm>

namespace druv::rtcore {

namespace {

// Builds report texts by choosing templates and filling in their arguments. The main path formats
// the error code first, then the kind word, and places both in the report template. The smaller
// functions make single texts from one template each. Templates arrive through the caller's
// TemplateSource, and no state is kept between calls.
constexpr std::size_t kSourceIdPrefix = 4;  // "@(#)"
constexpr std::size_t kMaxSourceChars = 21;

// Leaves number untouched except for a "9" status without extended statuses, where it becomes the
// second byte.
std::string code_text(const ReportInput& input, const TemplateSource& templates, int& number) {
  if (input.kind != static_cast<int>(ReportKind::kIo)) {
    FormatArg args[] = {FormatArg::number(input.error)};
    return format_template(templates, kTemplateErrorNumber, args);
  }
  // An I/O error packs both status bytes into one integer: 0x3992 splits into '9' and 0x92, so
  // number becomes 146.
  char first = static_cast<char>((input.error >> 8) & 0xFF);
  char second = static_cast<char>(input.error & 0xFF);
  if (first == '9' && !input.extended_statuses) {
    number = static_cast<unsigned char>(second);
    FormatArg args[] = {FormatArg::number(number)};
    return format_template(templates, kTemplateAns74Status, args);
  }
  // Both bytes are shown as characters here, which includes a "9" status when extended statuses
  // are asked for.
  FormatArg args[] = {FormatArg::character(first), FormatArg::character(second)};
  return format_template(
      templates, input.later_standard ? kTemplateAns85Status : kTemplateAlternateStatus, args);
}

}  // namespace

std::string kind_word(int kind, bool code_position_known, const TemplateSource& templates) {
  switch (static_cast<ReportKind>(kind)) {
    case ReportKind::kLoad:
      return templates(kTemplateLoad);
    case ReportKind::kRuntime:
      return templates(kTemplateRuntime);
    case ReportKind::kExecution:
      return templates(kTemplateExecution);
    case ReportKind::kIo:
      return templates(kTemplateIo);
    case ReportKind::kObjectCode:
      return templates(code_position_known ? kTemplateObjectCode : kTemplateExecution);
  }
  return templates(kTemplateUnknownKind);
}

FormattedReport format_report(const ReportInput& input, const TemplateSource& templates) {
  // Starts as the raw error and may be replaced by code_text, so the returned number must be read
  // after that call.
  int number = input.error;
  std::string code = code_text(input, templates, number);
  std::string word = kind_word(input.kind, input.code_position.has_value(), templates);
  // A missing code position is printed as 0.
  FormatArg args[] = {
      FormatArg::text(word), FormatArg::text(input.context),
      FormatArg::text(code), FormatArg::unsigned_number(input.code_position.value_or(0)),
      FormatArg::number(1),  FormatArg::number(0),
  };
  std::string text = format_template(templates, kTemplateReport, args);
  // Extra text follows the template's line feed and so starts on a line of its own.
  if (input.extra.empty()) {
    if (!text.empty() && text.back() == '\n') text.pop_back();
  } else {
    text.append(input.extra);
  }
  return {std::move(text), number};
}

std::string in_routine_text(std::string_view routine, const TemplateSource& templates) {
  FormatArg args[] = {FormatArg::text(routine)};
  return format_template(templates, kTemplateInRoutine, args);
}

std::string unsupported_text(std::string_view what, const TemplateSource& templates) {
  FormatArg args[] = {FormatArg::text(what)};
  return format_template(templates, kTemplateUnsupported, args);
}

std::string api_error_text(std::string_view routine, std::uint32_t api_error,
                           const TemplateSource& templates) {
  FormatArg args[] = {FormatArg::text(routine), FormatArg::unsigned_number(api_error)};
  return format_template(templates, kTemplateApiError, args);
}

std::string source_line_text(std::string_view source_id, unsigned line,
                             const TemplateSource& templates) {
  // The min keeps substr from throwing when the identifier is shorter than the prefix; such an
  // identifier gives an empty source name.
  std::string source(source_id.substr(std::min(source_id.size(), kSourceIdPrefix)));
  // The cut counts the tab as one character, so doing it before the replacement gives the same
  // length.
  if (source.size() > kMaxSourceChars) source.resize(kMaxSourceChars);
  std::replace(source.begin(), source.end(), '\t', ':');
  FormatArg args[] = {FormatArg::text(source), FormatArg::unsigned_number(line)};
  return format_template(templates, kTemplateSourceLine, args);
}

}  // namespace druv::rtcore
