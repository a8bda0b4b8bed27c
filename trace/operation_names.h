// Names of operation codes as the trace log shows them ("READ-NEXT",
// "OPEN-OUTPUT"), and whether an operation concerns one record, so that the
// log shows its key or record number.
//
// Threads: pure functions over constant tables.
#pragma once

#include <cstdint>
#include <string_view>

namespace druvtrace {

struct OperationName {
  std::string_view name;  // "UNKNOWN" for a code the tables do not hold
  bool record_operation;  // reads, writes, rewrites, deletes, starts
};

[[nodiscard]] OperationName operation_name(std::uint8_t family, std::uint8_t code);

}  // namespace druvtrace
