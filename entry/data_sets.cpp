/*
 * Resolves a file name as a DD name through job-step routines that may or may not be present, and
 * keeps the books of the data set while it is open. mainframe_support finds and starts the
 * routines and must have returned true before resolve_data_set is called. That function looks the
 * name up, or allocates a new data set, in a DataSetBlock, then fits the file control fields to
 * what the block says. On success the block passes to the caller in ResolvedNames; operations are
 * counted in it until data_set_closed reports them and releases it.
 */
#include "entry/data_sets.h"

#include <array>
#include <cstring>

#include "callname/callname.h"
#include "entry/optional_entry.h"
#include "druv/filecontrol.h"
#include "entry/handler_config.h"
#include "entry/name_resolution.h"
#include "entry/name_search.h"
#include "entry/router_state.h"
#include "rtbase/alloc_mem.h"

namespace druv::entry {
namespace {

using ExecutionManager = std::int32_t(std::uint8_t* function, std::uint8_t* result);
using ResourceManager = std::int32_t(std::uint8_t* function, std::uint8_t* block);
using RegisterDdName = std::int32_t(std::uint8_t* block);

// Passed to optional_entry by mainframe_support. constinit makes the compiler reject a site that
// would need initialising at run time.
constinit rtcore::CallNameSite kExecutionSite{"MVS_JOB_STEP_EXECUTION_MGR"};
constinit rtcore::CallNameSite kResourceSite{"MVS_JOB_STEP_RESOURCE_MGR"};
constinit rtcore::CallNameSite kRegisterSite{"MVS_REGISTER_DDNAME"};

// Function codes for the routines, which take them as two big-endian bytes.
constexpr std::uint16_t kStart = 1;
constexpr std::uint16_t kLookUp = 5;
constexpr std::uint16_t kNextDataSet = 9;
constexpr std::uint16_t kReportAllocation = 12;
constexpr std::uint16_t kAllocate = 19;
constexpr std::uint16_t kAllocateSpace = 21;
constexpr std::uint16_t kFree = 33;
constexpr std::uint8_t kNewDataSet = 2;
constexpr std::uint8_t kConsoleRequested = 0x04;  // FileControl byte 2A
constexpr std::uint8_t kEsdsFormat = 15;

// The pointers stay null until mainframe_support has searched for the routines.
struct Routines {
  ExecutionManager* execution = nullptr;
  ResourceManager* resource = nullptr;
  RegisterDdName* register_dd = nullptr;
  bool console_output = false;
};

Routines& routines() {
  static Routines r;
  return r;
}

// Runs one function on the block and turns its zero return into true; results come back in the
// block itself. The resource pointer is not tested here, so it must have been found beforehand.
bool resource(std::uint16_t function, const DataSetBlock& block) {
  std::uint8_t f[2];
  platform::store_be16(f, function);
  return routines().resource(f, block.bytes()) == 0;
}

bool is_sequential(const xfh::FileControlView& fcd) {
  const std::uint8_t org = fcd.byte(DRUV_FC_ORGANIZATION);
  return org == DRUV_ORG_LINE_SEQUENTIAL || org == DRUV_ORG_RECORD_SEQUENTIAL;
}

// A missing operation does not count as input, so in allocate_new it does not stand in the way of
// a new data set.
bool open_for_input(const std::uint8_t* operation) {
  if (operation == nullptr || operation[0] != DRUV_OP_FAMILY_STANDARD) return false;
  return operation[1] == DRUV_OP_OPEN_INPUT || operation[1] == DRUV_OP_OPEN_INPUT_NO_REWIND ||
         operation[1] == DRUV_OP_OPEN_INPUT_REVERSED;
}

// 0xFF stands for a missing operation or one outside the standard family.
std::uint8_t code_of(const std::uint8_t* operation) {
  return operation != nullptr && operation[0] == DRUV_OP_FAMILY_STANDARD ? operation[1] : 0xFF;
}

// Gives exactly eight characters: "SYSIN" is padded with three spaces and a longer name is cut.
// resolve_data_set relies on this length when it copies the DD name out.
std::string dd_name_of(std::string_view name) {
  std::string dd(name.substr(0, 8));
  dd.resize(8, ' ');
  return dd;
}

bool dd_is(std::string_view dd, std::string_view name) {
  return dd.substr(0, dd.find(' ')) == name;
}

// A new data set when the look-up failed; "35" when none may be made.
xfh::FileStatus allocate_new(std::string_view name, std::string_view dd,
                             const xfh::FileControlView& fcd, const std::uint8_t* operation,
                             const DataSetBlock& block) {
  SearchContext context;
  context.for_output = code_of(operation) == DRUV_OP_OPEN_OUTPUT;
  context.double_byte = router().double_byte;
  const MappedName mapped = map_file_name(name, context);
  // A name with a mapping may be allocated for any operation. Without one, the file must be
  // sequential, not of the ESDS format, not marked as catalogued, and not being opened for input.
  const bool may_allocate = mapped.mapped ||
                            (is_sequential(fcd) && fcd.byte(DRUV_FC_FILE_FORMAT) != kEsdsFormat &&
                             block.byte(data_set::kCatalogued) == 0 && !open_for_input(operation));
  if (!may_allocate) return xfh::status::kFileMissing;
  const bool console = (fcd.byte(DRUV_FC_FLAGS_2A) & kConsoleRequested) != 0;
  if (dd_is(dd, "SYSPUNCH") && !console) return xfh::status::kFileMissing;
  std::uint8_t kind = mapped.mapped ? data_set::kKindTemporary : data_set::kKindFound;
  // Console output overrides the kind chosen above, whether it comes from the DD name SYSOUT or
  // from the flag in the file control block.
  if (dd_is(dd, "SYSOUT") || console) {
    kind = routines().console_output ? data_set::kKindConsoleOutput : data_set::kKindConsole;
  }
  block.set_byte(data_set::kSubCode, kNewDataSet);
  block.put_text(data_set::kMember, 8, {});
  block.put_text(data_set::kOrganisation, 4, "?");
  block.put_text(data_set::kRecordFormat, 4, "?");
  block.set_byte(data_set::kKind, kind);
  if (mapped.mapped && mapped.name.size() <= kDataSetNameSize) {
    // The blanks matter because name() stops at the first space; without them the tail of a longer
    // old name would be read as part of the new one.
    std::memset(block.name_buffer(), ' ', kDataSetNameSize);
    std::memcpy(block.name_buffer(), mapped.name.data(), mapped.name.size());
  }
  // The order counts: the data set is allocated, then its space, and the final look-up leaves the
  // block in the state that take_data_set reads. The first failure ends the sequence.
  for (std::uint16_t f : {kAllocate, kAllocateSpace, kLookUp}) {
    if (!resource(f, block)) return xfh::status::kFileMissing;
  }
  return xfh::status::kOk;
}

void apply_locking(const DataSetBlock& block, const xfh::FileControlView& fcd,
                   const std::uint8_t* operation) {
  // A data set that is not shared is locked exclusively whatever the operation; the operation
  // matters only for a shared one.
  std::uint8_t bits = DRUV_LF18_EXCLUSIVE;
  if ((block.byte(data_set::kDisposition) & data_set::kSharedDisposition) != 0) {
    switch (code_of(operation)) {
      case DRUV_OP_OPEN_IO:
        bits = DRUV_LF18_AUTOMATIC_LOCK;
        break;
      case DRUV_OP_OPEN_OUTPUT:
      case DRUV_OP_OPEN_OUTPUT_NO_REWIND:
      case DRUV_OP_OPEN_EXTEND:
        bits = DRUV_LF18_EXCLUSIVE;
        break;
      default:
        // Covers opening for input as well as a missing or non-standard operation.
        bits = DRUV_LF18_MANUAL_LOCK;
    }
  }
  // The bits are added, so lock flags already set by the caller remain.
  fcd.set_byte(DRUV_FC_LOCK_FLAGS_18, fcd.byte(DRUV_FC_LOCK_FLAGS_18) | bits);
}

// The record length and format of a sequential file against the data set.
xfh::FileStatus fit_sequential(const DataSetBlock& block, std::string_view dd,
                               const xfh::FileControlView& fcd) {
  const std::uint16_t length = block.be16(data_set::kMaxRecordLength);
  const bool fixed = fcd.byte(DRUV_FC_RECORDING_MODE) == DRUV_RECORDING_FIXED;
  // A length of 0 means the program gave none, so the data set's is taken. For fixed records a
  // difference, say 80 against 133, is a conflict, except that SYSIN and SYSOUT adopt the data
  // set's length. For other recording modes a difference is left as it is.
  if (fcd.be16(DRUV_FC_MAX_RECORD_LENGTH) == 0) {
    fcd.set_be16(DRUV_FC_MAX_RECORD_LENGTH, length);
  } else if (fixed && length != 0 && fcd.be16(DRUV_FC_MAX_RECORD_LENGTH) != length) {
    if (!dd_is(dd, "SYSIN") && !dd_is(dd, "SYSOUT")) return xfh::status::kAttributeConflict;
    fcd.set_be16(DRUV_FC_MAX_RECORD_LENGTH, length);
  }
  // Apart from LSEQ and the two undetermined formats, the first letter must agree with the
  // recording mode: fixed accepts "F   ", "FA  " and "FM  ", and otherwise the format must start
  // with V.
  const std::string_view format = block.text(data_set::kRecordFormat, 4);
  if (format == "LSEQ") {
    fcd.set_byte(DRUV_FC_ORGANIZATION, DRUV_ORG_LINE_SEQUENTIAL);
  } else if (format == "U   " || format == "?   " || format[0] == (fixed ? 'F' : 'V')) {
    fcd.set_byte(DRUV_FC_ORGANIZATION, DRUV_ORG_RECORD_SEQUENTIAL);
  } else {
    return xfh::status::kAttributeConflict;
  }
  return xfh::status::kOk;
}

xfh::FileStatus take_data_set(const DataSetBlock& block, std::string_view dd,
                              const xfh::FileControlView& fcd, const std::uint8_t* operation,
                              std::string& name) {
  const std::uint8_t kind = block.byte(data_set::kKind);
  // The device kinds are tested before the name buffer is used, since for them the name is fixed.
  if ((kind & data_set::kKindNull) != 0) {
    name = "NUL";
  } else if ((kind & data_set::kKindConsoleOutput) != 0) {
    name = "CON";
  } else {
    name = std::string(block.name());
  }
  // resolve_data_set copies the name without a length test of its own, so this limit must hold
  // before success is returned.
  if (name.empty() || name.size() > kResolvedNameSize - 1) return xfh::status::kBadName;
  apply_locking(block, fcd, operation);
  if (block.text(data_set::kRecordFormat, 4) == "ES  ") {
    fcd.set_byte(DRUV_FC_FILE_FORMAT, kEsdsFormat);
  }
  const std::string_view org = block.text(data_set::kOrganisation, 4);
  // Generation groups and partitioned data sets are refused whatever organization the program
  // declared.
  if (org == "GDG " || org == "PO  " || org == "POU ") return xfh::status::kAttributeConflict;
  if (is_sequential(fcd)) return fit_sequential(block, dd, fcd);
  return xfh::status::kOk;
}

// Counter of each FA code above 8B: 0 reads, 1 writes, 2 rewrites, 3 deletes.
constexpr std::array<std::int8_t, 256> counter_table() {
  std::array<std::int8_t, 256> t{};
  // Value initialisation leaves zeros, and 0 means a read, so codes that count nothing need an
  // explicit -1.
  for (auto& e : t) e = -1;
  for (int c : {0x8C, 0x8D, 0x8E, 0x8F, 0xC9, 0xCA, 0xCB, 0xCC, 0xCD, 0xD6, 0xD7, 0xD8, 0xD9,
                0xDA, 0xDB, 0xDE, 0xDF, 0xF1, 0xF5, 0xF6, 0xF9}) {
    t[c] = 0;
  }
  for (int c : {0xE1, 0xE2, 0xE3, 0xE4, 0xE5, 0xE6, 0xEC, 0xED, 0xF2, 0xF3}) t[c] = 1;
  t[0xF4] = 2;
  t[0xF7] = 3;
  return t;
}

constexpr auto kCounterOf = counter_table();

}  // namespace

// Does its work on the first call and answers later ones from router().mainframe. All three
// routines must be found and the start function must return 0; otherwise the answer is absent, and
// it is not tried again while that state stands.
bool mainframe_support() {
  RouterState& r = router();
  if (r.mainframe != Presence::kUnknown) return r.mainframe == Presence::kPresent;
  Routines& m = routines();
  m.execution = optional_entry<ExecutionManager>(kExecutionSite);
  m.resource = optional_entry<ResourceManager>(kResourceSite);
  m.register_dd = optional_entry<RegisterDdName>(kRegisterSite);
  bool present = m.execution != nullptr && m.resource != nullptr && m.register_dd != nullptr;
  if (present) {
    std::uint8_t function[2];
    platform::store_be16(function, kStart);
    std::uint8_t result[4] = {};
    present = m.execution(function, result) == 0;
    m.console_output = (result[3] & 0x01) != 0;
  }
  r.mainframe = present ? Presence::kPresent : Presence::kAbsent;
  return present;
}

// On success the block belongs to the caller through out.data_set_block and is to be handed back
// with data_set_closed or free_data_set. On failure `out` is untouched, though fields of fcd may
// already have been changed.
xfh::FileStatus resolve_data_set(std::string_view name, const xfh::FileControlView& fcd,
                                 const std::uint8_t* operation, ResolvedNames& out) {
  void* memory = nullptr;
  if (rtcore::alloc_mem(kDataSetAllocation, rtcore::kAllocProcess, memory) !=
          rtcore::kAllocMemOk ||
      memory == nullptr) {
    return xfh::status::kNoMemory;
  }
  const DataSetBlock block(static_cast<std::uint8_t*>(memory));
  const std::string dd = dd_name_of(name);
  block.initialise(dd);
  xfh::FileStatus s = xfh::status::kOk;
  // A failed look-up is not yet an error: allocate_new may create the data set, and its status
  // decides.
  if (!resource(kLookUp, block)) s = allocate_new(name, dd, fcd, operation, block);
  std::string resolved;
  if (s == xfh::status::kOk) s = take_data_set(block, dd, fcd, operation, resolved);
  if (s != xfh::status::kOk) {
    // Every failure after the allocation passes through here, so the helpers above return a status
    // and never free the block themselves.
    free_data_set(memory);
    return s;
  }
  // Clearing the whole field first removes the rest of a longer earlier name.
  std::memset(out.name, 0, sizeof out.name);
  std::memcpy(out.name, resolved.data(), resolved.size());
  out.name_length = static_cast<std::uint16_t>(resolved.size());
  out.data_set = true;
  out.data_set_block = memory;
  std::memcpy(out.dd_name, dd.data(), sizeof out.dd_name);
  out.settings = default_file_settings();
  return xfh::status::kOk;
}

// The DD name is registered before the allocation is reported. Both results are ignored, so a
// refusal does not undo the open.
void data_set_opened(const DataSetBlock& block) {
  if (routines().register_dd != nullptr) (void)routines().register_dd(block.bytes());
  (void)resource(kReportAllocation, block);
}

// Reports the final counts and releases the block, after which the pointer must not be used again.
// The memory is freed even when there is no resource routine to tell.
void data_set_closed(void* memory) {
  if (memory == nullptr) return;
  const DataSetBlock block(static_cast<std::uint8_t*>(memory));
  if (routines().resource != nullptr) {
    std::uint32_t counters[4];
    // The look-up works on this same block and may overwrite the counters, so they are saved
    // around it and put back before the report.
    for (int i = 0; i < 4; ++i) counters[i] = block.counter(i);
    (void)resource(kLookUp, block);
    for (int i = 0; i < 4; ++i) block.set_counter(i, counters[i]);
    (void)resource(kReportAllocation, block);
    // The open count is read after the look-up, so the data set is freed only when the block shows
    // no remaining opens.
    if (block.be16(data_set::kOpenCount) == 0) (void)resource(kFree, block);
  }
  free_data_set(memory);
}

void free_data_set(void* block) {
  if (block != nullptr) rtcore::free_mem(block);
}

// Adds one to the counter the code belongs to: 0xF3 is a write, so counter 1 at offset 192 goes
// up. Codes up to 0x8B and those marked -1 change nothing.
void count_operation(const DataSetBlock& block, std::uint8_t code) {
  if (code <= 0x8B) return;
  const int n = kCounterOf[code];
  if (n >= 0) block.set_counter(n, block.counter(n) + 1);
}

// Steps to the next data set of the same block and gives its name. An empty result means there is
// no routine, the call was refused, or the name buffer stayed blank.
std::string next_data_set(const DataSetBlock& block) {
  if (routines().resource == nullptr) return {};
  std::memset(block.name_buffer(), ' ', kDataSetNameSize);
  if (!resource(kNextDataSet, block)) return {};
  return std::string(block.name());
}

}  // namespace druv::entry
