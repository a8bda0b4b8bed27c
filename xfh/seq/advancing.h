// WRITE with advancing on line and record sequential files: what a write
// operation asks for (lines, page, channel, an ASA character, or nothing)
// and the control bytes written around the data of a line.
//
//   OPERATION  FORM                      ADVANCE
//   FA F3      plain                     line sequential: before 1 line;
//                                        line advancing: after 1 line;
//                                        record sequential: none
//   FA E1/E2   before/after n lines      n LF bytes (n from FileControl 34)
//   FA E3/E4   before/after page         one FF
//   FA E5/E6   before/after page         one FF
//   FA EC/ED   before/after channel      one FF
//   FA F2/FA   carriage control          with open_flags_16 0x10 the first
//                                        record byte is an ASA character and
//                                        is not written: " " 1 line, "0" 2,
//                                        "-" 3, "+" none, "1"-"9", "A"-"C",
//                                        "V", "W" a page, others no advance;
//                                        the rest is written after that
//                                        advance.  Without the flag: plain.
//
// Framing: after-advancing writes the advance, the data, then CR;
// before-advancing the data, CR, then the advance.  The CR is written
// whenever the delimiter is CR LF; with the LF delimiter for E1, E2, E5,
// E6, EC, ED and ASA carriage control only.
//
// Adjustments of the request: flags_59 bit 0x40 makes an after-advancing of
// n lines advance n - 1 (n below 2: a plain write); a record sequential file
// opened with open_flags_16 bit 0x01 writes plainly.
//
// Threads: pure functions.
#pragma once

#include <cstdint>
#include <optional>

namespace druv::xfh::seq {

enum class AdvanceForm : std::uint8_t {
  kPlain,
  kLines,    // E1, E2
  kPageFF,   // E3, E4 (no mainframe print code)
  kPage,     // E5, E6
  kChannel,  // EC, ED
  kAsa,      // F2, FA with ASA characters
};

struct AdvanceRequest {
  AdvanceForm form = AdvanceForm::kPlain;
  bool after = false;       // after advancing (E2, E4, E6, ED, ASA)
  std::uint32_t count = 0;  // lines, or the channel number
  bool page = false;        // kAsa: a channel character, one FF
};

// The request of FA `fa_code` (F3, E1-E6, EC, ED, F2, FA) with the count at
// FileControl 34 and, for carriage control, the record's first byte.
// `asa_first_byte` is used only when `asa_control` (open_flags_16 0x10).
[[nodiscard]] AdvanceRequest advance_request(std::uint8_t fa_code, std::uint16_t line_count,
                                             bool asa_control, std::uint8_t asa_first_byte);

// The n - 1 and suppression rules.
[[nodiscard]] AdvanceRequest adjust_request(AdvanceRequest request, bool n_minus_one,
                                            bool suppress);

// An advance in bytes: `lines` LF bytes, or one FF.
struct Advance {
  std::uint32_t lines = 0;
  bool form_feed = false;
  bool empty() const { return lines == 0 && !form_feed; }
};

struct LineFraming {
  Advance before;  // written before the data
  bool carriage_return = false;
  Advance after;  // written after the data (and the CR)
};

enum class PlainWrite : std::uint8_t {
  kNone,       // record sequential: the record alone
  kBeforeOne,  // line sequential: data, delimiter
  kAfterOne,   // line advancing: LF, data, CR
};

// The framing of a line for `request` on a file with the CR LF delimiter
// (`crlf`) or LF only.  A plain request follows `plain`.
[[nodiscard]] LineFraming line_framing(const AdvanceRequest& request, bool crlf, PlainWrite plain);

}  // namespace druv::xfh::seq
