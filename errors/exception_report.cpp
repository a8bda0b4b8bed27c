// Writing qvdebug.log from inside a fault handler.  Everything here runs
// with async-signal-safe calls only: texts are built in fixed buffers on the
// stack and written with platform/signal_safe.h.  The settings are plain
// globals written at start-up.
#include "errors/exception_report.h"

#include <cstdint>
#include <cstring>

#include "config/environment.h"
#include "platform/signal_safe.h"
#include "errors/errors_context.h"
#include "rtbase/init_records.h"

namespace druv::rtcore {

namespace {

using platform::FaultCause;
using platform::FaultInfo;
using platform::FaultKind;

// Prepares a fault handler at start-up and, when a fault arrives, writes a log file describing it.
// Initialisation fixes the path and display setting, takes a snapshot of time and processor facts,
// and then installs the handler. The handler creates the file and passes its descriptor to one
// writer per section, which build their text in Line objects. If display is on, the closed file is
// read back and copied to standard error.
constexpr std::size_t kPathCapacity = 4096;
constexpr char kProductName[] = "druv";

char report_path[kPathCapacity] = "qvdebug.log";
bool display_report = false;

// One line of the report in a fixed buffer; longer lines are cut.
class Line {
 public:
  Line& text(const char* s) { return text(s, std::strlen(s)); }
  Line& text(const char* s, std::size_t n) {
    for (std::size_t i = 0; i < n && length_ < kCapacity; ++i) buffer_[length_++] = s[i];
    return *this;
  }
  // Fills the digits from the right, so high digits that do not fit are dropped: 0x1234ABCD with 4
  // digits gives "ABCD". The buffer limits digits to 8.
  Line& hex(std::uint32_t value, int digits) {
    char out[8];
    for (int i = digits - 1; i >= 0; --i, value >>= 4) out[i] = "0123456789ABCDEF"[value & 0xF];
    return text(out, static_cast<std::size_t>(digits));
  }
  // Digits come out lowest first and are then reversed. With min_digits 2, the value 7 gives '7',
  // then '0', and is written as "07". A 64-bit value needs at most 20 digits, so 24 places are
  // enough as long as min_digits is not above 24.
  Line& decimal(std::uint64_t value, int min_digits = 1) {
    char out[24];
    int n = 0;
    do {
      out[n++] = static_cast<char>('0' + value % 10);
      value /= 10;
    } while (value != 0 || n < min_digits);
    char reversed[24];
    for (int i = 0; i < n; ++i) reversed[i] = out[n - 1 - i];
    return text(reversed, static_cast<std::size_t>(n));
  }
  void write_to(int descriptor) {
    text("\r\n");
    platform::write_all(descriptor, buffer_, length_);
    // Emptying the buffer lets the same Line be reused for the next line of the report.
    length_ = 0;
  }

