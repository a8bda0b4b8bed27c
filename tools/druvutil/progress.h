// The progress bar of long commands, drawn on standard error:
//
//   dump data.dat  [##########..........]  52%  10400 records
//
// It is drawn only when standard error is a terminal (or when forced with
// --progress), never with --quiet, and only once the work has run for a
// moment, so short runs print nothing.  The line is redrawn at most ten
// times a second and cleared by finish().  Without a known total it shows
// the count alone.
//
// Threads: one Progress per command, used on the main thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace druvutil {

enum class ProgressMode { kAuto, kOff, kForced };

// True when the stream's descriptor (1 standard output, 2 standard error)
// is a terminal: the process's descriptor link names a terminal device.
bool is_terminal(int descriptor);

class Progress {
 public:
  Progress(std::string label, std::uint64_t total, ProgressMode mode);
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;
  ~Progress() { finish(last_done_, last_records_); }

  void update(std::uint64_t done, std::uint64_t records);
  // For work whose total is known only once it has begun.
  void set_total(std::uint64_t total) { total_ = total; }
  // Ends the bar: cleared from a terminal, or, when forced, drawn a last
  // time with the final counts and ended with a newline.
  void finish(std::uint64_t done, std::uint64_t records);

 private:
  void draw(std::uint64_t done, std::uint64_t records);

  std::string label_;
  std::uint64_t total_;
  bool enabled_;
  bool forced_;
  bool drawn_ = false;
  std::uint64_t last_done_ = 0;
  std::uint64_t last_records_ = 0;
  std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::time_point last_draw_;
};

}  // namespace druvutil
