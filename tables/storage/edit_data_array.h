// TQXEditDataArray: the record store with the services the dataset layer
// and the platform dataset adapter need on top of TQXDataArray:
//   edit_data_array.cpp       named-value interface, standard record
//                             buffers, blob slices
//   blob_access.cpp           typed blob setters and getters
//   key_forms.cpp             key forms of field values
//   field_restructuring.cpp   AddField / DropField / AlterField and the
//                             switch to a rebuilt table
//   data_array_version.cpp    AlterTable / UpdateVersion / CopyStructure
//
// Standard record buffer: one flat block of GetDataSize bytes holding every
// field at its FlatOffset in the platform's form (see GetStdFieldData).
// Null flags are not part of it; blob values are exchanged separately.
#pragma once

#include <cstdint>
#include <string>

#include "tables/storage/data_array.h"
#include "foundation/scope_guards.h"

namespace qx {

class TQXTableRebuild;

class TQXEditDataArray : public TQXDataArray {
 public:
  TQXEditDataArray() = default;

  // ---- named-value interface ------------------------------------------
  TVariant GetFieldValue(std::int16_t index) override;
  void SetFieldValue(std::int16_t index, const TVariant& value) override;

  // Clears every changed flag and sets Modified: key editing starts, and
  // the key fields written afterwards are the only changed ones.
  void ResetFieldChanges();

  // ---- standard record buffers ----------------------------------------
  std::int32_t GetDataSize() const;
  void GetStdFieldData(int fieldNo, bool& isNull, void* buffer);
  // Copies the null byte at nullSource into isNull; when it is 0 and dest
  // is given, the field's bytes at its flat offset in buffer into dest.
  void ReadStdField(bool& isNull, const void* nullSource, const void* buffer, int fieldNo, void* dest) const;
  // value null empties the field.
  void SetStdFieldData(int fieldNo, bool& isNull, const void* value, void* buffer);
  void GetBlobRef(int fieldNo, bool& isEmpty, std::uint8_t* ref);
  std::int64_t GetBlobData(int fieldNo, const std::uint8_t* ref, std::int64_t offset, std::int64_t count,
                           void* dest);
  std::int64_t SetBlobData(int fieldNo, const void* data, bool& isNull, std::int64_t size);

  // ---- typed blob access (blob_access.cpp) ------------------------------
  void SetFieldVarBytes(std::string name, const void* buffer, std::int64_t size, int index);
  void SetFieldLongMemo(std::string name, const std::string& text, int index);
  void SetFieldRawBytes(std::string name, const std::string& raw, int index);
  void SetFieldWideMemo(std::string name, const std::u16string& text, int index);
  void SetFieldUnicodeMemo(std::string name, const std::u16string& text, int index);
  void SetFieldMemo(std::string name, const std::string& text, int index);
  std::int64_t GetFieldVarBytes(std::string name, void* buffer, std::int64_t size, int index);
  std::int64_t GetFieldLongMemo(std::string name, std::string& text, int index);
  std::int64_t GetFieldRawBytes(std::string name, std::string& raw, int index);
  std::int64_t GetFieldWideMemo(std::string name, std::u16string& text, int index);
  std::int64_t GetFieldUnicodeMemo(std::string name, std::u16string& text, int index);
  std::int64_t GetFieldMemo(std::string name, std::string& text, int index);
  std::int64_t GetExtFieldDataSize(std::string name, int index);

