// START of relative files: the search for the record a relation names, and
// the positioning on it.
//
//   RELATION     SEARCH
//   equal        the slot of the key must hold a record
//   greater      forwards from the slot after the key's
//   not less     forwards from the key's slot
//   less         backwards from the slot before the key's
//   not greater  backwards from the key's slot
//   first        forwards from slot 1
//   last         backwards from the last slot
// A key of 0 starts greater and not less at slot 1; with any other
// relation it finds nothing.  For less and not greater a key beyond the last
// slot is first taken as the last slot's number (plus one for less).
#include "xfh/lock/record_locks.h"
#include "xfh/rel/relative_ops.h"

namespace druv::xfh::rel {
namespace {

constexpr std::uint8_t kEqualCurrent = 0;
constexpr std::uint8_t kEqual = 1;
constexpr std::uint8_t kGreater = 2;
constexpr std::uint8_t kNotLess = 3;
constexpr std::uint8_t kLess = 4;
constexpr std::uint8_t kNotGreater = 5;

Found not_found(FileStatus s) {
  Found f;
  f.status = s;
  return f;
}

Found relation_search(RelativeCall& rc, std::uint8_t relation, std::uint64_t key) {
  const SlotGeometry& g = rc.geometry();
  const std::uint64_t slots = rc.store.slot_count();
  if (key == 0) {
    if (relation == kGreater || relation == kNotLess) return search_forward(rc, g.data_start);
    return not_found(status::kNotFound);
  }
  switch (relation) {
    case kEqualCurrent:
    case kEqual:
      return record_at(rc, rc.geometry().slot_offset(key));
    case kGreater:
      return search_forward(rc, g.slot_offset(key + 1));
    case kNotLess:
      return search_forward(rc, g.slot_offset(key));
    case kLess: {
      const std::uint64_t k = key > slots ? slots + 1 : key;
      if (k <= 1) return not_found(status::kNotFound);
      return search_backward(rc, g.slot_offset(k - 1));
    }
    case kNotGreater: {
      const std::uint64_t k = key > slots ? slots : key;
      if (k == 0) return not_found(status::kNotFound);
      return search_backward(rc, g.slot_offset(k));
    }
    default:
      return not_found(status::kNotFound);
  }
}

}  // namespace

Found start_search(RelativeCall& rc, std::uint8_t relation, LegacyPosition position,
                   std::uint64_t key) {
  Found f;
  switch (position) {
    case LegacyPosition::kFirst:
      f = search_forward(rc, rc.geometry().data_start);
      break;
    case LegacyPosition::kLast:
      f = search_backward(rc, ~std::uint64_t{0});
      break;
    case LegacyPosition::kNone:
      f = relation_search(rc, relation, key);
      if (f.status == status::kOk && !f.found) f.status = status::kNotFound;
      return f;
  }
  if (f.status == status::kOk && !f.found) f.status = status::kEndOfFile;
  return f;
}

void start_file(RelativeCall& rc) {
  Call& call = rc.call;
  RelativeOpen& st = rc.state;
  st.read_valid = false;
  if (!rc.readable()) {
    (void)call.fail(status::kNotOpenForInput);
    return;
  }
  const bool first_or_last = call.op.legacy_position != LegacyPosition::kNone;
  if (!rc.file.physical_present) {
    st.cursor_state = CursorState::kLost;
    (void)call.fail(first_or_last ? status::kEndOfFile : status::kNotFound);
    return;
  }
  begin_operation(call, LockedOperation::kStart);
  if (!call.ok() || !call.fail(rc.store.refresh_end())) return;
  const Found f =
      start_search(rc, call.op.relation, call.op.legacy_position, call.fields.relative_key);
  if (!call.fail(f.status)) {
    st.cursor_state = CursorState::kLost;
    return;
  }
  st.cursor = f.offset;
  st.cursor_state = CursorState::kPositioned;
  st.has_current = true;
  st.current = f.offset;
  rc.report(f.offset);
}

}  // namespace druv::xfh::rel
