// The dynamic loader: shared objects opened by path, symbols looked up in
// them or among those already in the process, and the file names of loaded
// modules.  The call-by-name service uses it to reach modules outside the
// library; nothing else loads code.
//
// Owns nothing beyond the handles of the objects it opened (SharedObject
// closes its object when destroyed).  The operating system's loader is
// thread-safe; a SharedObject itself may be used from several threads but
// must not be moved while another thread uses it.
#pragma once

#include <optional>
#include <string>

namespace druv::platform {

enum class SymbolKind { kCode, kData, kOther };

struct SymbolInfo {
  void* address = nullptr;
  SymbolKind kind = SymbolKind::kOther;
};

class SharedObject {
 public:
  enum class Scope {
    kLocal,   // the object's symbols are seen only through its handle
    kGlobal,  // its symbols join the process's global scope
  };

  // Opens the object at `path`, binding every reference at once.  The path
  // must contain a "/": a bare name would make the system search its own
  // library directories, which this loader never does.  None on failure,
  // with the system's reason in `error` when given.
  static std::optional<SharedObject> open(const std::string& path, Scope scope,
                                          std::string* error = nullptr);

  SharedObject(SharedObject&& other) noexcept;
  SharedObject& operator=(SharedObject&& other) noexcept;
  SharedObject(const SharedObject&) = delete;
  SharedObject& operator=(const SharedObject&) = delete;
  ~SharedObject();

  // The symbol `name` as defined by this object itself; a symbol that the
  // object only takes from one of the libraries it depends on is not found.
  std::optional<SymbolInfo> find_own_symbol(const char* name) const;

  // Keeps the object loaded for the rest of the process: the destructor then
  // no longer closes it (the handle stays usable).
  void keep_loaded() { keep_ = true; }

  const std::string& path() const { return path_; }

 private:
  SharedObject(void* handle, std::string path) : handle_(handle), path_(std::move(path)) {}
  void* handle_ = nullptr;
  std::string path_;
  bool keep_ = false;
};

// A symbol already in the process's global scope (the main executable, the
// libraries it was linked with, objects opened with Scope::kGlobal).
// Symbols defined by the module that contains this library are skipped: the
// library's own entries are reached through its entry table only.
std::optional<SymbolInfo> find_process_symbol(const char* name);

// Full path of the module (executable or shared object) that contains
// `address`; none when the address belongs to no module.
std::optional<std::string> module_path_of(const void* address);

// Full path of the module that contains this library.
std::optional<std::string> library_module_path();

// Full path of the process's main executable.
std::optional<std::string> main_executable_path();

// True when `path` names an existing regular file (symbolic links followed).
bool is_regular_file(const std::string& path);

}  // namespace druv::platform