 private:
  static constexpr std::size_t kCapacity = 600;
  char buffer_[kCapacity];
  std::size_t length_ = 0;
};

struct CivilTime {
  std::int64_t year;
  int month, day, hour, minute, second;
};

// Days since 1970-01-01 to a calendar date (proleptic Gregorian).
CivilTime civil_time(std::int64_t seconds) {
  // Rounds down for times before 1970 too, where plain division would round towards zero. For -1
  // second this gives day -1 and a rest of 86399, which is 23:59:59 of the day before.
  std::int64_t days = seconds >= 0 ? seconds / 86400 : (seconds - 86399) / 86400;
  std::int64_t rest = seconds - days * 86400;
  // Moves day 0 from 1970-01-01 to 0000-03-01. Years then begin in March, which puts the leap day
  // at the end of the year.
  days += 719468;
  // The calendar repeats every 400 years, or 146097 days. The adjustment for negative values again
  // rounds down, so doe stays within 0 to 146096.
  std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  std::int64_t doe = days - era * 146097;
  // Takes out the leap days before dividing by 365. For 1970-01-01, doe is 135080 and the year of
  // the era is 134991 / 365 = 369.
  std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  // Day of the year counted from 1 March; the same example gives 135080 - 134774 = 306.
  std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Months from March fall in groups of five with 153 days, so this yields 0 for March up to 11
  // for February. Day 306 gives 1532 / 153 = 10, which the next lines turn into day 1 of month 1.
  std::int64_t mp = (5 * doy + 2) / 153;
  int day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  int month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  // January and February belong to the March-based year before, so they need one more: 369 + 1600
  // + 1 = 1970.
  std::int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
  return {year,
          month,
          day,
          static_cast<int>(rest / 3600),
          static_cast<int>(rest / 60 % 60),
          static_cast<int>(rest % 60)};
}

void write_title(int fd) {
  const platform::FaultTimeSnapshot& snapshot = platform::fault_time_snapshot();
  // The offset comes from the snapshot because the C library's local time functions are not
  // async-signal-safe. Adding it to the clock first lets civil_time work without any notion of
  // time zones.
  CivilTime t = civil_time(platform::wall_clock_seconds() + snapshot.utc_offset_seconds);
  Line line;
  line.text(kProductName).text(" Exception Handler - ");
  if (snapshot.day_first) {
    line.decimal(static_cast<std::uint64_t>(t.day), 2)
        .text("/")
        .decimal(static_cast<std::uint64_t>(t.month), 2)
        .text("/")
        .decimal(static_cast<std::uint64_t>(t.year), 4);
  } else {
    line.decimal(static_cast<std::uint64_t>(t.year), 4)
        .text("/")
        .decimal(static_cast<std::uint64_t>(t.month), 2)
        .text("/")
        .decimal(static_cast<std::uint64_t>(t.day), 2);
  }
  line.text(" ")
      .decimal(static_cast<std::uint64_t>(t.hour), 2)
      .text(":")
      .decimal(static_cast<std::uint64_t>(t.minute), 2)
      .text(":")
      .decimal(static_cast<std::uint64_t>(t.second), 2);
  line.write_to(fd);
}

std::uint32_t instruction_address(const FaultInfo& fault) {
  // Without saved registers, the fault's own address stands in for the instruction address. Both
  // the heading and the module lookup use this value.
  return fault.registers_known ? fault.registers.eip : static_cast<std::uint32_t>(fault.address);
}

void write_program_and_type(int fd, const FaultInfo& fault) {
  char exe[kPathCapacity];
  platform::executable_path(exe, sizeof exe);
  const char* slash = std::strrchr(exe, '/');
  Line line;
  // Prints just the file name, or the whole path when it has no slash.
  line.text(slash != nullptr ? slash + 1 : exe)
      .text(" caused an exception at address : 0x")
      .hex(instruction_address(fault), 8)
      .write_to(fd);
  line.text("Exception type - ").text(exception_name(fault));
  // The accessed address is added only when the direction of access is known. A stack overflow is
  // left with its name alone, although it may also arrive as a segmentation fault.
  if (fault.kind == FaultKind::kSegmentation && fault.access != platform::FaultAccess::kUnknown &&
      fault.cause != FaultCause::kStackOverflow) {
    line.text(fault.access == platform::FaultAccess::kWrite ? " on Write. Address 0x"
                                                            : " on Read. Address 0x")
        .hex(static_cast<std::uint32_t>(fault.address), 8);
  }
  // exception_name does not look at this flag, so the suffix is what tells a signal sent by a
  // process from a fault raised by an instruction.
  if (fault.sent_by_process)
    line.text(" (signal ")
        .decimal(static_cast<std::uint64_t>(fault.signal_number))
        .text(" sent by a process)");
  line.write_to(fd);
}

void write_registers(int fd, const FaultInfo& fault) {
  const platform::FaultRegisters& r = fault.registers;
  Line line;
  line.text("Registers :").write_to(fd);
  line.text("EAX=")
      .hex(r.eax, 8)
      .text(" EBX=")
      .hex(r.ebx, 8)
      .text(" ECX=")
      .hex(r.ecx, 8)
      .text(" EDX=")
      .hex(r.edx, 8)
      .write_to(fd);
  line.text("ESI=")
      .hex(r.esi, 8)
      .text(" EDI=")
      .hex(r.edi, 8)
      .text(" EBP=")
      .hex(r.ebp, 8)
      .text(" ESP=")
      .hex(r.esp, 8)
      .write_to(fd);
  line.text("EIP=").hex(r.eip, 8).text(" EFL=").hex(r.eflags, 8).write_to(fd);
  // Segment registers are 16 bits wide, hence four digits.
  line.text("CS=")
      .hex(r.cs, 4)
      .text(" DS=")
      .hex(r.ds, 4)
      .text(" ES=")
      .hex(r.es, 4)
      .text(" FS=")
      .hex(r.fs, 4)
      .text(" GS=")
      .hex(r.gs, 4)
      .text(" SS=")
      .hex(r.ss, 4)
      .write_to(fd);
}

void write_module(int fd, const FaultInfo& fault) {
  char path[kPathCapacity];
  std::uintptr_t base = 0;
  Line line;
  line.text("Error occurred in : ");
  if (platform::module_of_address(instruction_address(fault), path, sizeof path, base)) {
    line.text(path).text(", loaded at 0x").hex(static_cast<std::uint32_t>(base), 8);
  } else {
    line.text("(unknown), loaded at 0x00000000");
  }
  line.write_to(fd);
}

struct StackWriter {
  int fd;
  const char* library;
};

// Callback for visit_current_programs, which hands back the StackWriter as cookie. Any other
// pointer type there would be misread by the cast.
void write_program_line(const char* name, void* cookie) {
  auto* writer = static_cast<StackWriter*>(cookie);
  Line line;
  line.text("(")
      .text(name)
      .text(" program), loaded from ")
      .text(writer->library)
      .write_to(writer->fd);
}

void write_call_stack(int fd) {
  char library[kPathCapacity] = "";
  std::uintptr_t base = 0;
  // Uses this function's own address to find the module that contains it. That path is then
  // printed as the origin of each visited program.
  platform::module_of_address(reinterpret_cast<std::uintptr_t>(&write_call_stack), library,
                              sizeof library, base);
  Line line;
  line.text("COBOL call stack :").write_to(fd);
  StackWriter writer{fd, library};
  visit_current_programs(&write_program_line, &writer);
}

void write_system(int fd) {
  platform::SystemName name;
  Line line;
  line.text("Operating system : ");
  // If the system name cannot be read, the line keeps its label alone, and the processor line
  // below says "unknown".
  if (platform::system_name(name))
    line.text(name.system).text(" ").text(name.release).text(" ").text(name.version);
  line.write_to(fd);
  line.text("Processor : ")
      .text(platform::system_name(name) ? name.machine : "unknown")
      .text(", ")
      .decimal(static_cast<std::uint64_t>(platform::fault_time_snapshot().processor_count))
      .text(" processor(s)")
      .write_to(fd);
  line.text("Available memory : ")
      .decimal(platform::available_memory_kb())
      .text(" KB")
      .write_to(fd);
}

void show_report() {
  // Opens the finished file again by path, so the writing descriptor must be closed beforehand.
  // The copy goes straight to the descriptor in pieces of up to 1024 bytes, without the C
  // library's stream buffers, and ends at end of file or on a read error.
  int fd = platform::open_for_reading(report_path);
  if (fd < 0) return;
  char chunk[1024];
  long got;
  while ((got = platform::read_some(fd, chunk, sizeof chunk)) > 0)
    platform::write_all(platform::kStandardErrorDescriptor, chunk, static_cast<std::size_t>(got));
  platform::close_descriptor(fd);
}

bool setting_is_on(std::string_view value) {
  // The longest accepted word has four letters, so longer values are off at once and the rest fit
  // the buffer. "yes" is raised to "YES" and accepted; an empty value matches nothing and is off.
  if (value.size() > 4) return false;
  char upper[5] = {};
  for (std::size_t i = 0; i < value.size(); ++i)
    upper[i] = value[i] >= 'a' && value[i] <= 'z' ? static_cast<char>(value[i] - 32) : value[i];
  std::string_view v(upper, value.size());
  return v == "1" || v == "ON" || v == "YES" || v == "TRUE";
}

void initialise_record() { exception_report_initialise(); }
void finalise_record(ThreadContext*) { exception_report_finalise(); }

}  // namespace

DRUV_INIT_RECORD(initialise_record, 250);
DRUV_EXIT_RECORD(finalise_record, 250);

const char* exception_name(const FaultInfo& fault) {
  // The cause is more specific than the kind, so it is tried first. Causes without a name of their
  // own fall through to the second switch.
  switch (fault.cause) {
    case FaultCause::kStackOverflow:
      return "EXCEPTION_STACK_OVERFLOW";
    case FaultCause::kMisaligned:
      return "EXCEPTION_DATATYPE_MISALIGNMENT";
    case FaultCause::kBadPhysicalAddress:
      return "EXCEPTION_IN_PAGE_ERROR";
    case FaultCause::kIntegerDivide:
      return "EXCEPTION_INT_DIVIDE_BY_ZERO";
    case FaultCause::kIntegerOverflow:
      return "EXCEPTION_INT_OVERFLOW";
    case FaultCause::kFloatDivide:
      return "EXCEPTION_FLT_DIVIDE_BY_ZERO";
    case FaultCause::kFloatOverflow:
      return "EXCEPTION_FLT_OVERFLOW";
    case FaultCause::kFloatUnderflow:
      return "EXCEPTION_FLT_UNDERFLOW";
    case FaultCause::kFloatInexact:
      return "EXCEPTION_FLT_INEXACT_RESULT";
    case FaultCause::kFloatInvalid:
      return "EXCEPTION_FLT_INVALID_OPERATION";
    case FaultCause::kSubscriptRange:
      return "EXCEPTION_ARRAY_BOUNDS_EXCEEDED";
    case FaultCause::kPrivilegedOpcode:
      return "EXCEPTION_PRIV_INSTRUCTION";
    case FaultCause::kIllegalOpcode:
      return "EXCEPTION_ILLEGAL_INSTRUCTION";
    default:
      break;
  }
  switch (fault.kind) {
    case FaultKind::kSegmentation:
      return "EXCEPTION_ACCESS_VIOLATION";
    case FaultKind::kBus:
      return "EXCEPTION_IN_PAGE_ERROR";
    // An arithmetic fault with no more exact cause is reported as an integer division by zero.
    case FaultKind::kArithmetic:
      return "EXCEPTION_INT_DIVIDE_BY_ZERO";
    case FaultKind::kIllegalInstruction:
      return "EXCEPTION_ILLEGAL_INSTRUCTION";
  }
  return "EXCEPTION_ACCESS_VIOLATION";
}

void set_exception_report_settings(const ExceptionReportSettings& settings) {
  display_report = settings.display;
  std::string_view directory = settings.directory;
  // Counts the directory, one possible slash, and the file name with its terminating zero, which
  // sizeof includes.
  std::size_t needed = directory.size() + 1 + sizeof kExceptionReportName;
  // The bare name is a relative path, so the report then goes to the current directory. The
  // display setting above has already taken effect either way.
  if (directory.empty() || needed > kPathCapacity) {
    std::memcpy(report_path, kExceptionReportName, sizeof kExceptionReportName);
    return;
  }
  std::memcpy(report_path, directory.data(), directory.size());
  std::size_t n = directory.size();
  // The directory is known not to be empty here, so n - 1 is a valid index. "/var/log" gets a
  // slash, while "/var/log/" is left as it is.
  if (report_path[n - 1] != '/') report_path[n++] = '/';
  std::memcpy(report_path + n, kExceptionReportName, sizeof kExceptionReportName);
}

void exception_report_initialise() {
  ExceptionReportSettings settings;
  if (auto directory = config::get_variable("DRUV_EXCEPTION_DIR")) settings.directory = *directory;
  if (auto display = config::get_variable("DRUV_EXCEPTION_DISPLAY"))
    settings.display = setting_is_on(*display);
  set_exception_report_settings(settings);
  // The path and the snapshot must be ready before the handlers are installed, because a fault may
  // arrive straight afterwards and the handler reads both.
  platform::take_fault_time_snapshot();
  platform::install_fault_handlers(&write_exception_report);
}

void exception_report_finalise() { platform::remove_fault_handlers(); }

void write_exception_report(const FaultInfo& fault) {
  int fd = platform::create_private_file(report_path);
  // When the file cannot be created nothing is reported, not even on standard error.
  if (fd < 0) return;
  write_title(fd);
  write_program_and_type(fd, fault);
  write_registers(fd, fault);
  write_module(fd, fault);
  write_call_stack(fd);
  write_system(fd);
  platform::close_descriptor(fd);
  if (display_report) show_report();
}

}  // namespace druv::rtcore
