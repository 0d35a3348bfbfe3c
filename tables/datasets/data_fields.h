// The stored fields: one field object per column of a table's record, one
// class per stored type family (31 concrete classes for the type codes 1 to
// 33). A stored field holds no copy of the value: every read and write goes
// through the data set's own field operations, addressed by the field's
// name and its column number, which convert between the stored form and
// the value, apply the table's code page and follow the blob chains.
//
// Each class checks the range of its type before it writes (the range error
// comes before the read-only test), formats its display text, writes its
// native value for the wire (GetData, little-endian) and moves its value to
// and from memory cells. Every successful typed write tells the data set
// (RecordChanged: a table recalculates its calculated fields, links and
// details there) and then fires the field's OnChange; Empty alone does not
// tell the data set.
//
//   data_field.cpp          TQXDataField: binding to the column, the text
//                           and Variant access, the factory
//   data_fields_numeric.cpp cardinal, integer, float, time stamp, Boolean,
//                           currency families
//   data_fields_text.cpp    string, memo, bytes, var-bytes and GUID families
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "tables/datasets/field.h"

namespace qx {

class TQXDataField : public TQXField {
 public:
  // A field of the class's own type code, unbound.
  explicit TQXDataField(TQXFieldType classType);
  ~TQXDataField() override;

  // TQXField's checks, then "Field unknown" while the column is unresolved.
  void FieldCheck() const override;
  // Also needs the column resolved.
  bool IsDefined() const override;
  // With reset the column is looked up again; then the column's type must
  // be one the class serves ("Field \"%s\" and value has incompatible
  // types" under "Update"; type 0, an unbound field, passes).
  void Update(bool reset) override;
  // The definition-change hook: finds the column by name in the data set
  // unless it is found already.
  void ResolveFieldIndex();
  // The type codes the class serves.
  virtual bool ServesType(TQXFieldType type) const { return type == classType_; }
  TQXFieldType ClassType() const { return classType_; }

  void Empty() override;
  // True without a current record.
  bool IsEmpty() override;
  std::string GetAsString() override;
  // Lenient parsing by the data set; a text that does not parse raises its
  // "Invalid value".
  void SetAsString(const std::string& value) override;
  // Unassigned without a current record, Null for an empty value.
  platform::TVariant GetAsVariant() override;
  void SetAsVariant(const platform::TVariant& value) override;
  // An empty value clears the cell.
  void AssignToCell(TQXMemoryCell& cell) override;

  // The column number in the table structure; -1 while unresolved.
  std::int16_t FieldNo = -1;

 protected:
  // The end of every successful typed write: the data set learns of the
  // change, then OnChange fires.
  void Written();
  // The read-only check, the write through the data set, and Written.
  template <class Write>
  void WriteValue(const char* operation, Write&& write) {
    CheckModify(operation);
    write(DataSetRef());
    Written();
  }
  // A write the data set refused (its bounds, a text it cannot read)
  // reaches the caller as the data set raised it.

 private:
  TQXFieldType classType_;
};

// ---- numeric families ------------------------------------------------------

// The bounds a numeric type's values must lie within (for the float types,
// the bounds of the magnitude; 0 is always in range). The stored fields and
// the remote field clients check the same bounds. Zero bounds for a type
// outside the family.
struct TQXCardinalBounds {
  std::uint64_t Min = 0, Max = 0;
};
struct TQXIntegerBounds {
  std::int64_t Min = 0, Max = 0;
};
struct TQXFloatBounds {
  TExtended Min = 0, Max = 0;
};
TQXCardinalBounds CardinalBounds(TQXFieldType type);
TQXIntegerBounds IntegerBounds(TQXFieldType type);
TQXFloatBounds FloatBounds(TQXFieldType type);


class TQXNumericDataField : public TQXDataField {
 public:
  using TQXDataField::TQXDataField;
  // The data set's text form: the decimal or general float text.
  std::string GetDisplayText() override;
};

class TQXCardinalDataField : public TQXNumericDataField {
 public:
  explicit TQXCardinalDataField(TQXFieldType classType);
  bool InRange(std::uint64_t value) const { return MinValue <= value && value <= MaxValue; }
  std::uint64_t GetAsCardinal() override;
  void SetAsCardinal(std::uint64_t value) override;
  std::size_t GetData(void* buffer, std::size_t capacity) override;
  void AssignFromCell(const TQXMemoryCell& cell) override;

  std::uint64_t MaxValue;
  std::uint64_t MinValue = 0;

