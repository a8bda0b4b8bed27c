// Advancing requests and line framing (rules in advancing.h).
#include "xfh/seq/advancing.h"

#include "druv/filecontrol.h"

namespace druv::xfh::seq {
namespace {

AdvanceRequest asa_request(std::uint8_t c) {
  AdvanceRequest r;
  r.form = AdvanceForm::kAsa;
  r.after = true;
  switch (c) {
    case ' ':
      r.count = 1;
      break;
    case '0':
      r.count = 2;
      break;
    case '-':
      r.count = 3;
      break;
    // The count stays 0 here, so "+" ends as an empty advance; the form is still kAsa, and
    // line_framing() adds the CR that a plain request might not get.
    default:
      // "+" and unknown characters: no advance.
      r.page = (c >= '1' && c <= '9') || (c >= 'A' && c <= 'C') || c == 'V' || c == 'W';
      break;
  }
  return r;
}

}  // namespace

AdvanceRequest advance_request(std::uint8_t fa_code, std::uint16_t line_count, bool asa_control,
                               std::uint8_t asa_first_byte) {
  AdvanceRequest r;
  switch (fa_code) {
    case DRUV_OP_WRITE_BEFORE_LINES:
    case DRUV_OP_WRITE_AFTER_LINES:
      r.form = AdvanceForm::kLines;
      r.after = fa_code == DRUV_OP_WRITE_AFTER_LINES;
      r.count = line_count;
      return r;
    case 0xE3:
    case 0xE4:
      r.form = AdvanceForm::kPageFF;
      r.after = fa_code == 0xE4;
      return r;
    case 0xE5:
    case 0xE6:
      r.form = AdvanceForm::kPage;
      r.after = fa_code == 0xE6;
      return r;
    case DRUV_OP_WRITE_BEFORE_PAGE:
    case DRUV_OP_WRITE_AFTER_PAGE:
      r.form = AdvanceForm::kChannel;
      r.after = fa_code == DRUV_OP_WRITE_AFTER_PAGE;
      // Here the count is a channel number; line_framing() ignores it and gives one FF for each
      // channel.
      r.count = line_count;
      return r;
    case DRUV_OP_WRITE_CARRIAGE_CONTROL:
    case 0xFA:
      if (asa_control) return asa_request(asa_first_byte);
      return r;
    default:
      return r;
  }
}

AdvanceRequest adjust_request(AdvanceRequest r, bool n_minus_one, bool suppress) {
  if (suppress) return AdvanceRequest{};
  // A count of 3 becomes 2, and 1 or 0 becomes a plain request, whose framing then depends on
  // `plain` instead of on a line count. Before-advancing counts stay as they are.
  if (n_minus_one && r.form == AdvanceForm::kLines && r.after) {
    if (r.count < 2) return AdvanceRequest{};
    --r.count;
  }
  return r;
}

LineFraming line_framing(const AdvanceRequest& r, bool crlf, PlainWrite plain) {
  LineFraming f;
  Advance advance;
  bool after = r.after;
  bool cr_with_lf_only = true;
  switch (r.form) {
    case AdvanceForm::kPlain:
      cr_with_lf_only = false;
      // Returns before the CR is decided, so a record sequential record gets no CR even when
      // `crlf` is set.
      if (plain == PlainWrite::kNone) return f;
      advance.lines = 1;
      after = plain == PlainWrite::kAfterOne;
      // A line advancing file always ends its lines with CR.
      if (plain == PlainWrite::kAfterOne) cr_with_lf_only = true;
      break;
    case AdvanceForm::kLines:
      advance.lines = r.count;
      break;
    case AdvanceForm::kPageFF:
      advance.form_feed = true;
      cr_with_lf_only = false;
      break;
    case AdvanceForm::kPage:
    case AdvanceForm::kChannel:
      advance.form_feed = true;
      break;
    case AdvanceForm::kAsa:
      advance.form_feed = r.page;
      advance.lines = r.page ? 0 : r.count;
      break;
  }
  f.carriage_return = crlf || cr_with_lf_only;
  // An after request writes its data after the advance, so the advance goes into `before`. With
  // two lines and LF only, it gives LF LF data CR; the before request gives data CR LF LF.
  if (after) {
    f.before = advance;
  } else {
    f.after = advance;
  }
  return f;
}

}  // namespace druv::xfh::seq
