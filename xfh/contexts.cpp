/*
 * Gets and frees each context as one block, the fixed struct first and the organisation's variable
 * area directly behind it.
 */
#include "xfh/contexts.h"

#include <cstring>
#include <new>
#include <type_traits>

#include "rtbase/alloc_mem.h"

namespace druv::xfh {
namespace {

// Contexts are freed as raw memory with no destructor call, which trivially copyable types permit.
static_assert(std::is_trivially_copyable_v<OpenContext>);
static_assert(std::is_trivially_copyable_v<FileContext>);

template <typename Context>
Context* allocate(std::size_t variable) {
  const std::size_t size = sizeof(Context) + variable;
  // The bound keeps the sum within 32 bits, so the cast below loses nothing.
  if (variable > 0x7FFF0000u) return nullptr;
  void* block = nullptr;
  if (rtcore::alloc_mem(static_cast<std::uint32_t>(size), rtcore::kAllocProcess, block) !=
          rtcore::kAllocMemOk ||
      block == nullptr) {
    return nullptr;
  }
  // Context{} initialises only the fixed part; the variable area gets its zeros here.
  std::memset(block, 0, size);
  auto* context = new (block) Context{};
  context->variable_size = static_cast<std::uint32_t>(variable);
  return context;
}

}  // namespace

OpenContext* allocate_open_context(std::size_t variable) { return allocate<OpenContext>(variable); }

FileContext* allocate_file_context(std::size_t variable) { return allocate<FileContext>(variable); }

void free_open_context(OpenContext* context) {
  if (context != nullptr) rtcore::free_mem(context);
}

void free_file_context(FileContext* context) {
  if (context != nullptr) rtcore::free_mem(context);
}

}  // namespace druv::xfh
