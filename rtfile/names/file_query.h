// The name services' one question to the file systems: the facts (kind,
// size, modification time) of a file given by name, without opening it.
//
// By default the question goes straight to the operating system
// (platform/file_info.h, after turning "\" into "/").  The byte-stream layer
// installs its own answer once its list of file systems exists, so that
// names of special file systems are answered too; every caller here goes
// through query_name(), so that one installation covers them all.
//
// Threads: the installed function is read and replaced atomically; the
// functions themselves must be safe from any thread.
#pragma once

#include <string_view>

#include "platform/file_info.h"

namespace druv::rtfile {

// Fills `out` for `name`; 0, or the run-time error number (13 not found,
// 9 no such directory, ...).
using NameQueryFunction = int (*)(std::string_view name, platform::FileInfo& out);

// Installs `function`; null puts the operating-system query back.
void set_name_query_function(NameQueryFunction function);

// The installed function; null while the operating-system query answers.
[[nodiscard]] NameQueryFunction name_query_function();

// The operating-system query (the default).
[[nodiscard]] int query_name_on_disk(std::string_view name, platform::FileInfo& out);

// Asks the installed function.
[[nodiscard]] int query_name(std::string_view name, platform::FileInfo& out);

// True when something of any kind exists under `name`.
[[nodiscard]] bool name_exists(std::string_view name);

// True when `name` is an existing regular file.
[[nodiscard]] bool regular_file_exists(std::string_view name);

}  // namespace druv::rtfile
