// TQXCustomTable and TQXComTable: the table that forms and the data module
// place. A data source whose engine operations go to an owned table
// provider, so the same component works on a local file table, a memory
// table or a table on the data server, depending only on whether a data
// client is set.
//
// CONTRACT HEADER: the members below are what the field components, the
// masters and links collections and the database component call. The table
// component's owner adds to this file freely; the declarations here keep
// their names and signatures.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "components/com_client.h"
#include "components/data_source.h"
#include "components/provider_table.h"
#include "foundation/memory_sheet.h"
#include "tables/datasets/index_tag.h"

namespace qx::components {

class TQXComDataBase;
class TQXCustomField;
class TQXTableLinksCollection;
class TQXTableMastersCollection;

// The provider a table component owns; it adds nothing.
class TQXInternalProviderTable : public TQXProviderTable {
 public:
  using TQXProviderTable::TQXProviderTable;
};

class TQXCustomTable : public TQXComDataSource, public TQXClientUser {
 public:
  explicit TQXCustomTable(TComponent* owner = nullptr);
  ~TQXCustomTable() override;

  TQXInternalProviderTable* Provider() const { return provider_.get(); }

  // ---- names and settings ----------------------------------------------------
  const std::string& TableName() const { return tableName_; }
  void SetTableName(const std::string& name);
  const std::string& Location() const { return location_; }
  void SetLocation(const std::string& location);
  const std::string& IndexName() const { return indexName_; }
  void SetIndexName(const std::string& name);
  TQXCustomClient* GetClient() const override { return client_; }
  void SetClient(TQXCustomClient* client) override;
  TQXComDataBase* DataBase() const { return dataBase_; }
  void SetDataBase(TQXComDataBase* dataBase);
  bool Exclusive() const;
  void SetExclusive(bool value);
  TQXDeviceType Device() const;
  void SetDevice(TQXDeviceType value);
  bool AutoLinks() const;
  void SetAutoLinks(bool value);
  bool AutoLookupFields() const;
  void SetAutoLookupFields(bool value);
  bool AutoMasters() const;
  void SetAutoMasters(bool value);
  bool AutoOpenRelations() const { return autoOpenRelations_; }
  void SetAutoOpenRelations(bool value) { autoOpenRelations_ = value; }
  bool TransactionControls() const { return transactionControls_; }
  void SetTransactionControls(bool value) { transactionControls_ = value; }
  TQXTableMastersCollection* Masters() const { return masters_.get(); }
  TQXTableLinksCollection* Links() const { return links_.get(); }

  // ---- structure ------------------------------------------------------------------
  void CreateTable();
  void AddFieldDef(const std::string& name, TQXFieldType type, std::uint16_t size, bool coded, bool required,
                   std::uint16_t param);
  void AddIndex(const TQXIndexInfo& index);
  void CloseTable(TQXCloseMode mode);

  // ---- relations --------------------------------------------------------------------
  void ApplyMasters();
  void CancelMasters();
  void ApplyLinks();
  void CancelLinks();

  // ---- transactions -------------------------------------------------------------------
  bool StartTransaction(bool flag);
  void PrepareTransaction(std::uint8_t stage);
  void CommitTransaction();
  void RollbackTransaction();
  bool InTransaction();

  // ---- loading answer sheets --------------------------------------------------------
  // Copies the sheet's rows into the table; element j of fields receives
  // column j (a null element skips its column). keep 1 adds the rows,
  // anything else replaces the table's records. A null sheet loads nothing.
  void ReadDump(TQXMemorySheet* sheet, const std::vector<TQXCustomField*>& fields, bool forward,
                std::uint8_t keep);

  // ---- field components (overrides of the data source's) --------------------------
  TQXCustomField* FieldByAlias(const std::string& alias) override;
  TQXCustomField* FieldByName(const std::string& name) override;
  TQXCustomField* GetFieldComponent(std::int32_t fieldNo) override;
  bool IsTableField(const TQXCustomField* field) override;
  // "Field is not created" (operation "AddView") for a field without an
  // engine field.
  void AddField(TQXCustomField* field) override;
  void RemoveField(TQXCustomField* field) override;
  void ClearFields() override;

  // The settings-taking callback the database calls for its linked tables:
  // only while the table is closed.
  void TakeDataBaseSettings(TQXComDataBase* dataBase, TComponent* table);

 protected:
  std::unique_ptr<TQXInternalProviderTable> provider_;
  std::unique_ptr<TQXTableMastersCollection> masters_;
  std::unique_ptr<TQXTableLinksCollection> links_;
  TQXCustomClient* client_ = nullptr;
  TQXComDataBase* dataBase_ = nullptr;
  std::string tableName_;
  std::string location_;
  std::string indexName_;
  bool autoOpenRelations_ = true;
  bool transactionControls_ = false;
};

// Publishes the table's properties for form streaming.
class TQXComTable : public TQXCustomTable {
 public:
  using TQXCustomTable::TQXCustomTable;
};

// The data source as a table component when it is one, else null.
TQXCustomTable* AsCustomTable(TQXComDataSource* dataSource);

// Runs a control's action, wrapped in a transaction when the data source
// is a table with TransactionControls (and, with onlyWhenBrowsing, not
// editing). An error rolls the transaction back (even when onError raises)
// and the first error propagates; after runs on every path.
using TQXTransactionStep = std::function<void()>;
void ExecuteInTransaction(TQXComDataSource* dataSource, bool onlyWhenBrowsing, const TQXTransactionStep& action,
                          const TQXTransactionStep& onError, const TQXTransactionStep& after);

}  // namespace qx::components
