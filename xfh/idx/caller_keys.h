// The caller's KeyDefinitionBlock as KeyDescriptions.  The block is read
// up to its stored total length; a block whose length word is 0 (callers
// that leave it to the handler) is read as far as its key entries and
// component lists reach.
//
// Threads: pure functions over the caller's memory.
#pragma once

#include <cstdint>
#include <vector>

#include "xfh/file_status.h"
#include "xfh/idx/key_description.h"

namespace druv::xfh::idx {

struct CallerKeys {
  FileStatus status;
  std::vector<KeyDescription> keys;
};

// 9/161 for a block cut short, a component of length 0 or a key longer
// than 1016 bytes.
CallerKeys read_caller_keys(const std::uint8_t* block);

}  // namespace druv::xfh::idx
