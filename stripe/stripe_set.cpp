// Opening, creating and closing striped files (see stripe_set.h).
#include "stripe/stripe_set.h"

#include <cstring>
#include <new>

#include "rtbase/alloc_mem.h"
#include "stripe/layer_state.h"
#include "stripe/retries.h"
#include "stripe/stripe_handle.h"
#include "stripe/stripe_header.h"

namespace druv::stripe {
namespace {

std::uint32_t set_bytes(std::uint32_t max_stripes) {
  return static_cast<std::uint32_t>(
      sizeof(StripeSet) + (max_stripes + 1) * (sizeof(std::uint64_t) + sizeof(FileHandle)));
}

StripeSet* allocate_set(std::uint32_t max_stripes) {
  void* block = nullptr;
  const std::uint32_t bytes = set_bytes(max_stripes);
  if (rtcore::alloc_mem(bytes, rtcore::kAllocProcess, block) != 0) return nullptr;
  std::memset(block, 0, bytes);
  return ::new (block) StripeSet;
}

void release_set(StripeSet* set) { (void)rtcore::free_mem(set); }

// The naming of one open file: its base name split, its section and settings.
struct SetNaming {
  SplitName split;
  StripeSettings settings;
  std::string_view section;
};

RunTimeStatus naming_of(StripeSet& set, SetNaming& naming) {
  const std::optional<FileName> name = set.base_name.file_name();
  if (!name) return RunTimeStatus::error(rtfile::bserr::kInvalidName);
  naming.settings = set.settings();
  naming.section = layer_ini().section_for(set.base_name.name());
  return split_stripe_base(*name, naming.split);
}

// Every stripe before `first_missing` is open; builds the names (and so the
// capacities) of the stripes from `first_missing` on, starting from
// `state`, and leaves in the set the directory and size in force for
// `first_missing`.
void name_remaining(StripeSet& set, StripeNamer& namer, NamingState state,
                    std::uint32_t first_missing) {
  NamingState kept = state;
  for (std::uint32_t n = first_missing; n < set.max_stripes; ++n) {
    FileName ignored;
    (void)namer.name(n, state, ignored, set.capacities()[n]);
    if (n == first_missing) kept = state;
  }
  set.directory = kept.directory;
  set.stripe_size = kept.stripe_size;
}

RunTimeStatus open_stripe_zero(StripeSet& set, StripeNamer& namer, NamingState& state,
                               std::uint8_t& device, bool create) {
  FileName name;
  RunTimeStatus status = namer.name(0, state, name, set.capacities()[0]);
  if (!status.ok()) return status;
  FileHandle handle = 0;
  status = create ? byte_stream().create(name, set.access, set.deny, device, handle)
                  : byte_stream().open(name, set.access, set.deny, device, handle);
  if (status.ok()) set.handles()[0] = handle;
  return status;
}

// Open: stripes 1, 2, ... until one cannot be opened.
void open_later_stripes(StripeSet& set, StripeNamer& namer, NamingState& state,
                        std::uint8_t& device) {
  for (std::uint32_t n = 1; n < set.max_stripes; ++n) {
    NamingState before = state;
    FileName name;
    FileHandle handle = 0;
    if (!namer.name(n, state, name, set.capacities()[n]).ok() ||
        !byte_stream().open(name, set.access, set.deny, device, handle).ok()) {
      state = before;
      return;
    }
    set.handles()[n] = handle;
    set.stripe_count = n + 1;
  }
}

// Create: the files of stripes 1, 2, ... left by an earlier file are deleted
// until one cannot be.  The walk stops within the numbers the digits can
// tell apart, so that it never comes round to stripe 0's own name.
void delete_leftovers(StripeNamer& namer, NamingState state, const StripeSettings& settings) {
  const std::uint32_t last = digit_capacity(settings.max_stripe_digits);
  for (std::uint32_t n = 1; n <= last; ++n) {
    FileName name;
    std::uint64_t capacity = 0;
    if (!namer.name(n, state, name, capacity).ok() || !byte_stream().delete_file(name).ok()) return;
  }
}

RunTimeStatus create_with_header(StripeSet& set, std::uint32_t n, const FileName& name,
                                 FileHandle& handle) {
  std::uint8_t device = set.device;
  RunTimeStatus status = byte_stream().create(name, set.access, set.deny, device, handle);
  if (!status.ok()) return status;
  const StripeHeader header = make_stripe_header(n, set.base_name);
  status = write_with_retries(handle, 0, std::as_bytes(std::span(header)));
  if (!status.ok()) {
    // A stripe without its header is not left behind.
    (void)close_with_retries(handle);
    (void)byte_stream().delete_file(name);
  }
  return status;
}

// Adds stripe n (the stripe count): opens it when it exists (another handle
// or process made it since this one was opened, and its bytes must not be
// lost), else, with `make` set, creates it with its header.
RunTimeStatus add_stripe(StripeSet& set, std::uint32_t n, bool make) {
  SetNaming naming;
  RunTimeStatus status = naming_of(set, naming);
  if (!status.ok()) return status;
  StripeNamer namer(naming.split, naming.section, naming.settings, layer_ini());
  NamingState state{set.directory, set.stripe_size};
  FileName name;
  std::uint64_t capacity = 0;
  status = namer.name(n, state, name, capacity);
  if (!status.ok()) return status;
  std::uint8_t device = set.device;
  FileHandle handle = 0;
  status = byte_stream().open(name, set.access, set.deny, device, handle);
  if (!status.ok() && make) status = create_with_header(set, n, name, handle);
  if (!status.ok()) return status;
  set.handles()[n] = handle;
  set.stripe_count = n + 1;
  set.directory = state.directory;
  set.stripe_size = state.stripe_size;
  return RunTimeStatus::success();
}

// The name of stripe m, walking the names from stripe 0 as the open did;
// `in_force` receives the directory and size in force for stripe `mark`.
RunTimeStatus name_by_walking(StripeSet& set, StripeNamer& namer, const SplitName& split,
                              std::uint32_t m, std::uint32_t mark, FileName& name,
                              NamingState& in_force) {
  // Stripe 0's capacity is the size in force before its own tag was read,
  // or the size that tag gave: either way the size to start from.
  NamingState walk{split.directory, set.capacities()[0]};
  RunTimeStatus status;
  for (std::uint32_t k = 0; k <= m; ++k) {
    std::uint64_t capacity = 0;
    status = namer.name(k, walk, name, capacity);
    if (k == mark) in_force = walk;
  }
  return status;
}

}  // namespace

RunTimeStatus ensure_stripes(StripeSet& set, std::uint32_t through) {
  while (set.stripe_count <= through && set.stripe_count < set.max_stripes) {
    RunTimeStatus status = add_stripe(set, set.stripe_count, true);
    if (!status.ok()) return status;
  }
  return RunTimeStatus::success();
}

void discover_stripes(StripeSet& set, std::uint32_t through) {
  while (set.stripe_count <= through && set.stripe_count < set.max_stripes) {
    if (!add_stripe(set, set.stripe_count, false).ok()) return;
  }
}

RunTimeStatus open_striped(const NameField& name, const StripeSettings& settings,
                           std::uint8_t access, std::uint8_t deny, std::uint8_t& device,
                           bool create, StripeSet*& out) {
  const std::optional<FileName> text = name.file_name();
  if (!text) return RunTimeStatus::error(rtfile::bserr::kInvalidName);
  SplitName split;
  RunTimeStatus status = split_stripe_base(*text, split);
  if (!status.ok()) return status;
  if (name_clash(split.base, settings)) return configuration_error();

  StripeSet* set = allocate_set(settings.max_stripe_files);
  if (set == nullptr) return no_memory();
  set->base_name = name;
  set->access = access;
  set->deny = deny;
  set->device = device;
  set->name_type = settings.name_type;
  set->max_stripes = settings.max_stripe_files;
  set->digits = settings.max_stripe_digits;

  const std::string_view section = layer_ini().section_for(name.name());
  StripeNamer namer(split, section, settings, layer_ini());
  NamingState state = initial_naming(split, settings);
  status = open_stripe_zero(*set, namer, state, device, create);
  if (!status.ok()) {
    release_set(set);
    return status;
  }
  set->stripe_count = 1;
  if (create) {
    delete_leftovers(namer, state, settings);
  } else {
    open_later_stripes(*set, namer, state, device);
  }
  name_remaining(*set, namer, state, set->stripe_count);
  out = set;
  return RunTimeStatus::success();
}

RunTimeStatus drop_stripes_after(StripeSet& set, std::uint32_t n) {
  if (set.stripe_count <= n + 1) return RunTimeStatus::success();
  SetNaming naming;
  RunTimeStatus result = naming_of(set, naming);
  if (!result.ok()) return result;
  StripeNamer namer(naming.split, naming.section, naming.settings, layer_ini());
  NamingState in_force_after_n;
  // Highest first, so that the stripes left are always 0 to count - 1.
  while (set.stripe_count > n + 1) {
    const std::uint32_t m = set.stripe_count - 1;
    FileName name;
    RunTimeStatus named =
        name_by_walking(set, namer, naming.split, m, n + 1, name, in_force_after_n);
    RunTimeStatus closed = close_with_retries(set.handles()[m]);
    set.handles()[m] = 0;
    set.stripe_count = m;
    if (result.ok()) result = closed;
    if (named.ok()) {
      RunTimeStatus deleted = byte_stream().delete_file(name);
      if (result.ok()) result = deleted;
    }
  }
  set.directory = in_force_after_n.directory;
  set.stripe_size = in_force_after_n.stripe_size;
  return result;
}

RunTimeStatus close_striped(StripeSet* set) {
  RunTimeStatus result;
  // Every stripe is closed, also after one failed, so that none stays open.
  for (std::uint32_t n = 0; n < set->stripe_count; ++n) {
    RunTimeStatus status = close_with_retries(set->handles()[n]);
    if (result.ok()) result = status;
  }
  release_set(set);
  return result;
}

}  // namespace druv::stripe
