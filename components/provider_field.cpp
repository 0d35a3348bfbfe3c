// The field provider: the engine field factory by kind, type and side, the
// view operations of the table provider that follow the same table, and
// the type-checked accessors.
#include "components/provider_field.h"

#include "components/field_messages.h"
#include "components/provider_table.h"
#include "foundation/char_sets.h"
#include "network/calculated_field_clients.h"
#include "network/data_field_clients.h"
#include "network/table_client.h"
#include "tables/datasets/calculated_fields.h"
#include "tables/datasets/data_fields.h"
#include "tables/datasets/lookup_field.h"
#include "tables/datasets/table.h"

namespace qx {

namespace {

constexpr const char* kIncomplete = fieldmsg::kIncompleteDefinition;
constexpr const char* kIncompatible = "Field \"%s\" and value has incompatible types";
constexpr const char* kSizeFixed = "Field size can not be changed";
constexpr const char* kUnknownType = "Unknown field type \"%s\"";
constexpr const char* kUnknownKind = "Unknown field kind: \"%s\"";

// The types the variant and text accessors refuse. SetType can leave qftUnknown in place, but
// CheckCanValue has already rejected it by the time the accessors ask.
bool IsByteArrayType(TQXFieldType t) {
  return t == qftUnknown || t == qftBytes || t == qftVarBytes || t == qftBitmap || t == qftFmtText;
}
// Like the other range tests here, this relies on the declaration order of TQXFieldType: a code
// inserted between the bounds joins the group without any change in this function. The types lie
// in two runs because the enumeration does not keep them together.
bool IsIntegerType(TQXFieldType t) { return (t >= qftByte && t <= qftAutoInc64) || (t >= qftUInt64 && t <= qftAutoInc8); }
// These stored types go through the engine's cardinal calls instead of its signed ones. The
// auto-increment types are not listed, so they count as signed.
bool IsUnsignedType(TQXFieldType t) {
  return t == qftByte || t == qftWord || t == qftLongWord || t == qftUInt64;
}
bool IsDateTimeType(TQXFieldType t) { return (t >= qftDate && t <= qftDateTime) || t == qftSmallDateTime; }
bool IsFloatType(TQXFieldType t) { return t >= qftSingle && t <= qftComp; }
bool IsStringType(TQXFieldType t) { return t == qftLongString || t == qftWideString; }
bool IsWideType(TQXFieldType t) { return t == qftWideString || t == qftWideMemo; }

// The result type a calculated field of the type code is made with; 0
// where no calculated class serves the code.
TQXFieldType CalculatedGroup(TQXFieldType t) {
  // Integers of every width share one 64-bit class, so a calculated qftByte and a calculated
  // qftUInt64 both become qftInt64. The first range stops at qftInt64, and qftUInt64 is named
  // separately because it lies outside it.
  if ((t >= qftByte && t <= qftInt64) || t == qftUInt64) return qftInt64;
  if (IsDateTimeType(t)) return qftDateTime;
  if (IsFloatType(t)) return qftExtended;
  // These types are their own group. Both string types stay distinct, and the remote factory
  // passes the exact one on to the shared string class.
  if (t == qftCurrency || t == qftBoolean || IsStringType(t)) return t;
  return qftUnknown;
}

template <class F>
std::unique_ptr<TQXFieldClient> Make() {
  // The conversion to the base pointer lets every branch of the factory return the same type. What
  // a caller does with the result afterwards is therefore limited to the members of
  // TQXFieldClient.
  return std::make_unique<F>();
}

}  // namespace

// Returns null, not an error, for a combination that has no engine class. CreateEngineField takes
// null as "not creatable" and leaves the provider without an engine field, which CheckParams
// reports on first use.
std::unique_ptr<TQXField> CreateLocalEngineField(TQXFieldKind kind, TQXFieldType type) {
  switch (kind) {
    case qfkData:
      // qftGUID itself passes, so a local table can have a stored GUID field. The remote factory
      // has no case for it.
      if (type == qftUnknown || type > qftGUID) return nullptr;
      return CreateDataField(type);
    case qfkCalculated: {
      const TQXFieldType group = CalculatedGroup(type);
      if (group == qftUnknown) return nullptr;
      return CreateCalculatedField(group);
    }
    // The type code is not looked at for a lookup.
    case qfkLookup: return std::make_unique<TQXLookupField>();
    default: return nullptr;
  }
}

// The remote counterpart of CreateLocalEngineField, with the same null result for an unsupported
// combination. Calculated types are reduced by CalculatedGroup on both sides, so the two sides
// accept the same calculated types.
std::unique_ptr<TQXFieldClient> CreateRemoteEngineField(TQXFieldKind kind, TQXFieldType type) {
  if (kind == qfkLookup) return Make<TQXLookupFieldClient>();
  if (kind == qfkCalculated) {
    switch (CalculatedGroup(type)) {
      case qftInt64: return Make<TQXIntegerCalculatedFieldClient>();
      case qftDateTime: return Make<TQXDateTimeCalculatedFieldClient>();
      case qftExtended: return Make<TQXFloatCalculatedFieldClient>();
      case qftCurrency: return Make<TQXCurrencyCalculatedFieldClient>();
      case qftBoolean: return Make<TQXBooleanCalculatedFieldClient>();
      // One class serves both string types, so the object has to be told which it is. The original
      // type is passed, which here equals the group.
      case qftLongString:
      case qftWideString: {
        auto f = Make<TQXStringCalculatedFieldClient>();
        f->SetFieldType(type);
        return f;
      }
      default: return nullptr;
    }
  }
  if (kind != qfkData) return nullptr;
  switch (type) {
    case qftByte: return Make<TQXByteDataFieldClient>();
    case qftWord: return Make<TQXWordDataFieldClient>();
    case qftLongWord: return Make<TQXLongWordDataFieldClient>();
    case qftShortInt: return Make<TQXShortIntDataFieldClient>();
    case qftSmallInt: return Make<TQXSmallIntDataFieldClient>();
    case qftLongInt: return Make<TQXLongIntDataFieldClient>();
    case qftInt64: return Make<TQXInt64DataFieldClient>();
    case qftAutoInc64: return Make<TQXAutoInc64DataFieldClient>();
    case qftDate: return Make<TQXDateDataFieldClient>();
    case qftTime: return Make<TQXTimeDataFieldClient>();
    case qftSmallTime: return Make<TQXSmallTimeDataFieldClient>();
    case qftDateTime: return Make<TQXDateTimeDataFieldClient>();
    case qftSingle: return Make<TQXSingleDataFieldClient>();
    case qftReal48: return Make<TQXReal48DataFieldClient>();
    case qftDouble: return Make<TQXDoubleDataFieldClient>();
    case qftExtended: return Make<TQXExtendedDataFieldClient>();
    case qftComp: return Make<TQXCompDataFieldClient>();
    case qftCurrency: return Make<TQXCurrencyDataFieldClient>();
    case qftBoolean: return Make<TQXBooleanDataFieldClient>();
    case qftLongString: return Make<TQXLongStringDataFieldClient>();
    case qftBytes: return Make<TQXBytesDataFieldClient>();
    case qftLongMemo: return Make<TQXLongMemoDataFieldClient>();
    // Three stored types share the variable-bytes client. Without SetFieldType the object could
    // not tell a bitmap or formatted text from plain variable bytes.
    case qftVarBytes:
    case qftBitmap:
    case qftFmtText: {
      auto f = Make<TQXVarBytesDataFieldClient>();
      f->SetFieldType(type);
      return f;
    }
    case qftWideString: return Make<TQXWideStringDataFieldClient>();
    case qftWideMemo: return Make<TQXWideMemoDataFieldClient>();
    case qftSmallDateTime: return Make<TQXSmallDateTimeDataFieldClient>();
    case qftUInt64: return Make<TQXUInt64DataFieldClient>();
    case qftAutoInc32: return Make<TQXAutoInc32DataFieldClient>();
    case qftAutoInc16: return Make<TQXAutoInc16DataFieldClient>();
    case qftAutoInc8: return Make<TQXAutoInc8DataFieldClient>();
    default: return nullptr;  // a GUID column has no remote field
  }
}

// ---------------------------------------------------------------------------
// Definition

TQXProviderField::TQXProviderField(bool designing) : designing_(designing) {}

// The engine field goes first, while table_ is still set, because FreeEngineField needs the table
// to take the field out of its views. Unregistering then keeps the table's list from holding a
// dangling pointer.
TQXProviderField::~TQXProviderField() {
  FreeEngineField();
  if (table_) table_->UnregisterField(this);
}

// A field is bound to one table at a time: a second call is ignored until DetachTable or
// TableDestroyed has cleared table_. Null does not detach.
void TQXProviderField::SetTable(TQXProviderTable* table) {
  if (table_ || !table) return;
  table_ = table;
  table_->RegisterField(this);
  CreateEngineField();
}

// Kind, type and name are fixed while an engine field exists, and a change is then silently
// ignored. Each of these setters tries to create the engine field, so they may come in any order.
// With SetTable, SetKind(qfkData), SetType(qftLongInt) and SetName("Id"), the first three attempts
// stop at the guard in CreateEngineField and the last one creates the field, provided the table
// has its engine.
void TQXProviderField::SetKind(TQXFieldKind kind) {
  if (kind == kind_ || engine_) return;
  kind_ = kind;
  CreateEngineField();
}

void TQXProviderField::SetType(TQXFieldType type) {
  if (type == type_ || engine_) return;
  type_ = type;
  CreateEngineField();
}

void TQXProviderField::SetName(const std::string& name) {
  if (name == name_ || engine_) return;
  name_ = name;
  CreateEngineField();
}

// Unlike the name, the alias may change while the engine field exists and is passed on to it. It
// is also no condition for creation: an empty alias is accepted.
void TQXProviderField::SetAlias(const std::string& alias) {
  if (alias == alias_) return;
  alias_ = alias;
  if (local_)
    local_->Alias = alias;
  else if (remote_)
    remote_->SetAlias(alias);
  else
    CreateEngineField();
}

// Builds the engine field once kind, type, table and name are all known, and does nothing if one
// is missing or a field already exists. Callers can therefore call it after any change. Afterwards
// engine_ owns the object and exactly one of local_ and remote_ points to the same object with its
// concrete side.
void TQXProviderField::CreateEngineField() {
  if (engine_ || kind_ == qfkUnknown || type_ == qftUnknown || !table_ || name_.empty()) return;
  // The branch below takes a missing local table to mean a remote one, so a table without any
  // engine has to be ruled out first.
  if (!table_->HasEngine()) return;
  if (TQXTable* t = table_->LocalTable()) {
    std::unique_ptr<TQXField> f = CreateLocalEngineField(kind_, type_);
    if (!f) return;
    // The object stays in the local pointer until it is set up. If one of these calls throws, it
    // is freed and the provider remains without an engine field.
    f->SetDataSet(t);
    f->SetName(name_);
    f->Alias = alias_;
    // The back pointer is how TQXProviderTable::GetField gets from an engine view to its provider
    // field.
    f->ProviderField = this;
    local_ = f.get();
    engine_ = std::move(f);
  } else {
    std::unique_ptr<TQXFieldClient> f = CreateRemoteEngineField(kind_, type_);
    if (!f) return;
    // Set before any other call on the client object, so that a field made while designing is
    // already marked local-only when it is given its table and name.
    f->LocalOnly = designing_;
    f->SetDataSet(table_->RemoteTable());
    f->RequireInitialize();
    f->SetName(name_);
    f->SetAlias(alias_);
    f->ProviderField = this;
    remote_ = f.get();
    engine_ = std::move(f);
  }
  // Source and result may have been set before this lookup had an engine field, when the setters
  // could only store them. They are applied now, after local_ or remote_ is set, because the
  // setters work through those pointers.
  if (kind_ == qfkLookup) {
    if (source_) SetSourceField(source_);
    if (result_) SetResultField(result_);
  }
  OnCreated();
  // Initialization comes last, after the name, alias, lookup links and whatever OnCreated sets. It
  // completes what RequireInitialize announced above.
  if (remote_) remote_->Initialize();
}

// Takes the engine field out of the table's views and frees it exactly once. Who frees it depends
// on the side: the local table leaves the object to engine_, while the table client deletes what
// it removes. Name, kind, type and table stay, so the field can be created again.
void TQXProviderField::FreeEngineField() {
  if (!engine_) return;
  if (table_) {
    // A field can exist without being a view, since creation does not add it to the views list.
    // HasField keeps DeleteView from being called for such a field.
    if (TQXTable* t = table_->LocalTable(); t && local_ && t->HasField(local_)) {
      TQXField* f = local_;
      t->DeleteView(f);  // the views list does not free an object it did not create
    }
    if (TQXTableClient* t = table_->RemoteTable(); t && remote_ && t->HasField(remote_)) {
      // The table client frees the views it removes.
      const int before = t->GetFieldCount();
      // The drop in the field count shows whether the client really removed, and so deleted, the
      // object. If it goes from 3 to 2, engine_ must give up its pointer or the object would be
      // deleted twice. If it stays at 3, the object is still alive and is handled below.
      t->DeleteView(remote_);
      if (t->GetFieldCount() < before) {
        (void)engine_.release();
        EngineFieldDeletedByTable();
        return;
      }
      // The client kept the view, so the entry is taken out by hand before the reset below frees
      // the object. Otherwise the views list would point to freed memory.
      t->GetViews().Remove(remote_);
    }
  }
  // Reached for a local field, for a field that was no view and for a remote view removed by hand.
  // In these cases engine_ is still the owner.
  engine_.reset();
  local_ = nullptr;
  remote_ = nullptr;
}

// For a table that is going away: the field lets go of its engine field and of the table, but
// leaves the table's field list alone, unlike DetachTable. Freeing must precede clearing table_,
// through which the views are reached.
void TQXProviderField::TableDestroyed() {
  FreeEngineField();
  table_ = nullptr;
}

// After this the definition is kept and SetTable accepts a new table, where the engine field is
// built again from the stored kind, type, name and alias.
void TQXProviderField::DetachTable() {
  FreeEngineField();
  if (table_) table_->UnregisterField(this);
  table_ = nullptr;
}

// Gives up ownership without deleting, since the table has already deleted the object. Calling it
// when engine_ is already empty does no harm, as FreeEngineField does after its own release.
void TQXProviderField::EngineFieldDeletedByTable() {
  (void)engine_.release();
  local_ = nullptr;
  remote_ = nullptr;
}

// The pointer is stored whatever the kind, so it can be set before the kind is known, and
// CreateEngineField applies it later. At most one cast succeeds, because only one of local_ and
// remote_ is set and a cast of null gives null. If the source has no engine field yet, Redefine
// repeats the link.
void TQXProviderField::SetSourceField(TQXProviderField* field) {
  source_ = field;
  if (!field || kind_ != qfkLookup) return;
  if (auto* l = dynamic_cast<TQXLookupField*>(local_)) l->SetSourceField(field->LocalField());
  if (auto* r = dynamic_cast<TQXLookupFieldClient*>(remote_)) r->SetSourceField(field->RemoteField());
}

// Stored first like the source, but the engine lookup is bound only once the result field has an
// engine field. Until then CreateEngineField or Redefine has to repeat the call.
void TQXProviderField::SetResultField(TQXProviderField* field) {
  result_ = field;
  if (!field || kind_ != qfkLookup || !field->EngineField()) return;
  if (auto* l = dynamic_cast<TQXLookupField*>(local_)) {
    // A local lookup can show a field of either side, so a local table may look up values in a
    // remote one.
    if (field->LocalField())
      l->SetResultField(field->LocalField());
    else
      l->SetResultField(field->RemoteField());
  } else if (auto* r = dynamic_cast<TQXLookupFieldClient*>(remote_)) {
    // Clearing result_ makes LookupUnbound true, so the value accessors give empty results from
    // then on and GetDefined answers false.
    if (!field->RemoteField()) {
      // A remote lookup cannot show a local field.
      result_ = nullptr;
      return;
    }
    r->SetResultField(field->RemoteField());
  }
}

// True only when the provider's own definition is complete and the engine field agrees. A lookup
// also needs its source and result defined, which is asked recursively, so one undefined field
// makes every lookup built on it undefined.
bool TQXProviderField::GetDefined() const {
  if (name_.empty() || kind_ == qfkUnknown || type_ == qftUnknown || !table_ || !engine_) return false;
  if (!engine_->IsDefined()) return false;
  if (kind_ == qfkLookup) return source_ && result_ && source_->GetDefined() && result_->GetDefined();
  return true;
}

// Repairs lookup links before the engine field updates itself. Links are missing when the source
// or result got its engine field only after this lookup was set up. Links that are already in
// place are not set again, and a result is bound here only when a source is stored as well.
void TQXProviderField::Redefine(bool flag) {
  if (!engine_) return;
  if (kind_ == qfkLookup && source_) {
    auto* l = dynamic_cast<TQXLookupField*>(local_);
    auto* r = dynamic_cast<TQXLookupFieldClient*>(remote_);
    if ((l && !l->SourceField) || (r && !r->SourceField)) SetSourceField(source_);
    if (result_ && ((l && !l->ResultField) || (r && !r->ResultField))) SetResultField(result_);
  }
  engine_->Update(flag);
}

// Answers -1 for anything that is not a stored column: other kinds, and a data field without its
// engine object.
std::int16_t TQXProviderField::GetFieldNo() const {
  if (kind_ != qfkData) return -1;
  if (auto* d = dynamic_cast<TQXDataField*>(local_)) return d->FieldNo;
  if (auto* d = dynamic_cast<TQXDataFieldClient*>(remote_)) return d->FieldNo;
  return -1;
}

// ---------------------------------------------------------------------------
// Checks

void TQXProviderField::CheckParams() const {
  if (!engine_) RaiseError("CheckParams", kIncomplete);
}

// Stricter than CheckParams, which asks only for the engine field: reading or writing a value also
// needs the table and the full definition. Code after this check may use table_ without testing
// it.
void TQXProviderField::CheckCanValue() const {
  CheckParams();
  if (!table_ || kind_ == qfkUnknown || type_ == qftUnknown || name_.empty()) RaiseError("CheckCanValue", kIncomplete);
}

// RaiseErrorFmt ends in a throw, and the unreachable mark tells the compiler so. The callers rely
// on it: they go on after a failed check as if it had passed.
void TQXProviderField::RaiseError(const char* method, const std::string& msg) const {
  RaiseErrorFmt(method, msg, {});
  __builtin_unreachable();
}

// Every error of this class passes through here, so a failed check can also close the table.
// Asking GetAsInteger of a stored qftLongString field while the table is open but not in edit
// closes the table and then raises the error. In qdsEdit or qdsInsert the same call raises the
// error and leaves the table open.
void TQXProviderField::RaiseErrorFmt(const char* method, const std::string& fmt, const TQXArgs& args) const {
  if (table_ && table_->HasEngine()) {
    try {
      // Outside an edit the table closes, so that nothing goes on reading
      // through a field that failed. During an edit it stays as it is:
      // closing would post the half-edited record and cancelling would
      // lose the user's other changes, so only the refused value is lost
      // and the record waits, in edit, to be corrected.
      auto editing = [](std::uint8_t state) { return state == qdsEdit || state == qdsInsert; };
      if (TQXTable* t = table_->LocalTable(); t && t->GetActive()) {
        if (!editing(t->GetState())) t->CloseTable(false);
      } else if (TQXTableClient* c = table_->RemoteTable(); c && c->GetActive()) {
        if (!editing(c->GetState())) c->CloseTable(true);
      }
    } catch (const std::exception&) {
      // A failure while closing is swallowed and its recorded error cleared, so the caller gets
      // the error that started this and not the one from the close.
      ClearFirstError();
    }
  }
  RaiseQXError(method, this, "", "", fmt, args);
}

void TQXProviderField::IncompatibleTypes(const char* operation) const {
  RaiseErrorFmt(operation, kIncompatible, {name_});
  __builtin_unreachable();
}

// Such a lookup is not an error for the value accessors: reads give an empty or zero value, writes
// are ignored and IsEmpty answers true.
bool TQXProviderField::LookupUnbound() const { return kind_ == qfkLookup && (!source_ || !result_); }

// ---------------------------------------------------------------------------
// Properties

std::string TQXProviderField::GetCaption() const {
  CheckParams();
  return engine_->Caption;
}
// The setters on the remote side go through the client's methods instead of assigning the member,
// so the client object takes part in the change. The getters read the members on both sides.
void TQXProviderField::SetCaption(const std::string& value) {
  CheckParams();
  if (remote_)
    remote_->SetCaption(value);
  else
    local_->Caption = value;
}
bool TQXProviderField::GetReadOnly() const {
  CheckParams();
  return remote_ ? remote_->ReadOnly : local_->GetReadOnly();
}
void TQXProviderField::SetReadOnly(bool value) {
  CheckParams();
  if (remote_)
    remote_->SetReadOnly(value);
  else
    local_->SetReadOnly(value);
}
bool TQXProviderField::GetVisible() const {
  CheckParams();
  return remote_ ? remote_->Visible : local_->Visible;
}
void TQXProviderField::SetVisible(bool value) {
  CheckParams();
  if (remote_)
    remote_->SetVisible(value);
  else
    local_->Visible = value;
}
platform::TVariant TQXProviderField::GetDefaultValue() const {
  CheckParams();
  return remote_ ? remote_->DefaultValue : local_->DefaultValue;
}
void TQXProviderField::SetDefaultValue(const platform::TVariant& value) {
  CheckParams();
  if (remote_)
    remote_->SetDefaultValue(value);
  else
    local_->DefaultValue = value;
}
std::uint8_t TQXProviderField::GetAlignment() const {
  CheckParams();
  return remote_ ? remote_->Alignment : local_->Alignment;
}
platform::TFieldType TQXProviderField::GetStdType() const {
  CheckParams();
  return remote_ ? remote_->StdType : local_->StdType;
}
std::string TQXProviderField::GetMask() const {
  CheckParams();
  return remote_ ? remote_->Mask : local_->Mask;
}
bool TQXProviderField::IsValidChar(char c) const {
  CheckParams();
  return remote_ ? remote_->IsValidChar(c) : local_->IsValidChar(c);
}

// The handler is kept here and the engine field gets a relay that calls it through this object. An
// empty handler gives an empty relay, so the engine field sees that none is set instead of calling
// into nothing. Without an engine field the call raises an error and the handler is not stored.
void TQXProviderField::SetOnCanModify(const platform::TEvent<void(bool& allow)>& handler) {
  CheckParams();
  onCanModify_ = handler;
  std::function<void(bool&)> relay;
  if (handler) relay = [this](bool& allow) { onCanModify_(allow); };
  if (remote_)
    remote_->OnCanModify = relay;
  else
    local_->OnCanModify = relay;
}

void TQXProviderField::SetOnChange(const platform::TEvent<void()>& handler) {
  CheckParams();
  onChange_ = handler;
  std::function<void()> relay;
  if (handler) relay = [this] { onChange_(); };
  if (remote_)
    remote_->OnChange = relay;
  else
    local_->OnChange = relay;
}

std::uint16_t TQXProviderField::GetMaxLength() const {
  CheckParams();
  return remote_ ? remote_->MaxLength : local_->MaxLength;
}

// Only a calculated string has a length that can be chosen. Every other field, stored strings
// included, ends in the error at the bottom, which is raised under the operation name "SetLength".
void TQXProviderField::SetMaxLength(std::uint16_t value) {
  CheckParams();
  if (kind_ == qfkCalculated && IsStringType(type_)) {
    if (auto* l = dynamic_cast<TQXStringCalculatedField*>(local_)) return l->SetLength(value);
    if (auto* r = dynamic_cast<TQXStringCalculatedFieldClient*>(remote_)) return r->SetLength(value);
  }
  RaiseError("SetLength", kSizeFixed);
}

namespace {
// The Sizing flag of the engine field, when it has one.
bool* SizingOf(TQXField* l, TQXFieldClient* r) {
  // The caller passes both pointers and one of them is null, so the casts on that side fail and
  // the search goes on. The returned pointer leads into the engine field and is valid only as long
  // as that field lives.
  if (auto* f = dynamic_cast<TQXGenericStringDataField*>(l)) return &f->Sizing;
  if (auto* f = dynamic_cast<TQXBytesDataField*>(l)) return &f->Sizing;
  if (auto* f = dynamic_cast<TQXStringCalculatedField*>(l)) return &f->Sizing;
  if (auto* f = dynamic_cast<TQXGenericStringDataFieldClient*>(r)) return &f->Sizing;
  if (auto* f = dynamic_cast<TQXBytesDataFieldClient*>(r)) return &f->Sizing;
  if (auto* f = dynamic_cast<TQXStringCalculatedFieldClient*>(r)) return &f->Sizing;
  return nullptr;
}
// Works like SizingOf for the currency classes, stored and calculated, on both sides.
std::int8_t* DecimalsOf(TQXField* l, TQXFieldClient* r) {
  if (auto* f = dynamic_cast<TQXCurrencyDataField*>(l)) return &f->Decimals;
  if (auto* f = dynamic_cast<TQXCurrencyCalculatedField*>(l)) return &f->Decimals;
  if (auto* f = dynamic_cast<TQXCurrencyDataFieldClientBase*>(r)) return &f->Decimals;
  if (auto* f = dynamic_cast<TQXCurrencyCalculatedFieldClient*>(r)) return &f->Decimals;
  return nullptr;
}
}  // namespace

bool TQXProviderField::GetSizing() const {
  CheckParams();
  if (kind_ == qfkLookup) return false;
  // Sizing exists for strings, stored or calculated, and for stored qftBytes. The type is tested
  // before the object, so a type outside this set is refused even if its engine class derives from
  // one that has the flag.
  const bool served = (kind_ == qfkData && (IsStringType(type_) || type_ == qftBytes)) ||
                      (kind_ == qfkCalculated && IsStringType(type_));
  bool* sizing = served ? SizingOf(local_, remote_) : nullptr;
  // IncompatibleTypes does not return, which is what makes the dereference below valid.
  if (!sizing) IncompatibleTypes("GetSizing");
  return *sizing;
}

void TQXProviderField::SetSizing(bool value) {
  CheckParams();
  if (kind_ == qfkLookup) return;
  const bool served = (kind_ == qfkData && (IsStringType(type_) || type_ == qftBytes)) ||
                      (kind_ == qfkCalculated && IsStringType(type_));
  if (!served || !SizingOf(local_, remote_)) IncompatibleTypes("SetSizing");
  // The stored client fields have a setter for the flag, so it is used for them. The local fields
  // and the calculated string client get the flag written directly through SizingOf.
  if (auto* f = dynamic_cast<TQXGenericStringDataFieldClient*>(remote_)) return f->SetSizing(value);
  if (auto* f = dynamic_cast<TQXBytesDataFieldClient*>(remote_)) return f->SetSizing(value);
  *SizingOf(local_, remote_) = value;
}

std::int8_t TQXProviderField::GetDecimals() const {
  CheckParams();
  // A lookup has no decimals of its own: reading gives 0 and SetDecimals does nothing, in both
  // cases without an error.
  if (kind_ == qfkLookup) return 0;
  std::int8_t* decimals = type_ == qftCurrency ? DecimalsOf(local_, remote_) : nullptr;
  if (!decimals) IncompatibleTypes("GetDecimals");
  return *decimals;
}

void TQXProviderField::SetDecimals(std::int8_t value) {
  CheckParams();
  if (kind_ == qfkLookup) return;
  if (type_ != qftCurrency || !DecimalsOf(local_, remote_)) IncompatibleTypes("SetDecimals");
  // The local base class offers SetDecimals, while on the remote side it is found only in the two
  // currency classes, hence the casts.
  if (local_)
    local_->SetDecimals(value);
  else if (auto* f = dynamic_cast<TQXCurrencyDataFieldClientBase*>(remote_))
    f->SetDecimals(value);
  else if (auto* c = dynamic_cast<TQXCurrencyCalculatedFieldClient*>(remote_))
    c->SetDecimals(value);
}

// ---------------------------------------------------------------------------
// Values. Each accessor: the definition check, the lookup without its
// fields (empty), the type check, then the engine field of the side.

#define QX_ENGINE_CALL(call) (remote_ ? remote_->call : local_->call)

// The type check uses this field's own type code, for a lookup as well, so a lookup declared with
// a byte-array type is refused whatever its result field holds.
platform::TVariant TQXProviderField::GetAsVariant() {
  CheckCanValue();
  if (LookupUnbound()) return {};
  if (IsByteArrayType(type_)) IncompatibleTypes("GetAsVariant");
  return QX_ENGINE_CALL(GetAsVariant());
}

void TQXProviderField::SetAsVariant(const platform::TVariant& value) {
  CheckCanValue();
  if (LookupUnbound()) return;
  if (IsByteArrayType(type_)) IncompatibleTypes("SetAsVariant");
  QX_ENGINE_CALL(SetAsVariant(value));
}

std::string TQXProviderField::GetAsString() {
  CheckCanValue();
  if (LookupUnbound()) return {};
  if (IsByteArrayType(type_)) IncompatibleTypes("GetAsString");
  return QX_ENGINE_CALL(GetAsString());
}

void TQXProviderField::SetAsString(const std::string& value) {
  CheckCanValue();
  if (LookupUnbound()) return;
  if (IsByteArrayType(type_)) IncompatibleTypes("SetAsString");
  QX_ENGINE_CALL(SetAsString(value));
}

// Picks the engine call by type: stored wide fields are read as wide text and converted, long
// strings, long memos and both calculated string types have a direct call, and everything else,
// numbers and dates included, gives its text form. A lookup of a wide type also takes the text
// form, since the conversion is limited to stored fields.
std::string TQXProviderField::GetAsLongString() {
  CheckCanValue();
  if (LookupUnbound()) return {};
  if (IsByteArrayType(type_)) IncompatibleTypes("GetAsLongString");
  if (IsWideType(type_) && kind_ == qfkData) return WideToAnsi(QX_ENGINE_CALL(GetAsWideString()));
  if (type_ == qftLongString || type_ == qftLongMemo || (kind_ == qfkCalculated && IsStringType(type_)))
    return QX_ENGINE_CALL(GetAsLongString());
  return QX_ENGINE_CALL(GetAsString());
}

void TQXProviderField::SetAsLongString(const std::string& value) {
  CheckCanValue();
  if (LookupUnbound()) return;
  if (IsByteArrayType(type_)) IncompatibleTypes("SetAsLongString");
  // The wide fields take ANSI text through their text setter, which
  // converts it in the table's code page.
  if (type_ == qftLongString || type_ == qftLongMemo || (kind_ == qfkCalculated && type_ == qftLongString))
    QX_ENGINE_CALL(SetAsLongString(value));
  else
    QX_ENGINE_CALL(SetAsString(value));
}

// The type must be exactly qftBoolean for lookups too. The date, float and integer accessors, in
// contrast, let a lookup through whatever its type code says.
bool TQXProviderField::GetAsBoolean() {
  CheckCanValue();
  if (LookupUnbound()) return false;
  if (type_ != qftBoolean) IncompatibleTypes("GetAsBoolean");
  return QX_ENGINE_CALL(GetAsBoolean());
}

void TQXProviderField::SetAsBoolean(bool value) {
  CheckCanValue();
  if (LookupUnbound()) return;
  if (type_ != qftBoolean) IncompatibleTypes("SetAsBoolean");
  QX_ENGINE_CALL(SetAsBoolean(value));
}

TCurrencyValue TQXProviderField::GetAsCurrency() {
  CheckCanValue();
  if (LookupUnbound()) return 0;
  if (type_ != qftCurrency) IncompatibleTypes("GetAsCurrency");
  return QX_ENGINE_CALL(GetAsCurrency());
}

void TQXProviderField::SetAsCurrency(TCurrencyValue value) {
  CheckCanValue();
  if (LookupUnbound()) return;
  if (type_ != qftCurrency) IncompatibleTypes("SetAsCurrency");
  QX_ENGINE_CALL(SetAsCurrency(value));
}

platform::TGUID TQXProviderField::GetAsGUID() {
  CheckCanValue();
  if (LookupUnbound()) return {};
  if (type_ != qftGUID) IncompatibleTypes("GetAsGUID");
  // Only a local stored field holds a GUID.
  if (kind_ != qfkData || !local_) return {};
  return local_->GetAsGUID();
}

// A lookup skips the type check, so its engine field decides what to return. The float, integer
// and cardinal accessors do the same.
TDateTime TQXProviderField::GetAsDateTime() {
  CheckCanValue();
  if (LookupUnbound()) return 0;
  if (kind_ != qfkLookup && !IsDateTimeType(type_)) IncompatibleTypes("GetAsDateTime");
  return QX_ENGINE_CALL(GetAsDateTime());
}

void TQXProviderField::SetAsDateTime(TDateTime value) {
  CheckCanValue();
  if (LookupUnbound()) return;
  if (kind_ != qfkLookup && !IsDateTimeType(type_)) IncompatibleTypes("SetAsDateTime");
  QX_ENGINE_CALL(SetAsDateTime(value));
}

TExtended TQXProviderField::GetAsFloat() {
  CheckCanValue();
  if (LookupUnbound()) return 0;
  if (kind_ != qfkLookup && !IsFloatType(type_)) IncompatibleTypes("GetAsFloat");
  return QX_ENGINE_CALL(GetAsFloat());
}

void TQXProviderField::SetAsFloat(TExtended value) {
  CheckCanValue();
  if (LookupUnbound()) return;
  if (kind_ != qfkLookup && !IsFloatType(type_)) IncompatibleTypes("SetAsFloat");
  QX_ENGINE_CALL(SetAsFloat(value));
}

// Accepts signed and unsigned integer types. Stored unsigned ones are read as cardinals and cast,
// so a qftUInt64 value above the signed range turns negative: 18446744073709551615 comes back as
// -1. GetAsCardinal returns such a value unchanged.
std::int64_t TQXProviderField::GetAsInteger() {
  CheckCanValue();
  if (LookupUnbound()) return 0;
  if (kind_ != qfkLookup && !IsIntegerType(type_)) IncompatibleTypes("GetAsInteger");
  if (kind_ == qfkData && IsUnsignedType(type_)) return static_cast<std::int64_t>(QX_ENGINE_CALL(GetAsCardinal()));
  return QX_ENGINE_CALL(GetAsInteger());
}

void TQXProviderField::SetAsInteger(std::int64_t value) {
  CheckCanValue();
  if (LookupUnbound()) return;
  if (kind_ != qfkLookup && !IsIntegerType(type_)) IncompatibleTypes("SetAsInteger");
  if (kind_ == qfkData && IsUnsignedType(type_)) {
    // The cast wraps negative input: -1 arrives at the engine field as 18446744073709551615, even
    // for a qftByte column.
    QX_ENGINE_CALL(SetAsCardinal(static_cast<std::uint64_t>(value)));
    return;
  }
  QX_ENGINE_CALL(SetAsInteger(value));
}

// Unlike GetAsInteger, this accepts only the unsigned types, so a qftLongInt field raises an error
// here.
std::uint64_t TQXProviderField::GetAsCardinal() {
  CheckCanValue();
  if (LookupUnbound()) return 0;
  if (kind_ != qfkLookup && !IsUnsignedType(type_)) IncompatibleTypes("GetAsCardinal");
  // Calculated integers of every type are built on the qftInt64 class, as CalculatedGroup decides,
  // so the value is read signed and cast back. SetAsCardinal makes the same detour, and a large
  // value survives the round trip because both casts keep the 64 bits.
  if (kind_ == qfkCalculated) return static_cast<std::uint64_t>(QX_ENGINE_CALL(GetAsInteger()));
  return QX_ENGINE_CALL(GetAsCardinal());
}

void TQXProviderField::SetAsCardinal(std::uint64_t value) {
  CheckCanValue();
  if (LookupUnbound()) return;
  if (kind_ != qfkLookup && !IsUnsignedType(type_)) IncompatibleTypes("SetAsCardinal");
  if (kind_ == qfkCalculated) {
    QX_ENGINE_CALL(SetAsInteger(static_cast<std::int64_t>(value)));
    return;
  }
  QX_ENGINE_CALL(SetAsCardinal(value));
}

// There is no type check, so byte-array fields, which the variant and text accessors refuse, can
// be emptied here.
void TQXProviderField::Empty() {
  CheckCanValue();
  if (LookupUnbound()) return;
  QX_ENGINE_CALL(Empty());
}

bool TQXProviderField::IsEmpty() {
  CheckCanValue();
  if (LookupUnbound()) return true;
  if (!remote_) return local_->IsEmpty();
  // The cached value answers, without a call to the server. The cache's
  // empty flag alone is not enough: the table client keeps it for a value
  // the server sent as empty, while a view cleared on this side (a record
  // left behind by a re-seek that found nothing, an Empty) holds Null with
  // the flag down.
  return remote_->EmptyFlag || remote_->Value.IsEmptyOrNull();
}

// Made for display, so a missing engine field gives an empty text where the value accessors would
// raise an error and might close the table.
std::string TQXProviderField::GetDisplayText() {
  if (!engine_) return {};
  if (kind_ == qfkData && (type_ == qftUnknown || type_ > qftGUID)) return {};
  return QX_ENGINE_CALL(GetDisplayText());
}

// For a lookup this is the record number kept by its engine field, not the position of the table
// it belongs to. Other kinds answer with the table's own record number.
std::int64_t TQXProviderField::GetRecordNo() {
  CheckCanValue();
  if (kind_ == qfkLookup) {
    if (auto* l = dynamic_cast<TQXLookupField*>(local_)) return l->RecordNo;
    if (auto* r = dynamic_cast<TQXLookupFieldClient*>(remote_)) return r->LookupRecordNo;
    return 0;
  }
  return table_->GetRecordNo();
}

#undef QX_ENGINE_CALL

// ---------------------------------------------------------------------------
// The table provider's views

void TQXProviderTable::RegisterField(TQXProviderField* field) {
  // Null and repeated registrations are ignored, so each field is in the list once. The list holds
  // plain pointers and owns nothing; fields take themselves out in their destructor or in
  // DetachTable.
  if (field && std::find(fields_.begin(), fields_.end(), field) == fields_.end()) fields_.push_back(field);
}

void TQXProviderTable::UnregisterField(TQXProviderField* field) { std::erase(fields_, field); }

// Puts a field's existing engine field into the views of the engine table. A field without an
// engine field is skipped silently, while a missing table engine is an error. The table then
// refers to an object that the provider field still owns, and FreeEngineField sorts out that
// ownership on removal.
void TQXProviderTable::AddView(TQXProviderField* field) {
  CheckSource();
  if (!field || !field->EngineField()) return;
  const TQXFieldKind kind = field->GetKind();
  const TQXFieldType type = field->GetType();
  const std::string& name = field->GetName();
  const std::string& alias = field->GetAlias();
  if (local_) {
    TQXTable& t = *local_;
    if (kind == qfkLookup) {
      auto* lookup = dynamic_cast<TQXLookupField*>(field->LocalField());
      TQXProviderField* source = field->GetSourceField();
      TQXProviderField* result = field->GetResultField();
      // A local lookup cannot be shown without a result field that has its engine field, so the
      // view is left out without an error. A missing source is allowed and is passed on as null.
      if (!lookup || !result || !result->EngineField()) return;
      TQXField* localResult = result->LocalField();
      TQXField* sourceField = source ? source->LocalField() : nullptr;
      if (localResult) {
        t.AddLookupView(lookup, sourceField, localResult, name, alias);
      } else {
        // A remote result: the lookup object already holds it.
        TQXField* f = lookup;
        t.Views->AppendField(f, name, alias, sourceField, nullptr);
      }
      return;
    }
    if (kind == qfkData) {
      if (type == qftUnknown || type > qftGUID) RaiseErrorFmt("AddView", kUnknownType, {name});
      TQXField* f = field->LocalField();
      t.Views->AppendField(f, name, alias, nullptr, nullptr);
      return;
    }
    if (kind == qfkCalculated) {
      if (CalculatedGroup(type) == qftUnknown) RaiseErrorFmt("AddView", kUnknownType, {name});
      TQXField* f = field->LocalField();
      t.Views->AppendField(f, name, alias, nullptr, nullptr);
      return;
    }
    RaiseErrorFmt("AddView", kUnknownKind, {name});
  }
  TQXTableClient& t = *remote_;
  TQXFieldClient* f = field->RemoteField();
  if (kind == qfkLookup) {
    auto* lookup = dynamic_cast<TQXLookupFieldClient*>(f);
    TQXProviderField* source = field->GetSourceField();
    TQXProviderField* result = field->GetResultField();
    t.AddLookupView(lookup, source ? source->RemoteField() : nullptr, result ? result->RemoteField() : nullptr, name,
                    alias);
    return;
  }
  if (kind == qfkData) {
    // The bound is one tighter than on the local side: qftGUID is refused here because the remote
    // side has no field class for it.
    if (type == qftUnknown || type >= qftGUID) RaiseErrorFmt("AddView", kUnknownType, {name});
    t.AddView(f, name, alias);
    return;
  }
  if (kind == qfkCalculated) {
    if (CalculatedGroup(type) == qftUnknown) RaiseErrorFmt("AddView", kUnknownType, {name});
    t.AddView(f, name, alias);
  }
}

// Removes the view by freeing the whole engine field. The provider field stays registered with its
// definition, and its kind, type and name can be changed again, which also creates a new engine
// field.
void TQXProviderTable::DeleteView(TQXProviderField* field) {
  if (!HasEngine() || !field || !field->EngineField()) return;
  field->FreeEngineField();
}

// The index counts the engine's views, not the registered provider fields. The order of the two
// lists can differ, so an index into one must not be used for the other.
TQXProviderField* TQXProviderTable::GetField(int index) {
  CheckSource();
  if (remote_) return remote_->GetField(index)->ProviderField;
  return local_->GetField(index)->ProviderField;
}

// True only if the field's engine object is on the same side as the table and among its views.
// Being registered is not enough.
bool TQXProviderTable::HasField(const TQXProviderField* field) const {
  if (!field || !field->EngineField()) return false;
  if (remote_) return field->RemoteField() && remote_->HasField(field->RemoteField());
  return local_ && field->LocalField() && local_->HasField(field->LocalField());
}

// Counts the views of the engine table. Provider fields that are registered but were not added as
// views are not included.
int TQXProviderTable::GetFieldCount() {
  CheckSource();
  return remote_ ? remote_->GetFieldCount() : local_->GetFieldCount();
}

bool TQXProviderTable::GetHasFields() {
  CheckSource();
  return remote_ ? remote_->GetHasFields() : local_->GetHasFields();
}

}  // namespace qx
