// The registration part of every ProgramDescriptor: what the program
// registry (startup/program_registry.h) keeps for one of the library's
// programs.  ProgramDescriptor (rtbase/program.h) holds one of these as its
// member `registration`; the defaults describe a program not yet registered.
//
// Fields (native, in memory only):
//   tag           "CRDB"
//   flags         bit 3: not yet registered (set until the first call has
//                 registered the program); bit 7: the program has a second
//                 lock word
//   second_lock   the second lock word (used when flags bit 7 is set)
//   instance      the program's instance record, made at registration
//   state         16-bit state word: bit 0 marks that an exit procedure of
//                 priority 200-209 was installed while the program was
//                 current; bits 3-13 set make a registration fail (error 198)
//   link_word     the library's link word (the eighth word of _qVdllinfo
//                 points to the same word)
//   next          the next program of the registered-program list
//   on_run_unit_end  called once when the run unit ends (may be null)
//
// Threads: flags and state are atomic; instance, next and the lock words are
// changed only under the program's lock and the program-list lock.
#pragma once

#include <atomic>
#include <cstdint>

#include "rtbase/dll_info.h"
#include "rtbase/rt_lock.h"

namespace druv::rtcore {

struct ProgramDescriptor;
struct ProgramInstance;

inline constexpr std::uint32_t kProgramNotRegistered = 1u << 3;
inline constexpr std::uint32_t kProgramSecondLock = 1u << 7;
inline constexpr std::uint16_t kProgramExitMark = 1u << 0;
inline constexpr std::uint16_t kProgramBadStateBits = 0x3FF8;  // bits 3-13

using ProgramRunUnitHook = void (*)(ProgramDescriptor& program);

struct ProgramRegistration {
  char tag[4] = {'C', 'R', 'D', 'B'};
  std::atomic<std::uint32_t> flags{kProgramNotRegistered};
  LockWord second_lock{nullptr};
  ProgramInstance* instance = nullptr;
  std::atomic<std::uint16_t> state{0};
  void** link_word = &g_qv_link_word;
  ProgramDescriptor* next = nullptr;
  ProgramRunUnitHook on_run_unit_end = nullptr;
};

}  // namespace druv::rtcore
