// TQXCustomDataBase and TQXComDataBase: one database of a data module, a
// folder of table files with one password, one code page and common flags,
// optionally reached through a data server. It owns a database provider and
// forwards to whichever engine is active. Table components that name it
// take over its settings while they are closed and are told again whenever
// one of them changes. It also carries the schema of table definitions the
// application builds in code.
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

namespace qx::components {

class TQXComDataBase;
class TQXCustomTable;

// (database, linked component): a linked table takes the settings.
using TQXDataBaseLinkCallback = platform::TEvent<void(TQXComDataBase* dataBase, TComponent* component)>;

class TQXCustomDataBase : public TComponent {
 public:
  explicit TQXCustomDataBase(TComponent* owner = nullptr);
  ~TQXCustomDataBase() override;

  // Nothing for a null component or an unassigned callback.
  void AddLinkComponent(TComponent* component, const TQXDataBaseLinkCallback& callback);
  void RemoveLinkComponent(TComponent* component);
  TQXTableDef* AddTableDef(const std::string& name);
  void ClearTableDefs();
  void CreateDataBase(int mode);
};

class TQXComDataBase : public TQXCustomDataBase, public TQXClientUser {
 public:
  explicit TQXComDataBase(TComponent* owner = nullptr);
  ~TQXComDataBase() override;

  TQXCustomClient* GetClient() const override;
  void SetClient(TQXCustomClient* client) override;
  TQXCodePage CodePage() const;
  void SetCodePage(TQXCodePage value);
  bool Flushing() const;
  void SetFlushing(bool value);
  std::string Location() const;
  void SetLocation(const std::string& value);
  std::string Password() const;
  void SetPassword(const std::string& value);
  bool ReadOnly() const;
  void SetReadOnly(bool value);
  TQXDataSourceType SourceType() const;

  void RestructureTable(TQXCustomTable* table);
  // Every table of the owner (the database's own owner for null) whose
  // DataBase is this one.
  void RestructureTables(TComponent* owner);
};

}  // namespace qx::components
