// The progress bar and the terminal test.  The test reads the link of the
// descriptor under /proc/self/fd through the standard library, which keeps
// druvutil free of operating-system headers.
#include "progress.h"

#include <cstdio>
#include <filesystem>
#include <string_view>

namespace druvutil {
namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kFirstDraw = std::chrono::milliseconds(300);
constexpr auto kRedraw = std::chrono::milliseconds(100);
constexpr int kBarWidth = 20;

}  // namespace

bool is_terminal(int descriptor) {
  std::error_code error;
  const auto link =
      std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(descriptor), error);
  if (error) return false;
  const std::string target = link.string();
  const std::string_view t = target;
  return t.starts_with("/dev/pts/") || t.starts_with("/dev/tty") || t == "/dev/console";
}

Progress::Progress(std::string label, std::uint64_t total, ProgressMode mode)
    : label_(std::move(label)),
      total_(total),
      enabled_(mode == ProgressMode::kForced || (mode == ProgressMode::kAuto && is_terminal(2))),
      forced_(mode == ProgressMode::kForced),
      start_(Clock::now()),
      last_draw_(start_) {}

void Progress::update(std::uint64_t done, std::uint64_t records) {
  last_done_ = done;
  last_records_ = records;
  if (!enabled_) return;
  const auto now = Clock::now();
  if (!drawn_ && !forced_ && now - start_ < kFirstDraw) return;
  if (drawn_ && now - last_draw_ < kRedraw) return;
  last_draw_ = now;
  draw(done, records);
}

void Progress::draw(std::uint64_t done, std::uint64_t records) {
  std::string line = "\r" + label_ + "  ";
  if (total_ > 0) {
    if (done > total_) done = total_;
    const int filled = static_cast<int>(done * kBarWidth / total_);
    line.append("[").append(filled, '#').append(kBarWidth - filled, '.').append("]  ");
    char percent[8];
    std::snprintf(percent, sizeof percent, "%3u%%", static_cast<unsigned>(done * 100 / total_));
    line += percent;
    line += "  ";
  }
  line += std::to_string(records) + " records";
  std::fputs(line.c_str(), stderr);
  std::fflush(stderr);
  drawn_ = true;
}

void Progress::finish(std::uint64_t done, std::uint64_t records) {
  if (forced_ && enabled_) {
    // A forced bar ends with its final state on a line of its own.
    draw(done, records);
    std::fputs("\n", stderr);
    enabled_ = false;
    drawn_ = false;
    return;
  }
  if (!drawn_) return;
  // Clear the line so that what follows starts on a clean one.
  std::fputs("\r\x1b[K", stderr);
  std::fflush(stderr);
  drawn_ = false;
}

}  // namespace druvutil
