// The remote table client: object, lists, properties, the property cache
// and the record buffer (table_client.h).
#include "network/table_client.h"

#include <algorithm>
#include <cstring>

#include "foundation/byte_order.h"
#include "network/protocol.h"
#include "platform/codepage.h"
#include "tables/datasets/messages.h"
#include "tables/storage/storage_messages.h"

namespace qx {

namespace {

// Folds case for the name search in IndexOfName, so "Total" and "TOTAL" name the same view.
std::string Upper(const std::string& text) { return platform::AnsiUpperCase(text); }

}  // namespace

// ---------------------------------------------------------------------------
// The views list

void TQXTableClientViews::Clear() {
  // Drops the pointers and leaves the field objects alone. TotalDataSize has to go back to zero
  // with them, because AllocRecordBuffer sizes the record buffer from it.
  Items.clear();
  TotalDataSize = 0;
}

int TQXTableClientViews::IndexOf(const TQXFieldClient* field) const {
  auto it = std::find(Items.begin(), Items.end(), field);
  return it == Items.end() ? -1 : static_cast<int>(it - Items.begin());
}

// Ties an entry of the server's layout to the local view with that object handle. The layout
// readers skip an entry whose handle is not found here, so nullptr is a normal answer and no
// error.
TQXFieldClient* TQXTableClientViews::FindByHandle(std::int32_t handle) const {
  for (TQXFieldClient* f : Items)
    if (f->Handle == handle) return f;
  return nullptr;
}

// The bounds check covers negative indexes too, so a -1 from one of the searches ends in an error
// of the owning table and not in a read outside the list.
TQXFieldClient* TQXTableClientViews::GetFields(int index) const {
  if (index < 0 || index >= GetCount()) Owner->RaiseError("GetFields", kMsgIndexOutOfBounds);
  return Items[static_cast<std::size_t>(index)];
}

// Refuses null and a field that is already listed. Beyond the confusion of two equal entries, a
// duplicate would count its DataSize twice in TotalDataSize and make the record buffer too large.
void TQXTableClientViews::Add(TQXFieldClient* field) {
  if (!field) Owner->RaiseError("Add", dsmsg::kFieldUnknown);
  if (IndexOf(field) >= 0) Owner->RaiseErrorFmt("Add", kMsgFieldDuplicated, {field->Name()});
  Items.push_back(field);
  TotalDataSize += field->DataSize;
}

// A field that is not in the list is ignored, so the total is reduced only when an entry really
// goes.
void TQXTableClientViews::Remove(TQXFieldClient* field) {
  const int i = IndexOf(field);
  if (i < 0) return;
  Items.erase(Items.begin() + i);
  TotalDataSize -= field->DataSize;
}

// The first view of that name wins; -1 when none matches.
int TQXTableClientViews::IndexOfName(const std::string& name) const {
  const std::string wanted = Upper(name);
  for (std::size_t i = 0; i < Items.size(); ++i)
    if (Upper(Items[i]->Name()) == wanted) return static_cast<int>(i);
  return -1;
}

// The cast gives null for a view that is not a data field, and such a view is passed over, since
// FieldNo belongs to data fields.
int TQXTableClientViews::IndexOfFieldNo(std::int16_t fieldNo) const {
  for (std::size_t i = 0; i < Items.size(); ++i) {
    const auto* data = dynamic_cast<const TQXDataFieldClient*>(Items[i]);
    if (data && data->FieldNo == fieldNo) return static_cast<int>(i);
  }
  return -1;
}

void TQXTableClientViews::ClearValues() {
  for (TQXFieldClient* f : Items) f->StoreValue(TVariant::Null());
}

// ---------------------------------------------------------------------------
// The relations lists

int TQXTableClientRelations::IndexOf(const TQXTableClient* table) const {
  auto it = std::find(Items.begin(), Items.end(), table);
  return it == Items.end() ? -1 : static_cast<int>(it - Items.begin());
}

// Unlike the views list, a second Add of the same table is ignored without an error; the table
// stays listed once and is refreshed once per RefreshAll.
void TQXTableClientRelations::Add(TQXTableClient* table) {
  if (!table) Owner->RaiseError("Add", kMsgTableUnknown);
  if (IndexOf(table) < 0) Items.push_back(table);
}

void TQXTableClientRelations::Remove(TQXTableClient* table) {
  const int i = IndexOf(table);
  if (i >= 0) Items.erase(Items.begin() + i);
}

// Copies the owner along with the tables, so RefreshAll on the copy goes by the active state of
// the other list's owner.
void TQXTableClientRelations::Assign(const TQXTableClientRelations& other) {
  Owner = other.Owner;
  Items = other.Items;
}

// Called from UpdateRecord when the owner's record has changed. Each active table in the list
// fetches its view again, and GetView ends in RecordChanged, so the change travels on through that
// table's own links and details. With a LocalOnly table GetView does nothing, but OnRelationUpdate
// is still called.
void TQXTableClientRelations::RefreshAll() {
  if (!Owner->GetActive()) return;
  for (TQXTableClient* t : Items) {
    if (!t->GetActive()) continue;
    t->GetView();
    if (t->OnRelationUpdate) t->OnRelationUpdate();
  }
}

// ---------------------------------------------------------------------------
// Object and agent

TQXTableClient::TQXTableClient() : RecordBuffer(TQXNWStateBlock::kSize, 0) {
  // Before the first reply the buffer is a bare state block that reads as an empty table: record
  // number 0 in bytes 1 to 8, kEof in byte 9, kBof and kEmpty in byte 10. The getters can
  // therefore be used without a server.
  RecordBuffer[9] = TQXNWStateBlock::kEof;
  RecordBuffer[10] = TQXNWStateBlock::kBof | TQXNWStateBlock::kEmpty;
}

TQXTableClient::~TQXTableClient() {
  try {
    FreeAgent();
  } catch (...) {
    // A destructor cannot report; the server frees the agent with the
    // connection.
    ClearFirstError();
  }
}

void TQXTableClient::RaiseError(const char* method, const std::string& msg) const {
  RaiseErrorFmt(method, msg, {});
  // RaiseErrorFmt leaves by exception. This mark tells the compiler that control does not get
  // here, so RaiseErrorFmt must not be changed to return.
  __builtin_unreachable();
}

void TQXTableClient::RaiseErrorFmt(const char* method, const std::string& fmt, const TQXArgs& args) const {
  RaiseQXError(method, this, ServerLine(), TableName, fmt, args);
}

// Used as the place in error messages. With server name "srv1" and location "sales" it gives
// \\srv1\sales; without a client, just the location.
std::string TQXTableClient::ServerLine() const {
  return Client ? "\\\\" + Client->ServerName() + "\\" + Location : Location;
}

// ForgetStaleAgent has to run before HasHandle is asked, so that a handle from an earlier session
// does not pass for a live agent. agentSession_ records the session the new agent was created in,
// for the next such check.
void TQXTableClient::CreateAgent() {
  ForgetStaleAgent(*this, Client, agentSession_);
  if (LocalOnly || HasHandle()) return;
  if (!Client) RaiseError("CreateAgent", kUndefinedMessageClientManager);
  Client->CreateAgent(*this, GetAgentClass());
  agentSession_ = Client->Session();
}

// Does nothing for a LocalOnly table or one without an agent. The request is sent only while the
// client object has a handle of its own.
void TQXTableClient::FreeAgent() {
  ForgetStaleAgent(*this, Client, agentSession_);
  if (LocalOnly || !HasHandle()) return;
  if (!Client) RaiseError("FreeAgent", kUndefinedMessageClientManager);
  if (Client->HasHandle()) Client->FreeAgent(*this);
}

// The order matters: the old agent must be freed through the old client before Client is replaced,
// and the new one is created through the new client. The cached description came from the former
// server, so it is marked for a new query.
void TQXTableClient::SetClient(TQXClient* client) {
  if (client == Client) return;
  FreeAgent();
  Client = client;
  CreateAgent();
  PropertiesChanged = true;
}

// Every request for the agent passes through here first. checkRaised_ is cleared on each call and
// set only when the check itself throws, which tells such an error apart from one raised later by
// the request.
bool TQXTableClient::CheckClient(const char* operation) {
  ForgetStaleAgent(*this, Client, agentSession_);
  checkRaised_ = false;
  try {
    return CheckClientObject(*this, operation, Client, ClientGuard, LocalOnly);
  } catch (...) {
    checkRaised_ = true;
    throw;
  }
}

// Sets the field directly and not through SetActive, which would try to send a request over the
// connection that is gone.
void TQXTableClient::CheckConnection() {
  if (Client && !Client->Connected()) Active = false;
}

// For method codes without arguments. The callers read the reply from the client's analyser only
// when this returns true; after false the analyser holds no answer to this call.
bool TQXTableClient::SendMethod(const char* operation, TQXNWTableMethod code) {
  if (!CheckClient(operation)) return false;
  return Client->SendRequest(*this, operation, qnmObjectMethod, code);
}

// Opens a request that carries arguments. The caller then writes its items to the analyser, calls
// Transact and reads the reply, in that order, as GetFieldsInfo does.
bool TQXTableClient::BeginMethod(const char* operation, TQXNWTableMethod code) {
  if (!CheckClient(operation)) return false;
  return Client->BeginRequest(operation, qnmObjectMethod, code);
}

void TQXTableClient::Transact(const char* operation) { Client->Transact(this, operation, false); }

// A missing handler or disabled events count as consent. The handler starts from true and refuses
// by setting the flag to false.
bool TQXTableClient::QueryEvent(const TQXTableBeforeEvent& event) const {
  if (EventsDisabled || !event) return true;
  bool allow = true;
  event(allow);
  return allow;
}

void TQXTableClient::NotifyEvent(const TQXTableEvent& event) const {
  if (!EventsDisabled && event) event();
}

// ---------------------------------------------------------------------------
// Initialize

void TQXTableClient::Initialize() {
  static constexpr const char* M = "Initialize";
  // While InitPending is set, the property setters mostly just store their values; this one
  // request then carries them all. After it has succeeded, further calls do nothing.
  if (!InitPending) return;
  Guarded([&] {
    // The items go out in a fixed order and the agent reads them in that order, so these twelve
    // flags and the writes below must change together with the reader on the server.
    const bool flags[] = {AutoCalcFields, AutoLinks, AutoLookupFields, AutoMasters, AutoTransaction, DeletedRecords,
                          Exclusive,      FilteredRecords, Flushing,   ReadOnly,    StrictAppend,    StrictSeek};
    const bool sent = SendItems(M, qtmInitialize, [&](TQXMessageManager& m) {
      m.WriteAnsiString(Location);
      m.WriteAnsiString(TableName);
      m.WriteAnsiString(Password);
      m.WriteGUID(GUID);
      for (bool f : flags) m.WriteBoolean(f);
      m.WriteCodePage(CodePage);
      for (const std::string* s : {&Alias, &Filter, &LocateKey, &IndexName}) m.WriteAnsiString(*s);
      m.WriteDeviceType(Device);
      m.WriteBoolean(Caching);
      m.WriteBoolean(AdvancedMode);
    });
    // Nothing went out, so there is no reply to read. InitPending stays set and a later call can
    // try again.
    if (!sent) return;
    ReadViewLayout();
    PropertiesChanged = true;
    // An empty table stands at both ends at once, any other at neither. This is settled before
    // RecordChanged, because the handlers and related tables it reaches may ask for the position.
    SetBof(GetEmpty());
    SetEof(GetEmpty());
    RecordChanged(true);
    if (Active) SkipRejected(true);
    // Cleared last: an exception in one of the steps above skips this line, and the initialisation
    // can be repeated.
    InitPending = false;
  });
}

// ---------------------------------------------------------------------------
// Properties

bool TQXTableClient::ChangeString(const char* operation, TQXNWTableMethod code, std::string& stored,
                                  const std::string& value) {
  // Returns true only when a request went out, so that its reply is waiting in the analyser;
  // ViewsPropertyChanged depends on that. The value is stored before the InitPending test because
  // Initialize sends it from there.
  if (value == stored) return false;
  stored = value;
  if (InitPending) return false;
  bool sent = false;
  Guarded([&] {
    if (!CheckClient(operation) || LocalOnly) return;
    sent = Client->SendStringRequest(*this, operation, qnmObjectMethod, code, value);
  });
  return sent;
}

void TQXTableClient::ChangeByte(const char* operation, TQXNWTableMethod code, bool& stored, bool value,
                                bool holdBack) {
  if (value == stored) return;
  stored = value;
  // SetActive passes holdBack as false, so its change is sent even before Initialize has run. With
  // holdBack true, the stored flag waits to be sent by Initialize.
  if (InitPending && holdBack) return;
  Guarded([&] {
    if (!CheckClient(operation) || LocalOnly) return;
    Client->SendByteRequest(*this, operation, qnmObjectMethod, code, value);
  });
}

void TQXTableClient::ChangeBuffer(const char* operation, TQXNWTableMethod code, std::uint8_t* stored,
                                  const void* value, std::size_t size, std::uint8_t itemKind) {
  // Compares and copies raw bytes, so size must be the full size of the stored property:
  // sizeof(GUID) for the GUID, 1 for the code page and the device type. A size larger than the
  // property would overwrite its neighbours.
  if (std::memcmp(stored, value, size) == 0) return;
  std::memcpy(stored, value, size);
  if (InitPending) return;
  Guarded([&] {
    if (!CheckClient(operation) || LocalOnly) return;
    Client->SendBufferRequest(*this, operation, qnmObjectMethod, code, value, static_cast<std::int64_t>(size),
                              itemKind);
  });
}

void TQXTableClient::ViewsPropertyChanged(const char* operation, TQXNWTableMethod code, std::string& stored,
                                          const std::string& value) {
  if (value == stored) return;
  // The description belongs to another table now, also when nothing went
  // out (the property cache of a LocalOnly client).
  PropertiesChanged = true;
  // The reply to these three requests describes the views of the newly named table. ReadViewLayout
  // takes it from the analyser, so it may run only after a request was really sent.
  if (ChangeString(operation, code, stored, value)) Guarded([&] { ReadViewLayout(); });
}

void TQXTableClient::SetLocation(const std::string& value) {
  ViewsPropertyChanged("SetLocation", qtmSetLocation, Location, value);
}
void TQXTableClient::SetTableName(const std::string& value) {
  ViewsPropertyChanged("SetTableName", qtmSetTableName, TableName, value);
}
void TQXTableClient::SetPassword(const std::string& value) {
  ViewsPropertyChanged("SetPassword", qtmSetPassword, Password, value);
}
void TQXTableClient::SetAlias(const std::string& value) { ChangeString("SetAlias", qtmSetAlias, Alias, value); }
void TQXTableClient::SetFilter(const std::string& value) { ChangeString("SetFilter", qtmSetFilter, Filter, value); }
void TQXTableClient::SetLocateKey(const std::string& value) {
  ChangeString("SetLocateKey", qtmSetLocateKey, LocateKey, value);
}

void TQXTableClient::SetIndexName(const std::string& value) {
  // When the name is unchanged, initialisation is pending or the table is LocalOnly, nothing was
  // sent and the position stays as it is.
  if (!ChangeString("SetIndexName", qtmSetIndexName, IndexName, value)) return;
  Guarded([&] {
    SetBof(GetEmpty());
    SetEof(GetEmpty());
    RecordChanged(true);
    if (Active) SkipRejected(true);
  });
}

void TQXTableClient::SetCodePage(TQXCodePage value) {
  ChangeBuffer("SetCodePage", qtmSetCodePage, reinterpret_cast<std::uint8_t*>(&CodePage), &value, 1, qikCodePage);
}
void TQXTableClient::SetGUID(const platform::TGUID& value) {
  ChangeBuffer("SetGUID", qtmSetGUID, reinterpret_cast<std::uint8_t*>(&GUID), &value, sizeof(GUID), qikGUID);
}
void TQXTableClient::SetDevice(TQXDeviceType value) {
  ChangeBuffer("SetDevice", qtmSetDevice, reinterpret_cast<std::uint8_t*>(&Device), &value, 1, qikDeviceType);
}

void TQXTableClient::SetActive(bool value) { ChangeByte("SetActive", qtmSetActive, Active, value, false); }
void TQXTableClient::SetAutoCalcFields(bool value) {
  ChangeByte("SetAutoCalcFields", qtmSetAutoCalcFields, AutoCalcFields, value);
}
void TQXTableClient::SetAutoLinks(bool value) { ChangeByte("SetAutoLinks", qtmSetAutoLinks, AutoLinks, value); }
void TQXTableClient::SetAutoLookupFields(bool value) {
  ChangeByte("SetAutoLookupFields", qtmSetAutoLookupFields, AutoLookupFields, value);
}
void TQXTableClient::SetAutoMasters(bool value) {
  ChangeByte("SetAutoMasters", qtmSetAutoMasters, AutoMasters, value);
}
void TQXTableClient::SetAutoTransaction(bool value) {
  ChangeByte("SetAutoTransaction", qtmSetAutoTransaction, AutoTransaction, value);
}
void TQXTableClient::SetDeletedRecords(bool value) {
  ChangeByte("SetDeletedRecords", qtmSetDeletedRecords, DeletedRecords, value);
}
void TQXTableClient::SetExclusive(bool value) { ChangeByte("SetExclusive", qtmSetExclusive, Exclusive, value); }
void TQXTableClient::SetFilteredRecords(bool value) {
  ChangeByte("SetFilteredRecords", qtmSetFilteredRecords, FilteredRecords, value);
}
void TQXTableClient::SetFlushing(bool value) { ChangeByte("SetFlushing", qtmSetFlushing, Flushing, value); }
void TQXTableClient::SetReadOnly(bool value) { ChangeByte("SetReadOnly", qtmSetReadOnly, ReadOnly, value); }
void TQXTableClient::SetStrictAppend(bool value) {
  ChangeByte("SetStrictAppend", qtmSetStrictAppend, StrictAppend, value);
}
void TQXTableClient::SetStrictSeek(bool value) { ChangeByte("SetStrictSeek", qtmSetStrictSeek, StrictSeek, value); }
void TQXTableClient::SetCaching(bool value) { ChangeByte("SetCaching", qtmSetCaching, Caching, value); }
void TQXTableClient::SetAdvancedMode(bool value) {
  ChangeByte("SetAdvancedMode", qtmSetAdvancedMode, AdvancedMode, value);
}

// Works through the setters, so each property that differs may cost a request. The password comes
// before the location and the table name, because those two read the view layout back and need it
// in place. Client, Active, Alias, Filter, LocateKey, IndexName, Device and the Auto flags are not
// copied.
void TQXTableClient::Assign(const TQXTableClient& other) {
  SetFlushing(other.Flushing);
  SetStrictAppend(other.StrictAppend);
  SetExclusive(other.Exclusive);
  SetReadOnly(other.ReadOnly);
  SetPassword(other.Password);
  SetLocation(other.Location);
  SetTableName(other.TableName);
  SetCodePage(other.CodePage);
  SetGUID(other.GUID);
  SetCaching(other.Caching);
  SetAdvancedMode(other.AdvancedMode);
}

// ---------------------------------------------------------------------------
// State

std::int64_t TQXTableClient::GetRecordNo() const { return GetLEI64(RecordBuffer.data() + 1); }

// Changes the local state block only; nothing is sent and the server does not move. The number
// lies in bytes 1 to 8, lowest byte first: 258 is stored as 02 01 followed by six zero bytes.
void TQXTableClient::SetRecordNo(std::int64_t recordNo) {
  PutLE64(RecordBuffer.data() + 1, static_cast<std::uint64_t>(recordNo));
}

// Touches the one flag and keeps the other bits of the byte. Clearing flag 0x04 in 0x05 leaves
// 0x01. The casts are needed because the operators widen the bytes to int.
void TQXTableClient::SetBit(int byte, std::uint8_t flag, bool value) {
  std::uint8_t& b = RecordBuffer[static_cast<std::size_t>(byte)];
  b = value ? static_cast<std::uint8_t>(b | flag) : static_cast<std::uint8_t>(b & ~flag);
}

// ---------------------------------------------------------------------------
// The table's description

void TQXTableClient::UpdateProperties() {
  static constexpr const char* M = "UpdateProperties";
  // Without a connection the cached values stay as they are, and PropertiesChanged stays set, so
  // the query is made up for by a later call.
  if (!Client || !Client->Connected() || !PropertiesChanged) return;
  // A query that fails leaves no description of the table named before.
  CachedExists = false;
  CachedCodePage = qcpDefault;
  CachedFileName.clear();
  CachedFieldsCount = 0;
  CachedIndexesCount = 0;
  CachedPrimaryFieldName.clear();
  CachedVersion = 0;
  FieldsInfo.clear();
  IndexesInfo.clear();
  Guarded([&] {
    Client->CheckClientHandle(M);
    TQXMessageAnalyser& a = Client->Analyser();
    // The -1 stands where an object handle would go: the query is addressed to the server itself.
    // It therefore carries the class name, location, table name and password along and needs no
    // agent.
    a.Manager().BeginSend(-1, qnmServerQuery, kUpdatePropertiesCode);
    TQXNWPropertiesQuery{GetAgentClass(), Location, TableName, Password}.Write(a);
    Client->Transact(this, M, false);
    // The whole reply is read into p before a cached value is set, so a reply that breaks off
    // leaves the cleared values from above and no mixture.
    TQXNWTableProperties p = TQXNWTableProperties::Read(a);
    CachedExists = p.Exists;
    CachedCodePage = static_cast<TQXCodePage>(p.CodePage);
    CachedFileName = p.FileName;
    // The counts must be taken before FieldsInfo and IndexesInfo take over the vectors below;
    // after the move the sizes can no longer be relied on.
    CachedFieldsCount = static_cast<std::int16_t>(p.Fields.size());
    CachedIndexesCount = static_cast<std::uint8_t>(p.Indexes.size());
    GUID = p.GUID;
    CachedPrimaryFieldName = p.PrimaryFieldName;
    CachedVersion = p.Version;
    FieldsInfo = std::move(p.Fields);
    IndexesInfo = std::move(p.Indexes);
  });
  // An exception that leaves the block above skips this line, so the next call asks the server
  // again.
  PropertiesChanged = false;
}

// The pattern of the description getters that follow: a LocalOnly table has no agent and answers
// from the cache that UpdateProperties fills, any other asks its agent on every call. If no
// request goes out, the initial value is returned.
bool TQXTableClient::GetExists() {
  if (LocalOnly) {
    UpdateProperties();
    return CachedExists;
  }
  bool exists = false;
  Guarded([&] {
    if (SendMethod("GetExists", qtmGetExists)) exists = Client->Analyser().ReadBoolean();
  });
  return exists;
}

std::int64_t TQXTableClient::GetRecordCount() {
  static constexpr const char* M = "GetRecordCount";
  if (LocalOnly) return 0;
  // Checked before anything is sent: while a record is being edited or calculated, the count is
  // refused with an error. A LocalOnly table has already answered 0 by then.
  if (GetState() != qdsBrowse) RaiseError(M, kMsgBrowseMode);
  std::int64_t count = 0;
  Guarded([&] {
    if (SendMethod(M, qtmGetRecordCount)) count = Client->Analyser().ReadInt64();
  });
  return count;
}

std::string TQXTableClient::GetFileName() {
  if (LocalOnly) {
    UpdateProperties();
    return CachedFileName;
  }
  std::string name;
  Guarded([&] {
    if (SendMethod("GetFileName", qtmGetFileName)) name = Client->Analyser().ReadString();
  });
  return name;
}

std::int16_t TQXTableClient::GetFieldsCount() {
  if (LocalOnly) {
    UpdateProperties();
    return CachedFieldsCount;
  }
  std::int16_t count = 0;
  Guarded([&] {
    if (SendMethod("GetFieldsCount", qtmGetFieldsCount)) count = Client->Analyser().ReadSmallInt();
  });
  return count;
}

std::uint8_t TQXTableClient::GetIndexesCount() {
  if (LocalOnly) {
    UpdateProperties();
    return CachedIndexesCount;
  }
  std::uint8_t count = 0;
  Guarded([&] {
    if (SendMethod("GetIndexesCount", qtmGetIndexesCount)) count = Client->Analyser().ReadByte();
  });
  return count;
}

std::string TQXTableClient::GetPrimaryFieldName() {
  if (LocalOnly) {
    UpdateProperties();
    return CachedPrimaryFieldName;
  }
  std::string name;
  Guarded([&] {
    if (SendMethod("GetPrimaryFieldName", qtmGetPrimaryFieldName)) name = Client->Analyser().ReadString();
  });
  return name;
}

double TQXTableClient::GetVersion() {
  if (LocalOnly) {
    UpdateProperties();
    return CachedVersion;
  }
  double version = 0;
  Guarded([&] {
    if (SendMethod("GetVersion", qtmGetVersion)) version = Client->Analyser().ReadDouble();
  });
  return version;
}

bool TQXTableClient::GetFieldsInfo(std::int16_t index, TQXFieldInfo& info) {
  static constexpr const char* M = "GetFieldsInfo";
  if (LocalOnly) {
    UpdateProperties();
    // Only the cached list is checked here. In the other case the index is sent to the agent as it
    // stands, and info is left untouched when the result is false.
    if (index < 0 || index >= static_cast<int>(FieldsInfo.size())) RaiseError(nullptr, kMsgIndexOutOfBounds);
    info = FieldsInfo[static_cast<std::size_t>(index)];
    return true;
  }
  return Guarded([&] {
    if (!BeginMethod(M, qtmGetFieldsInfo)) return false;
    Client->Analyser().WriteSmallInt(index);
    Transact(M);
    Client->Analyser().ReadFieldInfo(info);
    return true;
  });
}

bool TQXTableClient::GetQXIndexInfo(std::int16_t index, TQXIndexInfo& info) {
  static constexpr const char* M = "GetQXIndexInfo";
  if (LocalOnly) {
    UpdateProperties();
    if (index < 0 || index >= static_cast<int>(IndexesInfo.size())) RaiseError(nullptr, kMsgIndexOutOfBounds);
    info = IndexesInfo[static_cast<std::size_t>(index)];
    return true;
  }
  return Guarded([&] {
    if (!BeginMethod(M, qtmGetQXIndexInfo)) return false;
    Client->Analyser().WriteSmallInt(index);
    Transact(M);
    Client->Analyser().ReadIndexInfo(info);
    return true;
  });
}

// ---------------------------------------------------------------------------
// The record buffer

bool TQXTableClient::IsLookupView(const TQXNWViewEntry& entry) const {
  // An entry whose handle belongs to no local view counts as no lookup.
  const TQXFieldClient* f = Views.FindByHandle(static_cast<std::int32_t>(entry.Handle));
  return f && f->FieldKind == qfkLookup;
}

void TQXTableClient::AllocRecordBuffer() {
  // The state block, 9 bytes for each view, the data of all views and 8 more bytes for each lookup
  // view. Two views of 4 and 20 bytes, the second a lookup, need kSize + 18 + 24 + 8, which is
  // kSize + 50.
  std::int64_t size = static_cast<std::int64_t>(TQXNWStateBlock::kSize) + 9 * Views.GetCount() + Views.TotalDataSize;
  for (const TQXFieldClient* f : Views.Items)
    if (f->FieldKind == qfkLookup) size += 8;
  // With an unchanged size the buffer keeps its contents, including the last record image and its
  // length.
  if (size == GetRecordBufferSize()) return;
  // The state block stays: the getters read it whatever the views are.
  std::uint8_t block[TQXNWStateBlock::kSize];
  std::memcpy(block, RecordBuffer.data(), sizeof block);
  RecordBuffer.assign(static_cast<std::size_t>(size), 0);
  std::memcpy(RecordBuffer.data(), block, sizeof block);
  // The record image behind the block has been zeroed, so the valid length shrinks to the block
  // until the next view is read.
  viewLength_ = TQXNWStateBlock::kSize;
}

void TQXTableClient::ReadRecordBuffer() {
  // Read aside and checked whole first: a view too long for the buffer, or
  // one whose state block, layout or values run past its end, leaves the
  // buffer as it was.
  std::vector<std::uint8_t> view(RecordBuffer.size());
  const auto size = static_cast<std::size_t>(
      Client->Analyser().ReadView(view.data(), static_cast<std::int64_t>(view.size())));
  const std::span<const std::uint8_t> bytes(view.data(), size);
  // Starts from the last known layout, for a view that brings none of its own. The first pass
  // below reads just the layout; the second needs it complete, because it tells lookup views by
  // the handles in it.
  std::vector<TQXNWViewEntry> layout = Layout;
  layout.resize(Views.Items.size());
  ReadRecordView(bytes, layout, nullptr, false);
  ReadRecordView(bytes, layout, [&](std::size_t i) { return IsLookupView(layout[i]); }, !LocalOnly);
  // ReadView was limited to the buffer's size, so this copy fits. A shorter view leaves old bytes
  // behind it, which viewLength_ keeps out of use.
  std::memcpy(RecordBuffer.data(), view.data(), size);
  viewLength_ = size;
}

void TQXTableClient::ReadFieldLayout() {
  // A view without a layout leaves Layout and the field sizes as they were.
  if (!(RecordBuffer[10] & TQXNWStateBlock::kLayoutFollows)) return;
  std::vector<TQXNWViewEntry> layout(static_cast<std::size_t>(Views.GetCount()));
  ReadRecordView(RecordView(), layout, nullptr, false);
  Layout = std::move(layout);
  for (const TQXNWViewEntry& e : Layout) {
    TQXFieldClient* f = Views.FindByHandle(static_cast<std::int32_t>(e.Handle));
    if (!f) continue;
    f->DataSize = e.DataSize;
    f->UpdateTextLength();
    if (auto* data = dynamic_cast<TQXDataFieldClient*>(f)) data->FieldNo = e.FieldNo;
  }
}

void TQXTableClient::LoadRecordBuffer() {
  if (Views.Items.empty()) return;
  // Without the kValuesFollow flag the reply carried no values, and the views keep what they show.
  // ResetPosition clears the flag for exactly this test.
  if (!(RecordBuffer[10] & TQXNWStateBlock::kValuesFollow) || LocalOnly) return;
  // The values are laid out by the view's own layout when it carries one.
  std::vector<TQXNWViewEntry> layout = Layout;
  layout.resize(Views.Items.size());
  ReadRecordView(RecordView(), layout, nullptr, false);
  const TQXNWRecordView view =
      ReadRecordView(RecordView(), layout, [&](std::size_t i) { return IsLookupView(layout[i]); });
  for (std::size_t i = 0; i < view.Values.size(); ++i) {
    // Values come in the order of the layout, which need not be that of the Views list, so the
    // field is found by handle and not by position.
    const TQXNWViewEntry& e = layout[i];
    TQXFieldClient* f = Views.FindByHandle(static_cast<std::int32_t>(e.Handle));
    if (!f) continue;
    f->DataSize = e.DataSize;
    if (auto* data = dynamic_cast<TQXDataFieldClient*>(f)) data->FieldNo = e.FieldNo;
    const TQXNWViewValue& v = view.Values[i];
    f->EmptyFlag = v.Empty;
    // A view without data bytes gets its empty flag, but its Value is not touched.
    if (e.DataSize == 0) continue;
    if (v.Empty)
      f->Value = TVariant();
    else
      f->ReadFromBuffer(v);
  }
}

void TQXTableClient::ReadViewLayout() {
  if (LocalOnly || TableName.empty() || !Client || !Client->Connected()) return;
  // Expects the analyser to hold the reply to a request that answers with the views' description,
  // such as qtmInitialize or qtmSetTableName. It must be read before the GetView request below
  // replaces that reply.
  const TQXNWViewsInfo info = ReadViewsInfo(Client->Analyser());
  SetPasswordAccepted(info.Loaded);
  if (info.Loaded && info.Count > 0) {
    // The total is built anew from the sizes the server reports, counting only entries that belong
    // to a local view. AllocRecordBuffer below relies on it.
    Views.TotalDataSize = 0;
    for (const TQXNWViewEntry& e : info.Entries) {
      TQXFieldClient* f = Views.FindByHandle(static_cast<std::int32_t>(e.Handle));
      if (!f) continue;
      f->DataSize = e.DataSize;
      f->UpdateTextLength();
      if (auto* data = dynamic_cast<TQXDataFieldClient*>(f)) data->FieldNo = e.FieldNo;
      Views.TotalDataSize += e.DataSize;
    }
  }
  // The buffer must have its new size before the view is fetched, since ReadRecordBuffer accepts
  // no view longer than the buffer.
  AllocRecordBuffer();
  if (SendMethod("GetView", qtmGetView)) {
    ReadRecordBuffer();
    ReadFieldLayout();
  }
}

// Fetches the current record's image again and passes it on to the views, the related tables and
// the calculated fields through RecordChanged.
bool TQXTableClient::GetView() {
  if (LocalOnly) return false;
  return Guarded([&] {
    if (!SendMethod("GetView", qtmGetView)) return false;
    ReadRecordBuffer();
    RecordChanged(true);
    return true;
  });
}

void TQXTableClient::ReloadView() {
  // Sends nothing itself: the view must already be waiting in the analyser. The buffer is sized
  // first, then the layout is taken over, and the values are loaded last because they are cut up
  // by that layout.
  AllocRecordBuffer();
  if (!LocalOnly) ReadRecordBuffer();
  ReadFieldLayout();
  LoadRecordBuffer();
}

void TQXTableClient::RecordChanged(bool withCalc) { UpdateRecord(withCalc ? kUpdateAll : 5); }

void TQXTableClient::UpdateRecord(std::uint8_t flags) {
  // The order below matters: the views get the new record first, the linked tables follow, so that
  // OnCalcFields can use both, and the details are refreshed last. An inactive table does nothing.
  if (!Active) return;
  LoadRecordBuffer();
  if (flags & kUpdateLinks) Links.RefreshAll();
  if (flags & kUpdateCalcFields) CalculateFields();
  if (flags & kUpdateDetails) Details.RefreshAll();
}

void TQXTableClient::CalculateFields() {
  if (!AutoCalcFields || !OnCalcFields) return;
  const std::uint8_t state = GetState();
  SetState(qdsCalculating);
  // Emptied before the handler runs, so a view it does not fill shows empty and not the previous
  // record's result. On an empty table it stays at that, and the handler is not called.
  for (TQXFieldClient* f : Views.Items)
    if (f->FieldKind == qfkCalculated) f->EmptyValue();
  if (IsEmpty()) {
    SetState(state);
    return;
  }
  if (AutoCalcFieldsType == qstRemote) {
    SetInnerState(qdsCalculating);
    OnCalcFields();
    SetInnerState(state);
  } else {
    OnCalcFields();
  }
  SetState(state);
}

void TQXTableClient::ResetPosition() {
  // Puts the local state at both ends with record number 0, as for a table without a current
  // record; no request is sent.
  SetBof(true);
  SetEof(true);
  SetRecordNo(0);
  Views.ClearValues();
  // The last reply's record image no longer describes a current record:
  // the next record update must not load its values into the views again.
  RecordBuffer[10] &= static_cast<std::uint8_t>(~TQXNWStateBlock::kValuesFollow);
}

// ---------------------------------------------------------------------------
// Named values

std::int16_t TQXTableClient::IndexOfField(const std::string& name) {
  // A name that is not found gives -1, which the cast keeps; GetFieldName refuses it with an index
  // error.
  return static_cast<std::int16_t>(Views.IndexOfName(name));
}

std::string TQXTableClient::GetFieldName(std::int16_t index) { return Views.GetFields(index)->Name(); }

TVariant TQXTableClient::GetFieldValue(std::int16_t index) {
  // A LocalOnly table answers with an empty variant before the index is checked, so a wrong index
  // raises no error there. SetFieldValue likewise ignores the call.
  if (LocalOnly) return TVariant();
  return Views.GetFields(index)->GetAsVariant();
}

void TQXTableClient::SetFieldValue(std::int16_t index, const TVariant& value) {
  if (LocalOnly) return;
  Views.GetFields(index)->SetAsVariant(value);
}

}  // namespace qx
