// TQXNotificationRegistry: a reference-counted list of opaque subscriber
// items that are notified one after another, with subscribing and
// unsubscribing allowed while a notification runs. Additions made during a
// walk wait in a pending list and join the end of the list afterwards;
// removals made during a walk only mark the entry, which is released after
// the walk. A derived class decides how items compare, how they are released
// and what notifying one means.
//
// The registry owns every item it holds. Because a base destructor cannot
// reach the derived ReleaseItem, derived classes call ReleaseAll() from
// their own destructor.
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
  TQXNotificationRegistry() = default;
  ~TQXNotificationRegistry() override = default;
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
  virtual void ReleaseItem(void* item) = 0;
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
};

}  // namespace qx
