// The remote field clients' common base (field_client.h).
#include "network/field_client.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "foundation/byte_order.h"
#include "foundation/value_conversions.h"
#include "network/method_codes.h"
#include "network/table_client.h"
#include "platform/codepage.h"
#include "tables/datasets/field.h"
#include "tables/datasets/messages.h"
#include "tables/storage/storage_messages.h"
#include "tables/storage/field_types.h"
#include "tables/storage/packed_datetime.h"

namespace qx {

void TQXFieldClient::RaiseError(const char* method, const std::string& msg) const {
  // The unreachable mark backs the [[noreturn]] promise: RaiseErrorFmt has to leave by an
  // exception, because a normal return would be undefined behaviour here.
  RaiseErrorFmt(method, msg, {});
  __builtin_unreachable();
}

void TQXFieldClient::RaiseErrorFmt(const char* method, const std::string& fmt, const TQXArgs& args) const {
  // The table stays open: a refused value leaves the record being edited
  // as it was, to be corrected and posted.
  if (!TableClient) RaiseQXError(method, this, "", "", fmt, args);
  // Reached only with a table client. Without one the call above has to end in an exception, or
  // this line would read through a null pointer.
  RaiseQXError(method, this, TableClient->GetLocation(), TableClient->GetTableName(), fmt, args);
}

void TQXFieldClient::ReadFromBuffer(const TQXNWViewValue& /*value*/) {}

void TQXFieldClient::StoreValue(const TVariant& value) {
  Value = value;
  // The flag follows IsEmpty alone, so readers that must also treat Null as empty test the variant
  // with IsEmptyOrNull besides the flag.
  EmptyFlag = value.IsEmpty();
}

void TQXFieldClient::EmptyValue() { StoreValue(TVariant::Null()); }

void TQXFieldClient::Changed() {
  if (OnChange) OnChange();
}

// The cache is answered without ValueCheck, so this read raises no check error and sends no
// request, unlike the typed getters below.
TVariant TQXFieldClient::GetAsVariant() { return FieldKind == qfkUnknown ? TVariant() : Value; }

void TQXFieldClient::SetAsVariant(const TVariant& /*value*/) {}

// Wide text takes two bytes per character and an odd byte count rounds up: a DataSize of 20 gives
// 10 characters, 21 gives (21 + 1) / 2 = 11.
void TQXFieldClient::UpdateTextLength() {
  if (FieldType == qftWideString)
    MaxLength = static_cast<std::uint16_t>((DataSize + 1) / 2);
  else
    MaxLength = DataSize;
}

// True means that TableClient is set, also for a LocalOnly client, since the null test comes
// before the LocalOnly shortcut. The request helpers rely on this when they use TableClient
// without a test of their own.
bool TQXFieldClient::CheckClient(const char* operation) {
  if (ClientGuard) return false;
  if (!TableClient) {
    // The guard is set before the error is raised, so a missing table client is reported once;
    // later calls return false at the top and their callers stop quietly.
    ClientGuard = true;
    RaiseError(operation, kMsgTableUnknown);
  }
  // A client without an agent still serves its table client's cache.
  if (LocalOnly) return true;
  // The handle is tested against its session before the object check, so that a handle left from
  // an ended session does not count as a live agent.
  ForgetStaleHandle();
  return CheckClientObject(*this, operation, TableClient->GetClient(), ClientGuard, LocalOnly);
}

// There are two ways to fail: false when CheckClient refuses, an exception when the definition is
// incomplete. Callers must test the result as well as expect the exception. The order decides
// which message is seen when several parts are missing.
bool TQXFieldClient::FieldCheck(bool requireActive) {
  static constexpr const char* M = "FieldCheck";
  if (!CheckClient(M)) return false;
  if (FieldKind == qfkUnknown) RaiseError(M, dsmsg::kFieldKindUnknown);
  if (FieldType == qftUnknown) RaiseError(M, dsmsg::kFieldTypeUnknown);
  if (Name().empty()) RaiseError(M, dsmsg::kFieldNameUnknown);
  if (requireActive && !TableClient->GetActive()) RaiseError(M, kMsgNotActive);
  return true;
}

bool TQXFieldClient::CanModify() const {
  // While a key is being edited the values are search values, not record data, so a read-only
  // field may take them. Passing this test is not yet consent, as OnCanModify is still asked.
  if (ReadOnly && TableClient && TableClient->GetState() != qdsSetKey) return false;
  if (OnCanModify) {
    // Preset to false, so a handler that leaves its argument alone refuses the change.
    bool allow = false;
    OnCanModify(allow);
    return allow;
  }
  return true;
}

void TQXFieldClient::CheckModify(const char* operation) {
  // A refused check returns without an error; only a field that passes it and cannot be modified
  // raises.
  if (!FieldCheck(true)) return;
  if (!CanModify()) RaiseError(operation, dsmsg::kReadOnlyField);
}

// ---------------------------------------------------------------------------
// Stored-field clients

TQXDataFieldClient::TQXDataFieldClient(TQXFieldType type) {
  FieldKind = qfkData;
  SetFieldType(type);
}

// A LocalOnly client counts as defined even with FieldNo at -1, whereas FieldCheck raises for that
// number in every case.
bool TQXDataFieldClient::IsDefined() const { return TQXFieldClient::IsDefined() && (LocalOnly || FieldNo >= 0); }

void TQXDataFieldClient::Update(bool reset) {
  TQXFieldClient::Update(reset);
  if (!TableClient) return;
  // Only a client with an agent resolves its number here; a LocalOnly one finds it in the field
  // information below, and only for the three sized types.
  if (reset && FieldNo < 0 && !LocalOnly) FieldNo = TableClient->IndexOfFields(Name());
  // Only these three types need a size from elsewhere; the others are finished with the base
  // template.
  if (FieldType != qftLongString && FieldType != qftBytes && FieldType != qftWideString) return;
  if (LocalOnly) {
    // The field information is read once; InfoPending stays false until a new name or table client
    // sets it again.
    if (!InfoPending) return;
    TableClient->UpdateProperties();
    const std::vector<TQXFieldInfo>& infos = TableClient->GetFieldsInfoList();
    if (reset || FieldNo < 0) {
      FieldNo = -1;
      // Names are compared without regard to case. The loop does not stop at a match, so with
      // duplicates the last one gives the number; with none the number stays -1.
      for (std::size_t i = 0; i < infos.size(); ++i)
        if (platform::AnsiUpperCase(infos[i].Name) == platform::AnsiUpperCase(Name()))
          FieldNo = static_cast<std::int16_t>(i);
    }
    // The number may come from an earlier binding, so it is checked against the present list
    // before it is used as an index.
    if (FieldNo >= 0 && static_cast<std::size_t>(FieldNo) < infos.size()) {
      // A size already known is kept; only a zero is filled in.
      if (DataSize == 0) DataSize = static_cast<std::uint16_t>(infos[static_cast<std::size_t>(FieldNo)].Size);
      UpdateTextLength();
    }
    InfoPending = false;
  } else if (DataSize != 0) {
    UpdateTextLength();
  } else if (SendMethod("GetSize", qfmGetSize)) {
    // The reply to GetSize lies in the shared analyser, so it is read before anything else is
    // sent.
    DataSize = Analyser().ReadWord();
    UpdateTextLength();
  }
}

void TQXDataFieldClient::SetDataSet(TQXTableClient* tableClient) {
  // The comparison has to come first, because the base call overwrites TableClient.
  const bool changed = tableClient != TableClient;
  TQXFieldClient::SetDataSet(tableClient);
  if (!changed) return;
  if (TableClient && TableClient->GetActive()) Update(true);
  InfoPending = true;
}

void TQXDataFieldClient::SetName(const std::string& name) {
  const bool changed = name != Name();
  TQXFieldClient::SetName(name);
  // The base call returns without storing the name when its client check refuses; the second test
  // catches that case, so the number is not looked up under a name that was not taken.
  if (!changed || Name() != name) return;
  if (TableClient) Update(true);
  InfoPending = true;
}

void TQXDataFieldClient::Empty() {
  if (!WriteChecks()) return;
  // The request goes first: when it is not sent, the cache keeps its value and OnChange does not
  // fire.
  if (!LocalOnly && !SendMethod("Empty", qfmEmpty)) return;
  StoreValue(TVariant::Null());
  Changed();
}

void TQXDataFieldClient::SetAsString(const std::string& value) {
  static constexpr const char* M = "SetAsString";
  if (!WriteChecks()) return;
  // The same value goes two ways: the lambda writes it as the request's item, and the variant
  // becomes the new cached value. When WriteChecks refuses, the setter has returned already,
  // without an error of its own.
  SendValue(M, qfmSetAsString, TVariant(value), [&](TQXMessageAnalyser& a) { a.WriteAnsiString(value); });
}

void TQXDataFieldClient::SetAsVariant(const TVariant& value) {
  static constexpr const char* M = "SetAsVariant";
  if (!WriteChecks()) return;
  SendValue(M, qfmSetAsVariant, value, [&](TQXMessageAnalyser& a) { a.WriteVariant(value); });
}

void TQXDataFieldClient::AssignToCell(TQXMemoryCell& cell) {
  // An empty value clears the cell here; the base would give it the field's type and a zero-filled
  // value, which cannot be told from a real 0.
  if (EmptyFlag) {
    cell.Clear();
    return;
  }
  TQXFieldClient::AssignToCell(cell);
}

bool TQXDataFieldClient::FieldCheck(bool /*requireActive*/) {
  if (!TQXFieldClient::FieldCheck(true)) return false;
  if (FieldNo < 0) RaiseError("FieldCheck", dsmsg::kFieldUnknown);
  return true;
}

// ---------------------------------------------------------------------------
// Definition and binding

TQXFieldClient::~TQXFieldClient() {
  // A destructor raises nothing: an agent that cannot be reached now is
  // freed with its session.
  try {
    // Destructors are noexcept by default, so an exception leaving this block would end the
    // program. The derived part is already destroyed at this point, so virtual calls on this
    // object reach this class's versions, and the pure virtual GetAgentClass must not be called.
    ForgetStaleHandle();
    if (!LocalOnly && HasHandle() && agentClient_ && agentClient_->HasHandle()) agentClient_->FreeAgent(*this);
  } catch (const std::exception&) {
    ClearFirstError();
  }
}

void TQXFieldClient::ForgetStaleHandle() {
  if (agentClient_) ForgetStaleAgent(*this, agentClient_, agentSession_);
}

bool TQXFieldClient::IsDefined() const {
  return TQXBaseField::IsDefined() && TableClient != nullptr && (LocalOnly || HasHandle());
}

void TQXFieldClient::Update(bool /*reset*/) {
  StdType = QXFieldTypeToDBType(FieldType);
  GetFieldTypeFormat(FieldType, ValidChars, Alignment, MaxLength, Mask, Visible, DataSize, GetAdvancedMode());
}

bool TQXFieldClient::GetAdvancedMode() const { return TableClient != nullptr && TableClient->GetAdvancedMode(); }

void TQXFieldClient::CreateAgent() {
  TQXClient* client = TableClient ? TableClient->GetClient() : nullptr;
  // Must come before the HasHandle test: a stale handle would otherwise look like an existing
  // agent and no new one would be created.
  ForgetStaleHandle();
  if (LocalOnly || HasHandle()) return;
  if (!TableClient) RaiseError("CreateAgent", kMsgTableUnknown);
  if (!client) RaiseError("CreateAgent", kUndefinedMessageClientManager);
  client->CreateAgent(*this, GetAgentClass());
  // The client and its session are recorded together after the creation; ForgetStaleHandle and the
  // destructor judge the handle by this pair.
  agentClient_ = client;
  agentSession_ = client->Session();
}

void TQXFieldClient::FreeAgent() {
  TQXClient* client = TableClient ? TableClient->GetClient() : nullptr;
  ForgetStaleHandle();
  if (LocalOnly || !HasHandle()) return;
  if (!TableClient) RaiseError("FreeAgent", kMsgTableUnknown);
  if (!client) RaiseError("FreeAgent", kUndefinedMessageClientManager);
  // When the data client has no handle itself, nothing is sent and the field's handle is just
  // dropped below.
  if (client->HasHandle()) client->FreeAgent(*this);
  Handle = -1;
}

void TQXFieldClient::SetDataSet(TQXTableClient* tableClient) {
  static constexpr const char* M = "SetDataSet";
  if (tableClient == TableClient) return;
  // The old agent is freed while TableClient still names the old table, since FreeAgent reaches
  // the data client through it. Only then is the pointer changed and an agent created for the new
  // table.
  FreeAgent();
  TableClient = tableClient;
  CreateAgent();
  if (!LocalOnly) {
    if (!BeginMethod(M, qfmSetDataSet)) return;
    // The agent learns its table by the table client's own handle. TableClient is not null here,
    // because CreateAgent raises for a client that is not LocalOnly and has no table client.
    Analyser().WriteInteger(TableClient->Handle);
    Transact(M);
  }
  if (OnDefinitionChange) OnDefinitionChange();
}

bool TQXFieldClient::SendsDefinition() const { return !InitPending && !LocalOnly; }

void TQXFieldClient::SetName(const std::string& name) {
  static constexpr const char* M = "SetName";
  // The client check runs even while the definition is pending, so a name can be given only after
  // a table client is bound. The same holds for the alias and the caption.
  if (name == Name() || !CheckClient(M)) return;
  // Sent before it is stored: an exception from the request leaves the old name in place.
  if (SendsDefinition()) TableClient->GetClient()->SendStringRequest(*this, M, qnmObjectMethod, qfmSetName, name);
  TQXBaseField::SetName(name);
}

void TQXFieldClient::SetAlias(const std::string& alias) {
  static constexpr const char* M = "SetAlias";
  if (!CheckClient(M)) return;
  if (SendsDefinition()) TableClient->GetClient()->SendStringRequest(*this, M, qnmObjectMethod, qfmSetAlias, alias);
  Alias = alias;
}

void TQXFieldClient::SetCaption(const std::string& caption) {
  static constexpr const char* M = "SetCaption";
  if (!CheckClient(M)) return;
  if (SendsDefinition()) TableClient->GetClient()->SendStringRequest(*this, M, qnmObjectMethod, qfmSetCaption, caption);
  Caption = caption;
}

void TQXFieldClient::SetVisible(bool value) {
  if (InitPending) {
    // While pending no client check is made, so this works before a table client is bound.
    Visible = value;
    return;
  }
  SendByteProperty("SetVisible", qfmSetVisible, Visible, value);
}

void TQXFieldClient::SetReadOnly(bool value) {
  if (FieldType == qftUnknown) {
    ReadOnly = true;
    StoredReadOnly = value;
  } else if (IsAutoIncFieldType(FieldType)) {
    ReadOnly = StoredReadOnly = true;
  } else {
    ReadOnly = StoredReadOnly = value;
  }
  if (!InitPending) SendByteProperty("SetReadOnly", qfmSetReadOnly, ReadOnly, value);
}

void TQXFieldClient::SetDefaultValue(const TVariant& value) {
  static constexpr const char* M = "SetDefaultValue";
  // Without a request to send there is no check at all; otherwise BeginMethod makes it, and a
  // refusal leaves the old default.
  if (SendsDefinition()) {
    if (!BeginMethod(M, qfmSetDefaultValue)) return;
    Analyser().WriteVariant(value);
    Transact(M);
  }
  DefaultValue = value;
}

// Only the type and its data-set type change here; the mask, valid characters and lengths stay
// those of the old type until Update runs.
void TQXFieldClient::SetFieldType(TQXFieldType type) {
  if (type == FieldType) return;
  FieldType = type;
  StdType = QXFieldTypeToDBType(type);
}

void TQXFieldClient::Initialize() {
  static constexpr const char* M = "Initialize";
  if (!InitPending) return;
  if (!LocalOnly) {
    if (!BeginMethod(M, qfmInitialize)) return;
    TQXMessageManager& m = Analyser().Manager();
    m.WriteItems([&] {
      // The order of these six items is part of the request's format and must match what the agent
      // reads.
      m.WriteAnsiString(Name());
      m.WriteAnsiString(Alias);
      m.WriteAnsiString(Caption);
      m.WriteBoolean(ReadOnly);
      m.WriteBoolean(Visible);
      m.WriteVariant(DefaultValue);
    });
    Transact(M);
  }
  // Cleared only after the request, so a refused check leaves the definition pending and
  // Initialize can be called again. Update then runs with reset false, which does not look up a
  // field number by name.
  InitPending = false;
  if (TableClient) Update(false);
}

// ---------------------------------------------------------------------------
// Requests

TQXMessageAnalyser& TQXFieldClient::Analyser() { return TableClient->GetClient()->Analyser(); }

bool TQXFieldClient::SendMethod(const char* operation, std::uint16_t code) {
  if (!CheckClient(operation)) return false;
  return TableClient->GetClient()->SendRequest(*this, operation, qnmObjectMethod, code);
}

bool TQXFieldClient::BeginMethod(const char* operation, std::uint16_t code) {
  if (!CheckClient(operation)) return false;
  return TableClient->GetClient()->BeginRequest(operation, qnmObjectMethod, code);
}

// Only valid after a BeginMethod that returned true: that call has checked TableClient and opened
// the request which is finished here.
void TQXFieldClient::Transact(const char* operation) { TableClient->GetClient()->Transact(this, operation, false); }

bool TQXFieldClient::SendByteProperty(const char* operation, std::uint16_t code, bool& member, bool value) {
  if (!CheckClient(operation)) return false;
  // The member is set before the request, so it holds the new value even when the request raises;
  // SendSizing and SendValue store only afterwards.
  member = value;
  if (!LocalOnly) TableClient->GetClient()->SendByteRequest(*this, operation, qnmObjectMethod, code, value);
  return true;
}

void TQXFieldClient::SendValue(const char* operation, std::uint16_t code, const TVariant& value,
                               const std::function<void(TQXMessageAnalyser&)>& write) {
  // A setter that does not send still stores and notifies. One that sends stops at a refused
  // check, so the cache changes and OnChange fires only after the request is through.
  if (SendsValues()) {
    if (!BeginMethod(operation, code)) return;
    write(Analyser());
    Transact(operation);
  }
  StoreValue(value);
  Changed();
}

void TQXFieldClient::SendDecimals(std::int8_t value, std::int8_t& decimals) {
  static constexpr const char* M = "SetDecimals";
  if (value > 4) RangeError(M, Int64ToText(value), "-1", "4");
  // Stored ahead of the request, so a LocalOnly client, which returns at the next line, keeps the
  // value too.
  decimals = value;
  if (LocalOnly || !BeginMethod(M, qfmSetDecimals)) return;
  Analyser().WriteShortInt(value);
  Transact(M);
}

void TQXFieldClient::SendSizing(bool value, bool& sizing) {
  static constexpr const char* M = "SetSizing";
  if (value == sizing) return;
  if (!LocalOnly) {
    if (!BeginMethod(M, qfmSetSizing)) return;
    Analyser().WriteBoolean(value);
    Transact(M);
  }
  sizing = value;
}

void TQXFieldClient::IncompatibleTypes(const char* operation) const {
  RaiseErrorFmt(operation, kMsgIncompatible, {Name()});
  __builtin_unreachable();
}

void TQXFieldClient::RangeError(const char* operation, const std::string& value, const std::string& low,
                                const std::string& high) const {
  RaiseErrorFmt(operation, dsmsg::kValueRange, {Name(), value, low, high});
  __builtin_unreachable();
}

// ---------------------------------------------------------------------------
// The value interface: the cache, converted

namespace {

template <class T, class Convert>
T Cached(TQXFieldClient& field, Convert convert) {
  // A refused check and an empty value both read as the type's zero: 0, false or an empty string.
  // Callers that must tell an empty field from a real zero ask IsEmpty.
  if (!field.ValueCheck() || field.Value.IsEmptyOrNull()) return T{};
  return convert(field.Value);
}

}  // namespace

void TQXFieldClient::Empty() {
  if (!WriteChecks()) return;
  if (SendsValues() && !SendMethod("Empty", qfmEmpty)) return;
  StoreValue(TVariant::Null());
  Changed();
}

// A field whose check is refused counts as empty. ValueCheck is called first and may raise for an
// incomplete definition.
bool TQXFieldClient::IsEmpty() { return !ValueCheck() || EmptyFlag || Value.IsEmptyOrNull(); }

std::string TQXFieldClient::GetAsString() {
  return Cached<std::string>(*this, [](const TVariant& v) { return v.ToString(); });
}
std::uint64_t TQXFieldClient::GetAsCardinal() {
  // The signed 64 bits are reinterpreted, not range-checked: a cached -1 is read as
  // 18446744073709551615.
  return Cached<std::uint64_t>(*this, [](const TVariant& v) { return static_cast<std::uint64_t>(v.ToInt64()); });
}
std::int64_t TQXFieldClient::GetAsInteger() {
  return Cached<std::int64_t>(*this, [](const TVariant& v) { return v.ToInt64(); });
}
TExtended TQXFieldClient::GetAsFloat() {
  // The value passes through a double, so the wider result type brings no more than double
  // precision.
  return Cached<TExtended>(*this, [](const TVariant& v) { return static_cast<TExtended>(v.ToDouble()); });
}
TDateTime TQXFieldClient::GetAsDateTime() {
  return Cached<TDateTime>(*this, [](const TVariant& v) { return v.ToDate(); });
}
bool TQXFieldClient::GetAsBoolean() {
  return Cached<bool>(*this, [](const TVariant& v) { return v.ToBoolean(); });
}
TCurrencyValue TQXFieldClient::GetAsCurrency() {
  return Cached<TCurrencyValue>(*this, [](const TVariant& v) { return v.ToCurrency(); });
}
// Goes through the virtual GetAsString, so a family that overrides that one changes this reading
// as well.
std::string TQXFieldClient::GetAsLongString() { return GetAsString(); }
std::u16string TQXFieldClient::GetAsWideString() {
  return Cached<std::u16string>(*this, [](const TVariant& v) { return v.ToWideString(); });
}
std::string TQXFieldClient::GetAsRawString() { return GetAsString(); }

// From here on the base setters all raise; a family overrides those its type can take.
void TQXFieldClient::SetAsString(const std::string&) { IncompatibleTypes("SetAsString"); }
void TQXFieldClient::SetAsCardinal(std::uint64_t) { IncompatibleTypes("SetAsCardinal"); }
void TQXFieldClient::SetAsInteger(std::int64_t) { IncompatibleTypes("SetAsInteger"); }
void TQXFieldClient::SetAsFloat(TExtended) { IncompatibleTypes("SetAsFloat"); }
void TQXFieldClient::SetAsDateTime(TDateTime) { IncompatibleTypes("SetAsDateTime"); }
void TQXFieldClient::SetAsBoolean(bool) { IncompatibleTypes("SetAsBoolean"); }
void TQXFieldClient::SetAsCurrency(TCurrencyValue) { IncompatibleTypes("SetAsCurrency"); }
void TQXFieldClient::SetAsLongString(const std::string&) { IncompatibleTypes("SetAsLongString"); }
void TQXFieldClient::SetAsWideString(const std::u16string&) { IncompatibleTypes("SetAsWideString"); }
void TQXFieldClient::SetAsRawString(const std::string&) { IncompatibleTypes("SetAsRawString"); }

std::string TQXFieldClient::GetDisplayText() {
  // The text comes straight from the cache without ValueCheck, so displaying a field does not
  // raise the check errors.
  return FieldValueToText(Value, FieldType, EmptyFlag, DisplayDecimals());
}

void TQXFieldClient::AssignFromCell(const TQXMemoryCell&) {}

void TQXFieldClient::AssignToCell(TQXMemoryCell& cell) {
  const auto cellType = static_cast<TQXMemoryCellType>(FieldTypeToCellType(FieldType));
  if (cellType == qmcEmpty) {
    cell.Clear();
    return;
  }
  // The type is set first, since PutSlotValue writes into the cell's Data up to its Size. A cell
  // of size 0 is left without a write.
  cell.SetValueType(cellType, DataSize);
  if (cell.Size > 0) PutSlotValue(FieldType, Value, static_cast<std::uint8_t*>(cell.Data), cell.Size);
}

void PutSlotValue(TQXFieldType type, const TVariant& value, std::uint8_t* out, std::size_t size) {
  // The whole slot is zeroed first, so short values need no padding later and an early return
  // leaves a defined slot. out must have room for size bytes.
  std::fill(out, out + size, std::uint8_t{0});
  if (value.IsEmptyOrNull()) return;
  // Ten bytes hold the widest number form, the extended one.
  std::uint8_t bytes[10] = {};
  std::size_t width = 0;
  switch (type) {
    case qftByte:
    case qftShortInt:
    case qftAutoInc8:
    case qftBoolean:
      // The cast keeps the low byte only: 300 is stored as 300 - 256 = 44, and a ShortInt of -1 as
      // 0xFF.
      bytes[0] = type == qftBoolean ? (value.ToBoolean() ? 1 : 0) : static_cast<std::uint8_t>(value.ToInt64());
      width = 1;
      break;
    case qftWord:
    case qftSmallInt:
    case qftAutoInc16:
      // Low byte first: 513, which is 0x0201, becomes the bytes 01 02. Signed and unsigned types
      // share the branch because their bits are the same.
      PutLE16(bytes, static_cast<std::uint16_t>(value.ToInt64()));
      width = 2;
      break;
    case qftLongWord:
    case qftLongInt:
    case qftAutoInc32:
      PutLE32(bytes, static_cast<std::uint32_t>(value.ToInt64()));
      width = 4;
      break;
    case qftUInt64:
    case qftInt64:
    case qftAutoInc64:
    case qftCurrency:
      PutLE64(bytes, static_cast<std::uint64_t>(type == qftCurrency ? value.ToCurrency() : value.ToInt64()));
      width = 8;
      break;
    case qftComp:
      // The number is rounded to a whole one, halves away from zero: 2.5 becomes 3 and -2.5
      // becomes -3.
      PutLE64(bytes, static_cast<std::uint64_t>(std::llround(value.ToDouble())));
      width = 8;
      break;
    case qftSingle:
      PutLEFloat(bytes, static_cast<float>(value.ToDouble()));
      width = 4;
      break;
    case qftReal48:
      DoubleToReal48(value.ToDouble(), bytes);
      width = 6;
      break;
    case qftExtended:
      DoubleToExtended(value.ToDouble(), bytes);
      width = 10;
      break;
    case qftDouble:
    case qftDate:
    case qftTime:
    case qftSmallTime:
    case qftDateTime:
    case qftSmallDateTime:
      PutLEDouble(bytes, type == qftDouble ? value.ToDouble() : value.ToDate());
      width = 8;
      break;
    case qftLongString:
    case qftBytes: {
      const std::string text = value.ToString();
      // Longer text is cut at the slot's end without a closing zero: ten characters in a slot of 6
      // fill all six bytes. Readers therefore stop at the end of the slot as well as at a zero.
      std::memcpy(out, text.data(), std::min(size, text.size()));
      return;
    }
    case qftWideString: {
      const std::u16string text = value.ToWideString();
      // Only whole units are written: with a size of 5 the indexes 0 and 1 pass, since 3 < 5, and
      // index 2 fails, since 5 is not below 5, so the last byte stays zero.
      for (std::size_t i = 0; i < text.size() && 2 * i + 1 < size; ++i)
        PutLE16(out + 2 * i, static_cast<std::uint16_t>(text[i]));
      return;
    }
    default:
      return;
  }
  // The smaller of the two lengths is copied: a 4-byte value in a slot of 8 leaves four zeros
  // behind it, and a slot that is too short gets the low bytes without being overrun.
  std::memcpy(out, bytes, std::min(size, width));
}

std::string SlotText(std::span<const std::uint8_t> slot) {
  // Without a zero byte the whole slot is the text. A value that contains a zero byte itself ends
  // there.
  return std::string(slot.begin(), std::find(slot.begin(), slot.end(), std::uint8_t{0}));
}

std::u16string SlotWideText(std::span<const std::uint8_t> slot) {
  std::u16string text;
  // The test i + 1 < size also holds for an empty slot, where size - 1 would wrap around; an odd
  // last byte is ignored.
  for (std::size_t i = 0; i + 1 < slot.size(); i += 2) {
    const auto unit = static_cast<char16_t>(GetLE16(slot.data() + i));
    if (unit == 0) break;
    text.push_back(unit);
  }
  return text;
}

std::string TQXFieldClient::AgentClassOfName() const {
  std::string name = ClassName();
  const auto at = name.rfind("Client");
  // The last "Client" in the name is replaced, 6 being its length: TQXByteDataFieldClient gives
  // TQXByteDataFieldAgent. A name without it is returned as it is.
  return at == std::string::npos ? name : name.replace(at, 6, "Agent");
}

std::int64_t TQXFieldClient::LookupRecordNo() { return TableClient ? TableClient->GetRecordNo() : 0; }

void TQXFieldClient::GetLookupAttributes(TQXField& lookup) const {
  lookup.StdType = StdType;
  lookup.MaxLength = MaxLength;
  lookup.ValidChars = ValidChars;
  lookup.Mask = Mask;
  lookup.Alignment = Alignment;
  lookup.InvertValidChars = InvertValidChars;
}

bool TQXFieldClient::LookupDecimals(std::int8_t& decimals) const {
  // For other types decimals is left untouched, so the caller keeps its own setting.
  if (FieldType != qftCurrency) return false;
  decimals = static_cast<std::int8_t>(DisplayDecimals());
  return true;
}

}  // namespace qx
