// TQXDataBase: a local database described by its settings (folder, password,
// code page, identity) and a list of table definitions. Each TQXTableDef
// names one table with its field and index definitions; CreateTable brings
// the table on disk in line with them: it creates a missing table, adds the
// fields and tags it lacks and, when asked to restructure, rewrites a changed
// header and alters changed fields and tags in place. Nothing is ever
// dropped: fields and tags the definitions do not name stay in the table.
//
// The definitions' own lists are dbdef::TQXTableFields (field definitions)
// and TQXTableIndexes (index definitions); the table object's list of field
// objects is another class of the same name, which the namespace keeps
// apart.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/char_sets.h"
#include "platform/guid.h"
#include "tables/datasets/data_set.h"
#include "tables/storage/base_array.h"

namespace qx {

class TQXDataBase;
class TQXTableDef;
class TQXTableIndexes;
namespace dbdef {
class TQXTableFields;
}

// One field a table must have.
class TQXFieldDef {
 public:
  // Required is forced on for the AutoInc types: they are never empty.
  TQXFieldDef(dbdef::TQXTableFields* owner, const std::string& name, TQXFieldType fieldType, std::uint16_t size,
              bool coded, bool required, std::uint16_t param);

  // FieldNo becomes the number of the stored field of this name, -1 when
  // the table has none (the field list must be loaded).
  void Resolve();
  bool Exists() const { return FieldNo >= 0; }
  // The stored field differs in name (letter case included), type, coding,
  // required flag, parameter or, for the sized text and byte types, size.
  bool IsChanged();

  dbdef::TQXTableFields* Owner;
  std::string Name;
  TQXFieldType FieldType;
  // Characters of a text type, bytes of Bytes, 0 where the type fixes it.
  std::uint16_t Size;
  bool Coded;
  bool Required;
  // Kept with the field; the engine gives it no meaning.
  std::uint16_t Param;
  std::int16_t FieldNo = -1;
};

// One index tag a table must have.
class TQXIndexDef {
 public:
  TQXIndexDef(TQXTableIndexes* owner, const std::string& fileName, const std::string& tagName,
              const std::string& expression, std::uint8_t options, const TQXCharSet& stripSet,
              std::uint8_t blockKind, std::uint8_t buildMode);

  // IndexNo becomes the number of the index of this tag name (the AutoInc
  // primary key counting as index 0), -1 when the table has none.
  void Resolve();
  bool Exists() const { return IndexNo >= 0; }
  // The stored index differs in file name, tag name, expression (exact
  // comparisons), options, strip set, block kind or build mode.
  bool IsChanged();

  TQXTableIndexes* Owner;
  std::string FileName;  // base name of the QI file
  std::string TagName;
  std::string Expression;
  std::uint8_t Options;
  TQXCharSet StripSet;
  std::uint8_t BlockKind;
  std::uint8_t BuildMode;
  std::int16_t IndexNo = -1;
};

namespace dbdef {

// The field definitions of a table definition, in the order they were
// added; the list owns them.
class TQXTableFields {
 public:
  explicit TQXTableFields(TQXTableDef* owner) : Owner(owner) {}
  int GetCount() const { return static_cast<int>(Items.size()); }
  void Clear() { Items.clear(); }
  // Loads the closed table's field list (a wrong password leaves it
  // empty), then resolves every definition.
  void Resolve();
  TQXFieldDef* Add(const std::string& name, TQXFieldType fieldType, std::uint16_t size, bool coded, bool required,
                   std::uint16_t param);
  // "Index out of bounds" for a position outside the list.
  TQXFieldDef* GetItem(int position) const;

  TQXTableDef* Owner;
  std::vector<std::unique_ptr<TQXFieldDef>> Items;
};

}  // namespace dbdef

// The index definitions of a table definition, in the order they were
// added; the list owns them.
class TQXTableIndexes {
 public:
  explicit TQXTableIndexes(TQXTableDef* owner) : Owner(owner) {}
  int GetCount() const { return static_cast<int>(Items.size()); }
  void Clear() { Items.clear(); }
  // With readDescriptors the tag descriptors are read from the QS file
  // first; then every definition is resolved.
  void Resolve(bool readDescriptors);
  TQXIndexDef* Add(const std::string& fileName, const std::string& tagName, const std::string& expression,
                   std::uint8_t options, const TQXCharSet& stripSet, std::uint8_t blockKind, std::uint8_t buildMode);
  // The QI base name is the table name followed directly by the tag name.
  TQXIndexDef* AddIndex(const std::string& tagName, const std::string& expression, std::uint8_t options,
                        const TQXCharSet& stripSet, std::uint8_t blockKind, std::uint8_t buildMode);
  // "Index out of bounds" for a position outside the list.
  TQXIndexDef* GetItem(int position) const;

