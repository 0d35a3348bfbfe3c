// TQXField: the common base of the field objects of a local table (stored,
// calculated and lookup fields). It binds a field to its data set, holds
// what edit controls need (the characters that may be typed, alignment,
// width, edit mask, visibility, read-only state, a default value), decides
// whether the field may be changed, checks that it is completely defined
// before a value is read or written, and raises its errors with the
// table's location and name attached.
//
// A field error raises and nothing more: the table stays open and an edit
// or insert in progress keeps its values, so a value the user typed out of
// range, or a write to a read-only field, never costs the row being edited.
//
// GetFieldTypeFormat computes the edit and display template of a type code;
// remote field clients use the same routine, so that a local and a remote
// field of one type offer the same template.
//
// The uniform value interface (GetAsInteger / SetAsInteger and their
// siblings) is declared here once; each field family overrides the
// operations of its values (data_fields.h, calculated_fields.h) and the
// others answer "Field \"%s\" and value has incompatible types".
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "foundation/char_sets.h"
#include "foundation/memory_cell.h"
#include "foundation/value_conversions.h"
#include "platform/db_field_type.h"
#include "platform/guid.h"
#include "platform/variant.h"
#include "tables/storage/base_array.h"

namespace qx {

class TQXDataSet;
class TQXProviderField;

// The values of Alignment (the platform's alignment type).
enum TQXAlignment : std::uint8_t { taLeftJustify = 0, taRightJustify = 1 };

// The characters of the locale's currency string, and the letters of
// "TRUE" and "FALSE" in both cases; built once, at first use, from the
// locale settings of that moment.
const TQXCharSet& CurrencyChars();
const TQXCharSet& BooleanChars();

// The edit and display template of a field type: the characters that may
// be typed, the alignment, the width in characters, the edit mask and the
// bytes of the native value. maxLength is read (not written) for the types
// whose length the table structure gives (LongString, Bytes, WideString);
// visible is written only for type 0. False only for type 0 (and codes no
// type has).
bool GetFieldTypeFormat(TQXFieldType type, TQXCharSet& validChars, std::uint8_t& alignment,
                        std::uint16_t& maxLength, std::string& mask, bool& visible, std::uint16_t& dataSize,
                        bool advancedMode);

class TQXField : public TQXBaseField {
 public:
  TQXField();
  ~TQXField() override;
  TQXField(const TQXField&) = delete;
  TQXField& operator=(const TQXField&) = delete;

  // ---- errors ----------------------------------------------------------
  // Both raise with two detail lines: the data set's location, and the
  // table name, "." and the field's name (the name alone without a data
  // set). RaiseError takes the message literally.
  [[noreturn]] void RaiseError(const char* method, const std::string& msg) const override;
  [[noreturn]] void RaiseErrorFmt(const char* method, const std::string& fmt, const TQXArgs& args) const override;

  // ---- definition ------------------------------------------------------
  void Create(int handle) override;
  // Name, kind and type set, and a data set assigned.
  bool IsDefined() const override;
  TQXDataSet* GetDataSet() const { return dataSet_; }
  // A different data set is stored and fires the definition-change hook.
  void SetDataSet(TQXDataSet* dataSet);
  // A different type code is stored with its platform type, and the
  // template recomputed.
  void SetFieldType(TQXFieldType type);
  // The data set's AdvancedMode; false without a data set.
  bool GetAdvancedMode() const;
  bool GetReadOnly() const { return readOnly_; }
  // An auto-increment field stays read-only unless its data set is in
  // advanced mode.
  void SetReadOnly(bool value);
  // The template of the field's type into ValidChars, Alignment,
  // MaxLength, Mask, Visible and DataSize.
  void UpdateFormat();
  // Copies the definition of another field of the same kind.
  void Assign(const TQXField& source);

  // ---- checks ----------------------------------------------------------
  // One bit test in the 32-byte set (edit controls ask per keystroke).
  bool IsValidChar(char c) const { return ValidChars.Contains(static_cast<std::uint8_t>(c)) != InvertValidChars; }
  // False for a read-only field of a data set that is not editing a key;
  // else OnCanModify's answer (starting False) when assigned; else True.
  bool CanModify() const;
  // Raises under "FieldCheck" when the field is not completely bound:
  // "Table unknown", "Field kind is unknown", "Field type is unknown",
  // "Field name is unknown", "Table must be active", in that order.
  virtual void FieldCheck() const;
  // FieldCheck, then "Cannot modify a read-only field" under operation.
  void CheckModify(const char* operation) const;

