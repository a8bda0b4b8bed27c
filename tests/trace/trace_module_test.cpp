// The trace module that ships with druv: the text of its log lines and
// summary, and the module itself loaded by name by a program that runs file
// requests with tracing on, alone and as two processes sharing one log.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "druv/filecontrol.h"
#include "summary.h"
#include "support/file_contents.h"
#include "support/temp_dir.h"
#include "trace_line.h"

namespace druv::testing {
namespace {

using druvtrace::LineHeader;
using druvtrace::OperationLine;

// The trace module is checked at two levels. The first tests call its line formatting, key
// extraction and summary code directly, on a fixed header or a hand-built control block, and
// compare whole strings. The later ones fork a client program with a chosen environment, reap it,
// and only then read the log it left. There the helpers form a chain: the log is cut into lines, a
// line into fields, and the fields are matched to one of two line shapes or rejected, so a
// malformed line shows up as a missing result.
LineHeader fixed_header() {
  LineHeader h;
  h.when.date = {2026, 12, 19};
  h.when.time = {0, 12, 3, 41};
  // The fraction printed in the expected lines, .418250, is this field; the 41 in the time above
  // agrees with its first digits and is not printed separately.
  h.when.microseconds = 418250;
  h.process = 4242;
  h.thread = 4243;
  return h;
}

TEST(TraceLine, AnOperationLineNamesEverythingInOrder) {
  OperationLine line;
  line.header = fixed_header();
  line.file = "data/cust.dat";
  line.family = DRUV_OP_FAMILY_STANDARD;
  line.code = DRUV_OP_READ_NEXT;
  line.key = "rec=12";
  line.status[0] = '1';
  line.status[1] = '0';
  // Times are shown in microseconds with one decimal, so 3140 ns becomes 3.1us.
  line.nanoseconds = 3140;
  EXPECT_EQ(druvtrace::format_line(line),
            "2026-12-19 00:12:03.418250 pid=4242 tid=4243 file=\"data/cust.dat\" op=FAF5 "
            "READ-NEXT rec=12 status=10 \"end of file\" time=3.1us\n");

  // The same line again with values that have no ordinary form: the quote marks gain a backslash,
  // byte 1 becomes \x01, the code has no name, and both the empty key and the absent time are
  // shown as a dash.
  line.file = "odd \"name\"\x01";
  line.family = DRUV_OP_FAMILY_SPECIAL;
  line.code = 0x99;
  line.key.clear();
  line.status[0] = '9';
  // After a first byte of '9' the second is a binary number, not a digit character, so it is
  // printed in decimal after a slash: 9/200.
  line.status[1] = 200;
  line.nanoseconds.reset();
  EXPECT_EQ(druvtrace::format_line(line),
            "2026-12-19 00:12:03.418250 pid=4242 tid=4243 file=\"odd \\\"name\\\"\\x01\" "
            "op=0099 UNKNOWN - status=9/200 \"unknown status\" time=-\n");
}

TEST(TraceLine, TheKeyComesFromTheRecordNumberOrTheKeyDefinitions) {
  unsigned char fcd[DRUV_FC_SIZE] = {};
  // Fifteen letters and a terminator; the record length of 15 set below keeps the terminator out
  // of the record.
  char record[16] = "ABCDEFGHIJKLMNO";
  // One key of two components: bytes 2-4 and 10-11.
  unsigned char block[14 + 16 + 20] = {};
  // The block is 14 bytes of header, one 16-byte key entry at 14 and two 10-byte components at 30
  // and 40, 50 bytes in all. The key entry holds the component count, 2, and the offset of the
  // component list, 30. In a component the position is at +2 and the length at +6.
  druv_put_be16(&block[0], sizeof block);
  druv_put_be16(&block[6], 1);
  druv_put_be16(&block[14], 2);
  druv_put_be16(&block[16], 30);
  druv_put_be32(&block[30 + 2], 2);
  druv_put_be32(&block[30 + 6], 3);
  druv_put_be32(&block[40 + 2], 10);
  druv_put_be32(&block[40 + 6], 2);
  druv_put_ptr(&fcd[DRUV_FC_RECORD_AREA], record);
  druv_put_ptr(&fcd[DRUV_FC_KEY_DEFINITIONS], block);
  druv_put_be16(&fcd[DRUV_FC_MAX_RECORD_LENGTH], 15);

  fcd[DRUV_FC_ORGANIZATION] = DRUV_ORG_RELATIVE;
  // 70000 does not fit in 16 bits, so a key read at half its width would show here.
  druv_put_be32(&fcd[DRUV_FC_RELATIVE_KEY], 70000);
  EXPECT_EQ(druvtrace::key_of(fcd), "rec=70000");

  fcd[DRUV_FC_ORGANIZATION] = DRUV_ORG_INDEXED;
  // Positions count from zero: bytes 2 to 4 are CDE, bytes 10 and 11 are KL, and the two are
  // joined without a separator. The relative key still in the block is ignored for this
  // organisation.
  EXPECT_EQ(druvtrace::key_of(fcd), "key=0:\"CDEKL\"");
  // A key the definitions do not hold, or a component beyond the record,
  // shows no key.
  druv_put_be16(&fcd[DRUV_FC_KEY_OF_REFERENCE], 1);
  EXPECT_EQ(druvtrace::key_of(fcd), "");
  druv_put_be16(&fcd[DRUV_FC_KEY_OF_REFERENCE], 0);
  // Two bytes from position 14 end at 16, one past the 15-byte record.
  druv_put_be32(&block[40 + 2], 14);
  EXPECT_EQ(druvtrace::key_of(fcd), "");
  druv_put_be16(&block[0], 20);  // the component list lies past the block
  EXPECT_EQ(druvtrace::key_of(fcd), "");

  fcd[DRUV_FC_ORGANIZATION] = DRUV_ORG_RECORD_SEQUENTIAL;
  EXPECT_EQ(druvtrace::key_of(fcd), "");
}

TEST(TraceLine, TheFileNameIsTakenUpToItsLengthWithoutTrailingSpaces) {
  unsigned char fcd[DRUV_FC_SIZE] = {};
  // With a null name pointer and a length of zero the name is empty.
  EXPECT_EQ(druvtrace::file_name_of(fcd), "");
  const char name[] = "cust.dat    rest";
  druv_put_ptr(&fcd[DRUV_FC_NAME_PTR], name);
  // Twelve bytes cover the name and its four spaces. The spaces are trimmed, and the text after
  // them must not be read although no terminator comes before it.
  druv_put_be16(&fcd[DRUV_FC_NAME_LENGTH], 12);
  EXPECT_EQ(druvtrace::file_name_of(fcd), "cust.dat");
}

TEST(TraceSummary, CountsTotalsAndTheSlowestPerFileAndOperation) {
  druvtrace::Summary s;
  EXPECT_TRUE(s.empty());
  // Added out of order on purpose: the lines must come out sorted by file, and within b.dat CLOSE
  // before WRITE. The two writes to b.dat merge into one line, 1000 + 4200 ns = 5.2us in total
  // with 4.2us as the slowest.
  s.add("b.dat", DRUV_OP_FAMILY_STANDARD, DRUV_OP_WRITE, 1000);
  s.add("a.dat", DRUV_OP_FAMILY_STANDARD, DRUV_OP_WRITE, 2000);
  s.add("b.dat", DRUV_OP_FAMILY_STANDARD, DRUV_OP_WRITE, 4200);
  s.add("b.dat", DRUV_OP_FAMILY_STANDARD, DRUV_OP_CLOSE, 500);
  const std::string head = "2026-12-19 00:12:03.418250 pid=4242 tid=4243 summary ";
  EXPECT_EQ(s.lines(fixed_header()),
            (std::vector<std::string>{
                head + "file=\"a.dat\" op=FAF3 WRITE count=1 total=2.0us slowest=2.0us\n",
                head + "file=\"b.dat\" op=FA80 CLOSE count=1 total=0.5us slowest=0.5us\n",
                head + "file=\"b.dat\" op=FAF3 WRITE count=2 total=5.2us slowest=4.2us\n"}));
}

// The client program, run with tracing on through the environment.
pid_t start_client(const std::string& data_file, int count, const std::string& log, bool summary) {
  const std::string count_text = std::to_string(count);
  const std::string log_variable = "DRUV_TRACE_LOG=" + log;
  // The vector holds bare pointers into the strings above, which must therefore live until the
  // fork. execve replaces the whole environment, so the client sees these variables and none of
  // the test's own.
  std::vector<const char*> env = {"XFHTRACE=ON", log_variable.c_str()};
  if (summary) env.push_back("DRUV_TRACE_SUMMARY=ON");
  env.push_back(nullptr);
  const char* argv[] = {DRUV_TRACE_CLIENT, data_file.c_str(), count_text.c_str(), nullptr};
  const pid_t pid = ::fork();
  // The argument and environment arrays are complete by now, so the child only makes system calls.
  // The alarm stays set across execve and ends a client that hangs; a failed exec is reported as
  // exit code 127.
  if (pid == 0) {
    ::alarm(20);
    ::execve(DRUV_TRACE_CLIENT, const_cast<char**>(argv), const_cast<char**>(env.data()));
    ::_exit(127);
  }
  return pid;
}

// Gives the exit code, or 128 plus the signal number for a client that was killed: one ended by
// its alarm (signal 14 on Linux) gives 142. A wait interrupted by a signal is started again.
int wait_for(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Text after the last newline counts as a line too, and empty text gives no lines.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The fields of a log line, split at spaces outside double quotes.
std::vector<std::string> fields_of(const std::string& line) {
  std::vector<std::string> fields;
  std::string field;
  bool quoted = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    // An escaped quote must not end the value, so the character after a backslash is taken as it
    // is. Escapes are not decoded: \x01 comes out as x01.
    if (quoted && c == '\\' && i + 1 < line.size()) {
      field += line[++i];
    } else if (c == '"') {
      // The quote marks are dropped, so file="a b" becomes the single field file=a b.
      quoted = !quoted;
    } else if (c == ' ' && !quoted) {
      fields.push_back(field);
      field.clear();
    } else {
      field += c;
    }
  }
  // No space follows the last field, so it is added here; an empty line gives one empty field.
  fields.push_back(field);
  return fields;
}

bool starts(const std::string& text, const std::string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

// date time pid= tid= file= op= NAME key status= meaning time=
struct OperationFields {
  std::string pid, file, name, key, status, meaning;
};
std::optional<OperationFields> operation_line(const std::string& line) {
  const std::vector<std::string> f = fields_of(line);
  // A summary line has eleven fields as well, so the count alone does not tell the two apart; the
  // file= test on the fifth field does. The date takes 10 characters and the time 15, as in
  // 00:12:03.418250. Operations outside the FA family and lines with time=- are refused.
  if (f.size() != 11 || f[0].size() != 10 || f[1].size() != 15 || !starts(f[2], "pid=") ||
      !starts(f[3], "tid=") || !starts(f[4], "file=") || !starts(f[5], "op=FA") ||
      !starts(f[8], "status=") || !starts(f[10], "time=") || f[10].back() != 's') {
    return std::nullopt;
  }
  return OperationFields{f[2].substr(4), f[4].substr(5), f[6], f[7], f[8].substr(7), f[9]};
}

// date time pid= tid= summary file= op= NAME count= total= slowest=
struct SummaryFields {
  std::string pid, file, name, count;
};
std::optional<SummaryFields> summary_line(const std::string& line) {
  const std::vector<std::string> f = fields_of(line);
  if (f.size() != 11 || f[4] != "summary" || !starts(f[2], "pid=") || !starts(f[5], "file=") ||
      !starts(f[6], "op=FA") || !starts(f[8], "count=") || !starts(f[9], "total=") ||
      !starts(f[10], "slowest=")) {
    return std::nullopt;
  }
  return SummaryFields{f[2].substr(4), f[5].substr(5), f[7], f[8].substr(6)};
}

// "OPEN-OUTPUT - 00 success" for each operation line of `pid`.
std::vector<std::string> operations_of(const std::vector<std::string>& lines,
                                       const std::string& pid) {
  std::vector<std::string> out;
  for (const std::string& line : lines) {
    // Summary lines and those of other processes are skipped; the rest keep the order of the log.
    if (auto op = operation_line(line); op && op->pid == pid) {
      out.push_back(op->name + " " + op->key + " " + op->status + " " + op->meaning);
    }
  }
  return out;
}

TEST(TraceModule, AProgramWithTracingOnGetsOneLinePerOperationAndASummary) {
  test_support::TempDir dir("druv-trace");
  const std::string log = dir.path("trace.log");
  const std::string data = dir.path("cust.dat");
  const pid_t pid = start_client(data, 3, log, true);
  ASSERT_EQ(wait_for(pid), 0);
  const std::vector<std::string> lines = lines_of(test_support::read_file_contents(log));
  // With a count of 3 the second read asks for record 3 + 5 = 8, which was never written. Its 23
  // is the answer the client expects, so the client still exits with 0.
  EXPECT_EQ(operations_of(lines, std::to_string(pid)), (std::vector<std::string>{
                                                           "OPEN-OUTPUT - 00 success",
                                                           "WRITE rec=1 00 success",
                                                           "WRITE rec=2 00 success",
                                                           "WRITE rec=3 00 success",
                                                           "CLOSE - 00 success",
                                                           "OPEN-INPUT - 00 success",
                                                           "READ rec=2 00 success",
                                                           "READ rec=8 23 record not found",
                                                           "CLOSE - 00 success",
                                                       }));
  const auto first = operation_line(lines.front());
  ASSERT_TRUE(first) << lines.front();
  EXPECT_EQ(first->file, data);
  std::map<std::string, std::string> counts;
  for (const std::string& line : lines) {
    if (auto s = summary_line(line)) {
      EXPECT_EQ(s->pid, std::to_string(pid));
      EXPECT_EQ(s->file, data);
      // A second summary line for the same operation would overwrite the first here; the line
      // count below would reveal it.
      counts[s->name] = s->count;
    }
  }
  // The read that found no record is counted like the one that did.
  EXPECT_EQ(counts, (std::map<std::string, std::string>{{"CLOSE", "2"},
                                                        {"OPEN-INPUT", "1"},
                                                        {"OPEN-OUTPUT", "1"},
                                                        {"READ", "2"},
                                                        {"WRITE", "3"}}));
  // Nine operations, and one summary line for each of the five distinct ones.
  EXPECT_EQ(lines.size(), 9u + 5u);  // nothing else, the summary last
  EXPECT_TRUE(summary_line(lines.back())) << lines.back();
}

TEST(TraceModule, TwoProcessesAppendWholeLinesToOneLog) {
  test_support::TempDir dir("druv-trace");
  const std::string log = dir.path("shared.log");
  constexpr int kRecords = 300;
  // Both clients are started before either is awaited, so their writes can overlap. The summary
  // stays off because each line below must parse as an operation.
  const pid_t first = start_client(dir.path("one.dat"), kRecords, log, false);
  const pid_t second = start_client(dir.path("two.dat"), kRecords, log, false);
  ASSERT_EQ(wait_for(first), 0);
  ASSERT_EQ(wait_for(second), 0);
  const std::vector<std::string> lines = lines_of(test_support::read_file_contents(log));
  std::map<std::string, int> per_process;
  for (const std::string& line : lines) {
    const auto op = operation_line(line);
    // A line torn or mixed with one from the other process would not parse.
    ASSERT_TRUE(op) << line;
    ++per_process[op->pid];
  }
  // One write per record, plus two opens, two closes and two reads: 306 lines.
  const int expected = kRecords + 6;
  EXPECT_EQ(per_process, (std::map<std::string, int>{{std::to_string(first), expected},
                                                     {std::to_string(second), expected}}));
  EXPECT_EQ(operations_of(lines, std::to_string(second)).back(), "CLOSE - 00 success");
}

TEST(TraceModule, WithoutTracingNoLogIsWritten) {
  test_support::TempDir dir("druv-trace");
  const std::string log = dir.path("none.log");
  const std::string count = "2";
  const std::string data = dir.path("plain.dat");
  const std::string log_variable = "DRUV_TRACE_LOG=" + log;
  // The log is named but tracing is not switched on, so the name alone must not create it.
  // start_client always sets XFHTRACE, hence the separate fork here.
  const char* env[] = {log_variable.c_str(), nullptr};
  const char* argv[] = {DRUV_TRACE_CLIENT, data.c_str(), count.c_str(), nullptr};
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::alarm(20);
    ::execve(DRUV_TRACE_CLIENT, const_cast<char**>(argv), const_cast<char**>(env));
    ::_exit(127);
  }
  // Exit code 0 shows that the requests did run, so the missing log is not due to a client that
  // failed to start.
  ASSERT_EQ(wait_for(pid), 0);
  EXPECT_FALSE(std::filesystem::exists(log));
}

}  // namespace
}  // namespace druv::testing