 private:
  void CheckRange(const char* operation, std::uint64_t value) const;
};

class TQXByteDataField : public TQXCardinalDataField {
 public:
  TQXByteDataField();
};
class TQXWordDataField : public TQXCardinalDataField {
 public:
  TQXWordDataField();
};
class TQXLongWordDataField : public TQXCardinalDataField {
 public:
  TQXLongWordDataField();
};
class TQXUInt64DataField : public TQXCardinalDataField {
 public:
  TQXUInt64DataField();
};

class TQXIntegerDataField : public TQXNumericDataField {
 public:
  explicit TQXIntegerDataField(TQXFieldType classType);
  bool InRange(std::int64_t value) const { return MinValue <= value && value <= MaxValue; }
  std::int64_t GetAsInteger() override;
  void SetAsInteger(std::int64_t value) override;
  std::size_t GetData(void* buffer, std::size_t capacity) override;
  void AssignFromCell(const TQXMemoryCell& cell) override;

  std::int64_t MinValue;
  std::int64_t MaxValue;

 private:
  void CheckRange(const char* operation, std::int64_t value) const;
};

// The width groups set the bounds of their width.
class TQXTinyIntDataField : public TQXIntegerDataField {
 public:
  explicit TQXTinyIntDataField(TQXFieldType classType);
};
class TQXCompactIntDataField : public TQXIntegerDataField {
 public:
  explicit TQXCompactIntDataField(TQXFieldType classType);
};
class TQXWideIntDataField : public TQXIntegerDataField {
 public:
  explicit TQXWideIntDataField(TQXFieldType classType);
};
class TQXLargeIntDataField : public TQXIntegerDataField {
 public:
  explicit TQXLargeIntDataField(TQXFieldType classType);
};

class TQXShortIntDataField : public TQXTinyIntDataField {
 public:
  TQXShortIntDataField();
};
class TQXSmallIntDataField : public TQXCompactIntDataField {
 public:
  TQXSmallIntDataField();
};
class TQXLongIntDataField : public TQXWideIntDataField {
 public:
  TQXLongIntDataField();
};
class TQXInt64DataField : public TQXLargeIntDataField {
 public:
  TQXInt64DataField();
};

// The auto-increment fields: read-only unless the data set is in advanced
// mode. Once bound to their own column with an OnChange assigned, OnChange
// also fires when the engine numbers a newly inserted record.
template <class Width>
class TQXAutoIncDataField : public Width {
 public:
  explicit TQXAutoIncDataField(TQXFieldType classType) : Width(classType) {}
  void Update(bool reset) override;

 private:
  // The data set may outlive the field: its notification holds this
  // token's weak side and calls the field only while the token lives.
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

class TQXAutoInc8DataField : public TQXAutoIncDataField<TQXTinyIntDataField> {
 public:
  TQXAutoInc8DataField();
};
class TQXAutoInc16DataField : public TQXAutoIncDataField<TQXCompactIntDataField> {
 public:
  TQXAutoInc16DataField();
};
class TQXAutoInc32DataField : public TQXAutoIncDataField<TQXWideIntDataField> {
 public:
  TQXAutoInc32DataField();
};
class TQXAutoInc64DataField : public TQXAutoIncDataField<TQXLargeIntDataField> {
 public:
  TQXAutoInc64DataField();
};

// Bounds of the magnitude; 0 is always in range.
class TQXFloatDataField : public TQXNumericDataField {
 public:
  explicit TQXFloatDataField(TQXFieldType classType);
  bool InRange(TExtended value) const;
  TExtended GetAsFloat() override;
  void SetAsFloat(TExtended value) override;
  void AssignFromCell(const TQXMemoryCell& cell) override;

  TExtended MaxValue;
  TExtended MinValue;

 private:
  void CheckRange(const char* operation, TExtended value) const;
};

class TQXSingleDataField : public TQXFloatDataField {
 public:
  TQXSingleDataField();
  std::size_t GetData(void* buffer, std::size_t capacity) override;
};
class TQXReal48DataField : public TQXFloatDataField {
 public:
  TQXReal48DataField();
  std::size_t GetData(void* buffer, std::size_t capacity) override;
};
// Its native value is the integer nearest to the float.
class TQXCompDataField : public TQXFloatDataField {
 public:
  TQXCompDataField();
  std::size_t GetData(void* buffer, std::size_t capacity) override;
};
class TQXDoubleDataField : public TQXFloatDataField {
 public:
  TQXDoubleDataField();
  std::size_t GetData(void* buffer, std::size_t capacity) override;
};
class TQXExtendedDataField : public TQXFloatDataField {
 public:
  TQXExtendedDataField();
  std::size_t GetData(void* buffer, std::size_t capacity) override;
};

class TQXCurrencyDataField : public TQXNumericDataField {
 public:
  TQXCurrencyDataField();
  // Above 4 raises the range message (-1 to 4) and keeps Decimals.
  void SetDecimals(std::int8_t value) override;
  TCurrencyValue GetAsCurrency() override;
  void SetAsCurrency(TCurrencyValue value) override;
  // Rounded to Decimals (the locale's currency decimals when negative),
  // in the locale's currency format.
  std::string GetDisplayText() override;
  std::size_t GetData(void* buffer, std::size_t capacity) override;
  void AssignFromCell(const TQXMemoryCell& cell) override;

