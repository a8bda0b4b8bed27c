// Fault-signal handlers over sigaction.  The installed function and the
// "installed" marks are plain globals written only at installation and
// removal; the handler reads them.
#include "platform/signals.h"

#include <signal.h>
#include <ucontext.h>

#include <atomic>
#include <cstdlib>

namespace druv::platform {

namespace {

// The order must match the values of FaultKind: kind_of turns an index into a kind, and
// fault_signal_number and the `installed` marks go the other way.
constexpr int kSignals[kFaultKindCount] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL};
constexpr std::uintptr_t kStackOverflowReach = 64 * 1024;
constexpr std::size_t kAlternateStackSize = 64 * 1024;
constexpr std::uint32_t kPageFaultWriteBit = 0x2;

std::atomic<FaultFunction> fault_function{nullptr};
bool installed[kFaultKindCount] = {};
// Set by the first fault to enter on_fault and cleared only by install_fault_handlers. A later
// fault, on whichever thread, skips the fault function.
std::atomic<bool> handling{false};
alignas(16) char alternate_stack[kAlternateStackSize];

FaultKind kind_of(int signal_number) {
  for (int i = 0; i < kFaultKindCount; ++i)
    if (kSignals[i] == signal_number) return static_cast<FaultKind>(i);
  return FaultKind::kSegmentation;
}

// The signal is examined first because the codes overlap between signals: on Linux SEGV_MAPERR and
// BUS_ADRALN are both 1.
FaultCause cause_of(int signal_number, int code) {
  switch (signal_number) {
    case SIGSEGV:
      return code == SEGV_MAPERR   ? FaultCause::kMapping
             : code == SEGV_ACCERR ? FaultCause::kProtection
                                   : FaultCause::kUnknown;
    case SIGBUS:
      return code == BUS_ADRALN   ? FaultCause::kMisaligned
             : code == BUS_ADRERR ? FaultCause::kBadPhysicalAddress
                                  : FaultCause::kUnknown;
    case SIGFPE:
      switch (code) {
        case FPE_INTDIV:
          return FaultCause::kIntegerDivide;
        case FPE_INTOVF:
          return FaultCause::kIntegerOverflow;
        case FPE_FLTDIV:
          return FaultCause::kFloatDivide;
        case FPE_FLTOVF:
          return FaultCause::kFloatOverflow;
        case FPE_FLTUND:
          return FaultCause::kFloatUnderflow;
        case FPE_FLTRES:
          return FaultCause::kFloatInexact;
        case FPE_FLTINV:
          return FaultCause::kFloatInvalid;
        case FPE_FLTSUB:
          return FaultCause::kSubscriptRange;
      }
      return FaultCause::kUnknown;
    case SIGILL:
      return code == ILL_PRVOPC || code == ILL_PRVREG ? FaultCause::kPrivilegedOpcode
                                                      : FaultCause::kIllegalOpcode;
  }
  return FaultCause::kUnknown;
}

// Relies on `kind` and `sent_by_process` being filled in already, as the access is read from the
// page-fault error code only for a real segmentation fault. On processors other than i386 the
// registers and the access stay unknown.
void read_registers(const void* context, FaultInfo& fault) {
#if defined(__i386__)
  const auto* uc = static_cast<const ucontext_t*>(context);
  const greg_t* g = uc->uc_mcontext.gregs;
  FaultRegisters& r = fault.registers;
  r.eax = static_cast<std::uint32_t>(g[REG_EAX]);
  r.ebx = static_cast<std::uint32_t>(g[REG_EBX]);
  r.ecx = static_cast<std::uint32_t>(g[REG_ECX]);
  r.edx = static_cast<std::uint32_t>(g[REG_EDX]);
  r.esi = static_cast<std::uint32_t>(g[REG_ESI]);
  r.edi = static_cast<std::uint32_t>(g[REG_EDI]);
  r.ebp = static_cast<std::uint32_t>(g[REG_EBP]);
  r.esp = static_cast<std::uint32_t>(g[REG_ESP]);
  r.eip = static_cast<std::uint32_t>(g[REG_EIP]);
  r.eflags = static_cast<std::uint32_t>(g[REG_EFL]);
  r.cs = static_cast<std::uint16_t>(g[REG_CS]);
  r.ds = static_cast<std::uint16_t>(g[REG_DS]);
  r.es = static_cast<std::uint16_t>(g[REG_ES]);
  r.fs = static_cast<std::uint16_t>(g[REG_FS]);
  r.gs = static_cast<std::uint16_t>(g[REG_GS]);
  r.ss = static_cast<std::uint16_t>(g[REG_SS]);
  fault.registers_known = true;
  if (!fault.sent_by_process && fault.kind == FaultKind::kSegmentation)
    fault.access =
        (g[REG_ERR] & kPageFaultWriteBit) != 0 ? FaultAccess::kWrite : FaultAccess::kRead;
#else
  (void)context;
  (void)fault;
#endif
}

// Takes the distance in either direction, subtracting the smaller value from the larger because
// both are unsigned. With the stack pointer at 0xbf001000 and address 0xbf000ff0 it is 16, well
// within 65536. Unknown registers give false.
bool near_stack_pointer(const FaultInfo& fault) {
  std::uintptr_t sp = fault.registers.esp;
  std::uintptr_t a = fault.address;
  return fault.registers_known && (a <= sp ? sp - a : a - sp) <= kStackOverflowReach;
}

void set_default(int signal_number) {
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(signal_number, &action, nullptr);
}

void on_fault(int signal_number, siginfo_t* info, void* context) {
  if (!handling.exchange(true)) {
    FaultInfo fault;
    fault.kind = kind_of(signal_number);
    fault.signal_number = signal_number;
    // The kernel reports processor faults with positive codes, while kill() gives 0 and raise() a
    // negative one. For those si_addr holds no fault address, so cause and address keep their
    // defaults.
    fault.sent_by_process = info == nullptr || info->si_code <= 0;
    if (!fault.sent_by_process) {
      fault.cause = cause_of(signal_number, info->si_code);
      fault.address = reinterpret_cast<std::uintptr_t>(info->si_addr);
    }
    if (context != nullptr) read_registers(context, fault);
    // Replaces the mapping or protection cause found above, so this test has to come after both
    // cause_of and read_registers.
    if (fault.kind == FaultKind::kSegmentation && !fault.sent_by_process &&
        near_stack_pointer(fault))
      fault.cause = FaultCause::kStackOverflow;
    if (FaultFunction function = fault_function.load()) function(fault);
  }
  // The signal is blocked while this handler runs: the raised one is
  // delivered, with the default action, as soon as the handler returns.
  set_default(signal_number);
  raise(signal_number);
}

void ensure_alternate_stack() {
  stack_t current{};
  // A stack the thread already has is left in place. The setting belongs to the calling thread
  // alone, so other threads do not get this buffer.
  if (sigaltstack(nullptr, &current) != 0 || (current.ss_flags & SS_DISABLE) == 0) return;
  stack_t stack{};
  stack.ss_sp = alternate_stack;
  stack.ss_size = sizeof alternate_stack;
  sigaltstack(&stack, nullptr);
}

// The flag is tested first because sa_handler and sa_sigaction may share storage, and it tells
// which of the two is in use.
bool is_ours(const struct sigaction& action) {
  return (action.sa_flags & SA_SIGINFO) != 0 && action.sa_sigaction == &on_fault;
}

bool is_default(const struct sigaction& action) {
  return (action.sa_flags & SA_SIGINFO) == 0 && action.sa_handler == SIG_DFL;
}

}  // namespace

