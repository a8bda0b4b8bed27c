// Advancing requests, line framing and the mainframe print plans.
#include "xfh/seq/print_layout.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "xfh/seq/advancing.h"

namespace druv::xfh::seq {
namespace {

// The framing written as text: L for a line feed, F for a form feed, D for
// the data, C for the carriage return.
std::string framing_text(const LineFraming& f) {
  // A form feed hides the line count, so a count set beside it would not show in the text.
  auto advance = [](const Advance& a) {
    return a.form_feed ? std::string("F") : std::string(a.lines, 'L');
  };
  // The carriage return comes straight after the data and ahead of any trailing feeds, so before 3
  // reads DCLLL.
  return advance(f.before) + "D" + (f.carriage_return ? "C" : "") + advance(f.after);
}

TEST(Advancing, LineFramingTable) {
  struct Case {
    std::uint8_t code;
    std::uint16_t count;
    // Decides the carriage return for the plain write and for 0xE3. The rows for 0xE2, 0xE5, 0xE6,
    // 0xEC and 0xED have one even when this is false.
    bool crlf;
    // Matters to the 0xF3 rows; the last row shows that kNone does not take the feed from an
    // advancing code.
    PlainWrite plain;
    std::string framing;
  };
  const Case cases[] = {
      {0xF3, 0, true, PlainWrite::kBeforeOne, "DCL"},
      {0xF3, 0, false, PlainWrite::kBeforeOne, "DL"},
      {0xF3, 0, true, PlainWrite::kAfterOne, "LDC"},
      {0xF3, 0, true, PlainWrite::kNone, "D"},
      {0xE1, 3, true, PlainWrite::kBeforeOne, "DCLLL"},
      {0xE2, 2, true, PlainWrite::kBeforeOne, "LLDC"},
      {0xE2, 2, false, PlainWrite::kBeforeOne, "LLDC"},
      {0xE2, 0, false, PlainWrite::kBeforeOne, "DC"},
      {0xE3, 0, true, PlainWrite::kBeforeOne, "DCF"},
      {0xE3, 0, false, PlainWrite::kBeforeOne, "DF"},
      {0xE4, 0, false, PlainWrite::kBeforeOne, "FD"},
      {0xE5, 0, false, PlainWrite::kBeforeOne, "DCF"},
      {0xE6, 0, false, PlainWrite::kBeforeOne, "FDC"},
      {0xEC, 1, false, PlainWrite::kBeforeOne, "DCF"},
      {0xED, 1, false, PlainWrite::kNone, "FDC"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << int{c.code} << " count " << c.count);
    const AdvanceRequest r = advance_request(c.code, c.count, false, 0);
    EXPECT_EQ(framing_text(line_framing(r, c.crlf, c.plain)), c.framing);
  }
}

TEST(Advancing, AsaCharacters) {
  struct Case {
    std::uint8_t c;
    std::string framing;
  };
  // Blank, 0 and - feed one, two and three lines, and + feeds none. The letters up to W tried here
  // start a page, while X, just past them, falls back to no feed.
  const Case cases[] = {{' ', "LDC"}, {'0', "LLDC"}, {'-', "LLLDC"}, {'+', "DC"}, {'1', "FDC"},
                        {'C', "FDC"}, {'V', "FDC"},  {'W', "FDC"},   {'X', "DC"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.c);
    // With 0xF2 and the third argument true, the character decides and the count of 0 plays no
    // part.
    const AdvanceRequest r = advance_request(0xF2, 0, true, c.c);
    EXPECT_EQ(r.form, AdvanceForm::kAsa);
    EXPECT_EQ(framing_text(line_framing(r, false, PlainWrite::kBeforeOne)), c.framing);
  }
  // Without expand positioning carriage control is a plain write.
  EXPECT_EQ(advance_request(0xF2, 0, false, '1').form, AdvanceForm::kPlain);
}

TEST(Advancing, NMinusOneAndSuppression) {
  const AdvanceRequest after3 = advance_request(0xE2, 3, false, 0);
  // One line less for the after form: 3 becomes 2.
  EXPECT_EQ(adjust_request(after3, true, false).count, 2u);
  // When n - 1 leaves nothing, the request turns into a plain write and not into after 0, which is
  // framed differently.
  EXPECT_EQ(adjust_request(advance_request(0xE2, 1, false, 0), true, false).form,
            AdvanceForm::kPlain);
  // Before-advancing is not changed by n - 1.
  EXPECT_EQ(adjust_request(advance_request(0xE1, 1, false, 0), true, false).count, 1u);
  // Suppression drops the request whatever its count, here 3.
  EXPECT_EQ(adjust_request(after3, false, true).form, AdvanceForm::kPlain);
}

// A plan as the sequence of control codes, blanks in brackets.
std::string plan_text(const PrintPlan& p) {
  std::string s;
  // The longest text, such as [2D], takes five bytes with its terminator.
  char buf[8];
  auto code = [&](std::uint8_t c, bool blank) {
    std::snprintf(buf, sizeof buf, blank ? "[%02X]" : "%02X", c);
    s += buf;
  };
  // Follows the order on disk: leading blanks, the record, trailing blanks. The optional last code
  // on each side carries a spacing different from the repeated one, as in [1B][13]01, where 3 + 2
  // lines come before the record.
  for (std::uint32_t i = 0; i < p.leading_blanks; ++i) code(p.leading_code, true);
  if (p.leading_last) code(*p.leading_last, true);
  code(p.record_code, false);
  for (std::uint32_t i = 0; i < p.trailing_blanks; ++i) code(p.trailing_code, true);
  if (p.trailing_last) code(*p.trailing_last, true);
  return s;
}

TEST(PrintLayout, Selection) {
  // A layout needs both file format 11 and one of the two layout bits; each of these calls lacks
  // one of them.
  EXPECT_FALSE(print_layout(0, 0x40).has_value());
  EXPECT_FALSE(print_layout(11, 0x00).has_value());
  const PrintLayout asa = *print_layout(11, 0x40);
  EXPECT_TRUE(asa.asa);
  EXPECT_FALSE(asa.ebcdic);
  const PrintLayout cmd = *print_layout(11, 0x20 | 0x80 | 0x10);
  EXPECT_FALSE(cmd.asa);
  EXPECT_TRUE(cmd.ebcdic);
  EXPECT_TRUE(cmd.control_in_front);
  // The EBCDIC space, which fills blank records in this layout.
  EXPECT_EQ(cmd.blank_filler(), 0x40);
  // With both layout bits set the result is the command layout.
  EXPECT_FALSE(print_layout(11, 0x60)->asa);
}

TEST(PrintLayout, PlansTable) {
  // The first two values are asa and ebcdic.
  const PrintLayout asa{true, false, false};
  const PrintLayout asa_e{true, true, false};
  const PrintLayout cmd{false, false, false};
  struct Case {
    const char* name;
    PrintLayout layout;
    std::uint8_t code;
    std::uint16_t count;
    std::string plan;
  };
  // Advances are split into threes with the rest last: asa after 7 is 3 + 3 + 1, cmd before 8 is 3
  // + 3 + 2. In the ASA layout the record's own code takes part in an after advance. In the
  // command layout the blank records do all of it and the record carries 01, so even after 0 needs
  // a blank record, [03].
  const Case cases[] = {
      {"asa after 1", asa, 0xE2, 1, "20"},
      {"asa after 0", asa, 0xE2, 0, "2B"},
      {"asa after 2 ebcdic", asa_e, 0xE2, 2, "F0"},
      {"asa after 7", asa, 0xE2, 7, "[2D][2D]20"},
      {"asa after 6", asa, 0xE2, 6, "[2D]2D"},
      {"asa before 5", asa, 0xE1, 5, "2D[30]"},
      {"asa page after", asa, 0xE6, 0, "31"},
      {"asa page after ebcdic", asa_e, 0xE6, 0, "F1"},
      {"asa channel 12", asa, 0xED, 12, "43"},
      {"asa channel 16 ebcdic", asa_e, 0xEC, 16, "E5"},
      {"asa plain", asa, 0xF3, 0, "20"},
      {"cmd after 1", cmd, 0xE2, 1, "[0B]01"},
      {"cmd after 0", cmd, 0xE2, 0, "[03]01"},
      {"cmd after 5", cmd, 0xE2, 5, "[1B][13]01"},
      {"cmd before 1", cmd, 0xE1, 1, "09"},
      {"cmd before 3", cmd, 0xE1, 3, "19"},
      {"cmd before 8", cmd, 0xE1, 8, "19[1B][13]"},
      {"cmd before 9", cmd, 0xE1, 9, "19[1B][1B]"},
      {"cmd page before", cmd, 0xE5, 0, "89"},
      {"cmd page after", cmd, 0xE6, 0, "[8B]01"},
      {"cmd channel 9 before", cmd, 0xEC, 9, "C9"},
      {"cmd channel 10 after", cmd, 0xED, 10, "[D3]01"},
      {"cmd channel 12 before", cmd, 0xEC, 12, "E1"},
      {"cmd channel 17 after", cmd, 0xED, 17, "[E6]01"},
      {"cmd channel 31", cmd, 0xEC, 31, "5A"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto plan = print_plan(c.layout, advance_request(c.code, c.count, false, 0));
    // Has to be fatal, because the next line dereferences the plan.
    ASSERT_TRUE(plan.has_value());
    EXPECT_EQ(plan_text(*plan), c.plan);
  }
}

TEST(PrintLayout, FormsThatCannotBePrinted) {
  const PrintLayout cmd{false, false, false};
  // These two codes have no print form, although line_framing accepts both.
  for (std::uint8_t code : {std::uint8_t{0xE3}, std::uint8_t{0xE4}}) {
    EXPECT_FALSE(print_plan(cmd, advance_request(code, 0, false, 0)).has_value());
  }
  // The valid channels are not one range: 9, 10, 12, 17 and 31 give plans in the table above,
  // while these values at and between the limits do not.
  for (std::uint16_t channel : {0, 13, 15, 18, 30, 32}) {
    EXPECT_FALSE(print_plan(cmd, advance_request(0xEC, channel, false, 0)).has_value());
  }
}

}  // namespace
}  // namespace druv::xfh::seq
