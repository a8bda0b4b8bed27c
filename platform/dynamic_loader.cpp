/*
 * Loads shared objects through the system loader and tells which loaded module an address belongs
 * to. A lookup by name gets its address from dlsym and passes it to module_of, whose link map
 * shows which module defines the symbol and whose kind separates code from data. Modules are
 * compared by their link map pointers. The path functions start from an address in the same way,
 * or read the kernel's link to the running executable. Failures come back as empty optionals, and
 * SharedObject::open can also hand out the loader's message.
 */
#include "platform/dynamic_loader.h"

#include <dlfcn.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <utility>

namespace druv::platform {
namespace {

// The map belongs to the loader and is valid only while that module stays loaded.
struct ModuleOf {
  const link_map* map = nullptr;
  SymbolKind kind = SymbolKind::kOther;
};

struct SegmentQuery {
  std::uintptr_t address;
  // Stays empty when no loaded segment holds the address, which differs from false, a segment
  // without execute permission.
  std::optional<bool> executable;
};

// Whether `address` lies in an executable segment of a loaded object.
std::optional<bool> in_executable_segment(const void* address) {
  SegmentQuery query{reinterpret_cast<std::uintptr_t>(address), std::nullopt};
  ::dl_iterate_phdr(
      [](dl_phdr_info* info, std::size_t, void* data) {
        auto* q = static_cast<SegmentQuery*>(data);
        for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
          const ElfW(Phdr)& segment = info->dlpi_phdr[i];
          if (segment.p_type != PT_LOAD) continue;
          // Segment addresses are relative to the load base: base 0x7f0000000000 with p_vaddr
          // 0x1000 and p_memsz 0x500 covers 0x7f0000001000 to 0x7f00000014ff.
          const std::uintptr_t start = info->dlpi_addr + segment.p_vaddr;
          if (q->address >= start && q->address < start + segment.p_memsz) {
            q->executable = (segment.p_flags & PF_X) != 0;
            // A nonzero return ends the walk over the modules.
            return 1;
          }
        }
        return 0;
      },
      &query);
  return query.executable;
}

// The loaded module holding `address` and the kind of the symbol that
// starts there: the symbol's own type when the dynamic symbol table names
// the address, else the kind of segment it lies in (an indirect function
// resolves to an implementation that has no dynamic symbol of its own).
std::optional<ModuleOf> module_of(const void* address) {
  Dl_info info{};
  void* symbol_entry = nullptr;
  if (::dladdr1(address, &info, &symbol_entry, RTLD_DL_SYMENT) == 0) return std::nullopt;
  const auto* symbol = static_cast<const ElfW(Sym)*>(symbol_entry);
  link_map* map = nullptr;
  // dladdr1 delivers one extra item per call, so the link map needs a second call.
  if (::dladdr1(address, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) == 0) {
    return std::nullopt;
  }
  ModuleOf result{map, SymbolKind::kOther};
  // The loader reports the nearest symbol at or below the address, so its type counts only when it
  // starts exactly there.
  if (symbol == nullptr || info.dli_saddr != address) {
    if (auto executable = in_executable_segment(address)) {
      result.kind = *executable ? SymbolKind::kCode : SymbolKind::kData;
    }
  } else {
    // The type is in the low four bits of st_info in both ELF classes, so the 32-bit macro serves
    // 64-bit objects too.
    switch (ELF32_ST_TYPE(symbol->st_info)) {
      case STT_FUNC:
      case STT_GNU_IFUNC:
        result.kind = SymbolKind::kCode;
        break;
      case STT_OBJECT:
      case STT_COMMON:
        result.kind = SymbolKind::kData;
        break;
      default:
        break;
    }
  }
  return result;
}

// Finds the module containing this code from the function's own address. The result is computed
// once, on first use, and is null if the lookup fails.
const link_map* own_module() {
  static const link_map* map = [] {
    auto module = module_of(reinterpret_cast<const void*>(&own_module));
    return module ? module->map : nullptr;
  }();
  return map;
}

std::string last_loader_error() {
  // dlerror clears the message as it returns it, so this must directly follow the failed call and
  // can be used once per failure.
  const char* text = ::dlerror();
  return text != nullptr ? std::string(text) : std::string("unknown loader error");
}

}  // namespace

