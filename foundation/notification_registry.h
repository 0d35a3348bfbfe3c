// TQXNotificationRegistry: a reference-counted list of opaque subscriber
// items that are notified one after another, with subscribing and
// unsubscribing allowed while a notification runs. Additions made during a
// walk wait in a pending list and join the end of the list afterwards;
// removals made during a walk only mark the entry, which is released after
// the walk. A derived class decides how items compare, how they are released
// and what notifying one means.
//
// The registry owns every item it holds and releases whatever it still holds
// when it is destroyed. A base destructor cannot reach a derived
// ReleaseItem, so the release that the destructor needs is a plain routine
// handed to the constructor (one that frees an item without the derived
// object's help); ReleaseItem calls it unless a derived class overrides it.
// A derived class whose release needs its own state overrides ReleaseItem
// and calls ReleaseAll() from its own destructor instead.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/object.h"

namespace qx {

struct TQXNotificationRegistryEntry {
  void* Item = nullptr;
  std::uint32_t Count = 0;
  bool Deleted = false;
};

using TQXNotificationRegistryArray = std::vector<TQXNotificationRegistryEntry>;

class TQXNotificationRegistry : public platform::TObject {
 public:
  // Frees one item the registry holds.
  using TQXReleaseProc = void (*)(void* item);

  TQXNotificationRegistry() = default;
  explicit TQXNotificationRegistry(TQXReleaseProc release) : release_(release) {}
  // Releases every entry still held, through the release routine.
  ~TQXNotificationRegistry() override;
  TQXNotificationRegistry(const TQXNotificationRegistry&) = delete;
  TQXNotificationRegistry& operator=(const TQXNotificationRegistry&) = delete;

  // Null: false. A matching entry (in the pending list during a walk, else
  // in the main list) gains a reference and the caller keeps its probe
  // (false); otherwise the registry takes the item in a new entry (true).
  bool Add(void* item);
  // Drops one reference of the matching entry; at zero the entry is released
  // (marked during a walk, released after it). An entry added during the
  // same walk is found in the pending list and released at once; an entry
  // already marked is left alone. The caller keeps its probe.
  void Remove(void* item);
  // Notifies every entry not marked, in order; a nested call during a walk
  // does nothing.
  void Notify();
  // First entry of the list being searched (pending during a walk) whose
  // item matches, marked ones included; -1 when none.
  std::int16_t IndexOf(void* item) const;
  // Releases and removes a main-list entry; a negative index does nothing.
  void Delete(std::int16_t index);
  std::int16_t IndexOfDeleted() const;

  const TQXNotificationRegistryArray& Entries() const { return main_; }
  const TQXNotificationRegistryArray& Pending() const { return pending_; }
  bool Notifying() const { return notifying_; }

 protected:
  // The release routine given to the constructor; nothing without one.
  virtual void ReleaseItem(void* item);
  virtual bool MatchItem(void* entryItem, void* item) const = 0;
  virtual void NotifyItem(void* item) = 0;
  // Releases every item, main list first; for derived destructors.
  void ReleaseAll();

 private:
  static std::int16_t Find(const TQXNotificationRegistryArray& list, void* item,
                           const TQXNotificationRegistry& self, bool skipDeleted);

  TQXNotificationRegistryArray main_;
  TQXNotificationRegistryArray pending_;
  bool notifying_ = false;
  TQXReleaseProc release_ = nullptr;
};

}  // namespace qx
