#include "components/com_client.h"

#include <utility>

#include "foundation/raw_memory.h"
#include "foundation/string_kinds.h"
#include "network/protocol.h"
#include "platform/abort_error.h"

namespace qx::components {

using platform::TClassBuilder;
using platform::TMetaClass;

// ---------------------------------------------------------------------------

void TQXClientInfo::Start(const std::string& queryName) {
  queryName_ = queryName;
  time_ = platform::Now();
  running_ = true;
}

void TQXClientInfo::Stop() {
  if (running_) time_ = platform::Now() - time_;
  running_ = false;
}

// ---------------------------------------------------------------------------

TQXCustomClient::TQXCustomClient(TComponent* owner) : TComponent(owner), client_(std::make_unique<TQXClient>()) {
  // The network client's callbacks reach the component's events, read at
  // the moment of the callback so that a handler assigned later counts;
  // without a handler its own defaults apply.
  client_->OnRPCInitalize = [this](int progressMax) { OnRPCInitalize(progressMax); };
  client_->OnRPCUpdate = [this](bool& terminate, int progressStep) { OnRPCUpdate(terminate, progressStep); };
  client_->OnRPCError = [this](const std::string& message, int code) { return OnRPCError(message, code); };
  client_->OnRPCDialog = [this](const std::string& text, const std::string& caption, int flags) {
    if (OnRPCDialog) return OnRPCDialog(text, caption, flags);
    return ShowMessageBox(text, caption, static_cast<unsigned>(flags));
  };
}

TQXCustomClient::~TQXCustomClient() { Teardown(); }

void TQXCustomClient::BeforeDestruction() {
  // The disconnect events run while this component and its owner are
  // whole.
  try {
    Disconnect();
  } catch (...) {
    // A logout that fails while the component goes leaves nothing to undo:
    // the socket closes with the network client.
  }
  TComponent::BeforeDestruction();
}

bool TQXCustomClient::HasServers() const {
  return (!ServerName().empty() && !ServerPort().empty()) || !servers_.empty();
}

// An open socket alone is not a usable connection: one whose handshake or
// login failed has no session handle, and answering True for it would make
// callers skip the Connect that logs in again.
bool TQXCustomClient::Active() const {
  if (!HasServers()) return wantActive_;
  return client_->Connected() && client_->HasHandle();
}

void TQXCustomClient::SetActive(bool value) {
  if (value == Active()) return;
  wantActive_ = value;
  if (HasServers() && !Loading()) UpdateActive(false);
}

void TQXCustomClient::UpdateActive(bool direct) {
  if (!wantActive_)
    Disconnect();
  else if (HasServers())
    Connect(direct);
}

void TQXCustomClient::Loaded() {
  TComponent::Loaded();
  // The credentials come from the program's settings, never from the
  // stream: a client that should be active connects now that loading has
  // ended, not on the first address property read.
  if (wantActive_ && HasServers()) UpdateActive(false);
}

bool TQXCustomClient::TryConnect(std::string& error) {
  try {
    client_->Connect();
  } catch (const platform::EAbort&) {
    // The user has seen the error and the application is ending: no
    // further server is tried.
    throw;
  } catch (const std::exception& e) {
    error = e.what();
    return false;
  }
  if (Active()) return true;
  // Connect returned without logging in: this address counts as failed, so
  // that the loop moves on instead of trying it again.
  error = BuildQXErrorText("Connect", this, "", "", kCannotConnect, {});
  return false;
}

void TQXCustomClient::Connect(bool direct) {
  if (Active()) return;
  // A session whose socket has gone is forgotten, or the network client
  // would take it for a login and connect nothing.
  if (client_->HasHandle() && !client_->Connected()) client_->DropConnection();
  client_->Designing = Designing();
  OnBeforeConnect(this);
  std::string error;
  bool connected = false;
  try {
    if (!direct && !servers_.empty()) {
      std::vector<std::string> candidates;
      if (!ServerName().empty() && !ServerPort().empty()) candidates.push_back(ServerName() + ":" + ServerPort());
      candidates.insert(candidates.end(), servers_.begin(), servers_.end());
      for (const std::string& candidate : candidates) {
        error.clear();
        const std::string::size_type colon = candidate.find(':');
        std::string host = TrimA(DefaultStringClass(), candidate.substr(0, colon));
        std::string port;
        if (colon != std::string::npos) {
          const std::string rest = candidate.substr(colon + 1);
          port = TrimA(DefaultStringClass(), rest.substr(0, rest.find(':')));
        }
        // ServerName and ServerPort show the address tried last.
        client_->SetServerName(host);
        client_->SetServerPort(port);
        if (TryConnect(error)) {
          connected = true;
          break;
        }
      }
    } else {
      try {
        client_->Connect();
      } catch (const platform::EAbort&) {
        throw;
      } catch (...) {
        wantActive_ = false;
        if (Designing()) return;
        throw;
      }
      connected = Active();
      if (!connected) error = BuildQXErrorText("Connect", this, "", "", kCannotConnect, {});
    }
  } catch (const platform::EAbort&) {
    wantActive_ = false;
    throw;
  }
  if (!connected) {
    wantActive_ = false;
    if (Designing()) return;
    // The network client's own text, so that the caller sees which failure
    // ended the last attempt.
    throw TQXConnectException(error);
  }
  wantActive_ = true;
  OnAfterConnect(this);
}

void TQXCustomClient::Disconnect() {
  if (!Active()) return;
  OnBeforeDisconnect(this);
  try {
    client_->Disconnect();
  } catch (...) {
    // A logout that failed half-way leaves no connection to use.
    client_->DropConnection();
    wantActive_ = false;
    throw;
  }
  wantActive_ = false;
  OnAfterDisconnect(this);
}

void TQXCustomClient::SetServerName(const std::string& value) {
  client_->SetServerName(value);
  if (!Loading()) UpdateActive(false);
}

void TQXCustomClient::SetServerPort(const std::string& value) {
  client_->SetServerPort(value);
  if (!Loading()) UpdateActive(false);
}

void TQXCustomClient::Deactivate() {
  if (Active()) SetActive(false);
}

template <class T, class Apply>
void TQXCustomClient::ChangeSetting(const T& current, const T& value, Apply apply) {
  if (value == current) return;
  Deactivate();
  apply();
}

void TQXCustomClient::SetUserName(const std::string& v) {
  ChangeSetting(UserName(), v, [&] { client_->UserName = v; });
}
void TQXCustomClient::SetPassword(const std::string& v) {
  ChangeSetting(Password(), v, [&] { client_->Password = v; });
}
void TQXCustomClient::SetSessionName(const std::string& v) {
  ChangeSetting(SessionName(), v, [&] { client_->SessionName = v; });
}
void TQXCustomClient::SetProxyType(TQXProxyType v) {
  ChangeSetting(ProxyType(), v, [&] { client_->SetProxyType(v); });
}
void TQXCustomClient::SetProxyAuthentication(bool v) {
  ChangeSetting(ProxyAuthentication(), v, [&] { client_->SetProxyAuthentication(v); });
}
void TQXCustomClient::SetProxyName(const std::string& v) {
  ChangeSetting(ProxyName(), v, [&] { client_->SetProxyName(v); });
}
void TQXCustomClient::SetProxyPort(const std::string& v) {
  ChangeSetting(ProxyPort(), v, [&] { client_->SetProxyPort(v); });
}
void TQXCustomClient::SetProxyUser(const std::string& v) {
  ChangeSetting(ProxyUser(), v, [&] { client_->SetProxyUser(v); });
}
void TQXCustomClient::SetProxyPassword(const std::string& v) {
  ChangeSetting(ProxyPassword(), v, [&] { client_->SetProxyPassword(v); });
}

// ---------------------------------------------------------------------------

std::unique_ptr<TQXClientInfo> TQXCustomClient::CreateClientInfo() { return std::make_unique<TQXClientInfo>(this); }

TQXClientInfo& TQXCustomClient::ClientInfo() {
  // Made on first use, so that a derived class's factory is the one called.
  if (!info_) info_ = CreateClientInfo();
  return *info_;
}

template <class Call>
bool TQXCustomClient::Timed(const std::string& module, const std::string& procedure, Call call) {
  TQXClientInfo& info = ClientInfo();
  info.Start(module + "." + procedure);
  const bool result = call();
  info.Stop();
  OnAfterQuery(this);
  return result;
}

bool TQXCustomClient::RemoteCall(const std::string& module, const std::string& procedure, const TQXValues& params,
                                 TQXValues& results, const std::string& session) {
  return Timed(module, procedure, [&] { return client_->RemoteCall(module, procedure, params, results, session); });
}

bool TQXCustomClient::RemoteCallBuffer(const std::string& module, const std::string& procedure,
                                       const TQXValues& params, void*& data, std::int64_t& size,
                                       const std::string& session) {
  return Timed(module, procedure,
               [&] { return client_->RemoteCallBuffer(module, procedure, params, data, size, session); });
}

bool TQXCustomClient::RemoteCallTransfer(const std::string& module, const std::string& procedure,
                                         const TQXValues& params, void*& data, std::int64_t& size,
                                         std::int64_t chunkSize, const std::string& session) {
  return Timed(module, procedure, [&] {
    return client_->RemoteCallTransfer(module, procedure, params, data, size, chunkSize, session);
  });
}

bool TQXCustomClient::RemoteCallBook(const std::string& module, const std::string& procedure,
                                     const TQXValues& params, TQXMemoryBook* result, const TQXMemoryBook* input,
                                     const std::string& session) {
  struct Block {
    void* data = nullptr;
    std::int64_t size = 0;
    ~Block() { FreeMemBlock(data); }
  } block;
  if (input) {
    block.size = input->GetStreamSize();
    AllocMemBlock(block.data, block.size);
    input->WriteToBuffer(block.data);
  }
  // The call takes the input block over and leaves the answer block in its
  // place.
  const bool ok = RemoteCallBuffer(module, procedure, params, block.data, block.size, session);
  if (block.data && result) result->ReadFromBuffer(block.data, block.size);
  return ok;
}

// ---------------------------------------------------------------------------

void TQXCustomClient::Notification(TComponent* component, platform::TOperation operation) {
  TComponent::Notification(component, operation);
  if (operation != platform::TOperation::opRemove || component != this || !Owner()) return;
  // Leaving the owner: the database and table components beside it that
  // use this client switch back to the local engine.
  for (TComponent* sibling : Owner()->Components()) {
    auto* user = dynamic_cast<TQXClientUser*>(sibling);
    if (user && !sibling->Destroying() && user->GetClient() == this) user->ReleaseClient();
  }
}

// ---------------------------------------------------------------------------

namespace {

const platform::TEnumType& ProxyTypeInfo() {
  static const platform::TEnumType type(
      "TQXProxyType", {"qptTransparent", "qptSOCKS4", "qptSOCKS4a", "qptSOCKS5IPv4", "qptSOCKS5Name", "qptHTTP"});
  return type;
}

}  // namespace

const TMetaClass& TQXComClient::StaticClass() {
  static const TMetaClass meta =
      TMetaClass::Of<TQXComClient, TComponent>("TQXComClient", [](TClassBuilder<TQXComClient>& b) {
        b.Boolean("Active", &TQXCustomClient::Active, &TQXCustomClient::SetActive).Default(0);
        b.Int64("LineSpeed", &TQXCustomClient::LineSpeed, &TQXCustomClient::SetLineSpeed).StoredAlways();
        // Credentials come from the deployment settings; a form file never
        // holds them.
        b.String("Password", &TQXCustomClient::Password, &TQXCustomClient::SetPassword).StoredNever();
        b.Boolean("ProxyAuthentication", &TQXCustomClient::ProxyAuthentication,
                  &TQXCustomClient::SetProxyAuthentication)
            .Default(0);
        b.String("ProxyName", &TQXCustomClient::ProxyName, &TQXCustomClient::SetProxyName);
        b.String("ProxyPassword", &TQXCustomClient::ProxyPassword, &TQXCustomClient::SetProxyPassword)
            .StoredNever();
        b.String("ProxyPort", &TQXCustomClient::ProxyPort, &TQXCustomClient::SetProxyPort);
        b.Enum("ProxyType", ProxyTypeInfo(), &TQXCustomClient::ProxyType, &TQXCustomClient::SetProxyType)
            .Default(qptTransparent);
        b.String("ProxyUser", &TQXCustomClient::ProxyUser, &TQXCustomClient::SetProxyUser).StoredNever();
        b.String("ServerName", &TQXCustomClient::ServerName, &TQXCustomClient::SetServerName);
        b.String("ServerPort", &TQXCustomClient::ServerPort, &TQXCustomClient::SetServerPort);
        b.Strings("Servers", &TQXCustomClient::Servers, &TQXCustomClient::SetServers);
        b.String("SessionName", &TQXCustomClient::SessionName, &TQXCustomClient::SetSessionName);
        b.Integer("TimeOut", &TQXCustomClient::TimeOut, &TQXCustomClient::SetTimeOut)
            .Default(TQXClient::kDefaultTimeOut);
        b.String("UserName", &TQXCustomClient::UserName, &TQXCustomClient::SetUserName).StoredNever();
        using C = TQXCustomClient;
        b.Event("OnAfterConnect", "TQXNotifyEvent", &C::OnAfterConnect);
        b.Event("OnAfterDisconnect", "TQXNotifyEvent", &C::OnAfterDisconnect);
        b.Event("OnAfterQuery", "TQXNotifyEvent", &C::OnAfterQuery);
        b.Event("OnBeforeConnect", "TQXNotifyEvent", &C::OnBeforeConnect);
        b.Event("OnBeforeDisconnect", "TQXNotifyEvent", &C::OnBeforeDisconnect);
        b.Event("OnRPCDialog", "TQXRPCClientDialogEvent", &C::OnRPCDialog);
        b.Event("OnRPCError", "TQXRPCClientErrorEvent", &C::OnRPCError);
        b.Event("OnRPCInitalize", "TQXRPCInitalizeEvent", &C::OnRPCInitalize);
        b.Event("OnRPCUpdate", "TQXRPCClientUpdateEvent", &C::OnRPCUpdate);
      });
  return meta;
}

}  // namespace qx::components
