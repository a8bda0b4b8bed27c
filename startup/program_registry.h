// Registration of the library's programs on their first call, the list of
// registered programs, and the program scope that exported entry points use.
//
// Every exported entry point of the library is a program of the library: it
// has a static descriptor and opens with one line,
//
//   constinit ProgramDescriptor kRoutingProgram{"QVFH"};
//
//   extern "C" int32_t QVFH(unsigned char* operation, unsigned char* fcd) {
//     DRUV_PROGRAM_SCOPE(kRoutingProgram);
//     ...
//   }
//
// which registers the program on its first call, makes it the thread's
// current program for the rest of the function, and puts the previous one
// back on return.  ProgramCall does the same with a working-storage image.
//
// Registration (register_program):
//   1. On the first registration in the process the run-time is raised to
//      level 3 and the library's entry-name tables are entered into the
//      call-by-name service; every registration raises the level to 3 if
//      needed.
//   2. The program's lock is made if needed and entered exclusively; the
//      second lock is made when the descriptor asks for one.  A program that
//      another thread registered meanwhile is left as it is.
//   3. The program's instance record is made (run-time error 105 when memory
//      is short).
//   4. Any of bits 3-13 set in the state word: the lock is released and
//      run-time error 198 is reported with the program's name.
//   5. The working storage is filled with the fill byte, then the program's
//      initial values are applied.
//   6. Flags bit 3 is cleared, the program joins the registered-program list
//      and the lock is released.
//
// At the end of the run unit (finalisation): at priority 100006 every
// registered program whose state bit 0 is clear is told (its
// on_run_unit_end hook); at 100003 the programs whose bit 0 is set are told
// (their exit procedures, which run in between, may still need them), then
// every program's instance and memory are released and the program counts as
// not registered again.
//
// Threads: the program-list lock guards the list; each program's lock
// serialises its registration.
#pragma once

#include <cstdint>

#include "rtbase/program.h"

namespace druv::rtcore {

// What a program hands over at its first call.
struct ProgramImage {
  void* working_storage = nullptr;
  std::uint32_t working_storage_length = 0;
  std::uint8_t fill = ' ';
  // Applies the compiled initial values after the fill (may be null).
  void (*initial_values)(void* working_storage) = nullptr;
};

// The program's instance record (memory manager, plain block).
struct ProgramInstance {
  ProgramDescriptor* program;
  void* working_storage;
  std::uint32_t working_storage_length;
};

[[nodiscard]] inline bool program_registered(const ProgramDescriptor& program) {
  return (program.registration.flags.load(std::memory_order_acquire) & kProgramNotRegistered) == 0;
}

// Registers `program` (the steps above); does nothing for a registered one.
void register_program(ProgramDescriptor& program, const ProgramImage& image = {});

// The step of the first registration that enters the library's entry names
// (step 1 above); the call-by-name service installs it at start-up.
void set_first_registration_step(void (*step)());

// The program's entry: registers it when needed and makes it current.
class ProgramCall {
 public:
  explicit ProgramCall(ProgramDescriptor& program, const ProgramImage& image = {},
                       void* call_data = nullptr)
      : program_(registered(program, image)), frame_(program_, call_data) {}
  ProgramCall(const ProgramCall&) = delete;
  ProgramCall& operator=(const ProgramCall&) = delete;
  ProgramFrame& frame() { return frame_.frame(); }

 private:
  static ProgramDescriptor& registered(ProgramDescriptor& program, const ProgramImage& image) {
    if (!program_registered(program)) register_program(program, image);
    return program;
  }
  ProgramDescriptor& program_;
  ProgramScope frame_;
};

#define DRUV_PROGRAM_SCOPE_CONCAT_(a, b) a##b
#define DRUV_PROGRAM_SCOPE_NAME_(n) DRUV_PROGRAM_SCOPE_CONCAT_(druv_program_call_, n)
#define DRUV_PROGRAM_SCOPE(descriptor) \
  ::druv::rtcore::ProgramCall DRUV_PROGRAM_SCOPE_NAME_(__LINE__)(descriptor)

// The descriptor of the program current on this thread, or null.
[[nodiscard]] ProgramDescriptor* current_program_descriptor();

// State bit 0 (exit-procedure mark): set_exit_state sets it and returns
// true when it was clear; clear_exit_state clears it.
[[nodiscard]] bool set_exit_state(ProgramDescriptor* program);
void clear_exit_state(ProgramDescriptor* program);

// The run-unit end of every registered program (the two steps above); the
// finalisation calls them, tests may too.
void notify_programs_of_run_unit_end();
void release_registered_programs();

// True when `program` is on the registered-program list (for inspection).
[[nodiscard]] bool on_registered_list(const ProgramDescriptor& program);

}  // namespace druv::rtcore
