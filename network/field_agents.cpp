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
  switch (a.Manager().Subcode()) {
    case qfmSetName:
      field.SetName(a.ReadString());
      break;
    case qfmSetAlias:
      field.Alias = a.ReadString();
      break;
    case qfmSetCaption:
      field.Caption = a.ReadString();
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
      if (typeid(source) != typeid(field)) throw platform::EInvalidCast();
      platform::TObject* owner = field.Owner;
      field.Assign(source);
      field.Owner = owner;
      break;
    }
    case qfmSetDataSet:
      field.SetDataSet(&manager.GetObjectAs<TQXTable>(a.ReadInteger(), "SetDataSet"));
      break;
    case qfmApplyDefaultValue:
      field.ApplyDefaultValue();
      break;
    case qfmInitialize:
      field.SetName(a.ReadString());
      field.Alias = a.ReadString();
      field.Caption = a.ReadString();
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

template <class F>
bool HandleDataFieldMessage(TQXMessageAnalyser& a, const TQXObjectsManager& manager, F& field) {
  if (HandleFieldMessage(a, manager, field)) return true;
  switch (a.Manager().Subcode()) {
    case qfmGetFieldNo:
      a.BeginReply();
      a.WriteSmallInt(field.FieldNo);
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
  const std::uint16_t code = a.Manager().Subcode();
  if (kind == Kind::kCardinal && code == qfmSetAsCardinal) {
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

// The size of a fixed-size text or byte field.
bool ReplySize(TQXMessageAnalyser& a, const TQXField& field) {
  a.BeginReply();
  a.WriteWord(field.DataSize);
  return true;
}

template <class F>
void HandleTextMessage(TQXMessageAnalyser& a, F& field, Kind kind) {
  const std::uint16_t code = a.Manager().Subcode();
  switch (code) {
    case qfmSetSizing:
      field.Sizing = a.ReadBoolean();
      break;
    case qfmGetSize:
      ReplySize(a, field);
      return;
    case qfmSetAsLongString:
      if (kind == Kind::kLongString) field.SetAsLongString(a.ReadAnsiString());
      break;
    case qfmSetAsRawString:
      if (kind == Kind::kLongString) field.SetAsRawString(a.ReadRawString());
      break;
    case qfmSetAsWideString:
      if (kind == Kind::kWideString) field.SetAsWideString(a.ReadWideString());
      break;
    case qfmSetAsUnicodeString:
      if (kind == Kind::kWideString) field.SetAsUnicodeString(a.ReadUnicodeString());
      break;
    default:
      break;
  }
  a.EmptyReply();
}

void HandleMemoMessage(TQXMessageAnalyser& a, TQXGenericMemoDataField& field, Kind kind) {
  const bool wide = kind == Kind::kWideMemo;
  switch (a.Manager().Subcode()) {
    case qfmGetAsString: {
      std::string text = field.GetAsString();
      a.BeginReply();
      a.WriteAnsiString(text);
      return;
    }
    case qfmGetDataSize: {
      std::int64_t size = field.GetDataSize();
      a.BeginReply();
      a.WriteInt64(size);
      return;
    }
    case qfmGetLength: {
      std::int64_t length = field.GetLength();
      a.BeginReply();
      a.WriteInt64(length);
      return;
    }
    case qfmSetAsLongString:
      if (!wide) field.SetAsLongString(a.ReadAnsiString());
      break;
    case qfmSetAsRawString:
      if (!wide) field.SetAsRawString(a.ReadRawString());
      break;
    case qfmGetAsLongString:
    case qfmGetAsRawString:
      if (!wide) {
        std::string text =
            a.Manager().Subcode() == qfmGetAsLongString ? field.GetAsLongString() : field.GetAsRawString();
        a.BeginReply();
        a.WriteAnsiString(text);
        return;
      }
      break;
    case qfmSetAsWideString:
      if (wide) field.SetAsWideString(a.ReadWideString());
      break;
    case qfmSetAsUnicodeString:
      if (wide) field.SetAsUnicodeString(a.ReadUnicodeString());
      break;
    case qfmGetAsWideString:
    case qfmGetAsUnicodeString:
      if (wide) {
        std::u16string text =
            a.Manager().Subcode() == qfmGetAsWideString ? field.GetAsWideString() : field.GetAsUnicodeString();
        a.BeginReply();
        a.WriteWideString(text);
        return;
      }
      break;
    default:
      break;
  }
  a.EmptyReply();
}

// The bytes of a buffer item, freed on every path.
std::vector<std::uint8_t> ReadBlock(TQXMessageAnalyser& a) {
  std::vector<std::uint8_t> block;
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
    field.SetBytes(block.data(), static_cast<std::int64_t>(block.size()));
  } else if (code == qfmSetAsRawString) {
    field.SetAsRawString(a.ReadRawString());
  } else if constexpr (std::is_same_v<F, TQXBytesDataField>) {
    if (code == qfmSetSizing) field.Sizing = a.ReadBoolean();
    if (code == qfmGetSize) {
      ReplySize(a, field);
      return;
    }
  } else {
    if (code == qfmGetDataSize) {
      std::int64_t size = field.GetDataSize();
      a.BeginReply();
      a.WriteInt64(size);
      return;
    }
    if (code == qfmGetBytes) {
      // A count from the peer reserves nothing beyond what the field holds.
      std::int64_t wanted = std::clamp<std::int64_t>(a.ReadInt64(), 0, field.GetDataSize());
      std::vector<std::uint8_t> block(static_cast<std::size_t>(wanted));
      std::int64_t copied = std::clamp<std::int64_t>(field.GetBytes(block.data(), wanted), 0, wanted);
      a.BeginReply();
      a.WriteBuffer(block.data(), copied);
      return;
    }
    if (code == qfmGetAsRawString) {
      std::string raw = field.GetAsRawString();
      a.BeginReply();
      a.WriteAnsiString(raw);
      return;
    }
  }
  a.EmptyReply();
}

// A calculated field: the common calculated codes, then those of its
// result type; the empty reply for every code.
template <class F>
void HandleCalculatedMessage(TQXMessageAnalyser& a, F& field) {
  switch (a.Manager().Subcode()) {
    case qfmEmpty:
      field.Empty();
      break;
    case qfmSetAsString:
      field.SetAsString(a.ReadString());
      break;
    case qfmEmptyValue:
      field.EmptyValue();
      break;
    case qfmSetAsInteger:
      if constexpr (std::is_same_v<F, TQXIntegerCalculatedField>) field.SetAsInteger(a.ReadInt64());
      break;
    case qfmSetAsFloat:
      if constexpr (std::is_same_v<F, TQXFloatCalculatedField>) field.SetAsFloat(a.ReadDouble());
      break;
    case qfmSetAsBoolean:
      if constexpr (std::is_same_v<F, TQXBooleanCalculatedField>) field.SetAsBoolean(a.ReadBoolean());
      break;
    case qfmSetAsDateTime:
      if constexpr (std::is_same_v<F, TQXDateTimeCalculatedField>) field.SetAsDateTime(a.ReadDateTime());
      break;
    case qfmSetDecimals:
      // The client's SetDecimals reaches the server's display text too.
      if constexpr (std::is_same_v<F, TQXCurrencyCalculatedField>) field.SetDecimals(a.ReadShortInt());
      break;
    case qfmSetAsCurrency:
      if constexpr (std::is_same_v<F, TQXCurrencyCalculatedField>) field.SetAsCurrency(a.ReadCurrency());
      break;
    case qfmSetLength:
      if constexpr (std::is_same_v<F, TQXStringCalculatedField>) field.SetLength(a.ReadWord());
      break;
    case qfmSetAsLongString:
      if constexpr (std::is_same_v<F, TQXStringCalculatedField>) field.SetAsLongString(a.ReadAnsiString());
      break;
    case qfmSetAsWideString:
      if constexpr (std::is_same_v<F, TQXStringCalculatedField>) field.SetAsWideString(a.ReadWideString());
      break;
    case qfmSetAsUnicodeString:
      if constexpr (std::is_same_v<F, TQXStringCalculatedField>) field.SetAsUnicodeString(a.ReadUnicodeString());
      break;
    default:
      break;
  }
  a.EmptyReply();
}

void HandleLookupMessage(TQXMessageAnalyser& a, const TQXObjectsManager& manager, TQXLookupField& field) {
  auto fieldOf = [&](const char* operation) { return &manager.GetObjectAs<TQXField>(a.ReadInteger(), operation); };
  switch (a.Manager().Subcode()) {
    case qfmEmpty:
      field.Empty();
      break;
    case qfmSetAsString:
      field.SetAsString(a.ReadString());
      break;
    case qfmSetAsVariant:
      field.SetAsVariant(a.ReadVariant());
      break;
    case qfmSetAsInteger:
      field.SetAsInteger(a.ReadInt64());
      break;
    case qfmSetAsFloat:
      field.SetAsFloat(a.ReadDouble());
      break;
    case qfmSetAsDateTime:
      field.SetAsDateTime(a.ReadDateTime());
      break;
    case qfmSetAsBoolean:
      field.SetAsBoolean(a.ReadBoolean());
      break;
    case qfmSetAsCurrency:
      field.SetAsCurrency(a.ReadCurrency());
      break;
    case qfmSetAsLongString:
      field.SetAsLongString(a.ReadAnsiString());
      break;
    case qfmSetAsRawString:
      field.SetAsRawString(a.ReadRawString());
      break;
    case qfmSetAsWideString:
      field.SetAsWideString(a.ReadWideString());
      break;
    case qfmSetAsUnicodeString:
      field.SetAsUnicodeString(a.ReadUnicodeString());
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
      break;
  }
  a.EmptyReply();
}

}  // namespace

template <class Field, TQXFieldAgentKind K>
void TQXFieldAgent<Field, K>::Create(int handle) {
  Field::Create(handle);
  if constexpr (K != Kind::kLongMemo && K != Kind::kWideMemo && K != Kind::kVarBytes) this->Owner = this;
}

template <class Field, TQXFieldAgentKind K>
void TQXFieldAgent<Field, K>::ProcessRequest(void* analyserPtr, void* managerPtr) {
  auto& a = *static_cast<TQXMessageAnalyser*>(analyserPtr);
  const auto& manager = *static_cast<const TQXObjectsManager*>(managerPtr);
  Field& field = *this;
  if constexpr (K == Kind::kCalculated) {
    if (!HandleFieldMessage(a, manager, field)) HandleCalculatedMessage(a, field);
  } else if constexpr (K == Kind::kLookup) {
    if (!HandleFieldMessage(a, manager, field)) HandleLookupMessage(a, manager, field);
  } else {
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
  if (static_cast<const TQXObject*>(this->GetDataSet()) == &gone) {
    // The column number belonged to that table.
    if constexpr (requires { this->FieldNo; }) this->FieldNo = -1;
    this->SetDataSet(nullptr);
  }
  if constexpr (K == Kind::kLookup) {
    if (static_cast<const TQXObject*>(this->SourceField) == &gone) this->SetSourceField(nullptr);
    if (static_cast<const TQXObject*>(this->ResultField) == &gone) this->SetResultField(nullptr);
  }
}

template class TQXFieldAgent<TQXByteDataField, Kind::kCardinal>;
template class TQXFieldAgent<TQXWordDataField, Kind::kCardinal>;
template class TQXFieldAgent<TQXLongWordDataField, Kind::kCardinal>;
template class TQXFieldAgent<TQXUInt64DataField, Kind::kCardinal>;
template class TQXFieldAgent<TQXShortIntDataField, Kind::kInteger>;
template class TQXFieldAgent<TQXSmallIntDataField, Kind::kInteger>;
template class TQXFieldAgent<TQXLongIntDataField, Kind::kInteger>;
template class TQXFieldAgent<TQXInt64DataField, Kind::kInteger>;
template class TQXFieldAgent<TQXAutoInc64DataField, Kind::kInteger>;
template class TQXFieldAgent<TQXAutoInc32DataField, Kind::kInteger>;
template class TQXFieldAgent<TQXAutoInc16DataField, Kind::kInteger>;
template class TQXFieldAgent<TQXAutoInc8DataField, Kind::kInteger>;
template class TQXFieldAgent<TQXSingleDataField, Kind::kFloat>;
template class TQXFieldAgent<TQXReal48DataField, Kind::kFloat>;
template class TQXFieldAgent<TQXCompDataField, Kind::kFloat>;
template class TQXFieldAgent<TQXDoubleDataField, Kind::kFloat>;
template class TQXFieldAgent<TQXExtendedDataField, Kind::kFloat>;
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
template class TQXFieldAgent<TQXIntegerCalculatedField, Kind::kCalculated>;
template class TQXFieldAgent<TQXFloatCalculatedField, Kind::kCalculated>;
template class TQXFieldAgent<TQXBooleanCalculatedField, Kind::kCalculated>;
template class TQXFieldAgent<TQXDateTimeCalculatedField, Kind::kCalculated>;
template class TQXFieldAgent<TQXCurrencyCalculatedField, Kind::kCalculated>;
template class TQXFieldAgent<TQXStringCalculatedField, Kind::kCalculated>;
template class TQXFieldAgent<TQXLookupField, Kind::kLookup>;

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
