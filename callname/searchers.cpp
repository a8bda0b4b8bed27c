/*
 * Resolves a call name by parsing it and walking a linked chain of searchers, sorted by order
 * number, until one yields a record or an error that ends the walk. The standard searchers are
 * installed from a start-up record and requested again by each search, with a once flag keeping
 * the work to a single run. A walk that fails leaves its status and error in the call-name
 * context.
 */
#include "callname/searchers.h"

#include <mutex>
#include <new>

#include "callname/callname_context.h"
#include "callname/entry_table.h"
#include "rtbase/init_records.h"
#include "rtbase/rt_lock.h"
#include "callname/searchers_disk.h"

namespace druv::rtcore {
namespace {

struct SearcherNode {
  int order;
  std::uint32_t accepted;
  SearcherFunction function;
  SearcherNode* next;
};

struct SearcherList {
  RtLock lock{kLockKindDefault};
  SearcherNode* head = nullptr;
};

// Allocated once and never deleted, so a search made during static destruction still finds the
// list.
SearcherList& searchers() {
  static SearcherList* list = new SearcherList;
  return *list;
}

// A request for 0x10002 passes a searcher accepting 0x10002 or 0xFF0FFF but not one accepting
// 0x10000, which lacks bit 2. A request with no flag inside the mask passes every searcher.
bool accepts(const SearcherNode& node, std::uint32_t flags) {
  const std::uint32_t wanted = flags & kRequestFlagMask;
  return (node.accepted & wanted) == wanted;
}

SearchReply search_table(const ParsedName& name, std::uint32_t flags) {
  int error = 0;
  // A null record alone is ambiguous; `error` separates a failed lookup, which ends the search,
  // from a plain miss.
  EntryRecord* record = search_entry_table(name.entry, name.module, flags, &error);
  if (record != nullptr) return SearchReply{record};
  if (error != 0) return SearchReply{nullptr, kSearchFailed, error};
  return SearchReply{nullptr, kSearchNotFound};
}

void install_standard_searchers_at_start_up() { install_standard_searchers(); }

}  // namespace

bool register_searcher(std::uint32_t accepted_flags, SearcherFunction function, int order) {
  auto* node = new (std::nothrow) SearcherNode{order, accepted_flags, function, nullptr};
  if (node == nullptr) return false;
  SearcherList& list = searchers();
  ExclusiveGuard hold(list.lock);
  // `link` is the pointer to rewrite, so inserting at the head needs no special case. Adding order
  // 1 to 0, 1, 4 gives 0, 1, 1, 4, the new node third.
  SearcherNode** link = &list.head;
  while (*link != nullptr && (*link)->order <= order) link = &(*link)->next;
  node->next = *link;
  *link = node;
  return true;
}

void install_standard_searchers() {
  static std::once_flag once;
  static bool installed = false;
  std::call_once(once, [] {
    installed = register_searcher(kMappedSearcherFlags, search_mapped_name, 0) &&
                register_searcher(kTableSearcherFlags, search_table, 1) &&
                register_searcher(kDiskSearcherFlags, search_disk, 4);
  });
  if (!installed) report_entry_error(105, "call-name searchers");
}

SearchResult search_entry(std::string_view text, std::string_view module, std::uint32_t flags) {
  install_standard_searchers();
  CallNameContext& context = callname_context();
  ++context.search_count;
  SearchResult result;
  ParsedName name;
  const int parse_error = parse_call_name(text, name);
  result.entry = name.entry.empty() ? std::string(text) : name.entry;
  if (parse_error != 0) {
    result.status = kSearchFailed;
    result.error = parse_error;
    return result;
  }
  name.module = std::string(module);

  SearcherList& list = searchers();
  list.lock.enter_shared();
  bool upgraded = false;
  for (SearcherNode* node = list.head; node != nullptr; node = node->next) {
    if (!accepts(*node, flags)) continue;
    SearchReply reply = node->function(name, flags);
    if (reply.record == nullptr && reply.status == kSearchReplaced && reply.replacement) {
      // Exclusive from here to the end of the search: shared entries of the
      // owner count as exclusive ones.
      if (!upgraded) (void)list.lock.upgrade();
      upgraded = true;
      // The replacement is asked at once for the same name. If it answers kSearchReplaced again,
      // the walk moves on to the next node.
      node->function = reply.replacement;
      reply = node->function(name, flags);
    }
    if (reply.record != nullptr) {
      result.record = reply.record;
      break;
    }
    if (reply.status == kSearchGoOn || reply.status == kSearchNotFound ||
        reply.status == kSearchReplaced) {
      continue;
    }
    result.status = reply.status;
    result.error = reply.error != 0 ? reply.error : 173;
    break;
  }
  if (upgraded) {
    list.lock.leave_exclusive();
  } else {
    list.lock.leave_shared();
  }

  // Status 0 means found, so a chain that ran out without a record must be given the not-found
  // status here.
  if (result.record == nullptr && result.status == 0) {
    result.status = kSearchNotFound;
    result.error = 173;
  }
  if (result.record == nullptr) {
    context.last_status = result.status;
    context.last_error = result.error;
  }
  return result;
}

DRUV_INIT_RECORD(install_standard_searchers_at_start_up, 240);

}  // namespace druv::rtcore
