// The bridge for GnuCOBOL 3.1.2 programs that run on druv (libdruv_cobol_bridge.so,
// linked into a program before libcob).  That version hands every file
// statement to the outside handler through libcob's cob_extfh_open, _close,
// _read, _read_next, _write, _rewrite, _delete and _start, but leaves to the
// handler what it then never reads back.  The bridge exports the four of
// them that need more (_read, _read_next, _write, _rewrite), so that the
// program's calls reach it first; each calls libcob's own
// entry (found past the bridge by the dynamic loader) with a handler of its
// own in front of the program's, and then does the skipped steps:
//
//   before REWRITE   the record length sent is the RECORD VARYING DEPENDING
//                    ON item's value (libcob sends the declared size);
//   after a successful READ or READ NEXT/PREVIOUS of a file with a DEPENDING
//                    ON item, the record length read goes into it;
//   after a successful READ NEXT/PREVIOUS or WRITE of a relative file, the
//                    relative key answered goes into the RELATIVE KEY item.
//
// GnuCOBOL's file structure in a 32-bit program: at 16 the DEPENDING ON item
// (or null), at 20 the keys (the first word of the first key is the RELATIVE
// KEY item), at 48 the number of keys.  An item is {size, data, attributes};
// libcob's cob_set_int and cob_get_int store and read a number in an item of
// any usage.  The block the handler sees is the one of include/druv/gnucobol.h.
//
// Not done: the largest relative key (sent as 0, which druv takes as no
// limit) and LINAGE-COUNTER.
//
// Threads: a COBOL program's file statements run on one thread; the bridge
// keeps the statement in progress in thread-local storage.
#include <dlfcn.h>

#include <cstdint>
#include <cstring>

namespace {

using Handler = int (*)(unsigned char* operation, unsigned char* block);
// libcob's entries take the handler, the file and at most four further
// arguments (all word-sized in a 32-bit program); they are passed on as they
// came.
using Extfh = void (*)(Handler, unsigned char*, void*, void*, void*, void*);

constexpr std::size_t kDependingOnItem = 16;
constexpr std::size_t kKeys = 20;
constexpr std::size_t kKeyCount = 48;

constexpr std::size_t kBlockStatus = 0x00;
constexpr std::size_t kBlockOrganization = 0x05;
constexpr std::size_t kBlockRecordLength = 0x58;
constexpr std::size_t kBlockRelativeKey = 0x90;
constexpr std::uint8_t kRelative = 3;
constexpr std::uint8_t kRewrite = 0xF4;

struct Statement {
  Handler handler = nullptr;
  unsigned char* file = nullptr;
  bool answered = false;
  unsigned char status[2] = {};
  std::uint8_t organization = 0;
  std::uint32_t record_length = 0;
  std::uint64_t relative_key = 0;
};

thread_local Statement current;

std::uint32_t load_be32(const unsigned char* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
         p[3];
}
void store_be32(unsigned char* p, std::uint32_t v) {
  for (int i = 3; i >= 0; --i, v >>= 8) p[i] = static_cast<unsigned char>(v);
}
std::uint64_t load_be64(const unsigned char* p) {
  return (std::uint64_t{load_be32(p)} << 32) | load_be32(p + 4);
}

void* word(const unsigned char* base, std::size_t offset) {
  void* p;
  std::memcpy(&p, base + offset, sizeof p);
  return p;
}

void* depending_on_item(const unsigned char* file) { return word(file, kDependingOnItem); }

void* relative_key_item(const unsigned char* file) {
  std::int32_t count;
  std::memcpy(&count, file + kKeyCount, sizeof count);
  auto* keys = static_cast<unsigned char*>(word(file, kKeys));
  if (keys == nullptr || count < 1) return nullptr;
  return word(keys, 0);
}

}  // namespace

extern "C" {

void cob_set_int(void* item, int value);
int cob_get_int(void* item);

}  // extern "C"

namespace {

int bridge_handler(unsigned char* operation, unsigned char* block) {
  Statement& s = current;
  if (operation[1] == kRewrite && s.file != nullptr) {
    if (void* item = depending_on_item(s.file)) {
      store_be32(block + kBlockRecordLength, static_cast<std::uint32_t>(cob_get_int(item)));
    }
  }
  const int result = s.handler(operation, block);
  s.answered = true;
  std::memcpy(s.status, block + kBlockStatus, 2);
  s.organization = block[kBlockOrganization];
  s.record_length = load_be32(block + kBlockRecordLength);
  s.relative_key = load_be64(block + kBlockRelativeKey);
  return result;
}

bool succeeded(const Statement& s) { return s.answered && s.status[0] == '0'; }

void set_record_length(const Statement& s) {
  if (void* item = depending_on_item(s.file)) {
    cob_set_int(item, static_cast<int>(s.record_length));
  }
}

void set_relative_key(const Statement& s) {
  if (s.organization != kRelative) return;
  if (void* item = relative_key_item(s.file)) {
    cob_set_int(item, static_cast<int>(s.relative_key));
  }
}

enum class After { kNothing, kRead, kReadNext, kWrite };

Extfh libcob_entry(const char* name) { return reinterpret_cast<Extfh>(dlsym(RTLD_NEXT, name)); }

void call_through(Extfh real, After after, Handler handler, unsigned char* file, void* a,
                  void* b, void* c, void* d) {
  if (real == nullptr) return;
  const Statement saved = current;
  current = Statement{handler, file};
  real(&bridge_handler, file, a, b, c, d);
  const Statement s = current;
  current = saved;
  if (!succeeded(s)) return;
  switch (after) {
    case After::kRead:
      set_record_length(s);
      break;
    case After::kReadNext:
      set_record_length(s);
      set_relative_key(s);
      break;
    case After::kWrite:
      set_relative_key(s);
      break;
    case After::kNothing:
      break;
  }
}

}  // namespace

#define DRUV_BRIDGE_ENTRY(name, after)                                                      \
  extern "C" __attribute__((visibility("default"))) void name(                             \
      Handler handler, unsigned char* file, void* a, void* b, void* c, void* d) {          \
    static const Extfh real = libcob_entry(#name);                                         \
    call_through(real, after, handler, file, a, b, c, d);                                  \
  }

DRUV_BRIDGE_ENTRY(cob_extfh_read, After::kRead)
DRUV_BRIDGE_ENTRY(cob_extfh_read_next, After::kReadNext)
DRUV_BRIDGE_ENTRY(cob_extfh_write, After::kWrite)
DRUV_BRIDGE_ENTRY(cob_extfh_rewrite, After::kNothing)
