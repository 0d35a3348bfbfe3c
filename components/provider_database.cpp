// The database provider.
#include "components/provider_database.h"

#include "network/client.h"

namespace qx {

TQXProviderDataBase::TQXProviderDataBase(bool designing) : designing_(designing) {
  engine_ = std::make_unique<TQXDataBase>();
}

TQXProviderDataBase::~TQXProviderDataBase() = default;

void TQXProviderDataBase::CheckSource() const {
  if (!engine_) RaiseQXError("CheckSource", this, "", "", kMsgUnknownSource);
}

void TQXProviderDataBase::SetClient(TQXClient* client) {
  if (client == client_) return;
  std::unique_ptr<TQXDataBase> next;
  if (client) {
    auto remote = std::make_unique<TQXInternalDataBaseClient>();
    remote->LocalOnly = designing_;
    remote->SetClient(client);
    next = std::move(remote);
  } else {
    next = std::make_unique<TQXDataBase>();
  }
  // Both Assigns copy the settings and the table names (and the remote one
  // sends the definitions unless local-only).
  if (engine_) next->Assign(engine_.get());
  // The client is replaced only once the new engine object is bound and has
  // the settings: a server that cannot be reached leaves the provider with
  // its old client and engine, whole, rather than naming a client it has no
  // engine for.
  client_ = client;
  engine_ = std::move(next);
  InstallRelays();
}

void TQXProviderDataBase::InstallRelays() {
  if (!engine_) return;
  engine_->OnBeforeCreateTable = nullptr;
  engine_->OnAfterCreateTable = nullptr;
  if (beforeCreate_) engine_->OnBeforeCreateTable = [this](int index) { beforeCreate_(index); };
  if (afterCreate_) engine_->OnAfterCreateTable = [this](int index) { afterCreate_(index); };
}

void TQXProviderDataBase::Clear() {
  CheckSource();
  engine_->Clear();
}

void TQXProviderDataBase::CreateDatabase(std::uint8_t mode) {
  CheckSource();
  engine_->CreateDatabase(mode);
}

TQXTableDef* TQXProviderDataBase::AddTableDef(const std::string& tableName) {
  CheckSource();
  return engine_->AddTableDef(tableName);
}

bool TQXProviderDataBase::GetFlushing() const { return engine_ ? engine_->GetFlushing() : false; }
void TQXProviderDataBase::SetFlushing(bool value) {
  if (engine_) engine_->SetFlushing(value);
}
bool TQXProviderDataBase::GetReadOnly() const { return engine_ ? engine_->GetReadOnly() : true; }
void TQXProviderDataBase::SetReadOnly(bool value) {
  if (engine_) engine_->SetReadOnly(value);
}
// Without an engine object: the engine's default code page, which is
// qcpDefault and which nothing in the library changes (a new engine object
// starts with it as well).
TQXCodePage TQXProviderDataBase::GetCodePage() const { return engine_ ? engine_->GetCodePage() : qcpDefault; }
void TQXProviderDataBase::SetCodePage(TQXCodePage value) {
  if (engine_) engine_->SetCodePage(value);
}
std::string TQXProviderDataBase::GetLocation() const { return engine_ ? engine_->GetLocation() : std::string(); }
void TQXProviderDataBase::SetLocation(const std::string& value) {
  if (engine_) engine_->SetLocation(value);
}
std::string TQXProviderDataBase::GetPassword() const { return engine_ ? engine_->GetPassword() : std::string(); }
void TQXProviderDataBase::SetPassword(const std::string& value) {
  if (engine_) engine_->SetPassword(value);
}

void TQXProviderDataBase::SetBeforeCreateTable(const TQXProviderTableDefEvent& handler) {
  beforeCreate_ = handler;
  InstallRelays();
}

void TQXProviderDataBase::SetAfterCreateTable(const TQXProviderTableDefEvent& handler) {
  afterCreate_ = handler;
  InstallRelays();
}

int TQXProviderDataBase::GetTableDefsCount() const { return engine_ ? engine_->GetTableDefsCount() : 0; }

TQXTableDef* TQXProviderDataBase::GetTableDef(int index) const {
  return engine_ ? engine_->GetTableDef(index) : nullptr;
}

}  // namespace qx
