// libFuzzer target for the recognition of damaged indexed files and for the
// free lists and data records behind it.  The first input byte chooses a
// file (format 1, 2, 3 variable, 4 with a duplicates key, 8 variable or 9),
// created in memory; the rest of the input is read as patches of three
// bytes (a 16-bit big-endian offset into the index image, then the data
// image, and the byte to put there).  The damaged file is opened; when it
// opens, slots and nodes are taken and given back, records written, read,
// rewritten and deleted, and the caches flushed.  Every status must be one
// the handler documents; every call must return.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "xfh/idx/data_records.h"
#include "xfh/idx/layout_create.h"
#include "xfh/idx/layout_open.h"

namespace {

using namespace druv::xfh;
using namespace druv::xfh::idx;

void check(FileStatus s) {
  if (s.first() < '0' || s.first() > '9') std::abort();
}

CreateRequest request_for(std::uint8_t choice) {
  static const std::uint8_t formats[] = {1, 2, 3, 4, 8, 9};
  CreateRequest r;
  r.requested_format = formats[choice % 6];
  r.variable = r.requested_format == 3 || r.requested_format == 8;
  r.max_record_length = 40;
  r.min_record_length = r.variable ? 12 : 40;
  r.exclusive = (choice & 0x10) != 0;
  KeyDescription prime;
  prime.components.push_back({0, 8, 0, 0});
  KeyDescription second;
  second.key_flags = r.requested_format == 4 || (choice & 0x20) != 0 ? key_flag::kDuplicates : 0;
  second.components.push_back({8, 4, 0, 0});
  r.keys = {prime, second};
  return r;
}

void exercise(IndexedFile& file, MemoryIndexStorage& storage, const std::uint8_t* data, std::size_t size) {
  FreeSpace space(file, storage);
  DataRecords records(file, storage, space);
  std::vector<std::uint64_t> written;
  const std::vector<std::uint8_t> record(40, 'r');
  for (int i = 0; i < 16; ++i) {
    const WrittenRecord w = records.write_record(std::span(record).first(file.variable ? 12 + i : 40), {});
    check(w.status);
    if (w.status.successful()) written.push_back(w.offset);
  }
  for (std::size_t i = 0; i < written.size(); ++i) {
    check(records.rewrite_record(written[i], std::span(record).first(file.variable ? 40 - i : 40), {}));
    check(records.read_record(written[i]).status);
    if (i % 2 == 0) check(records.delete_record(written[i]));
  }
  for (std::size_t i = 0; i + 2 < size && i < 48; i += 3) {
    const std::uint64_t at = (std::uint64_t{data[i]} << 8 | data[i + 1]) * 4;
    check(records.read_record(at).status);
    check(records.delete_record(at));
  }
  NodeStore nodes(file, storage);
  for (int i = 0; i < 20; ++i) {
    const NodeAllocation a = nodes.allocate_node();
    check(a.status);
    if (a.status.successful()) check(nodes.free_node(a.offset));
  }
  check(space.flush());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const CreateRequest request = request_for(data[0]);
  const bool single = request.requested_format >= 8;
  MemoryIndexStorage storage(single);
  CreatedFile created = create_indexed_file(request, storage);
  if (!created.status.successful()) std::abort();
  created.file.update_marker = 0;
  if (!write_header(created.file, storage).successful()) std::abort();
  std::vector<std::uint8_t>& index = storage.bytes(FileRole::kIndex);
  std::vector<std::uint8_t>& file_data = storage.bytes(FileRole::kData);
  for (std::size_t i = 1; i + 2 < size; i += 3) {
    const std::size_t at = std::size_t{data[i]} << 8 | data[i + 1];
    if (at < index.size()) {
      index[at] = data[i + 2];
    } else if (!single && at - index.size() < file_data.size()) {
      file_data[at - index.size()] = data[i + 2];
    }
  }
  OpenRequest open;
  open.max_record_length = request.max_record_length;
  open.variable = request.variable;
  open.exclusive = request.exclusive;
  RecognisedFile found = recognise_indexed_file(open, storage);
  check(found.status);
  if (found.status.successful()) exercise(found.file, storage, data + 1, size - 1);
  return 0;
}
