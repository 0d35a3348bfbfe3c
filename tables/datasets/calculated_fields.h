// The calculated fields: columns of a table that are not stored. The value
// lives in the field object and belongs to the table's current record: the
// table's calculation pass sets every calculated field to Null (EmptyValue)
// and then runs its OnCalcFields handler, which assigns the values through
// the setters here. A calculated field accepts a value only while its table
// is in that pass (the calculating state); it evaluates nothing itself.
//
// A setter runs its checks and fires OnChange, but never tells the data set
// of a record change: a calculated value is not part of the record.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "tables/datasets/field.h"

namespace qx {

class TQXCalculatedField : public TQXField {
 public:
  // A field of the class's own result type; writable (unlike a stored
  // field), unbound.
  explicit TQXCalculatedField(TQXFieldType classType);

  // UpdateFormat, then the type must be 0 or one the class serves ("Field
  // \"%s\" and value has incompatible types" under "Update").
  void Update(bool reset) override;
  virtual bool ServesType(TQXFieldType type) const { return type == classType_; }

  // Null, with no check and no notification (the calculation pass).
  void EmptyValue() { Value = platform::TVariant::Null(); }
  // FieldCheck; False without a current record, else whether Value is Null
  // (a value never assigned is not empty).
  bool IsEmpty() override;
  void Empty() override;
  std::string GetAsString() override;
  // The text parsed by the field's type (an empty text is Null); a text
  // that does not parse raises the conversion error.
  void SetAsString(const std::string& value) override;
  platform::TVariant GetAsVariant() override;
  // The Variant stored as it is, unconverted.
  void SetAsVariant(const platform::TVariant& value) override;
  // The field-type text of Value; empty for an empty value.
  std::string GetDisplayText() override;
  // An empty value clears the cell.
  void AssignToCell(TQXMemoryCell& cell) override;

  // Unassigned when created, Null after a reset, else the last value.
  platform::TVariant Value;

 protected:
  // FieldCheck, the read-only check under operation, then the calculating
  // state ("Table is not in edit or insert mode", no operation name).
  void CheckCalculation(const char* operation) const;
  // The calculation check, Value, OnChange.
  void Store(const char* operation, platform::TVariant value);
  // The decimals the display text rounds currency to.
  virtual std::int16_t DisplayDecimals() const { return -1; }

 private:
  TQXFieldType classType_;
};

class TQXNumericCalculatedField : public TQXCalculatedField {
 public:
  using TQXCalculatedField::TQXCalculatedField;
};

class TQXIntegerCalculatedField : public TQXNumericCalculatedField {
 public:
  TQXIntegerCalculatedField();
  std::int64_t GetAsInteger() override;
  void SetAsInteger(std::int64_t value) override;
  std::size_t GetData(void* buffer, std::size_t capacity) override;
  void AssignFromCell(const TQXMemoryCell& cell) override;
};

// Holds a Double.
class TQXFloatCalculatedField : public TQXNumericCalculatedField {
 public:
  TQXFloatCalculatedField();
  TExtended GetAsFloat() override;
  void SetAsFloat(TExtended value) override;
  std::size_t GetData(void* buffer, std::size_t capacity) override;
  void AssignFromCell(const TQXMemoryCell& cell) override;
};

class TQXCurrencyCalculatedField : public TQXNumericCalculatedField {
 public:
  TQXCurrencyCalculatedField();
  TCurrencyValue GetAsCurrency() override;
  void SetAsCurrency(TCurrencyValue value) override;
  // Above 4 raises the range message (-1 to 4) and keeps Decimals.
  void SetDecimals(std::int8_t value) override;
  std::size_t GetData(void* buffer, std::size_t capacity) override;
  void AssignFromCell(const TQXMemoryCell& cell) override;

  // Negative: the locale's currency decimals.
  std::int8_t Decimals = -1;

 protected:
  std::int16_t DisplayDecimals() const override { return Decimals; }
};

class TQXBooleanCalculatedField : public TQXCalculatedField {
 public:
  TQXBooleanCalculatedField();
  bool GetAsBoolean() override;
  void SetAsBoolean(bool value) override;
  std::size_t GetData(void* buffer, std::size_t capacity) override;
  void AssignFromCell(const TQXMemoryCell& cell) override;
};

class TQXDateTimeCalculatedField : public TQXCalculatedField {
 public:
  TQXDateTimeCalculatedField();
  TDateTime GetAsDateTime() override;
  void SetAsDateTime(TDateTime value) override;
  std::size_t GetData(void* buffer, std::size_t capacity) override;
  void AssignFromCell(const TQXMemoryCell& cell) override;
};

// An ANSI (LongString, as created) or wide (WideString) text of Length
// characters; Length is MaxLength.
class TQXStringCalculatedField : public TQXCalculatedField {
 public:
  TQXStringCalculatedField();
  bool ServesType(TQXFieldType type) const override { return type == qftLongString || type == qftWideString; }
  // Also needs a non-zero Length.
  bool IsDefined() const override;
  // Keeps Length across a change to type 0; DataSize follows the type.
  void Update(bool reset) override;
  std::uint16_t GetLength() const { return MaxLength; }
  // Length and DataSize (Length bytes for 20, twice that for 26).
  void SetLength(std::uint16_t count);
  // The calculation check under operation.
  void CheckModify(const char* operation) const { CheckCalculation(operation); }

  std::string GetAsString() override;
  void SetAsString(const std::string& value) override;
  std::string GetAsLongString() override;
  void SetAsLongString(const std::string& value) override;
  std::u16string GetAsWideString() override;
  void SetAsWideString(const std::u16string& value) override;
  void SetAsUnicodeString(const std::u16string& value) override;
  // DataSize bytes: the text (ANSI for 20, UTF-16 otherwise), then zeros.
  std::size_t GetData(void* buffer, std::size_t capacity) override;
  void AssignFromCell(const TQXMemoryCell& cell) override;
  // A text cell of the text's bytes, at most DataSize.
  void AssignToCell(TQXMemoryCell& cell) override;

  // With Sizing a longer text keeps only its first Length characters.
  bool Sizing = false;

 private:
  void StoreAnsi(const char* operation, const std::string& value);
  void StoreWide(const char* operation, const std::u16string& value);
};

// The calculated field class of a result type code: 7 integer, 16 float
// (the field itself reports 15), 18 currency, 19 Boolean, 12 date-time,
// 20 and 26 text (the text field then has that type); nullptr otherwise.
std::unique_ptr<TQXCalculatedField> CreateCalculatedField(TQXFieldType resultType);

}  // namespace qx
