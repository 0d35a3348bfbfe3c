// The field agents (field_agents.h).
#include "network/field_agents.h"

#include <algorithm>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <vector>

#include "network/message_manager.h"
#include "network/method_codes.h"
#include "network/server_managers.h"
#include "tables/datasets/table.h"

namespace qx {

namespace {

using Kind = TQXFieldAgentKind;

// ---- the steps every field runs --------------------------------------------

// Definition, binding and default value. F is the agent's own class, so that
// a class that narrows SetReadOnly (the lookup field) is served by its own.
template <class F>
bool HandleFieldMessage(TQXMessageAnalyser& a, const TQXObjectsManager& manager, F& field) {
  // The result tells the caller whether a reply was left. On false nothing was read from the
  // message, so the next step still finds its items in place.
  switch (a.Manager().Subcode()) {
    case qfmSetName:
      field.SetName(a.ReadString(TQXTextRole::kName));
      break;
    case qfmSetAlias:
      field.Alias = a.ReadString(TQXTextRole::kName);
      break;
    case qfmSetCaption:
      field.Caption = a.ReadString(TQXTextRole::kName);
      break;
    case qfmSetReadOnly:
      field.SetReadOnly(a.ReadBoolean());
      break;
    case qfmSetVisible:
      field.Visible = a.ReadBoolean();
      break;
    case qfmSetDefaultValue:
      field.DefaultValue = a.ReadVariant();
      break;
    case qfmAssign: {
      // The source is a field agent of the same class; the agent stays its
      // own owner.
      const TQXField& source = manager.GetObjectAs<TQXField>(a.ReadInteger(), "Assign");
      // Compares the dynamic types, since GetObjectAs<TQXField> accepts a field of another class.
      // An integer field's agent given as the source of a float field's agent is refused here,
      // before this field has changed and before a reply is written.
      if (typeid(source) != typeid(field)) throw platform::EInvalidCast();
      platform::TObject* owner = field.Owner;
      field.Assign(source);
      field.Owner = owner;
      break;
    }
    case qfmSetDataSet:
      // The table is named by its handle and the field refers to that object from now on.
      // ForgetObject below drops the reference when the table goes away.
      field.SetDataSet(&manager.GetObjectAs<TQXTable>(a.ReadInteger(), "SetDataSet"));
      break;
    case qfmApplyDefaultValue:
      field.ApplyDefaultValue();
      break;
    case qfmInitialize:
      // The same six properties that have codes of their own, in one message and in fixed order.
      // One statement per item keeps the reads in sequence. When a read raises midway, the
      // properties before it are already set.
      field.SetName(a.ReadString(TQXTextRole::kName));
      field.Alias = a.ReadString(TQXTextRole::kName);
      field.Caption = a.ReadString(TQXTextRole::kName);
      field.SetReadOnly(a.ReadBoolean());
      field.Visible = a.ReadBoolean();
      field.DefaultValue = a.ReadVariant();
      break;
    default:
      return false;
  }
  a.EmptyReply();
  return true;
}

// Tries the common codes first and adds the ones that stored columns share. A family step is
// reached only on false, so the codes handled here need no case there.
template <class F>
bool HandleDataFieldMessage(TQXMessageAnalyser& a, const TQXObjectsManager& manager, F& field) {
  if (HandleFieldMessage(a, manager, field)) return true;
  switch (a.Manager().Subcode()) {
    case qfmGetFieldNo:
      // Returns directly, since this answer is the reply; falling through to EmptyReply would
      // leave a second one.
      a.ReplySmallInt(field.FieldNo);
      return true;
    case qfmEmpty:
      field.Empty();
      break;
    case qfmSetAsString:
      field.SetAsString(a.ReadString());
      break;
    case qfmSetAsVariant:
      field.SetAsVariant(a.ReadVariant());
      break;
    default:
      return false;
  }
  a.EmptyReply();
  return true;
}

// ---- the family steps --------------------------------------------------------
// Each answers whether it replied.

// The setters of plain values: one code, one item, the empty reply.
bool HandleNumberMessage(TQXMessageAnalyser& a, TQXField& field, Kind kind) {
  // Both the family and the code have to match before an item is read. A qfmSetAsInteger sent to a
  // cardinal field reads nothing and returns false.
  const std::uint16_t code = a.Manager().Subcode();
  if (kind == Kind::kCardinal && code == qfmSetAsCardinal) {
    // The item has the widest type of its family whatever the column's width: a byte field and a
    // 64-bit field both receive a 64-bit value here, and the field's own setter has to fit it to
    // the column.
    field.SetAsCardinal(a.ReadUInt64());
  } else if (kind == Kind::kInteger && code == qfmSetAsInteger) {
    field.SetAsInteger(a.ReadInt64());
  } else if (kind == Kind::kFloat && code == qfmSetAsFloat) {
    field.SetAsFloat(a.ReadExtended());
  } else {
    return false;
  }
  a.EmptyReply();
  return true;
}

// The families that answer every code the earlier steps left: their own
// codes, then the empty reply whether a code was known or not.
void HandleValueMessage(TQXMessageAnalyser& a, TQXField& field, Kind kind) {
  const std::uint16_t code = a.Manager().Subcode();
  switch (kind) {
    case Kind::kTimeStamp:
      if (code == qfmSetAsDateTime) field.SetAsDateTime(a.ReadDateTime());
      break;
    case Kind::kBoolean:
      if (code == qfmSetAsBoolean) field.SetAsBoolean(a.ReadBoolean());
      break;
    case Kind::kCurrency:
      // The code has one value, so at most one of these two tests holds and at most one item is
      // read.
      if (code == qfmSetDecimals) field.SetDecimals(a.ReadShortInt());
      if (code == qfmSetAsCurrency) field.SetAsCurrency(a.ReadCurrency());
      break;
    case Kind::kGUID:
      if (code == qfmSetAsGUID) field.SetAsGUID(a.ReadGUID());
      break;
    default:
      break;
  }
  a.EmptyReply();
}

// The text setters a field takes (a set of TextSetter bits); a setter it
// does not take reads nothing. Answers whether the code is one of the four.
enum TextSetter : unsigned { kLongText = 1, kRawText = 2, kWideText = 4, kAnsiText = kLongText | kRawText };

// True means that the code was recognised, not that a value was stored. With takes = 4,
// qfmSetAsRawString returns true but leaves both the item and the field alone. The kWideText bit
// covers the wide and the Unicode setter together.
bool SetText(TQXMessageAnalyser& a, TQXField& field, std::uint16_t code, unsigned takes) {
  switch (code) {
    case qfmSetAsLongString:
      if (takes & kLongText) field.SetAsLongString(a.ReadAnsiString());
      return true;
    case qfmSetAsRawString:
      if (takes & kRawText) field.SetAsRawString(a.ReadRawString());
      return true;
    case qfmSetAsWideString:
      if (takes & kWideText) field.SetAsWideString(a.ReadWideString());
      return true;
    case qfmSetAsUnicodeString:
      if (takes & kWideText) field.SetAsUnicodeString(a.ReadUnicodeString());
      return true;
    default:
      return false;
  }
}

// The setters of a calculated or lookup field's value, a float as a Double;
// a setter the field does not take reads nothing. Answers whether the code
// is one of them.
bool SetResultValue(TQXMessageAnalyser& a, TQXField& field, std::uint16_t code, bool takes) {
  switch (code) {
    case qfmSetAsInteger:
      if (takes) field.SetAsInteger(a.ReadInt64());
      return true;
    case qfmSetAsFloat:
      if (takes) field.SetAsFloat(a.ReadDouble());
      return true;
    case qfmSetAsDateTime:
      if (takes) field.SetAsDateTime(a.ReadDateTime());
      return true;
    case qfmSetAsBoolean:
      if (takes) field.SetAsBoolean(a.ReadBoolean());
      return true;
    case qfmSetAsCurrency:
      if (takes) field.SetAsCurrency(a.ReadCurrency());
      return true;
    default:
      return false;
  }
}

template <class F>
void HandleTextMessage(TQXMessageAnalyser& a, F& field, Kind kind) {
  const std::uint16_t code = a.Manager().Subcode();
  // The size is itself the reply, so this leaves before the EmptyReply at the end.
  if (code == qfmGetSize) {
    a.ReplyWord(field.DataSize);
    return;
  }
  if (code == qfmSetSizing) field.Sizing = a.ReadBoolean();
  // Called for the remaining codes too. For qfmSetSizing, already served above, it matches no case
  // and reads nothing, so its result is not needed. ProcessRequest sends only the two string kinds
  // here, so a kind other than kLongString means the wide one.
  SetText(a, field, code, kind == Kind::kLongString ? kAnsiText : kWideText);
  a.EmptyReply();
}

void HandleMemoMessage(TQXMessageAnalyser& a, TQXGenericMemoDataField& field, Kind kind) {
  // Splits the memo codes in two groups. A text getter of the other group breaks out of the switch
  // and gets the empty reply: qfmGetAsWideString on a long memo returns no text. The data size and
  // the length are answered for both.
  const bool wide = kind == Kind::kWideMemo;
  const std::uint16_t code = a.Manager().Subcode();
  switch (code) {
    case qfmGetAsString:
      a.ReplyAnsiString(field.GetAsString());
      return;
    case qfmGetDataSize:
      a.ReplyInt64(field.GetDataSize());
      return;
    case qfmGetLength:
      a.ReplyInt64(field.GetLength());
      return;
    case qfmGetAsLongString:
      if (!wide) return a.ReplyAnsiString(field.GetAsLongString());
      break;
    case qfmGetAsRawString:
      if (!wide) return a.ReplyAnsiString(field.GetAsRawString());
      break;
    case qfmGetAsWideString:
      if (wide) return a.ReplyWideString(field.GetAsWideString());
      break;
    case qfmGetAsUnicodeString:
      if (wide) return a.ReplyWideString(field.GetAsUnicodeString());
      break;
    default:
      SetText(a, field, code, wide ? kWideText : kAnsiText);
      break;
  }
  a.EmptyReply();
}

// The bytes of a buffer item, freed on every path.
std::vector<std::uint8_t> ReadBlock(TQXMessageAnalyser& a) {
  std::vector<std::uint8_t> block;
  // The callback is given the item's size and returns the place to fill. The vector is resized
  // before its address is taken and not touched again until the bytes are in, so the pointer stays
  // valid. If the callback is not run, the block stays empty.
  a.ReadBufferTo([&](std::int64_t size) -> void* {
    block.resize(static_cast<std::size_t>(size));
    return block.data();
  });
  return block;
}

template <class F>
void HandleBytesMessage(TQXMessageAnalyser& a, F& field) {
  const std::uint16_t code = a.Manager().Subcode();
  if (code == qfmSetBytes) {
    std::vector<std::uint8_t> block = ReadBlock(a);
    // For an empty item the size is 0 and data() may be null, so SetBytes has to go by the size.
    field.SetBytes(block.data(), static_cast<std::int64_t>(block.size()));
  } else if (code == qfmSetAsRawString) {
    field.SetAsRawString(a.ReadRawString());
  } else if constexpr (std::is_same_v<F, TQXBytesDataField>) {
    if (code == qfmSetSizing) field.Sizing = a.ReadBoolean();
    if (code == qfmGetSize) return a.ReplyWord(field.DataSize);
  } else {
    if (code == qfmGetDataSize) return a.ReplyInt64(field.GetDataSize());
    if (code == qfmGetBytes) {
      // A count from the peer reserves nothing beyond what the field holds.
      std::int64_t wanted = std::clamp<std::int64_t>(a.ReadInt64(), 0, field.GetDataSize());
      std::vector<std::uint8_t> block(static_cast<std::size_t>(wanted));
      // For a field of 100 bytes, a request for 5000 gives wanted = 100, one for -3 gives 0 and
      // one for 40 gives 40. Should GetBytes then report 30, 30 bytes are sent. The second clamp
      // keeps the reply inside the block whatever GetBytes returns.
      std::int64_t copied = std::clamp<std::int64_t>(field.GetBytes(block.data(), wanted), 0, wanted);
      a.ReplyBuffer(block.data(), copied);
      return;
    }
    if (code == qfmGetAsRawString) return a.ReplyAnsiString(field.GetAsRawString());
  }
  a.EmptyReply();
}

// The value setter of a calculated field's result type (0: none of them).
template <class F>
constexpr std::uint16_t ResultSetter() {
  // Compares exact types, so F has to be the field class itself and not the agent derived from it.
  // For the string class no test holds and the result is 0.
  if constexpr (std::is_same_v<F, TQXIntegerCalculatedField>) return qfmSetAsInteger;
  if constexpr (std::is_same_v<F, TQXFloatCalculatedField>) return qfmSetAsFloat;
  if constexpr (std::is_same_v<F, TQXBooleanCalculatedField>) return qfmSetAsBoolean;
  if constexpr (std::is_same_v<F, TQXDateTimeCalculatedField>) return qfmSetAsDateTime;
  if constexpr (std::is_same_v<F, TQXCurrencyCalculatedField>) return qfmSetAsCurrency;
  return 0;
}

// A calculated field: the common calculated codes, then those of its
// result type; the empty reply for every code.
template <class F>
void HandleCalculatedMessage(TQXMessageAnalyser& a, F& field) {
  constexpr bool kString = std::is_same_v<F, TQXStringCalculatedField>;
  const std::uint16_t code = a.Manager().Subcode();
  switch (code) {
    case qfmEmpty:
      field.Empty();
      break;
    case qfmSetAsString:
      field.SetAsString(a.ReadString());
      break;
    case qfmEmptyValue:
      field.EmptyValue();
      break;
    case qfmSetDecimals:
      // The client's SetDecimals reaches the server's display text too.
      if constexpr (std::is_same_v<F, TQXCurrencyCalculatedField>) field.SetDecimals(a.ReadShortInt());
      break;
    case qfmSetLength:
      if constexpr (kString) field.SetLength(a.ReadWord());
      break;
    default:
      // Value setters are tried before text setters. For an integer field, qfmSetAsInteger is read
      // and stored, qfmSetAsFloat is recognised but not read, and qfmSetAsLongString passes on to
      // SetText, where the mask 0 keeps it from being read.
      if (!SetResultValue(a, field, code, code == ResultSetter<F>()))
        SetText(a, field, code, kString ? kLongText | kWideText : 0);
      break;
  }
  a.EmptyReply();
}

void HandleLookupMessage(TQXMessageAnalyser& a, const TQXObjectsManager& manager, TQXLookupField& field) {
  // Each call consumes one handle from the message, so the order of the calls has to be the order
  // in which the handles were written.
  auto fieldOf = [&](const char* operation) { return &manager.GetObjectAs<TQXField>(a.ReadInteger(), operation); };
  const std::uint16_t code = a.Manager().Subcode();
  switch (code) {
    case qfmEmpty:
      field.Empty();
      break;
    case qfmSetAsString:
      field.SetAsString(a.ReadString());
      break;
    case qfmSetAsVariant:
      field.SetAsVariant(a.ReadVariant());
      break;
    case qfmSetSourceField:
      field.SetSourceField(fieldOf("SetSourceField"));
      break;
    case qfmSetResultField:
      field.SetResultField(fieldOf("SetResultField"));
      break;
    case qfmSetLookupFields: {
      // Both handles are checked before either field changes.
      TQXField* source = fieldOf("SetLookupFields");
      // Two named variables fix the order of reading, source before result. Written as two
      // arguments of one call, the reads could happen in either order.
      TQXField* result = fieldOf("SetLookupFields");
      field.SetSourceField(source);
      field.SetResultField(result);
      break;
    }
    case qfmEmptyValue:
      field.EmptyValue();
      break;
    case qfmFetchResult:
      field.FetchResult();
      break;
    default:
      // A lookup field takes all the value and text setters, since its type is not known from its
      // class as it is with the calculated fields. Hence true and the full mask.
      if (!SetResultValue(a, field, code, true)) SetText(a, field, code, kAnsiText | kWideText);
      break;
  }
  a.EmptyReply();
}

}  // namespace

template <class Field, TQXFieldAgentKind K>
void TQXFieldAgent<Field, K>::Create(int handle) {
  // Runs before Owner is set, so that the assignment below has the last word on the owner. The two
  // memo kinds and the variable bytes keep the Owner that this call leaves.
  Field::Create(handle);
  if constexpr (K != Kind::kLongMemo && K != Kind::kWideMemo && K != Kind::kVarBytes) this->Owner = this;
}

template <class Field, TQXFieldAgentKind K>
void TQXFieldAgent<Field, K>::ProcessRequest(void* analyserPtr, void* managerPtr) {
  // Both pointers arrive untyped and are cast without a check, so the caller must pass exactly a
  // TQXMessageAnalyser and a TQXObjectsManager.
  auto& a = *static_cast<TQXMessageAnalyser*>(analyserPtr);
  const auto& manager = *static_cast<const TQXObjectsManager*>(managerPtr);
  // Binding to the base class makes the handlers deduce F as the field class. With *this passed
  // directly F would be the agent's type, and the exact type tests in HandleBytesMessage,
  // HandleCalculatedMessage and ResultSetter would all fail.
  Field& field = *this;
  if constexpr (K == Kind::kCalculated) {
    // Calculated and lookup fields skip HandleDataFieldMessage. Their own handlers cover emptying
    // and setting as a string, and a question for the column number ends in their empty reply.
    if (!HandleFieldMessage(a, manager, field)) HandleCalculatedMessage(a, field);
  } else if constexpr (K == Kind::kLookup) {
    if (!HandleFieldMessage(a, manager, field)) HandleLookupMessage(a, manager, field);
  } else {
    // Has to leave once a reply exists. The text, memo, bytes and value handlers end in EmptyReply
    // even for codes they do not know, and would add a second reply.
    if (HandleDataFieldMessage(a, manager, field)) return;
    if constexpr (K == Kind::kCardinal || K == Kind::kInteger || K == Kind::kFloat) {
      // No reply for a code no step knows: the server answers it.
      HandleNumberMessage(a, field, K);
    } else if constexpr (K == Kind::kLongString || K == Kind::kWideString) {
      HandleTextMessage(a, field, K);
    } else if constexpr (K == Kind::kLongMemo || K == Kind::kWideMemo) {
      HandleMemoMessage(a, field, K);
    } else if constexpr (K == Kind::kFixedBytes || K == Kind::kVarBytes) {
      HandleBytesMessage(a, field);
    } else {
      HandleValueMessage(a, field, K);
    }
  }
}

template <class Field, TQXFieldAgentKind K>
void TQXFieldAgent<Field, K>::ForgetObject(const TQXObject& gone) {
  // Both sides are compared as TQXObject pointers, so the same object gives the same address
  // whatever class it is reached through. A field without a table holds null, which equals no
  // object's address.
  if (static_cast<const TQXObject*>(this->GetDataSet()) == &gone) {
    // The column number belonged to that table.
    if constexpr (requires { this->FieldNo; }) this->FieldNo = -1;
    // The pointer is dropped so that a later request cannot reach the table that is gone.
    this->SetDataSet(nullptr);
  }
  if constexpr (K == Kind::kLookup) {
    // Source and result are tested one after the other and not as alternatives, since one field
    // may serve as both and then both references have to go.
    if (static_cast<const TQXObject*>(this->SourceField) == &gone) this->SetSourceField(nullptr);
    if (static_cast<const TQXObject*>(this->ResultField) == &gone) this->SetResultField(nullptr);
  }
}

// The member functions are defined in this source file, so the combinations used elsewhere have to
// be instantiated here. A new field class needs a line here with the kind that picks its handler,
// and a registration in RegisterFieldAgentClasses.
template class TQXFieldAgent<TQXByteDataField, Kind::kCardinal>;
template class TQXFieldAgent<TQXWordDataField, Kind::kCardinal>;
template class TQXFieldAgent<TQXLongWordDataField, Kind::kCardinal>;
template class TQXFieldAgent<TQXUInt64DataField, Kind::kCardinal>;
template class TQXFieldAgent<TQXShortIntDataField, Kind::kInteger>;
template class TQXFieldAgent<TQXSmallIntDataField, Kind::kInteger>;
template class TQXFieldAgent<TQXLongIntDataField, Kind::kInteger>;
template class TQXFieldAgent<TQXInt64DataField, Kind::kInteger>;
// The autoincrement classes are served as plain integers, so qfmSetAsInteger is their value setter
// too.
template class TQXFieldAgent<TQXAutoInc64DataField, Kind::kInteger>;
template class TQXFieldAgent<TQXAutoInc32DataField, Kind::kInteger>;
template class TQXFieldAgent<TQXAutoInc16DataField, Kind::kInteger>;
template class TQXFieldAgent<TQXAutoInc8DataField, Kind::kInteger>;
template class TQXFieldAgent<TQXSingleDataField, Kind::kFloat>;
template class TQXFieldAgent<TQXReal48DataField, Kind::kFloat>;
// Comes under kFloat although it is listed beside the other number types, so its value is set by
// qfmSetAsFloat with an Extended item and not by the 64-bit integer setter.
template class TQXFieldAgent<TQXCompDataField, Kind::kFloat>;
template class TQXFieldAgent<TQXDoubleDataField, Kind::kFloat>;
template class TQXFieldAgent<TQXExtendedDataField, Kind::kFloat>;
// Dates, times and their small forms share one kind and one value setter: each receives a full
// date-time item, and the field class decides what it stores of it.
template class TQXFieldAgent<TQXDateDataField, Kind::kTimeStamp>;
template class TQXFieldAgent<TQXSmallTimeDataField, Kind::kTimeStamp>;
template class TQXFieldAgent<TQXTimeDataField, Kind::kTimeStamp>;
template class TQXFieldAgent<TQXDateTimeDataField, Kind::kTimeStamp>;
template class TQXFieldAgent<TQXSmallDateTimeDataField, Kind::kTimeStamp>;
template class TQXFieldAgent<TQXBooleanDataField, Kind::kBoolean>;
template class TQXFieldAgent<TQXCurrencyDataField, Kind::kCurrency>;
template class TQXFieldAgent<TQXGUIDDataField, Kind::kGUID>;
template class TQXFieldAgent<TQXLongStringDataField, Kind::kLongString>;
template class TQXFieldAgent<TQXWideStringDataField, Kind::kWideString>;
template class TQXFieldAgent<TQXLongMemoDataField, Kind::kLongMemo>;
template class TQXFieldAgent<TQXWideMemoDataField, Kind::kWideMemo>;
template class TQXFieldAgent<TQXBytesDataField, Kind::kFixedBytes>;
template class TQXFieldAgent<TQXVarBytesDataField, Kind::kVarBytes>;
// All calculated classes share one kind, so the kind does not tell their result type.
// HandleCalculatedMessage gets that from the field class.
template class TQXFieldAgent<TQXIntegerCalculatedField, Kind::kCalculated>;
template class TQXFieldAgent<TQXFloatCalculatedField, Kind::kCalculated>;
template class TQXFieldAgent<TQXBooleanCalculatedField, Kind::kCalculated>;
template class TQXFieldAgent<TQXDateTimeCalculatedField, Kind::kCalculated>;
template class TQXFieldAgent<TQXCurrencyCalculatedField, Kind::kCalculated>;
template class TQXFieldAgent<TQXStringCalculatedField, Kind::kCalculated>;
template class TQXFieldAgent<TQXLookupField, Kind::kLookup>;

// Registers the agents one by one, in the order of the instantiations above. A class instantiated
// there but left out here would still compile and link, so nothing at build time points to the
// gap.
void RegisterFieldAgentClasses() {
  RegisterQXClass<TQXByteDataFieldAgent>();
  RegisterQXClass<TQXWordDataFieldAgent>();
  RegisterQXClass<TQXLongWordDataFieldAgent>();
  RegisterQXClass<TQXUInt64DataFieldAgent>();
  RegisterQXClass<TQXShortIntDataFieldAgent>();
  RegisterQXClass<TQXSmallIntDataFieldAgent>();
  RegisterQXClass<TQXLongIntDataFieldAgent>();
  RegisterQXClass<TQXInt64DataFieldAgent>();
  RegisterQXClass<TQXAutoInc64DataFieldAgent>();
  RegisterQXClass<TQXAutoInc32DataFieldAgent>();
  RegisterQXClass<TQXAutoInc16DataFieldAgent>();
  RegisterQXClass<TQXAutoInc8DataFieldAgent>();
  RegisterQXClass<TQXSingleDataFieldAgent>();
  RegisterQXClass<TQXReal48DataFieldAgent>();
  RegisterQXClass<TQXCompDataFieldAgent>();
  RegisterQXClass<TQXDoubleDataFieldAgent>();
  RegisterQXClass<TQXExtendedDataFieldAgent>();
  RegisterQXClass<TQXDateDataFieldAgent>();
  RegisterQXClass<TQXSmallTimeDataFieldAgent>();
  RegisterQXClass<TQXTimeDataFieldAgent>();
  RegisterQXClass<TQXDateTimeDataFieldAgent>();
  RegisterQXClass<TQXSmallDateTimeDataFieldAgent>();
  RegisterQXClass<TQXBooleanDataFieldAgent>();
  RegisterQXClass<TQXCurrencyDataFieldAgent>();
  RegisterQXClass<TQXGUIDDataFieldAgent>();
  RegisterQXClass<TQXLongStringDataFieldAgent>();
  RegisterQXClass<TQXWideStringDataFieldAgent>();
  RegisterQXClass<TQXLongMemoDataFieldAgent>();
  RegisterQXClass<TQXWideMemoDataFieldAgent>();
  RegisterQXClass<TQXBytesDataFieldAgent>();
  RegisterQXClass<TQXVarBytesDataFieldAgent>();
  RegisterQXClass<TQXIntegerCalculatedFieldAgent>();
  RegisterQXClass<TQXFloatCalculatedFieldAgent>();
  RegisterQXClass<TQXBooleanCalculatedFieldAgent>();
  RegisterQXClass<TQXDateTimeCalculatedFieldAgent>();
  RegisterQXClass<TQXCurrencyCalculatedFieldAgent>();
  RegisterQXClass<TQXStringCalculatedFieldAgent>();
  RegisterQXClass<TQXLookupFieldAgent>();
}

}  // namespace qx