  // ---- key forms (key_forms.cpp) ------------------------------------------
  // Each writes the field's key form into out (see key_forms.h); the
  // string forms take the length to copy.
  void IGetFieldByte(int index, void* out);
  void IGetFieldWord(int index, void* out);
  void IGetFieldLongWord(int index, void* out);
  void IGetFieldUInt64(int index, void* out);
  void IGetFieldShortInt(int index, void* out);
  void IGetFieldSmallInt(int index, void* out);
  void IGetFieldLongInt(int index, void* out);
  void IGetFieldInt64(int index, void* out);
  void IGetFieldBoolean(int index, void* out);
  void IGetFieldCurrency(int index, void* out);
  void IGetFieldSingle(int index, void* out);
  void IGetFieldReal48(int index, void* out);
  void IGetFieldDouble(int index, void* out);
  void IGetFieldExtended(int index, void* out);
  void IGetFieldComp(int index, void* out);
  void IGetFieldGUID(int index, void* out);
  void IGetFieldQXDate(int index, void* out);
  void IGetFieldQXTime(int index, void* out);
  void IGetFieldQXSmallTime(int index, void* out);
  void IGetFieldQXDateTime(int index, void* out);
  void IGetFieldQXSmallDateTime(int index, void* out);
  void IGetFieldLongString(int index, void* out, std::uint16_t len);
  void IGetFieldWideString(int index, void* out, std::uint16_t len);
  // The key form of any keyable field by its own type (len for strings).
  void IGetFieldKey(int index, void* out, std::uint16_t len = 0);

  // ---- field restructuring (field_restructuring.cpp) --------------------
  virtual void AddField(std::string name, TQXFieldType type, std::uint16_t size, bool scrambled, bool required,
                        std::uint16_t precision);
  virtual void DropField(std::string name);
  virtual void AlterField(std::string oldName, std::string newName, TQXFieldType type, std::uint16_t size,
                          bool scrambled, bool required, std::uint16_t precision);
  // Finishes a switch to a rebuilt table that an interrupted process left
  // decided, or discards a rebuild it left unfinished (the "###" files);
  // see table_rebuild.h.
  void RecoverRestructuring();

  // ---- header rewriting (data_array_version.cpp) ------------------------
  virtual void AlterTable(TQXCodePage codePage, const std::string& tableName, const std::string& password,
                          const platform::TGUID& guid);
  void UpdateVersion() override;
  void CopyStructure(const std::string& newName);

 protected:
  // The field's key form without the type test.
  void KeyForm(const char* method, int index, void* out, std::uint16_t len);
  void KeyTypeTest(const char* method, int index, std::initializer_list<TQXFieldType> types);
  TQXIntField& BlobDesignate(std::string& name, int& index, const char* method, bool setter,
                             std::initializer_list<TQXFieldType> types);
  std::string BlobRead(std::string& name, int& index, const char* method, std::initializer_list<TQXFieldType> types);

 private:
  // A closed table held for a structural operation: its QD file (when it
  // exists and is asked for), its QE file (likewise) and its QS file opened
  // without sharing, the structure read. The files close when the hold
  // goes, on every path, and Exclusive gets its value back.
  class TStructureHold {
   public:
    TStructureHold(TQXEditDataArray& table, const char* method, bool openQD, bool openQE = false);
    ~TStructureHold();
    TStructureHold(const TStructureHold&) = delete;
    TStructureHold& operator=(const TStructureHold&) = delete;
    // Records in the QD file by the structure's record size.
    std::int64_t Records() const;
    // The password test of the table's Password against the structure.
    bool PasswordMatches() const;
    void Close();

    TQSFieldsImage Structure;
    bool HasQD = false;
    bool HasQE = false;

   private:
    TQXEditDataArray& table_;
    TQXRestoredValue<bool> exclusive_;
  };
  struct TAlterPlan;
  // AlterField's steps (field_restructuring.cpp).
  TAlterPlan PlanAlterField(TStructureHold& hold, const std::string& oldName, const std::string& newName,
                            TQXFieldType type, std::uint16_t size, bool scrambled, bool required,
                            std::uint16_t precision);
  void CheckAutoIncValues(const TAlterPlan& plan);
  void CopyIntoAlteredTable(TQXEditDataArray& target, const TAlterPlan& plan);
  // AlterTable's record rewrite for a new code page (data_array_version.cpp).
  void RecodeRecords(TQXTableRebuild& rebuild, const TStructureHold& hold, TQXCodePage oldCodePage,
                     const TQDHeader& header);
  void CheckFreeSpace(const char* method, std::int64_t needed, bool test);
};

}  // namespace qx