  // ---- defaults and notification ---------------------------------------
  bool HasDefaultValue() const { return !DefaultValue.IsEmpty(); }
  // A stored or calculated field takes its default through SetAsVariant.
  void ApplyDefaultValue();
  // Fires OnChange.
  virtual void Changed();
  // The entry the table's by-number setters use after writing a value.
  void NotifyChange() { Changed(); }

  // ---- native value and memory cells -----------------------------------
  // Writes the native value (at most capacity bytes) and answers the
  // number of bytes written; the base writes nothing.
  virtual std::size_t GetData(void* buffer, std::size_t capacity);
  virtual void AssignFromCell(const TQXMemoryCell& cell);
  // A cell of the field type's cell type and DataSize bytes, filled by
  // GetData; a type without a cell type clears the cell.
  virtual void AssignToCell(TQXMemoryCell& cell);

  // ---- the uniform value interface ---------------------------------------
  // Currency values are scaled (amount x 10 000).
  virtual void Empty();
  virtual bool IsEmpty();
  virtual std::string GetAsString();
  virtual void SetAsString(const std::string& value);
  virtual platform::TVariant GetAsVariant();
  virtual void SetAsVariant(const platform::TVariant& value);
  virtual std::uint64_t GetAsCardinal();
  virtual void SetAsCardinal(std::uint64_t value);
  virtual std::int64_t GetAsInteger();
  virtual void SetAsInteger(std::int64_t value);
  virtual TExtended GetAsFloat();
  virtual void SetAsFloat(TExtended value);
  virtual TDateTime GetAsDateTime();
  virtual void SetAsDateTime(TDateTime value);
  virtual bool GetAsBoolean();
  virtual void SetAsBoolean(bool value);
  virtual TCurrencyValue GetAsCurrency();
  virtual void SetAsCurrency(TCurrencyValue value);
  virtual void SetDecimals(std::int8_t value);
  virtual std::string GetAsLongString();
  virtual void SetAsLongString(const std::string& value);
  virtual std::u16string GetAsWideString();
  virtual void SetAsWideString(const std::u16string& value);
  virtual std::u16string GetAsUnicodeString();
  virtual void SetAsUnicodeString(const std::u16string& value);
  virtual std::string GetAsRawString();
  virtual void SetAsRawString(const std::string& value);
  virtual TGUID GetAsGUID();
  virtual void SetAsGUID(const TGUID& value);
  // Counts are bytes; GetBytes answers the bytes copied.
  virtual std::int64_t GetBytes(void* buffer, std::int64_t count);
  virtual void SetBytes(const void* buffer, std::int64_t count);
  virtual std::string GetDisplayText();

  // ---- properties --------------------------------------------------------
  platform::TFieldType StdType = platform::ftUnknown;  // the platform data-set type
  std::uint16_t MaxLength = 0;  // characters an edit control accepts
  TQXCharSet ValidChars;        // characters that may be typed
  std::string Mask;             // edit mask: mask;save literals;blank
  std::uint8_t Alignment = taLeftJustify;
  bool Visible = false;
  // Asked by CanModify with an answer that starts False.
  std::function<void(bool& allow)> OnCanModify;
  // Fired by Changed after every successful write.
  std::function<void()> OnChange;
  // Unassigned: no default.
  platform::TVariant DefaultValue;
  // ValidChars lists the characters that may not be typed.
  bool InvertValidChars = false;
  // The data components' field that created this object (not owned); the
  // table provider answers it for a view.
  TQXProviderField* ProviderField = nullptr;

 protected:
  // "Field \"%s\" and value has incompatible types" under operation.
  [[noreturn]] void IncompatibleTypes(const char* operation) const;
  // The range message "Field \"%s\" value %s must be in range from %s to %s"
  // under operation.
  [[noreturn]] void RangeError(const char* operation, const std::string& value, const std::string& low,
                               const std::string& high) const;
  // Currency decimals above 4 raise the range message (-1 to 4) under
  // "SetDecimals"; a negative count means the locale's currency decimals.
  void CheckDecimals(std::int8_t value) const;
  // The data set the checks have found (FieldCheck passed).
  TQXDataSet& DataSetRef() const { return *dataSet_; }

 private:
  TQXDataSet* dataSet_ = nullptr;
  bool readOnly_ = true;
};

}  // namespace qx
