// The relations a table provider keeps itself: links from a local table to
// a remote one and local masters of a remote table ("L to C": neither
// engine can hold a relation between a local and a remote table), the
// registries that keep every relation a provider made unique, and the
// watchers that are told when a table is about to change sides (code 1)
// and has changed sides (code 2), so that the relations involving it are
// dropped and made again.
//
// The relations name the other table by its provider, never by its engine
// object: the engine object of a table is replaced when it changes sides,
// and a relation must not outlive what it points at.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/notification_registry.h"
#include "platform/object.h"

namespace qx {

class TQXProviderTable;
class TQXTable;

// A watcher's callback: (the watched table's owner, the registered
// component, code).
using TQXRelationCallback = void (*)(platform::TObject* watchedOwner, platform::TObject* component,
                                     std::uint8_t code);
enum : std::uint8_t { kRelationsChangingSides = 1, kRelationsChangedSides = 2 };

// A ";"-separated field list: each entry trimmed and upper-cased; an empty
// text gives one empty entry.
using TQXLToCFields = std::vector<std::string>;
TQXLToCFields SplitLToCFields(const std::string& text);

// (table, name) pairs; names stored upper-cased.
class TQXProviderTablesRegistry {
 public:
  struct Entry {
    TQXProviderTable* Table;
    std::string Name;
  };
  int IndexOf(const TQXProviderTable* table, const std::string& name) const;
  void Add(TQXProviderTable* table, const std::string& name);
  void Delete(int index);
  int GetCount() const { return static_cast<int>(Items.size()); }
  std::vector<Entry> Items;
};

// One link from the provider's local table to a remote table.
struct TQXLToCLink {
  TQXProviderTable* LinkedTable = nullptr;
  std::string IndexName;
  TQXLToCFields OwnerFields;
  TQXLToCFields LinkedFields;
  bool Found = false;
};

class TQXLToCLinks {
 public:
  explicit TQXLToCLinks(TQXProviderTable* provider) : Provider(provider) {}
  void Add(const std::string& aliases, TQXProviderTable* linkedTable, const std::string& indexName,
           const std::string& keyFields);
  int IndexOfTable(const TQXProviderTable* linkedTable) const;
  // The first link to that table whose owner fields hold the name.
  int IndexOfTableField(const TQXProviderTable* linkedTable, const std::string& fieldName) const;
  void DeleteTable(const TQXProviderTable* linkedTable);
  void Apply();
  void Cancel() { Applied = false; }
  void Clear();
  // Re-seeks every linked table on the owner's current record.
  void Refresh();
  bool IsEmpty() const { return Items.empty(); }

  TQXProviderTable* Provider;
  std::vector<TQXLToCLink> Items;
  bool Applied = false;
  bool Enabled = true;
};

// One local master of the provider's remote table.
class TQXLToCMasters;
struct TQXLToCMaster {
  TQXLToCMasters* Masters = nullptr;
  TQXProviderTable* MasterTable = nullptr;
  // The engine table the master registered with for record changes.
  TQXTable* Registered = nullptr;
  std::string IndexName;
  TQXLToCFields MasterFields;
  TQXLToCFields DetailFields;
};

class TQXLToCMasters {
 public:
  explicit TQXLToCMasters(TQXProviderTable* provider);
  ~TQXLToCMasters();
  TQXLToCMasters(const TQXLToCMasters&) = delete;
  TQXLToCMasters& operator=(const TQXLToCMasters&) = delete;
  void Add(TQXProviderTable* masterTable, const std::string& indexName, const std::string& aliases,
           const std::string& keyFields);
  void Remove(const TQXProviderTable* masterTable);
  int IndexOfTable(const TQXProviderTable* masterTable) const;
  void Apply();
  // Ranges the remote detail on the masters' current keys.
  void Refresh();
  void Cancel();
  void Clear();
  bool IsEmpty() const { return Items.empty(); }

  TQXProviderTable* Provider;
  // Heap entries: the master tables' registries hold their addresses.
  std::vector<std::unique_ptr<TQXLToCMaster>> Items;
  bool Applied = false;
  bool Enabled = true;
  bool SavedStrictSeek;
  // SavedStrictSeek holds the detail's value while a range of ours is on.
  bool StrictSeekHeld = false;

 private:
  static void MasterRecordChanged(void* master);
  void Unregister(TQXLToCMaster& master);
  void SetKeyValues();
};

// The watchers of one provider: (component, callback) pairs.
class TQXProviderLinkObjects : public TQXNotificationRegistry {
 public:
  explicit TQXProviderLinkObjects(TQXProviderTable* provider) : Provider(provider) {}
  ~TQXProviderLinkObjects() override { ReleaseAll(); }
  void AddWatcher(platform::TObject* component, TQXRelationCallback callback);
  void RemoveWatcher(platform::TObject* component, TQXRelationCallback callback);
  void NotifyAll(std::uint8_t code);

  TQXProviderTable* Provider;
  // The code being sent; 0 between notifications.
  std::uint8_t Code = 0;

 protected:
  void ReleaseItem(void* item) override;
  bool MatchItem(void* entryItem, void* item) const override;
  void NotifyItem(void* item) override;
};

}  // namespace qx
