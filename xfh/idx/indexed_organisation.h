// The indexed organisation (organization 2) as the core handler sees it:
// OPEN creates the files (OPEN OUTPUT, or I-O and EXTEND of a missing file
// with key definitions) or opens and recognises them, checks the caller's
// keys and keeps an IndexedFile for the FileContext; CLOSE writes back the
// free-space caches and, when the header is marked, the cleared header.
// The record operations are in op_*.cpp (op_state.h).
//
// The FileContext's variable area holds one pointer to the IndexedFile,
// released by release_file.  The OpenContext's holds the open's key map: the
// caller's key numbers (key_of_reference) to the file's, as the caller's
// KeyDefinitionBlock matched them at this open (none: the file's order).
//
// Threads: the core handler is not entered on two threads at once.
#pragma once

#include "xfh/idx/indexed_file.h"
#include "xfh/organisation.h"

namespace druv::xfh::idx {

class IndexedOrganisation final : public Organisation {
 public:
  void open(Call& call) override;
  void close(Call& call) override;
  void operate(Call& call) override;  // the record operations (op_state.h)
  FileStatus write_data_buffer(Call& call) override;
  void release_open(OpenContext& open) override;
  void release_file(FileContext& file) override;
};

IndexedOrganisation& indexed_organisation();

// The IndexedFile of an indexed FileContext, null when there is none.
IndexedFile* indexed_file(FileContext& file);

// The file key for the caller's key number `key` at `open`; `key` itself
// when the open gave no key definitions, 0xFFFF when it names no key.
std::uint16_t file_key_number(OpenContext& open, std::uint16_t key);

}  // namespace druv::xfh::idx
