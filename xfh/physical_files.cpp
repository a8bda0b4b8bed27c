// The stripe layer behind the PhysicalFiles interface.
#include "xfh/physical_files.h"

#include "stripe/stripe_layer.h"
#include "xfh/file_status.h"

namespace druv::xfh {
namespace {

// Null means the stripe layer is used. Constant initialisation lets other modules' static
// initialisers call replace_physical_files.
constinit PhysicalFiles* replacement = nullptr;

stripe::StripeHandle to_stripe(StripeHandle handle) {
  return stripe::StripeHandle::from_word(handle);
}

// The callers return raw status words, so the failure is given in the same form as a stripe
// result.
std::uint32_t bad_name() { return status::kBadName.value(); }

// Passes requests on to the stripe layer, converting handles between the interface's word and
// stripe::StripeHandle. It holds no state, so one object serves all callers.
class StripeFiles final : public PhysicalFiles {
 public:
  std::uint32_t open_file(PhysicalOpen& r, StripeHandle& handle) override {
    // A name that is too long is refused before the stripe layer sees it; create_file and
    // delete_file apply the same limit.
    if (r.name.size() > kLongestPhysicalName) return bad_name();
    stripe::StripeHandle h;
    const auto result =
        stripe::open_file(r.name, r.access, r.deny, r.device, static_cast<std::uint8_t>(r.kind), h);
    // On failure the caller's handle keeps its earlier value, so the returned status must be
    // checked before the handle is used.
    if (result.ok()) handle = h.word();
    return result.value();
  }
  std::uint32_t create_file(PhysicalOpen& r, StripeHandle& handle) override {
    if (r.name.size() > kLongestPhysicalName) return bad_name();
    stripe::StripeHandle h;
    const auto result = stripe::create_file(r.name, r.access, r.deny, r.device,
                                            static_cast<std::uint8_t>(r.kind), h);
    if (result.ok()) handle = h.word();
    return result.value();
  }
  std::uint32_t close_file(StripeHandle handle) override {
    return stripe::close_file(to_stripe(handle)).value();
  }
  std::uint32_t read_file(StripeHandle handle, std::uint64_t offset,
                          std::span<std::byte> buffer) override {
    return stripe::read_file(to_stripe(handle), offset, buffer).value();
  }
  std::uint32_t write_file(StripeHandle handle, std::uint64_t offset,
                           std::span<const std::byte> data) override {
    return stripe::write_file(to_stripe(handle), offset, data).value();
  }
  std::uint32_t seek_end(StripeHandle handle, std::uint64_t& size) override {
    return stripe::seek_end(to_stripe(handle), size).value();
  }
  std::uint32_t flush_file(StripeHandle handle) override {
    return stripe::flush_file(to_stripe(handle)).value();
  }
  std::uint32_t delete_file(std::string_view name) override {
    if (name.size() > kLongestPhysicalName) return bad_name();
    return stripe::delete_file(name).value();
  }
};

// Never deleted, so files can still be closed through it while static objects are being destroyed.
PhysicalFiles& stripe_files() {
  static PhysicalFiles* layer = new StripeFiles;
  return *layer;
}

}  // namespace

// The choice is made at each call. A handle means something only to the layer that opened it, so
// replacing the layer while files are open sends their handles to the wrong one.
PhysicalFiles& physical_files() { return replacement != nullptr ? *replacement : stripe_files(); }

// Returns the earlier replacement, or null if the stripe layer was in use; passing that value back
// restores the earlier state. The layer is not owned and must stay alive while it is installed.
PhysicalFiles* replace_physical_files(PhysicalFiles* layer) {
  PhysicalFiles* before = replacement;
  replacement = layer;
  return before;
}

}  // namespace druv::xfh
