// The page pool and use list of vfile_pages.h.
#include "rtfile/vfile/vfile_pages.h"

#include "rtbase/memory.h"

namespace druv::rtfile {

namespace {

// Moves page records between three places: a file's own list, the process-wide use list and the
// pool. A page in use is linked on both lists, while a pooled page is on neither and is chained
// through use_next. get_page finds or creates a page and keeps it at both heads;
// release_file_pages takes a file's pages off both lists and pools them. release_all_pages frees
// the records themselves without touching the files' lists, so no file may use its first_page
// afterwards. All of it works on one shared PageState.
struct PageState {
  HeapPage* use_head = nullptr;
  HeapPage* use_tail = nullptr;
  HeapPage* pool = nullptr;
  std::uint32_t records = 0;
  std::uint32_t pooled = 0;
};

PageState& pages() {
  static PageState state;
  return state;
}

PageSpace space_of(const HeapPage& page) { return PageSpace{page.base, page.committed}; }

void set_space(HeapPage& page, const PageSpace& space) {
  page.base = space.base;
  page.committed = space.committed;
}

void unlink_use(HeapPage& page) {
  PageState& s = pages();
  if (page.use_previous != nullptr) page.use_previous->use_next = page.use_next;
  if (page.use_next != nullptr) page.use_next->use_previous = page.use_previous;
  // Head and tail are tested separately because a sole page is both, and both must then become
  // null.
  if (s.use_head == &page) s.use_head = page.use_next;
  if (s.use_tail == &page) s.use_tail = page.use_previous;
  page.use_next = page.use_previous = nullptr;
}

void link_use_head(HeapPage& page) {
  PageState& s = pages();
  page.use_previous = nullptr;
  page.use_next = s.use_head;
  if (s.use_head != nullptr) s.use_head->use_previous = &page;
  s.use_head = &page;
  if (s.use_tail == nullptr) s.use_tail = &page;
}

void unlink_file(HeapFile& file, HeapPage& page) {
  if (page.file_previous != nullptr) page.file_previous->file_next = page.file_next;
  if (page.file_next != nullptr) page.file_next->file_previous = page.file_previous;
  if (file.first_page == &page) file.first_page = page.file_next;
  page.file_next = page.file_previous = nullptr;
}

void link_file_head(HeapFile& file, HeapPage& page) {
  page.file_previous = nullptr;
  page.file_next = file.first_page;
  if (file.first_page != nullptr) file.first_page->file_previous = &page;
  file.first_page = &page;
}

HeapPage* find_page(HeapFile& file, std::uint32_t number) {
  for (HeapPage* page = file.first_page; page != nullptr; page = page->file_next) {
    if (page->number == number) return page;
  }
  return nullptr;
}

// A record from the pool, or a new one with a fresh reservation.
HeapPage* new_page() {
  PageState& s = pages();
  // A pooled record still owns its reservation, and records already counts it, so only pooled
  // changes.
  if (s.pool != nullptr) {
    HeapPage* page = s.pool;
    s.pool = page->use_next;
    --s.pooled;
    page->use_next = nullptr;
    return page;
  }
  auto* page = static_cast<HeapPage*>(
      rtcore::allocate_block(sizeof(HeapPage), nullptr, nullptr, rtcore::ZeroFill::kYes));
  if (page == nullptr) return nullptr;
  PageSpace space;
  // The count rises only after this succeeds, so no counted record lacks address space.
  if (!reserve_page_space(space)) {
    rtcore::free_block(page);
    return nullptr;
  }
  set_space(*page, space);
  ++s.records;
  return page;
}

void free_record(HeapPage* page) {
  // The space is copied out first because the record must be off every list and is about to be
  // freed.
  PageSpace space = space_of(*page);
  release_page_space(space);
  rtcore::free_block(page);
  --pages().records;
}

void pool_page(HeapPage* page) {
  PageState& s = pages();
  PageSpace space = space_of(*page);
  const bool reserved = decommit_page_space(space);
  set_space(*page, space);
  // new_page hands out pooled records without reserving again, so a record that lost its
  // reservation is freed instead of pooled.
  if (!reserved) {
    free_record(page);
    return;
  }
  page->owner = nullptr;
  page->flags = 0;
  page->number = 0;
  page->use_previous = nullptr;
  page->use_next = s.pool;
  s.pool = page;
  ++s.pooled;
}

}  // namespace

HeapPage* get_page(HeapFile& file, std::uint32_t number, PagePurpose purpose,
                   std::uint32_t needed) {
  HeapPage* page = find_page(file, number);
  if (page != nullptr) {
    // Both lists are reordered together, so the page at the use head also heads its own file's
    // list. Touching pages 0, 1, 0 leaves 0 before 1 on both.
    if (pages().use_head != page) {
      unlink_use(*page);
      link_use_head(*page);
      unlink_file(file, *page);
      link_file_head(file, *page);
    }
  } else {
    if (purpose == PagePurpose::kRead) return nullptr;
    page = new_page();
    if (page == nullptr) return nullptr;
    page->owner = &file;
    page->number = number;
    page->flags = 0;
    link_use_head(*page);
    link_file_head(file, *page);
  }
  if (purpose == PagePurpose::kWrite) page->flags |= kPageWritten;
  if (needed > page->committed) {
    PageSpace space = space_of(*page);
    // On failure the page stays linked with its old committed size, and release_file_pages
    // collects it later.
    if (!commit_page_space(space, needed)) return nullptr;
    set_space(*page, space);
  }
  return page;
}

void release_file_pages(HeapFile& file) {
  while (HeapPage* page = file.first_page) {
    // Both unlinks must precede pool_page, which reuses use_next for the pool chain and may free
    // the record.
    unlink_file(file, *page);
    unlink_use(*page);
    pool_page(page);
  }
}

void release_all_pages() {
  PageState& s = pages();
  while (HeapPage* page = s.use_head) {
    unlink_use(*page);
    free_record(page);
  }
  while (HeapPage* page = s.pool) {
    // The next link is read before the record holding it is freed.
    s.pool = page->use_next;
    --s.pooled;
    free_record(page);
  }
  s.use_tail = nullptr;
}

PageCounts page_counts() {
  PageCounts counts{pages().records, pages().pooled, 0};
  for (const HeapPage* page = pages().use_head; page != nullptr; page = page->use_next) {
    counts.committed_bytes += page->committed;
  }
  return counts;
}

const HeapPage* most_recent_page() { return pages().use_head; }

}  // namespace druv::rtfile
