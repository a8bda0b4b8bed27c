// The summary the trace module writes when the process ends: per file and
// operation, how many were traced, their total time and the slowest one.
//
// Threads: none; the module holds its log lock around every use.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "trace_line.h"

namespace druvtrace {

class Summary {
 public:
  void add(std::string_view file, std::uint8_t family, std::uint8_t code,
           std::uint64_t nanoseconds);
  bool empty() const { return totals_.empty(); }

  // One line per file and operation, in order of file name and code:
  //   <header> summary file="a.dat" op=FAF3 WRITE count=3 total=9.0us slowest=4.2us
  [[nodiscard]] std::vector<std::string> lines(const LineHeader& header) const;

 private:
  struct Totals {
    std::uint64_t count = 0;
    std::uint64_t total_ns = 0;
    std::uint64_t slowest_ns = 0;
  };
  using Key = std::tuple<std::string, std::uint8_t, std::uint8_t>;
  std::map<Key, Totals> totals_;
};

}  // namespace druvtrace