  TQXTableDef* Owner;
  std::vector<std::unique_ptr<TQXIndexDef>> Items;
};

// One table of a database. Its data set only reads, creates and alters the
// table; it stays closed except while CreateTable adds or alters tags.
class TQXTableDef {
 public:
  TQXTableDef(TQXDataBase* dataBase, TQXCodePage codePage, const std::string& tableName,
              const std::string& location, const std::string& password, const platform::TGUID& guid);
  TQXTableDef(const TQXTableDef&) = delete;
  TQXTableDef& operator=(const TQXTableDef&) = delete;

  // The QS file exists.
  bool Exists();
  // Reads the stored header ("Password incorrect! Access denied" when the
  // password does not open it), then resolves the index definitions (tag
  // descriptors read) and the field definitions.
  void ReadInfo();
  // The stored code page (both non-zero), the table name or the stored
  // identity differ from the definition's.
  bool IsChanged();
  // Creates the table when its files are missing, else with restructure
  // rewrites a changed header; then adds missing fields (and, with
  // restructure, alters changed ones) and, when the definition has fields,
  // adds missing tags (and alters changed ones). A field or tag change that
  // fails closes the table, gives back its exclusive mode and raises.
  void CreateTable(bool restructure);

  TQXDataBase* DataBase;
  std::unique_ptr<TQXDataSet> DataSet;
  TQXCodePage CodePage;
  std::string TableName;
  std::string Location;
  std::string Password;
  platform::TGUID GUID;
  // Declared after the data set: they are freed before it, indexes first.
  dbdef::TQXTableFields Fields{this};
  TQXTableIndexes Indexes{this};

 private:
  void CreateFields(bool restructure);
  void CreateIndexes(bool restructure);
};

class TQXDataBase : public TQXBaseStorage {
 public:
  using TQXTableDefEvent = std::function<void(int position)>;

  TQXDataBase() = default;
  explicit TQXDataBase(int handle) : TQXBaseStorage(handle) {}

  int GetTableDefsCount() const { return static_cast<int>(TableDefs.size()); }
  // "Index out of bounds" for a position outside the list.
  TQXTableDef* GetTableDef(int position) const;
  virtual void Clear();
  // ReadInfo of every table definition.
  void ReadInfo();

  bool GetFlushing() const { return Flushing; }
  bool GetReadOnly() const { return ReadOnly; }
  const std::string& GetPassword() const { return Password; }
  const std::string& GetLocation() const { return Location; }
  TQXCodePage GetCodePage() const { return CodePage; }
  // Each stores the value and passes it to the data set of every definition
  // that is not open; the definitions' own fields keep their values. The
  // location is stored trimmed.
  virtual void SetFlushing(bool value);
  virtual void SetReadOnly(bool value);
  virtual void SetPassword(const std::string& value);
  virtual void SetLocation(const std::string& value);
  virtual void SetCodePage(TQXCodePage value);

  TQXTableDef* AddTableDefEx(const std::string& location, const std::string& tableName, const std::string& password,
                             TQXCodePage codePage, const platform::TGUID& guid);
  // The database's location and code page.
  TQXTableDef* AddTableDefWithPassword(const std::string& tableName, const std::string& password,
                                       const platform::TGUID& guid);
  // Also the database's password.
  TQXTableDef* AddTableDefWithGUID(const std::string& tableName, const platform::TGUID& guid);
  // Also the database's identity.
  TQXTableDef* AddTableDef(const std::string& tableName);

  // One definition's CreateTable between OnBeforeCreateTable and
  // OnAfterCreateTable.
  void CreateTable(int position, bool restructure);
  // CreateTable of every definition in order. Mode 0 creates the tables
  // that are missing; mode 1 also restructures those that differ from their
  // definition. Any other mode is taken as 0: an unknown mode never alters
  // stored tables.
  virtual void CreateDatabase(std::uint8_t mode);
  // Settings (through the setters), events and the table definitions
  // without their field and index definitions; nothing for nullptr.
  virtual void Assign(const TQXDataBase* source);
  // Adds the names, without extension, of the QS files in the folder (the
  // current folder when Location is empty).
  void GetTableNames(std::vector<std::string>& list) const;

  bool Flushing = false;
  bool ReadOnly = false;
  std::string Password;
  std::string Location;
  TQXCodePage CodePage = qcpDefault;
  platform::TGUID GUID{};
  std::vector<std::unique_ptr<TQXTableDef>> TableDefs;
  TQXTableDefEvent OnBeforeCreateTable;
  TQXTableDefEvent OnAfterCreateTable;

 private:
  // The data sets the database's settings reach: those not open.
  template <class F>
  void ForClosedDataSets(F apply) {
    for (auto& def : TableDefs)
      if (!def->DataSet->GetActive()) apply(*def->DataSet);
  }
};

}  // namespace qx
