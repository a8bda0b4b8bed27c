/*
 * Links the static entry tables into a chain and passes them to a registrar once one is installed.
 * Tables constructed earlier wait in the chain; later ones trigger a walk from their own
 * constructor. Both paths go through enter_pending, where a flag on each table prevents a second
 * entry. Forgetting clears the flags and the registrar, so a later registrar starts afresh.
 */
#include "rtbase/library_entries.h"

#include "platform/sync.h"

namespace druv::rtcore {

// The chain of static tables, built during static initialisation.
struct LibraryTables {
  static LibraryEntryTable*& head() {
    // Constant-initialised, so table constructors in other source files can use it whatever order
    // they run in.
    static constinit LibraryEntryTable* first = nullptr;
    return first;
  }
  static platform::Mutex& mutex() {
    // Never deleted, so the mutex remains usable while static objects are being destroyed.
    static platform::Mutex* m = new platform::Mutex(platform::Mutex::Kind::kRecursive);
    return *m;
  }
  // Set while the tables are entered; guarded by mutex().
  static LibraryTableRegistrar& active() {
    static constinit LibraryTableRegistrar registrar{};
    return registrar;
  }
  // Reports a failure after the lock is left.
  static void enter_pending(LibraryTableRegistrar registrar) {
    bool entered = true;
    {
      platform::MutexLock guard(mutex());
      for (LibraryEntryTable* t = head(); t != nullptr && entered; t = t->next_) {
        if (t->entered_) continue;
        // May construct further tables, which re-enters this function on the same thread; the
        // mutex is recursive for that reason. A table that fails stays unmarked and is tried again
        // on the next walk.
        entered = registrar.enter(t->entries_);
        t->entered_ = entered;
      }
    }
    if (!entered && registrar.report_failure != nullptr) registrar.report_failure();
  }
  static void forget_entered() {
    for (LibraryEntryTable* t = head(); t != nullptr; t = t->next_) t->entered_ = false;
  }
};

LibraryEntryTable::LibraryEntryTable(const LibraryEntry* entries) : entries_(entries) {
  LibraryTableRegistrar registrar;
  {
    platform::MutexLock guard(LibraryTables::mutex());
    // New tables go to the front, so A, B, C are walked as C, B, A.
    next_ = LibraryTables::head();
    LibraryTables::head() = this;
    registrar = LibraryTables::active();
  }
  if (registrar.enter != nullptr) LibraryTables::enter_pending(registrar);
}

void enter_library_tables(LibraryTableRegistrar registrar) {
  {
    platform::MutexLock guard(LibraryTables::mutex());
    LibraryTables::active() = registrar;
  }
  LibraryTables::enter_pending(registrar);
}

void forget_library_tables(void (*forget)()) {
  platform::MutexLock guard(LibraryTables::mutex());
  // Runs under the same lock as the two resets below, so no other thread can enter a table halfway
  // through.
  if (forget != nullptr) forget();
  LibraryTables::forget_entered();
  LibraryTables::active() = LibraryTableRegistrar{};
}

}  // namespace druv::rtcore
