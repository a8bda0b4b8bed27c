// Handlers for the processor-fault signals SIGSEGV, SIGBUS, SIGFPE and
// SIGILL.  A handler is installed only for a signal whose action is still the
// default one, so a host program that handles faults itself keeps its
// handlers.  When a fault arrives the installed function is called with what
// the processor context tells (signal, code, faulting address, registers);
// afterwards the default action is put back and the signal raised again, so
// the process ends exactly as it would have without the handler.
//
// The fault function runs inside a signal handler: it may only use
// async-signal-safe calls (platform/signal_safe.h).  A second fault while it
// runs ends the process with the default action at once.
//
// Threads: installation and removal are for start-up and shut-down (one
// thread); the handler runs on the faulting thread, on an alternate signal
// stack when that thread has one (installation gives the calling thread one
// if it has none, so that a stack overflow there can still be reported).
#pragma once

#include <cstdint>

namespace druv::platform {

enum class FaultKind : int {
  kSegmentation = 0,
  kBus = 1,
  kArithmetic = 2,
  kIllegalInstruction = 3
};
inline constexpr int kFaultKindCount = 4;

enum class FaultAccess { kUnknown, kRead, kWrite };

// What a fault of each kind was, as the kernel reports it.
enum class FaultCause {
  kUnknown,
  kMapping,             // SIGSEGV: no mapping at the address
  kProtection,          // SIGSEGV: access not permitted
  kStackOverflow,       // SIGSEGV close to the stack pointer
  kMisaligned,          // SIGBUS
  kBadPhysicalAddress,  // SIGBUS
  kIntegerDivide,       // SIGFPE
  kIntegerOverflow,
  kFloatDivide,
  kFloatOverflow,
  kFloatUnderflow,
  kFloatInexact,
  kFloatInvalid,
  kSubscriptRange,
  kIllegalOpcode,  // SIGILL
  kPrivilegedOpcode,
};

struct FaultRegisters {
  std::uint32_t eax = 0, ebx = 0, ecx = 0, edx = 0, esi = 0, edi = 0, ebp = 0, esp = 0;
  std::uint32_t eip = 0, eflags = 0;
  std::uint16_t cs = 0, ds = 0, es = 0, fs = 0, gs = 0, ss = 0;
};

struct FaultInfo {
  FaultKind kind = FaultKind::kSegmentation;
  int signal_number = 0;
  FaultCause cause = FaultCause::kUnknown;
  bool sent_by_process = false;  // raised or sent by kill(), not by the processor
  std::uintptr_t address = 0;    // the faulting data or instruction address
  FaultAccess access = FaultAccess::kUnknown;
  bool registers_known = false;
  FaultRegisters registers;
};

using FaultFunction = void (*)(const FaultInfo& fault);

// Installs `function` for every fault signal whose action is the default
// (or is already this handler); the number of signals taken.
int install_fault_handlers(FaultFunction function);

// Puts the default action back for every signal whose handler is still the
// one installed here.
void remove_fault_handlers();

bool fault_handler_installed(FaultKind kind);

// The signal number of a kind (SIGSEGV, ...).
int fault_signal_number(FaultKind kind);

}  // namespace druv::platform