  std::int8_t Decimals = -1;
};

// ---- date and time -----------------------------------------------------------

class TQXTimeStampDataField : public TQXDataField {
 public:
  using TQXDataField::TQXDataField;
  TDateTime GetAsDateTime() override;
  void SetAsDateTime(TDateTime value) override;
  std::size_t GetData(void* buffer, std::size_t capacity) override;
  void AssignFromCell(const TQXMemoryCell& cell) override;
  // Empty text for an empty value, else the class's text of the value.
  std::string GetDisplayText() override;

 protected:
  virtual std::string TextOf(TDateTime value) const = 0;
};

class TQXDateDataField : public TQXTimeStampDataField {
 public:
  TQXDateDataField();

 protected:
  std::string TextOf(TDateTime value) const override;
};

class TQXBaseTimeDataField : public TQXTimeStampDataField {
 public:
  using TQXTimeStampDataField::TQXTimeStampDataField;
};
// Long time text, ", " and three millisecond digits when there are any.
class TQXTimeDataField : public TQXBaseTimeDataField {
 public:
  TQXTimeDataField();

 protected:
  std::string TextOf(TDateTime value) const override;
};
class TQXSmallTimeDataField : public TQXBaseTimeDataField {
 public:
  TQXSmallTimeDataField();

 protected:
  std::string TextOf(TDateTime value) const override;
};

class TQXBaseDateTimeDataField : public TQXTimeStampDataField {
 public:
  using TQXTimeStampDataField::TQXTimeStampDataField;
};
// Date and time, milliseconds appended; an explicit midnight stays written.
class TQXDateTimeDataField : public TQXBaseDateTimeDataField {
 public:
  TQXDateTimeDataField();

 protected:
  std::string TextOf(TDateTime value) const override;
};
class TQXSmallDateTimeDataField : public TQXBaseDateTimeDataField {
 public:
  TQXSmallDateTimeDataField();

 protected:
  std::string TextOf(TDateTime value) const override;
};

class TQXBooleanDataField : public TQXDataField {
 public:
  TQXBooleanDataField();
  bool GetAsBoolean() override;
  void SetAsBoolean(bool value) override;
  std::string GetDisplayText() override;
  std::size_t GetData(void* buffer, std::size_t capacity) override;
  void AssignFromCell(const TQXMemoryCell& cell) override;
};

// ---- text, bytes and GUID ------------------------------------------------------

// Every character may be typed.
class TQXCharacterDataField : public TQXDataField {
 public:
  explicit TQXCharacterDataField(TQXFieldType classType);
};

class TQXGenericStringDataField : public TQXCharacterDataField {
 public:
  using TQXCharacterDataField::TQXCharacterDataField;
  bool IsDefined() const override;
  // FieldCheck, the read-only check under operation, and with Sizing a
  // length above MaxLength refused with the value-size message.
  void CheckValueSize(const char* operation, std::int64_t length) const;
  // The ANSI form of the text.
  std::string GetAsString() override;
  void SetAsString(const std::string& value) override;
  std::string GetDisplayText() override;
  // DataSize bytes: the text's bytes, then zeros.
  std::size_t GetData(void* buffer, std::size_t capacity) override;

