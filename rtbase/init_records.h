// Initialisation and exit records of the run-time's modules.
//
// A module that has something to set up when the library comes up, or to
// tear down when it goes down, places a record in the library's writable
// section "qV_seg" with one line at namespace scope:
//
//   DRUV_INIT_RECORD(set_up_name_mapping, 200);
//   DRUV_EXIT_RECORD(release_name_mapping, 200);
//
// At start-up the section is scanned once; initialisation functions run in
// ascending priority, exit functions in descending priority, and records of
// equal priority keep the order in which they stand in the section in both
// lists (startup/startup.h).  An initialisation function takes no argument;
// an exit function takes the finalising thread's ThreadContext (null when
// the thread has none; it is released by the exit function at priority 199,
// so exit functions below that priority must not use it).  Both run on the thread that loads or
// unloads the library, with the start-up critical section held; they may
// call services that raise the initialisation level again (the call returns
// at once on that thread).
//
// InitRecord (20 bytes, native order, in section "qV_seg"):
//   OFFSET WIDTH CONTENT
//   0      4     tag: "QVI" + zero byte (initialisation) or "QVE" + zero byte (exit)
//   4      4     address of the function
//   8      4     priority, unsigned
//   12     4     link word, zero in the file, used while the lists are built
//   16     4     link word, zero in the file, used while the lists are built
// Records need not be aligned or adjacent: the scanner looks for the tags at
// every byte, so padding or other data between records is harmless.
#pragma once

#include <cstdint>

namespace druv::rtcore {

struct ThreadContext;

using InitFunction = void (*)();
using ExitFunction = void (*)(ThreadContext* context);

struct InitRecord {
  char tag[4];
  union {
    InitFunction init;
    ExitFunction exit;
  } function;
  std::uint32_t priority;
  std::uint32_t link[2];
};
static_assert(sizeof(InitRecord) == 20, "the record layout assumes 32-bit addresses");

inline constexpr char kInitTag[4] = {'Q', 'V', 'I', '\0'};
inline constexpr char kExitTag[4] = {'Q', 'V', 'E', '\0'};

constexpr InitRecord make_init_record(InitFunction fn, std::uint32_t priority) {
  return InitRecord{{'Q', 'V', 'I', '\0'}, {.init = fn}, priority, {0, 0}};
}

constexpr InitRecord make_exit_record(ExitFunction fn, std::uint32_t priority) {
  InitRecord record{{'Q', 'V', 'E', '\0'}, {.init = nullptr}, priority, {0, 0}};
  record.function.exit = fn;
  return record;
}

}  // namespace druv::rtcore

#define DRUV_RECORD_CONCAT_(a, b) a##b
#define DRUV_RECORD_NAME_(prefix, n) DRUV_RECORD_CONCAT_(prefix, n)

// The records are writable data in "qV_seg": never declare anything const in
// that section, or the section's flags would conflict.
#define DRUV_RECORD_ATTRIBUTES_ __attribute__((section("qV_seg"), used, aligned(4)))

// Registers `fn` (void fn()) as an initialisation function at `priority`.
#define DRUV_INIT_RECORD(fn, priority)                                                   \
  DRUV_RECORD_ATTRIBUTES_ constinit static ::druv::rtcore::InitRecord DRUV_RECORD_NAME_( \
      druv_init_record_, __COUNTER__) = ::druv::rtcore::make_init_record((fn), (priority))

// Registers `fn` (void fn(ThreadContext*)) as an exit function at `priority`.
#define DRUV_EXIT_RECORD(fn, priority)                                                   \
  DRUV_RECORD_ATTRIBUTES_ constinit static ::druv::rtcore::InitRecord DRUV_RECORD_NAME_( \
      druv_exit_record_, __COUNTER__) = ::druv::rtcore::make_exit_record((fn), (priority))
