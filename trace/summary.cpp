/*
 * Accumulates count, total time and slowest time for each combination of file, family and code,
 * and renders the totals as log lines in the map's sorted order.
 */
#include "summary.h"

namespace druvtrace {

void Summary::add(std::string_view file, std::uint8_t family, std::uint8_t code,
                  std::uint64_t nanoseconds) {
  // A new key starts with all totals zero, so the first operation needs no special case.
  Totals& t = totals_[Key{std::string(file), family, code}];
  ++t.count;
  t.total_ns += nanoseconds;
  if (nanoseconds > t.slowest_ns) t.slowest_ns = nanoseconds;
}

std::vector<std::string> Summary::lines(const LineHeader& header) const {
  std::vector<std::string> out;
  // Built once, so all lines of a summary carry the same time.
  const std::string head = header_text(header);
  for (const auto& [key, t] : totals_) {
    const auto& [file, family, code] = key;
    std::string line = head;
    line += " summary file=";
    line += druvtrace::quoted(file);
    line += ' ';
    line += operation_text(family, code);
    line += " count=";
    line += std::to_string(t.count);
    line += " total=";
    line += microseconds(t.total_ns);
    line += " slowest=";
    line += microseconds(t.slowest_ns);
    line += '\n';
    out.push_back(std::move(line));
  }
  return out;
}

}  // namespace druvtrace
