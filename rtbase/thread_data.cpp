// Per-thread data keys (see thread_data.h): the lookup, the registry of keys,
// key destruction and the release of a thread's blocks when it ends.
#include "rtbase/thread_data.h"

#include "rtbase/fatal.h"
#include "rtbase/memory.h"

namespace druv::rtcore {
namespace {

struct KeyRegistry {
  platform::Mutex mutex{platform::Mutex::Kind::kRecursive};
  ThreadDataKey* newest = nullptr;
  // Destroyed keys, kept so that a late lookup still finds the key (and
  // reports error 198) rather than freed memory.
  ThreadDataKey* destroyed = nullptr;
};

KeyRegistry& registry() {
  static KeyRegistry* const instance = new KeyRegistry();
  return *instance;
}

}  // namespace

ThreadDataKey::ThreadDataKey(std::uint32_t size, Constructor constructor, Destructor destructor,
                             void* argument)
    : constructor_(constructor), destructor_(destructor), size_(size), argument_(argument) {
  if (allocate_slot(slot_) != SlotResult::kOk) {
    raise_runtime_error(RuntimeError::kNoMemory, "thread data key");
  }
  KeyRegistry& keys = registry();
  platform::MutexLock hold(keys.mutex);
  next_key_ = keys.newest;
  if (keys.newest != nullptr) keys.newest->previous_key_ = this;
  keys.newest = this;
}

void* ThreadDataKey::find() const {
  if (state() == State::kDestroyed) return nullptr;
  auto* block = static_cast<Block*>(own_slot_value(slot_));
  return block != nullptr ? block->data() : nullptr;
}

void* ThreadDataKey::get() {
  if (state() == State::kDestroyed) {
    raise_runtime_error(RuntimeError::kBadState, "thread data key used after destruction");
  }
  if (auto* block = static_cast<Block*>(own_slot_value(slot_))) return block->data();
  return create_block();
}

void* ThreadDataKey::create_block() {
  // Errors are raised only after the key's section is released: the report
  // ends the run unit, whose finalisation takes this section again.
  RuntimeError error = RuntimeError::kNoMemory;
  void* data = nullptr;
  {
    platform::MutexLock hold(section_);
    if (state() != State::kLive) {
      error = RuntimeError::kBadState;
    } else {
      data = create_block_locked();
    }
  }
  if (data == nullptr) {
    raise_runtime_error(error, error == RuntimeError::kBadState
                                   ? "thread data key used after destruction"
                                   : "thread data");
  }
  return data;
}

void* ThreadDataKey::create_block_locked() {
  ThreadIdentity& owner = current_thread_identity();
  void* raw = allocate_block(static_cast<std::uint32_t>(sizeof(Block)) + size_, nullptr, nullptr,
                             ZeroFill::kYes);
  if (raw == nullptr) return nullptr;
  auto* block = new (raw) Block{blocks_, nullptr, &owner, this};
  if (set_slot_value(slot_, block) != SlotResult::kOk) {
    free_block(raw);
    return nullptr;
  }
  if (blocks_ != nullptr) blocks_->previous = block;
  blocks_ = block;
  ++block_count_;
  if (constructor_ != nullptr) constructor_(owner, block->data(), argument_);
  return block->data();
}

ThreadDataKey::Block* ThreadDataKey::take_own_block() {
  auto* block = static_cast<Block*>(own_slot_value(slot_));
  if (block == nullptr) return nullptr;
  (void)set_slot_value(slot_, nullptr);
  if (block->previous != nullptr)
    block->previous->next = block->next;
  else
    blocks_ = block->next;
  if (block->next != nullptr) block->next->previous = block->previous;
  --block_count_;
  return block;
}

void ThreadDataKey::finish_if_empty() {
  if (blocks_ != nullptr || state() == State::kLive) return;
  state_.store(State::kDestroyed, std::memory_order_release);
  (void)free_slot(slot_);
  KeyRegistry& keys = registry();
  if (previous_key_ != nullptr)
    previous_key_->next_key_ = next_key_;
  else
    keys.newest = next_key_;
  if (next_key_ != nullptr) next_key_->previous_key_ = previous_key_;
  previous_key_ = nullptr;
  next_key_ = keys.destroyed;
  keys.destroyed = this;
}

void ThreadDataKey::destroy() {
  KeyRegistry& keys = registry();
  platform::MutexLock registry_hold(keys.mutex);
  if (state() != State::kLive) return;
  Block* own;
  {
    platform::MutexLock hold(section_);
    own = take_own_block();
    state_.store(State::kDestroying, std::memory_order_release);
  }
  if (own != nullptr) {
    if (destructor_ != nullptr) destructor_(own->data());
    free_block(own);
  }
  platform::MutexLock hold(section_);
  finish_if_empty();
}

void ThreadDataKey::release_own_block_at_exit() {
  Block* own;
  {
    platform::MutexLock hold(section_);
    own = take_own_block();
  }
  if (own == nullptr) return;
  if (destructor_ != nullptr) destructor_(own->data());
  free_block(own);
  platform::MutexLock hold(section_);
  finish_if_empty();
}

std::uint32_t ThreadDataKey::block_count() const {
  platform::MutexLock hold(section_);
  return block_count_;
}

void release_thread_data() {
  KeyRegistry& keys = registry();
  platform::MutexLock hold(keys.mutex);
  // A destructor may look up another key and so make a new block: repeat a
  // few rounds until the thread has none left.
  for (int round = 0; round < 4; ++round) {
    bool released = false;
    for (ThreadDataKey* key = keys.newest; key != nullptr;) {
      ThreadDataKey* next = key->next_key_;  // the key may leave the registry
      if (key->find() != nullptr) {
        key->release_own_block_at_exit();
        released = true;
      }
      key = next;
    }
    if (!released) return;
  }
}

}  // namespace druv::rtcore