int install_fault_handlers(FaultFunction function) {
  // Stored before any handler goes in, so a fault right after the first sigaction already finds
  // its function. A repeated call replaces the function and arms `handling` again.
  fault_function.store(function);
  handling.store(false);
  int count = 0;
  for (int i = 0; i < kFaultKindCount; ++i) {
    struct sigaction current {};
    installed[i] = false;
    if (sigaction(kSignals[i], nullptr, &current) != 0) continue;
    // A handler left from an earlier call is kept and counted again. One that belongs to other
    // code is skipped and its mark stays false.
    if (!is_ours(current)) {
      if (!is_default(current)) continue;
      struct sigaction action {};
      action.sa_sigaction = &on_fault;
      // SA_ONSTACK moves the handler to the alternate stack. After a stack overflow there would be
      // no room for its frame on the normal one.
      action.sa_flags = SA_SIGINFO | SA_ONSTACK;
      sigemptyset(&action.sa_mask);
      // Blocks all four signals while the handler runs. A processor fault whose signal is blocked
      // ends the process instead of entering on_fault again, and the signal raised at the end
      // waits until the handler returns.
      for (int s : kSignals) sigaddset(&action.sa_mask, s);
      if (sigaction(kSignals[i], &action, nullptr) != 0) continue;
    }
    installed[i] = true;
    ++count;
  }
  if (count > 0) ensure_alternate_stack();
  return count;
}

void remove_fault_handlers() {
  for (int i = 0; i < kFaultKindCount; ++i) {
    if (!installed[i]) continue;
    // The mark is dropped even if the action turns out to have been changed by other code, so a
    // second removal does nothing.
    installed[i] = false;
    struct sigaction current {};
    if (sigaction(kSignals[i], nullptr, &current) != 0) continue;
    // A handler that other code put in after installation stays in place.
    if (is_ours(current)) set_default(kSignals[i]);
  }
}

// Reports the mark made at installation and does not ask the system for the current action.
bool fault_handler_installed(FaultKind kind) { return installed[static_cast<int>(kind)]; }

int fault_signal_number(FaultKind kind) { return kSignals[static_cast<int>(kind)]; }

}  // namespace druv::platform