  // Refuse a text longer than MaxLength instead of cutting it.
  bool Sizing = false;
};

class TQXLongStringDataField : public TQXGenericStringDataField {
 public:
  TQXLongStringDataField();
  std::string GetAsLongString() override;
  void SetAsLongString(const std::string& value) override;
  void SetAsRawString(const std::string& value) override;
  void AssignFromCell(const TQXMemoryCell& cell) override;
  void AssignToCell(TQXMemoryCell& cell) override;
};

class TQXWideStringDataField : public TQXGenericStringDataField {
 public:
  TQXWideStringDataField();
  std::u16string GetAsWideString() override;
  void SetAsWideString(const std::u16string& value) override;
  void SetAsUnicodeString(const std::u16string& value) override;
  std::size_t GetData(void* buffer, std::size_t capacity) override;
  void AssignFromCell(const TQXMemoryCell& cell) override;
  void AssignToCell(TQXMemoryCell& cell) override;
};

class TQXGenericMemoDataField : public TQXCharacterDataField {
 public:
  using TQXCharacterDataField::TQXCharacterDataField;
  // The ANSI text of either memo.
  std::string GetAsString() override;
  void SetAsString(const std::string& value) override;
  // Stored bytes, without reading the value.
  std::int64_t GetDataSize();
  // Characters of the value.
  virtual std::int64_t GetLength();
  // "[LONGMEMO]" filled, "[longmemo]" empty, "" without a current record.
  std::string GetDisplayText() override;
  // The value's bytes (at most capacity); answers their count.
  std::size_t GetData(void* buffer, std::size_t capacity) override;
  void AssignFromCell(const TQXMemoryCell& cell) override;

 protected:
  // The value's stored bytes (ANSI or UTF-16).
  virtual std::string ValueBytes() = 0;
};

class TQXLongMemoDataField : public TQXGenericMemoDataField {
 public:
  TQXLongMemoDataField();
  std::string GetAsLongString() override;
  void SetAsLongString(const std::string& value) override;
  std::string GetAsRawString() override;
  void SetAsRawString(const std::string& value) override;
  void AssignToCell(TQXMemoryCell& cell) override;

 protected:
  std::string ValueBytes() override;
};

class TQXWideMemoDataField : public TQXGenericMemoDataField {
 public:
  TQXWideMemoDataField();
  std::int64_t GetLength() override;
  std::u16string GetAsWideString() override;
  void SetAsWideString(const std::u16string& value) override;
  std::u16string GetAsUnicodeString() override;
  void SetAsUnicodeString(const std::u16string& value) override;
  void AssignToCell(TQXMemoryCell& cell) override;

 protected:
  std::string ValueBytes() override;
};

// Every character may be typed (the GUID class narrows it again).
class TQXAnyDataField : public TQXDataField {
 public:
  explicit TQXAnyDataField(TQXFieldType classType);
};

class TQXBytesDataField : public TQXAnyDataField {
 public:
  TQXBytesDataField();
  bool IsDefined() const override;
  void CheckValueSize(const char* operation, std::int64_t count) const;
  std::int64_t GetBytes(void* buffer, std::int64_t count) override;
  void SetBytes(const void* buffer, std::int64_t count) override;
  std::string GetAsRawString() override;
  void SetAsRawString(const std::string& value) override;
  // "[BYTES]" filled, "[bytes]" empty or without a current record.
  std::string GetDisplayText() override;
  std::size_t GetData(void* buffer, std::size_t capacity) override;
  void AssignFromCell(const TQXMemoryCell& cell) override;
  void AssignToCell(TQXMemoryCell& cell) override;

  bool Sizing = false;
};

// VarBytes, Bitmap and FmtText columns; no memory-cell transfer.
class TQXVarBytesDataField : public TQXAnyDataField {
 public:
  TQXVarBytesDataField();
  bool ServesType(TQXFieldType type) const override;
  std::int64_t GetBytes(void* buffer, std::int64_t count) override;
  void SetBytes(const void* buffer, std::int64_t count) override;
  std::int64_t GetDataSize();
  std::string GetAsRawString() override;
  void SetAsRawString(const std::string& value) override;
  // The type's tag, upper case when filled; "" for a type none of 23-25.
  std::string GetDisplayText() override;
  std::size_t GetData(void* buffer, std::size_t capacity) override;
  void AssignFromCell(const TQXMemoryCell& cell) override;
  void AssignToCell(TQXMemoryCell& cell) override;
};

class TQXGUIDDataField : public TQXAnyDataField {
 public:
  TQXGUIDDataField();
  TGUID GetAsGUID() override;
  void SetAsGUID(const TGUID& value) override;
  // The GUID text, with or without braces.
  void SetAsRawString(const std::string& value) override;
  // The text in braces, 38 characters.
  std::string GetDisplayText() override;
  std::size_t GetData(void* buffer, std::size_t capacity) override;
  void AssignFromCell(const TQXMemoryCell& cell) override;
  void AssignToCell(TQXMemoryCell& cell) override;
};

// The stored field class of a type code (VarBytes for 23, 24 and 25, then
// set to that code); nullptr for a code no class serves.
std::unique_ptr<TQXDataField> CreateDataField(TQXFieldType type);

}  // namespace qx
