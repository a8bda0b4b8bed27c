/*
 * Breaks the system's wall clock down into local date and time, and reads CLOCK_MONOTONIC for
 * measuring intervals. Each local function takes a single reading through local_now, so the fields
 * of one result belong to the same instant, while a separate date and time call may fall on either
 * side of midnight.
 */
#include "platform/clock.h"

#include <sys/time.h>
#include <time.h>

namespace druv::platform {

namespace {

struct LocalNow {
  tm fields;
  long microseconds;
};

LocalNow local_now() {
  timeval tv;
  gettimeofday(&tv, nullptr);
  LocalNow now{};
  time_t seconds = tv.tv_sec;
  localtime_r(&seconds, &now.fields);
  now.microseconds = tv.tv_usec;
  return now;
}

}  // namespace

TimeOfDay local_time_of_day() {
  LocalNow now = local_now();
  return {now.fields.tm_hour, now.fields.tm_min, now.fields.tm_sec,
          static_cast<int>(now.microseconds / 10000)};
}

CalendarDate local_date() {
  LocalNow now = local_now();
  // tm counts years from 1900 and months from 0: 126 and 0 mean January 2026.
  return {now.fields.tm_year + 1900, now.fields.tm_mon + 1, now.fields.tm_mday};
}

std::uint32_t hundredths_since_midnight() {
  TimeOfDay t = local_time_of_day();
  // 01:02:03.04 is 3723 seconds and gives 372304.
  return static_cast<std::uint32_t>(((t.hour * 60 + t.minute) * 60 + t.second) * 100 +
                                    t.hundredths);
}

LocalTimestamp local_timestamp() {
  LocalNow now = local_now();
  const int micro = static_cast<int>(now.microseconds);
  return {{now.fields.tm_year + 1900, now.fields.tm_mon + 1, now.fields.tm_mday},
          {now.fields.tm_hour, now.fields.tm_min, now.fields.tm_sec, micro / 10000},
          micro};
}

std::uint64_t monotonic_ns() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::uint64_t>(ts.tv_sec) * 1000000000u +
         static_cast<std::uint64_t>(ts.tv_nsec);
}

std::uint64_t monotonic_ms() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  // Part milliseconds are dropped: 1,999,999 ns adds 1.
  return static_cast<std::uint64_t>(ts.tv_sec) * 1000u +
         static_cast<std::uint64_t>(ts.tv_nsec / 1000000);
}

}  // namespace druv::platform
