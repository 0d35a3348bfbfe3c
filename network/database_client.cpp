// The remote database client (database_client.h).
#include "network/database_client.h"

#include "network/protocol.h"
#include "network/table_defs_items.h"

namespace qx {

TQXDataBaseClient::~TQXDataBaseClient() {
  try {
    // FreeAgent raises when a handle is held without a client, and its request can fail as well.
    // Destructors are noexcept by default, so an exception that left this one would end the
    // process.
    FreeAgent();
  } catch (...) {
    // A destructor cannot report; the server frees the agent with the
    // connection.
    ClearFirstError();
  }
}

void TQXDataBaseClient::RaiseError(const char* method, const std::string& msg) const {
  RaiseQXError(method, this, ServerLine(), "", msg);
}

void TQXDataBaseClient::RaiseErrorFmt(const char* method, const std::string& fmt, const TQXArgs& args) const {
  RaiseQXError(method, this, ServerLine(), "", fmt, args);
}

std::string TQXDataBaseClient::ServerLine() const {
  return Client ? "\\\\" + Client->ServerName() + "\\" + Location : Location;
}

// ---------------------------------------------------------------------------
// The agent

void TQXDataBaseClient::CreateAgent() {
  // The stale check runs before HasHandle is asked, because agentSession_ tells which session the
  // handle came from. Only after that does a handle still held mean that there is nothing to
  // create.
  ForgetStaleAgent(*this, Client, agentSession_);
  if (LocalOnly || HasHandle()) return;
  if (!Client) RaiseError("CreateAgent", kUndefinedMessageClientManager);
  Client->CreateAgent(*this, GetAgentClass());
  // Recorded only after CreateAgent returned. When the request raises, agentSession_ keeps its
  // former value and no session is noted for an agent that was not made.
  agentSession_ = Client->Session();
}

void TQXDataBaseClient::FreeAgent() {
  ForgetStaleAgent(*this, Client, agentSession_);
  if (LocalOnly || !HasHandle()) return;
  if (!Client) RaiseError("FreeAgent", kUndefinedMessageClientManager);
  if (Client->HasHandle()) Client->FreeAgent(*this);
}

// The order matters: FreeAgent talks through the client still stored, so it has to run before the
// pointer changes, and CreateAgent then uses the new one. When FreeAgent raises, the old client
// stays set.
void TQXDataBaseClient::SetClient(TQXClient* client) {
  if (client == Client) return;
  FreeAgent();
  Client = client;
  CreateAgent();
}

bool TQXDataBaseClient::CheckClient(const char* operation) {
  ForgetStaleAgent(*this, Client, agentSession_);
  return CheckClientObject(*this, operation, Client, ClientGuard, LocalOnly);
}

// ---------------------------------------------------------------------------
// Requests

bool TQXDataBaseClient::SendStringMethod(const char* operation, TQXNWDataBaseMethod code, const std::string& text) {
  // True without a request tells the setter to apply the value locally, which is how a LocalOnly
  // object changes its settings through the same code.
  if (LocalOnly) return true;
  if (!CheckClient(operation)) return false;
  Client->SendStringRequest(*this, operation, qnmObjectMethod, code, text);
  return true;
}

bool TQXDataBaseClient::SendBufferMethod(const char* operation, TQXNWDataBaseMethod code, std::int64_t size,
                                         const void* data, std::uint8_t itemKind) {
  if (LocalOnly) return true;
  if (!CheckClient(operation)) return false;
  Client->SendBufferRequest(*this, operation, qnmObjectMethod, code, data, size, itemKind);
  return true;
}

bool TQXDataBaseClient::SendByteMethod(const char* operation, TQXNWDataBaseMethod code, bool value) {
  if (LocalOnly) return true;
  if (!CheckClient(operation)) return false;
  Client->SendByteRequest(*this, operation, qnmObjectMethod, code, value);
  return true;
}

// Has no early true for LocalOnly, unlike the three senders above, and neither has BeginMethod.
// Clear, CreateDatabase and Assign therefore test the flag themselves before they come here.
bool TQXDataBaseClient::SendMethod(const char* operation, TQXNWDataBaseMethod code) {
  if (!CheckClient(operation)) return false;
  Client->SendRequest(*this, operation, qnmObjectMethod, code);
  return true;
}

bool TQXDataBaseClient::BeginMethod(const char* operation, TQXNWDataBaseMethod code) {
  if (!CheckClient(operation)) return false;
  return Client->BeginRequest(operation, qnmObjectMethod, code);
}

// ---------------------------------------------------------------------------
// Settings

void TQXDataBaseClient::SetLocation(const std::string& value) {
  if (value == Location) return;
  // When the request raises, the base setter is not reached and the local value stays as it was.
  // The setters below follow the same pattern. The qualified name calls the base version; the
  // plain name would call this override again.
  if (SendStringMethod("SetLocation", qdmSetLocation, value)) TQXDataBase::SetLocation(value);
}

void TQXDataBaseClient::SetPassword(const std::string& value) {
  if (value == Password) return;
  if (SendStringMethod("SetPassword", qdmSetPassword, value)) TQXDataBase::SetPassword(value);
}

void TQXDataBaseClient::SetCodePage(TQXCodePage value) {
  if (value == CodePage) return;
  // The code page travels as a single byte, so the size of 1 passed below has to match the type of
  // this variable.
  const auto byte = static_cast<std::uint8_t>(value);
  if (SendBufferMethod("SetCodePage", qdmSetCodePage, 1, &byte, qikCodePage)) TQXDataBase::SetCodePage(value);
}

void TQXDataBaseClient::SetFlushing(bool value) {
  if (value == Flushing) return;
  if (SendByteMethod("SetFlushing", qdmSetFlushing, value)) TQXDataBase::SetFlushing(value);
}

void TQXDataBaseClient::SetReadOnly(bool value) {
  if (value == ReadOnly) return;
  if (SendByteMethod("SetReadOnly", qdmSetReadOnly, value)) TQXDataBase::SetReadOnly(value);
}

// ---------------------------------------------------------------------------
// Definitions and creation

void TQXDataBaseClient::Clear() {
  if (!LocalOnly && !SendMethod("Clear", qdmClear)) return;
  TQXDataBase::Clear();
}

bool TQXDataBaseClient::SendDefs() {
  if (!BeginMethod("SendDefs", qdmSendDefs)) return false;
  TQXMessageManager& m = Client->Analyser().Manager();
  // The items go out in this fixed order, so whoever reads them has to take them in the same
  // order: flushing, read only, password, location, code page, then the table definitions. The
  // values are the local ones, which must be up to date before the call.
  m.WriteItems([&] {
    m.WriteBoolean(Flushing);
    m.WriteBoolean(ReadOnly);
    m.WriteAnsiString(Password);
    m.WriteAnsiString(Location);
    m.WriteCodePage(CodePage);
    WriteTableDefs(m, *this);
  });
  Client->Transact(this, "SendDefs", false);
  return true;
}

void TQXDataBaseClient::CreateDatabase(std::uint8_t mode) {
  const bool restructure = mode == 1;
  static constexpr const char* M = "CreateDatabase";
  // The definitions go first, since the agent creates tables from what it was last sent. This call
  // stands outside the try block, so its failure reaches the caller.
  if (LocalOnly || !SendDefs()) return;
  // One assigned event is enough for the stepwise way; the loop tests both before calling them.
  const bool stepwise = OnBeforeCreateTable || OnAfterCreateTable;
  // The create request reports nothing: when it fails no table request
  // follows.
  try {
    if (!BeginMethod(M, stepwise ? qdmBeginCreateTables : qdmCreateDatabase)) return;
    Client->Analyser().WriteBoolean(restructure);
    Client->Transact(this, M, false);
  } catch (...) {
    ClearFirstError();
    return;
  }
  if (!stepwise) return;
  // The agent creates its definitions in list order, one per request: the
  // table between events i is definition i.
  const int count = GetTableDefsCount();
  for (int i = 0; i < count; ++i) {
    if (OnBeforeCreateTable) OnBeforeCreateTable(i);
    // With two definitions the sequence is before(0), request, after(0), before(1), request,
    // after(1). A request that raises ends the loop, so the after event of that table and the
    // later tables are left out.
    SendMethod(M, qdmCreateNextTable);
    if (OnAfterCreateTable) OnAfterCreateTable(i);
  }
}

void TQXDataBaseClient::Assign(const TQXDataBase* source) {
  // The copy has to come first, because SendDefs writes this object's own members and would
  // otherwise send the old description.
  TQXDataBase::Assign(source);
  if (!LocalOnly) SendDefs();
}

}  // namespace qx
