// Per-thread data keys: each key gives every thread its own zero-filled data
// block of a fixed size, made on the thread's first lookup (the key's
// constructor runs then) and released, with the key's destructor, when the
// thread ends or when the key is destroyed.
//
// A key holds {critical section, constructor, destructor, block size,
// constructor argument, list of the blocks of all threads, state}.  Keys live
// for the whole process (they are created with new and never deleted);
// destroy() releases the blocks and marks the key, and a later lookup is
// run-time error 198.
//
// ThreadDataBlock header (16 bytes, a counted plain block of the memory
// manager, followed by the data):
//   OFFSET WIDTH CONTENT
//   0      4     next block of the key (any thread)
//   4      4     previous block
//   8      4     owning thread's identity
//   12     4     the key
//
// States: kLive (0) while the key is in use; kDestroying (1) after destroy()
// while blocks of other threads remain (they go when their threads end, no new
// block is made); kDestroyed (2) once no block is left.
//
// Threads: a lookup that finds the thread's block takes no lock; making or
// releasing a block takes the key's section.  Lock order: the key registry
// before a key's section.
#pragma once

#include <atomic>
#include <cstdint>
#include <new>

#include "platform/sync.h"
#include "rtbase/thread_identity.h"
#include "rtbase/thread_slots.h"

namespace druv::rtcore {

class ThreadDataKey {
 public:
  using Constructor = void (*)(ThreadIdentity& owner, void* data, void* argument);
  using Destructor = void (*)(void* data);
  enum class State : std::uint32_t { kLive = 0, kDestroying = 1, kDestroyed = 2 };

  // Takes a slot number for the key (run-time error 105 when none can be had).
  ThreadDataKey(std::uint32_t size, Constructor constructor, Destructor destructor,
                void* argument = nullptr);
  ~ThreadDataKey() = delete;  // keys live for the whole process
  ThreadDataKey(const ThreadDataKey&) = delete;
  ThreadDataKey& operator=(const ThreadDataKey&) = delete;

  // The calling thread's data, made on first use (errors 198, 105).
  [[nodiscard]] void* get();
  // The calling thread's data, or null when it has none.
  [[nodiscard]] void* find() const;
  // Releases the calling thread's block; the key is destroyed once no block
  // of another thread is left.
  void destroy();

  [[nodiscard]] State state() const { return state_.load(std::memory_order_acquire); }
  [[nodiscard]] std::uint32_t block_count() const;

 private:
  struct Block {
    Block* next;
    Block* previous;
    ThreadIdentity* owner;
    ThreadDataKey* key;
    void* data() { return this + 1; }
  };
  static_assert(sizeof(Block) == 16, "thread data header of a 32-bit build");

  friend void release_thread_data();

  void* create_block();
  void* create_block_locked();  // section held; null when memory is short
  Block* take_own_block();      // unlinks the calling thread's block; section held
  void finish_if_empty();       // section held
  void release_own_block_at_exit();

  mutable platform::Mutex section_;
  ThreadDataKey* next_key_ = nullptr;  // registry of live keys, newest first
  ThreadDataKey* previous_key_ = nullptr;
  Constructor constructor_;
  Destructor destructor_;
  std::uint32_t size_;
  void* argument_;
  Block* blocks_ = nullptr;
  std::uint32_t block_count_ = 0;
  std::atomic<State> state_{State::kLive};
  SlotNumber slot_ = 0;
};

// A key whose data is a default-constructed T.
template <class T>
class TypedThreadDataKey {
 public:
  TypedThreadDataKey()
      : key_(*new ThreadDataKey(
            sizeof(T), [](ThreadIdentity&, void* data, void*) { new (data) T(); },
            [](void* data) { static_cast<T*>(data)->~T(); })) {}

  [[nodiscard]] T& get() { return *static_cast<T*>(key_.get()); }
  [[nodiscard]] T* find() const { return static_cast<T*>(key_.find()); }
  ThreadDataKey& key() { return key_; }

 private:
  ThreadDataKey& key_;
};

// Releases the calling thread's blocks of every key (thread end).
void release_thread_data();

}  // namespace druv::rtcore
