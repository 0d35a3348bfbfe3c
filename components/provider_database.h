// TQXProviderDataBase: the switch object behind the database component. It
// holds the local engine's database while no data client is set and the
// remote database client once one is, and forwards every operation to it.
// A switch keeps the settings and the list of table names, and drops the
// field and index definitions of those tables (the database clients'
// Assign); the create-table events travel as relays of the component's
// handlers.
#pragma once

#include <memory>
#include <string>

#include "foundation/object.h"
#include "network/database_client.h"
#include "platform/components.h"
#include "tables/datasets/database.h"

namespace qx {

// A provider database or table asked for its engine object before it has one.
inline constexpr const char* kMsgUnknownSource = "Unknown source";

class TQXClient;

// The remote engine object a provider creates; it adds nothing.
class TQXInternalDataBaseClient : public TQXDataBaseClient {};

// (index of the table definition)
using TQXProviderTableDefEvent = platform::TEvent<void(int index)>;

class TQXProviderDataBase : public TQXObject {
 public:
  explicit TQXProviderDataBase(bool designing);
  ~TQXProviderDataBase() override;
  TQXProviderDataBase(const TQXProviderDataBase&) = delete;
  TQXProviderDataBase& operator=(const TQXProviderDataBase&) = delete;

  // The same client again does nothing (no traffic).
  void SetClient(TQXClient* client);
  TQXClient* GetClient() const { return client_; }
  bool IsRemote() const { return client_ != nullptr; }
  TQXDataBase* Engine() const { return engine_.get(); }

  // "Unknown source" (operation "CheckSource") without an engine object.
  void CheckSource() const;

  void Clear();
  // The mode goes to the engine unchanged.
  void CreateDatabase(std::uint8_t mode);
  TQXTableDef* AddTableDef(const std::string& tableName);
  // Defaults without an engine object: False, True, the engine's default
  // code page, empty texts.
  bool GetFlushing() const;
  void SetFlushing(bool value);
  bool GetReadOnly() const;
  void SetReadOnly(bool value);
  TQXCodePage GetCodePage() const;
  void SetCodePage(TQXCodePage value);
  std::string GetLocation() const;
  void SetLocation(const std::string& value);
  std::string GetPassword() const;
  void SetPassword(const std::string& value);
  void SetBeforeCreateTable(const TQXProviderTableDefEvent& handler);
  void SetAfterCreateTable(const TQXProviderTableDefEvent& handler);
  int GetTableDefsCount() const;
  TQXTableDef* GetTableDef(int index) const;

 private:
  void InstallRelays();

  bool designing_;
  TQXClient* client_ = nullptr;
  std::unique_ptr<TQXDataBase> engine_;
  TQXProviderTableDefEvent beforeCreate_;
  TQXProviderTableDefEvent afterCreate_;
};

}  // namespace qx
