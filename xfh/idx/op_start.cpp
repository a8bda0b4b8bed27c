// START of indexed files and the positioning of OPEN EXTEND.
//
//   relation      search mode                       then
//   equal         equal                             an equal entry is needed
//   greater       after equal                       the entry reached
//   not less      not lower                         the entry reached
//   less          not lower                         one entry back
//   not greater   duplicates: after equal,          one entry back, except at an
//                 others: not lower                 equal entry of a key without
//                                                   duplicates
// FA E8 compares over the whole key; the other relations over
// start_key_length when it lies between 1 and the key length.  START reads
// no record and locks none.
#include "druv/filecontrol.h"
#include "xfh/idx/key_compare.h"
#include "xfh/idx/op_ops.h"
#include "xfh/lock/record_locks.h"

namespace druv::xfh::idx {
namespace {

constexpr std::uint8_t kEqualFullKey = 0xE8;

enum Relation : std::uint8_t {
  kEqualCurrent = 0,
  kEqual = 1,
  kGreater = 2,
  kNotLess = 3,
  kLess = 4,
  kNotGreater = 5,
};

std::uint32_t compare_length(const IndexedCall& ic, std::size_t key) {
  const std::uint32_t full = ic.format(key).key_length;
  if (ic.call.op.fa_code == kEqualFullKey) return full;
  const std::uint32_t given = ic.call.fields.start_key_length;
  return given >= 1 && given <= full ? given : full;
}

// Positions `path` by the relation; `found` false when no entry satisfies it.
FileStatus search_relation(IndexedCall& ic, std::size_t key, PathStack& path, bool& found) {
  KeyTree& tree = ic.tree(key);
  found = false;
  switch (ic.call.op.legacy_position) {
    case LegacyPosition::kFirst:
      return tree.first(path, found);
    case LegacyPosition::kLast:
      return tree.last(path, found);
    case LegacyPosition::kNone:
      break;
  }
  const std::vector<std::uint8_t> value =
      ic.key_value(key, {ic.call.fields.record_area, ic.file.max_record_length});
  const std::uint32_t length = compare_length(ic, key);
  const std::uint8_t relation = ic.call.op.relation;
  const bool duplicates = ic.format(key).duplicates;
  SearchMode mode = SearchMode::kNotLower;
  if (relation == kGreater || (relation == kNotGreater && duplicates)) mode = SearchMode::kAfterEqual;
  if (relation == kEqual || relation == kEqualCurrent) mode = SearchMode::kEqual;
  SearchResult result = SearchResult::kEnd;
  if (FileStatus s = tree.search(value.data(), length, mode, path, result); s != status::kOk) return s;
  switch (relation) {
    case kLess:
      return tree.previous(path, found);
    case kNotGreater:
      if (!duplicates && result == SearchResult::kEqual) {
        found = true;
        return status::kOk;
      }
      return tree.previous(path, found);
    case kGreater:
      if (result == SearchResult::kEnd) return tree.next(path, found);
      found = true;
      return status::kOk;
    case kNotLess:
      found = result != SearchResult::kEnd;
      return status::kOk;
    default:
      found = result == SearchResult::kEqual;
      return status::kOk;
  }
}

}  // namespace

void start_indexed(IndexedCall& ic) {
  Call& call = ic.call;
  OpenState& st = ic.state;
  if (!ic.readable()) {
    (void)call.fail(status::kNotOpenForInput);
    return;
  }
  if (st.state == PositionState::kNotPresent) {
    (void)call.fail(status::kNotFound);
    return;
  }
  std::size_t key = 0;
  if (!call.fail(ic.key_of_reference(key))) return;
  begin_operation(call, LockedOperation::kStart);
  if (!call.ok() || !call.fail(ic.refresh())) return;
  PathStack path;
  bool found = false;
  if (!call.fail(search_relation(ic, key, path, found))) {
    st.state = PositionState::kFailedRead;
    st.path.invalidate();
    return;
  }
  if (!found) {
    st.path.invalidate();
    if (call.op.legacy_position != LegacyPosition::kNone) {
      (void)call.fail(status::kEndOfFile);
      st.key = key;
      st.current.clear();
      st.state = call.op.legacy_position == LegacyPosition::kFirst ? PositionState::kStartReached
                                                                   : PositionState::kEndReached;
      return;
    }
    (void)call.fail(status::kNotFound);
    st.state = PositionState::kFailedStart;
    return;
  }
  st.key = key;
  st.path = path;
  st.current = path.value;
  st.record = path.pointer;
  st.state = PositionState::kAtRecord;
}

void position_for_extend(IndexedCall& ic) {
  OpenState& st = ic.state;
  const std::size_t p = ic.prime();
  PathStack path;
  bool found = false;
  if (!ic.call.fail(ic.tree(p).last(path, found)) || !found) return;
  st.key = p;
  st.path = path;
  st.current = path.value;
  st.record = path.pointer;
  st.sequence_key.assign(path.value.begin(), path.value.begin() + ic.format(p).key_length);
  st.state = PositionState::kAfterNext;
}

}  // namespace druv::xfh::idx