std::optional<SharedObject> SharedObject::open(const std::string& path, Scope scope,
                                               std::string* error) {
  if (path.find('/') == std::string::npos) {
    if (error != nullptr) *error = "not a path: " + path;
    return std::nullopt;
  }
  // RTLD_NOW makes an unresolved reference fail here rather than at the first call through it.
  const int mode = RTLD_NOW | (scope == Scope::kGlobal ? RTLD_GLOBAL : RTLD_LOCAL);
  void* handle = ::dlopen(path.c_str(), mode);
  if (handle == nullptr) {
    if (error != nullptr) *error = last_loader_error();
    return std::nullopt;
  }
  return SharedObject(handle, path);
}

SharedObject::SharedObject(SharedObject&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)),
      path_(std::move(other.path_)),
      keep_(other.keep_) {}

SharedObject& SharedObject::operator=(SharedObject&& other) noexcept {
  if (this != &other) {
    // The object held so far is released first, unless it was marked to stay loaded.
    if (handle_ != nullptr && !keep_) ::dlclose(handle_);
    handle_ = std::exchange(other.handle_, nullptr);
    path_ = std::move(other.path_);
    keep_ = other.keep_;
  }
  return *this;
}

SharedObject::~SharedObject() {
  if (handle_ != nullptr && !keep_) ::dlclose(handle_);
}

std::optional<SymbolInfo> SharedObject::find_own_symbol(const char* name) const {
  if (handle_ == nullptr) return std::nullopt;
  ::dlerror();
  void* address = ::dlsym(handle_, name);
  if (address == nullptr) return std::nullopt;
  link_map* own = nullptr;
  if (::dlinfo(handle_, RTLD_DI_LINKMAP, &own) != 0 || own == nullptr) return std::nullopt;
  auto module = module_of(address);
  // dlsym on a handle also searches the object's dependencies. For an object that merely uses
  // malloc, the address lies in the C library's module, the maps differ and nothing is returned.
  if (!module || module->map != own) return std::nullopt;
  return SymbolInfo{address, module->kind};
}

std::optional<SymbolInfo> find_process_symbol(const char* name) {
  ::dlerror();
  void* address = ::dlsym(RTLD_DEFAULT, name);
  if (address == nullptr) return std::nullopt;
  auto module = module_of(address);
  // If the library is linked into the main executable, the executable's own symbols are skipped as
  // well, since both share one module.
  if (!module || module->map == own_module()) return std::nullopt;
  return SymbolInfo{address, module->kind};
}

std::optional<std::string> module_path_of(const void* address) {
  auto module = module_of(address);
  if (!module || module->map == nullptr) return std::nullopt;
  // The first module of the chain is the main executable, whose recorded
  // name is empty.
  if (module->map->l_prev == nullptr) return main_executable_path();
  const char* name = module->map->l_name;
  if (name == nullptr || *name == '\0') return std::nullopt;
  char resolved[PATH_MAX];
  // Makes the recorded name absolute and resolves links; if that fails, the name is returned as
  // the loader recorded it.
  if (::realpath(name, resolved) != nullptr) return std::string(resolved);
  return std::string(name);
}

std::optional<std::string> library_module_path() {
  return module_path_of(reinterpret_cast<const void*>(&library_module_path));
}

std::optional<std::string> main_executable_path() {
  char buffer[PATH_MAX];
  const ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
  if (length <= 0) return std::nullopt;
  // readlink adds no terminating zero, so the string is built from the returned length.
  return std::string(buffer, static_cast<std::size_t>(length));
}

bool is_regular_file(const std::string& path) {
  struct stat details {};
  return ::stat(path.c_str(), &details) == 0 && S_ISREG(details.st_mode);
}

}  // namespace druv::platform
