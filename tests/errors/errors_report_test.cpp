// Report texts: kinds, code texts, extra texts and templates replaced from a
// message file.
#include "errors/errors_report.h"

#include <gtest/gtest.h>

#include "config/environment.h"
#include "errors_test_support.h"
#include "errors/message_file_store.h"

namespace druv::rtcore {
namespace {

// Built-in texts only, so the tests that use this source do not depend on an installed message
// file.
const TemplateSource kBuiltins = builtin_templates();

ReportInput input(int error, int kind, std::string_view context, std::string_view extra = {}) {
  // Members not set here keep their defaults, which is why these reports show pc=0.
  ReportInput in;
  in.error = error;
  in.kind = kind;
  in.context = context;
  in.extra = extra;
  return in;
}

TEST(ErrorReport, ProgramErrorWithoutExtraTextDropsTheLastLineFeed) {
  FormattedReport report = format_report(input(173, 3, "PROG"), kBuiltins);
  // The text stops without a line feed. The fatal reports in the other tests end with two.
  EXPECT_EQ(report.text, "\nExecution error : file 'PROG'\nerror code: 173, pc=0, call=1, seg=0");
  EXPECT_EQ(report.error_number, 173);
}

TEST(ErrorReport, ExtraTextFollowsTheReport) {
  // Kept in a named string because input() takes a view of it, and the text has to live until the
  // report is formatted.
  std::string extra = in_routine_text("CBL_OPEN_FILE", kBuiltins);
  ReportInput in = input(105, 3, "druv", extra);
  // Printed in upper-case hexadecimal without a prefix, as 1A2B.
  in.code_position = 0x1A2B;
  EXPECT_EQ(format_report(in, kBuiltins).text,
            "\nExecution error : file 'druv'\nerror code: 105, pc=1A2B, call=1, seg=0\n"
            "(in CBL_OPEN_FILE)");
}

TEST(ErrorReport, KindWords) {
  struct Case {
    int kind;
    bool position_known;
    const char* word;
  };
  // Kind 5 is "Object Code" only when the position is known and otherwise reads "Execution". 0 and
  // 6 lie just outside the range and give "UNKNOWN".
  const Case cases[] = {{1, false, "Load"},    {2, false, "Runtime"},    {3, false, "Execution"},
                        {4, false, "I/O"},     {5, true, "Object Code"}, {5, false, "Execution"},
                        {0, false, "UNKNOWN"}, {6, false, "UNKNOWN"}};
  for (const Case& c : cases)
    EXPECT_EQ(kind_word(c.kind, c.position_known, kBuiltins), c.word) << c.kind;
}

TEST(ErrorReport, IoStatusCodeTexts) {
  struct Case {
    char first;
    std::uint8_t second;
    bool extended;
    bool later;
    const char* code;
    int number;
  };
  // A '9' status prints its second byte as three digits and reports 13. With extended statuses the
  // byte is printed as a character, here a carriage return, and the whole value 0x390D is
  // reported. The later standard changes only the label.
  const Case cases[] = {
      {'9', 13, false, false, "9/013 (ANS74)", 13},
      {'9', 13, true, false, "9/\r (Alternate)", 0x390D},
      {'3', '0', false, false, "3/0 (Alternate)", 0x3330},
      {'3', '0', false, true, "3/0 (ANS85)", 0x3330},
  };
  for (const Case& c : cases) {
    // Packs the status with the first character in the high byte, so '3' and '0' give 0x3330.
    ReportInput in = input(c.first << 8 | c.second, 4, "data.dat");
    in.extended_statuses = c.extended;
    in.later_standard = c.later;
    FormattedReport report = format_report(in, kBuiltins);
    EXPECT_EQ(report.text, std::string("\nI/O error : file 'data.dat'\nerror code: ") + c.code +
                               ", pc=0, call=1, seg=0");
    EXPECT_EQ(report.error_number, c.number);
  }
}

TEST(ErrorReport, ExtraTexts) {
  EXPECT_EQ(api_error_text("CBL_THREAD_PROG_LOCK", 1006, kBuiltins),
            "(CBL_THREAD_PROG_LOCK API error 1006)");
  EXPECT_EQ(unsupported_text("FA 99", kBuiltins), "(FA 99)");
  // The four-character mark is dropped and 21 characters are kept, which cuts this name to
  // "message_file_store.cp".
  EXPECT_EQ(source_line_text("@(#)message_file_store.cpp\t3.0", 42, kBuiltins),
            "(in message_file_store.cp, line 42)");
  // A short name leaves room for the version, and the tab before it becomes a colon.
  EXPECT_EQ(source_line_text("@(#)fatal.cpp\t3.0", 7, kBuiltins), "(in fatal.cpp:3.0, line 7)");
  // Text shorter than the mark gives an empty name.
  EXPECT_EQ(source_line_text("@(", 1, kBuiltins), "(in , line 1)");
}

// Templates replaced through rts.msg under COBDIR; texts that do not fit the
// template's arguments fall back to the built-in text.
TEST(ErrorReportTemplates, MessageFileReplacesTemplates) {
  test::TempDir dir;
  // Slot n holds template n, which is message n + 1. Slots left empty count as absent messages.
  std::vector<std::optional<std::string>> texts(37);
  texts[9] = "Ablauf";  // template 9 is message 10: the kind word
  texts[35] = "(bei %s)";
  texts[12] = "%s%n";                // refused: the built-in text is used
  texts[8] = std::string(100, 'R');  // cut to 80
  test::write_file_contents(dir.path("lang/default/rts.msg"), test::build_message_file({texts}));
  ASSERT_EQ(config::set_variable("COBDIR", dir.path()), 0);
  message_store().release_all();
  // Both the open message file and the cached texts have to go, or the new COBDIR would have no
  // effect.
  clear_template_cache();
  TemplateSource cached = cached_templates();
  EXPECT_EQ(template_text(9), "Ablauf");
  EXPECT_EQ(in_routine_text("X", cached), "(bei X)");
  EXPECT_EQ(template_text(8), std::string(80, 'R'));
  EXPECT_EQ(template_text(13), builtin_template(13));  // message 14 absent
  // template_text returns the file's text unchecked. The refusal comes in format_template, which
  // sees that "%s%n" does not fit one number and uses the built-in text, giving "5".
  EXPECT_EQ(template_text(12), "%s%n");
  FormatArg number[] = {FormatArg::number(5)};
  EXPECT_EQ(format_template(cached, 12, number), "5");
  EXPECT_EQ(format_report(input(173, 3, "P"), cached).text,
            "\nAblauf error : file 'P'\nerror code: 173, pc=0, call=1, seg=0");
  (void)config::set_variable("COBDIR", "");
  // Dropped again once COBDIR is empty, so later tests do not see the replaced texts.
  message_store().release_all();
  clear_template_cache();
  EXPECT_EQ(template_text(9), "Execution");
}

}  // namespace
}  // namespace druv::rtcore
