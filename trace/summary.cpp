#include "summary.h"

namespace druvtrace {

void Summary::add(std::string_view file, std::uint8_t family, std::uint8_t code,
                  std::uint64_t nanoseconds) {
  Totals& t = totals_[Key{std::string(file), family, code}];
  ++t.count;
  t.total_ns += nanoseconds;
  if (nanoseconds > t.slowest_ns) t.slowest_ns = nanoseconds;
}

std::vector<std::string> Summary::lines(const LineHeader& header) const {
  std::vector<std::string> out;
  const std::string head = header_text(header);
  for (const auto& [key, t] : totals_) {
    const auto& [file, family, code] = key;
    out.push_back(head + " summary file=" + druvtrace::quoted(file) + " " +
                  operation_text(family, code) + " count=" + std::to_string(t.count) + " total=" +
                  microseconds(t.total_ns) + " slowest=" + microseconds(t.slowest_ns) + "\n");
  }
  return out;
}

}  // namespace druvtrace
