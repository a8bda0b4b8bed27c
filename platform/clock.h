// Time of day as the run-time counts it (hundredths of a second) and a
// monotonic clock for waits and benchmarks.
#pragma once

#include <cstdint>

namespace druv::platform {

struct TimeOfDay {
  int hour;        // 0-23
  int minute;      // 0-59
  int second;      // 0-59
  int hundredths;  // 0-99
};

struct CalendarDate {
  int year;   // e.g. 2026
  int month;  // 1-12
  int day;    // 1-31
};

TimeOfDay local_time_of_day();
CalendarDate local_date();

// Hundredths of a second since local midnight (0 to 8,639,999).
std::uint32_t hundredths_since_midnight();

// Milliseconds from an arbitrary fixed point; never goes backwards.
std::uint64_t monotonic_ms();
// The same clock in nanoseconds.
std::uint64_t monotonic_ns();

// Local date and time to the microsecond, from one reading of the clock.
struct LocalTimestamp {
  CalendarDate date;
  TimeOfDay time;    // its hundredths are those of `microseconds`
  int microseconds;  // 0-999999 within the second
};
LocalTimestamp local_timestamp();

}  // namespace druv::platform
