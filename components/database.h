// TQXCustomDataBase and TQXComDataBase: one database of a data module, a
// folder of table files with one password, one code page and common flags,
// optionally reached through a data server. It owns a database provider and
// forwards to whichever engine is active. Table components that name it
// take over its settings while they are closed and are told again whenever
// one of them changes. It also carries the schema of table definitions the
// application builds in code.
//
// Credentials. The database password is a deployment setting: the program
// sets it after the data module is built, the component stream never writes
// it, and no error text of this component carries it.
//
// Restructuring a table forces settings on the table component (no index,
// exclusive, no automatic relations) while its structure is rebuilt; every
// path out, errors included, gives the table back the settings it had and
// leaves it closed.
//
// CONTRACT HEADER: the members below are what the table component calls.
// The database component's owner adds to this file freely; the declarations
// here keep their names and signatures.
#pragma once

#include <memory>
#include <string>

#include "components/com_client.h"
#include "components/provider_database.h"
#include "foundation/notification_registry.h"
#include "platform/components.h"

namespace qx::platform {
class TLabel;
class TProgressBar;
}  // namespace qx::platform

namespace qx::components {

class TQXComDataBase;
class TQXCustomDataBase;
class TQXCustomTable;

// (database, linked component): a linked table takes the settings.
using TQXDataBaseLinkCallback = platform::TEvent<void(TQXComDataBase* dataBase, TComponent* component)>;

// The components that follow a database's settings. An entry is a
// component with its settings-taking callback (the callback's object is the
// event's own); registering a component again only counts the entry up.
class TQXDataBaseLinkComponents : public TQXNotificationRegistry {
 public:
  struct TEntry {
    TComponent* Component = nullptr;
    TQXDataBaseLinkCallback Callback;
  };

  explicit TQXDataBaseLinkComponents(TQXCustomDataBase* dataBase) : dataBase_(dataBase) {}
  ~TQXDataBaseLinkComponents() override;

  TQXCustomDataBase* DataBase() const { return dataBase_; }
  // Nothing for a null component or an unassigned callback.
  void AddLink(TComponent* component, const TQXDataBaseLinkCallback& callback);
  // By component alone; nothing for null.
  void RemoveLink(TComponent* component);

 protected:
  void ReleaseItem(void* item) override;
  // Same component and, where both carry a callback, the same callback.
  bool MatchItem(void* entryItem, void* item) const override;
  void NotifyItem(void* item) override;

 private:
  TQXCustomDataBase* dataBase_;
};

class TQXCustomDataBase : public TComponent {
 public:
  explicit TQXCustomDataBase(TComponent* owner = nullptr);
  ~TQXCustomDataBase() override;

  // Nothing for a null component or an unassigned callback.
  void AddLinkComponent(TComponent* component, const TQXDataBaseLinkCallback& callback);
  void RemoveLinkComponent(TComponent* component);
  TQXTableDef* AddTableDef(const std::string& name);
  void ClearTableDefs();
  // Creates every table of the schema in definition order. The mode goes to
  // the engine unchanged: 1 also restructures tables that exist and differ
  // from their definition (the engine takes other modes as 0). The
  // progress bar steps once per table and the label shows the table being
  // made. An engine error propagates and leaves both as they were then.
  void CreateDataBase(std::uint8_t mode);
  // Empties the display label's text and repaints it at once.
  void ClearDisplayLabel();

  TQXProviderDataBase* Provider() const { return provider_.get(); }
  TQXDataBaseLinkComponents* LinkComponents() const { return links_.get(); }
  int TableDefsCount() const { return provider_->GetTableDefsCount(); }
  TQXTableDef* TableDef(int index) const { return provider_->GetTableDef(index); }

  platform::TLabel* DisplayLabel() const { return displayLabel_; }
  // Installs the relay that shows each table's name while a label is set.
  void SetDisplayLabel(platform::TLabel* label);
  platform::TProgressBar* ProgressBar() const { return progressBar_; }
  // Installs the relay that steps the bar after each table while one is set.
  void SetProgressBar(platform::TProgressBar* bar);

  void Notification(TComponent* component, platform::TOperation operation) override;

 protected:
  // Every linked table takes the settings again.
  void NotifyLinks();

  std::unique_ptr<TQXProviderDataBase> provider_;
  std::unique_ptr<TQXDataBaseLinkComponents> links_;
  TQXCustomClient* client_ = nullptr;
  platform::TLabel* displayLabel_ = nullptr;
  platform::TProgressBar* progressBar_ = nullptr;

 private:
  // The engine's create-table relays.
  void ShowTableName(int index);
  void StepProgress(int index);
};

class TQXComDataBase : public TQXCustomDataBase, public TQXClientUser {
 public:
  explicit TQXComDataBase(TComponent* owner = nullptr);
  ~TQXComDataBase() override;

  // Each setter passes the value to the provider, then every linked table
  // takes the settings again.
  TQXCustomClient* GetClient() const override;
  // The same client again does nothing; another one switches the provider
  // between the local engine and the data server.
  void SetClient(TQXCustomClient* client) override;
  TQXCodePage CodePage() const;
  void SetCodePage(TQXCodePage value);
  bool Flushing() const;
  void SetFlushing(bool value);
  std::string Location() const;
  void SetLocation(const std::string& value);
  // Not stored by the component stream: it comes from the settings.
  std::string Password() const;
  void SetPassword(const std::string& value);
  bool ReadOnly() const;
  void SetReadOnly(bool value);
  TQXDataSourceType SourceType() const;

  // Rebuilds a memory table, or a file table whose files are missing, from
  // the definition of exactly its TableName: creates it, adds the fields,
  // opens it, adds the tags and closes it without saving. Nothing for
  // another database's table, an existing file table, a missing definition
  // or one without fields. The table gets back its IndexName, Exclusive,
  // auto flags and relations flag on every path.
  void RestructureTable(TQXCustomTable* table);
  // Every table of the owner (the database's own owner for null) whose
  // DataBase is this one.
  void RestructureTables(TComponent* owner);

  void Notification(TComponent* component, platform::TOperation operation) override;

  QX_PUBLISHED();
};

}  // namespace qx::components
