#include "xfh/open_file_table.h"

#include <new>

namespace druv::xfh {

OpenFileTable::Entry* OpenFileTable::entry(std::uint16_t number) const {
  if (number == 0) return nullptr;
  const std::size_t index = number - 1u;
  const std::size_t page = index / kEntriesPerPage;
  if (page >= pages_.size()) return nullptr;
  return &(*pages_[page])[index % kEntriesPerPage];
}

bool OpenFileTable::register_open(OpenContext* context, FileHandleBytes& handle) {
  std::size_t index = 0;
  Entry* free_entry = nullptr;
  for (const auto& page : pages_) {
    for (Entry& e : *page) {
      if (!e.in_use) {
        free_entry = &e;
        break;
      }
      ++index;
    }
    if (free_entry != nullptr) break;
  }
  if (free_entry == nullptr) {
    if (index >= kMaxHandles) return false;
    auto page = std::unique_ptr<Page>(new (std::nothrow) Page{});
    if (page == nullptr) return false;
    pages_.push_back(std::move(page));
    free_entry = &pages_.back()->front();
  }
  free_entry->in_use = true;
  free_entry->context = context;
  ++free_entry->check;
  const std::uint16_t number = static_cast<std::uint16_t>(index + 1);
  handle.bytes = {static_cast<std::uint8_t>(free_entry->check >> 8),
                  static_cast<std::uint8_t>(free_entry->check),
                  static_cast<std::uint8_t>(number >> 8), static_cast<std::uint8_t>(number)};
  return true;
}

OpenContext* OpenFileTable::find(const FileHandleBytes& handle) const {
  const Entry* e = entry(handle.number());
  if (e == nullptr || !e->in_use) return nullptr;
  const std::uint16_t check = static_cast<std::uint16_t>((handle.bytes[0] << 8) | handle.bytes[1]);
  return e->check == check ? e->context : nullptr;
}

void OpenFileTable::release(const FileHandleBytes& handle) {
  if (find(handle) == nullptr) return;
  Entry* e = entry(handle.number());
  e->in_use = false;
  e->context = nullptr;
}

}  // namespace druv::xfh
