/*
 * Rewrites the status of a finished request in up to two stages: a fixed table lookup, then an
 * optional call of a user-named program. Both stages work on the FileControl in place, and the
 * table goes first, so the program sees the older form. The program found by name is kept in
 * process-wide state shared by all requests, which is why calls must not overlap.
 */
#include "entry/status_conversion.h"

#include <algorithm>
#include <array>
#include <string>

#include "callname/callname.h"
#include "entry/handler_config.h"

namespace druv::entry {
namespace {

using xfh::FileStatus;
using StatusProgram = std::int32_t(std::uint8_t* file_control);

constexpr std::uint8_t kNewStatusForms = DRUV_SF21_NEW_STATUS_FORM;  // status_flags_21
constexpr std::uint8_t kProgramWanted = 0x01;                        // flags_5f
constexpr std::uint8_t kProgramWhenSwitchedOn = DRUV_CF5D_CONVERT_STATUS;
constexpr std::uint8_t kProgramAllowed = DRUV_ACCESS_CONVERT_STATUS;  // access_mode

// Keep the rows in ascending order of the source status, because the lookup is a binary search.
// Status "35", for example, becomes 9/013.
constexpr std::array<StatusConversionEntry, 15> kTable{{
    {{'0', '4'}, {'0', '0'}},
    {{'0', '5'}, {'0', '0'}},
    {{'0', '7'}, {'0', '0'}},
    {{'3', '5'}, FileStatus::nine(13)},
    {{'3', '7'}, FileStatus::nine(37)},
    {{'3', '8'}, FileStatus::nine(210)},
    {{'3', '9'}, FileStatus::nine(139)},
    {{'4', '1'}, FileStatus::nine(141)},
    {{'4', '2'}, FileStatus::nine(142)},
    {{'4', '3'}, FileStatus::nine(143)},
    {{'4', '4'}, FileStatus::nine(144)},
    {{'4', '6'}, FileStatus::nine(146)},
    {{'4', '7'}, FileStatus::nine(147)},
    {{'4', '8'}, FileStatus::nine(148)},
    {{'4', '9'}, FileStatus::nine(149)},
}};

// Stops the build when a row is added out of order, which would otherwise make the search miss
// entries.
static_assert(std::is_sorted(kTable.begin(), kTable.end(), [](const auto& a, const auto& b) {
  return a.from.value() < b.from.value();
}));

// The program of `name`, kept while its entry stays valid; `missing` once
// the name found nothing.
struct ProgramState {
  std::string name;
  bool missing = false;
  // Checked with valid() before each use; an entry that is no longer valid is looked up by name
  // again.
  rtcore::EntryRecord* record = nullptr;
};

// Never destroyed: conversions may run while the process ends.
ProgramState& program_state() {
  static ProgramState* state = new ProgramState;
  return *state;
}

bool program_wanted(const xfh::FileControlView& fcd, bool switched_on) {
  bool wanted = (fcd.byte(DRUV_FC_FLAGS_5F) & kProgramWanted) != 0;
  if (!wanted && switched_on) {
    // This flag counts only with conversion switched on, whereas the 5F flag works without it.
    // Neither is enough unless the access_mode bit is set as well.
    wanted = (fcd.byte(DRUV_FC_CONFIG_FLAGS_5D) & kProgramWhenSwitchedOn) != 0;
  }
  return wanted && (fcd.byte(DRUV_FC_ACCESS_MODE) & kProgramAllowed) != 0;
}

StatusProgram* status_program(std::string_view name) {
  ProgramState& state = program_state();
  // A different name starts afresh, dropping both the kept entry and the missing mark of the
  // previous name.
  if (state.name != name) state = ProgramState{std::string(name)};
  if (state.missing) return nullptr;
  if (state.record != nullptr && state.record->valid()) {
    return reinterpret_cast<StatusProgram*>(state.record->address);
  }
  const rtcore::ResolvedEntry resolved =
      rtcore::resolve_entry(state.name.c_str(), 0, nullptr, rtcore::kResolveNothingIfMissing);
  state.record = resolved.record;
  if (resolved.record == nullptr) {
    // Remembered so that later requests with this name skip the search.
    state.missing = true;
    return nullptr;
  }
  return reinterpret_cast<StatusProgram*>(resolved.address);
}

}  // namespace

std::span<const StatusConversionEntry> status_conversion_table() { return kTable; }

std::optional<FileStatus> converted_by_table(FileStatus status) {
  const auto* it = std::lower_bound(
      kTable.begin(), kTable.end(), status,
      [](const StatusConversionEntry& e, FileStatus s) { return e.from.value() < s.value(); });
  // The search stops at the first row not below the status, so equality must still be tested: "10"
  // lands on the row for "35" and gives nothing.
  if (it == kTable.end() || it->from != status) return std::nullopt;
  return it->to;
}

std::int32_t convert_status(const xfh::FileControlView& fcd, std::int32_t return_code) {
  const GlobalSettings& run = global_settings();
  return convert_status(fcd, return_code, {run.convert_status, run.status_program});
}

std::int32_t convert_status(const xfh::FileControlView& fcd, std::int32_t return_code,
                            const ConversionSettings& settings) {
  if ((fcd.byte(DRUV_FC_STATUS_FLAGS_21) & kNewStatusForms) == 0) {
    if (auto older = converted_by_table(fcd.status())) fcd.set_status(*older);
  }
  // From here on, leaving without a program call keeps the handler's return code, even if the
  // table has just changed the status.
  if (!program_wanted(fcd, settings.switched_on)) return return_code;
  StatusProgram* program = status_program(settings.program);
  if (program == nullptr) return return_code;
  return program(fcd.bytes());
}

}  // namespace druv::entry
