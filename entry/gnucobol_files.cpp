/*
 * Keeps the entry's files in one singly linked list and decides which of them a block means.
 * Lookup tries the handle first, then name and record area; adding puts a file at the head, and
 * removing unlinks and frees it. The head pointer is the shared state, so a `CobolFile` pointer
 * holds good only until its removal.
 */
#include "entry/gnucobol_files.h"

#include <algorithm>
#include <cstring>

#include "druv/filecontrol.h"
#include "rtbase/memory.h"

namespace druv::entry::gnucobol {
namespace {

CobolFile* files_head = nullptr;

// Compares addresses without reading through `candidate`, so a stale handle can be tested; it must
// come before any use of handle->record_area.
bool listed(const CobolFile* candidate) {
  for (const CobolFile* f = files_head; f != nullptr; f = f->next) {
    if (f == candidate) return true;
  }
  return false;
}

bool same_name(const CobolFile& file, const GnuCobolBlock& block) {
  const std::uint8_t* name = block.pointer(off::kName);
  const std::uint16_t length = block.be16(off::kNameLength);
  if (name == nullptr || length != file.name_length || length > kLongestKeptName) return false;
  return std::memcmp(name, file.name, length) == 0;
}

}  // namespace

CobolFile* find_cobol_file(const GnuCobolBlock& block, Statement statement) {
  const std::uint8_t* record_area = block.pointer(off::kRecordArea);
  auto* handle = reinterpret_cast<CobolFile*>(block.pointer(off::kHandle));
  if (handle != nullptr && listed(handle) && handle->record_area == record_area) return handle;
  CobolFile* only = nullptr;
  int with_area = 0;
  for (CobolFile* f = files_head; f != nullptr; f = f->next) {
    if (f->record_area != record_area) continue;
    if (same_name(*f, block)) return f;
    only = f;
    ++with_area;
  }
  // With two files on this record area and no name match the choice is ambiguous, so the answer is
  // null.
  return statement == Statement::kOther && with_area == 1 ? only : nullptr;
}

CobolFile* add_cobol_file(const GnuCobolBlock& block) {
  auto* file = rtcore::create_counted<CobolFile>();
  if (file == nullptr) return nullptr;
  file->record_area = block.pointer(off::kRecordArea);
  // Mode 0 means open for input, so the zeroed record must be marked closed.
  file->file_control[DRUV_FC_OPEN_MODE] = DRUV_OPEN_CLOSED;
  remember_name(*file, block);
  file->next = files_head;
  files_head = file;
  return file;
}

void remember_name(CobolFile& file, const GnuCobolBlock& block) {
  const std::uint8_t* name = block.pointer(off::kName);
  const std::uint16_t length = block.be16(off::kNameLength);
  // A name of 256 bytes is kept; one of 257 is dropped whole, not cut.
  if (name == nullptr || length > kLongestKeptName) {
    file.name_length = 0;
    return;
  }
  file.name_length = length;
  std::memcpy(file.name, name, length);
}

void remove_cobol_file(CobolFile* file) {
  for (CobolFile** link = &files_head; *link != nullptr; link = &(*link)->next) {
    if (*link == file) {
      *link = file->next;
      rtcore::destroy_counted(file);
      return;
    }
  }
}

}  // namespace druv::entry::gnucobol
