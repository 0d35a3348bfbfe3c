// Database and table definitions (database.h).
#include "tables/datasets/database.h"

#include "foundation/base_file.h"
#include "foundation/string_kinds.h"
#include "tables/storage/storage_messages.h"
#include "foundation/scope_guards.h"

namespace qx {

namespace {

// The definitions' lists are read by position from outside input (a
// stepwise create, a peer's request): a position outside raises.
template <class T>
T* ItemAt(const std::vector<std::unique_ptr<T>>& items, int position, const TQXObject* sender, const char* method) {
  // Both ends are checked before the cast to size_t, since a negative position would turn into a
  // huge index. With three items, positions 0 to 2 pass while -1 and 3 raise; an empty list
  // refuses every position.
  if (position < 0 || position >= static_cast<int>(items.size())) {
    // Raised by the database, with what its class adds to an error.
    if (sender) sender->RaiseError(method, kMsgIndexOutOfBounds);
    // Reached when sender is null, so the error is still raised without a database to raise it.
    RaiseQXErrorMsg(method, nullptr, kMsgIndexOutOfBounds);
  }
  return items[static_cast<size_t>(position)].get();
}

// Runs a step on a table definition's data set and, whether it ends or
// raises, closes the table and gives back the exclusive mode it had.
template <class F>
void WithTableReopened(TQXDataSet& ds, F step) {
  // The mode is read before the step runs because CreateIndexes switches the data set to
  // exclusive; read later, the caller's own mode would be lost.
  const bool exclusive = ds.GetExclusive();
  auto restore = [&ds, exclusive] {
    // The table is closed before the mode is given back, so the mode changes on a closed table.
    // The check covers a step that ended or raised before opening it.
    if (ds.GetActive()) ds.CloseTable(true);
    ds.SetExclusive(exclusive);
  };
  // The guard covers only the path where the step raises. On the normal path it is dismissed and
  // restore is called directly, so the work is done once and an error in closing the table reaches
  // the caller as an ordinary exception.
  TQXScopeExit onError(restore);
  step();
  onError.Dismiss();
  restore();
}

}  // namespace

// ---------------------------------------------------------------------------
// Field definitions

TQXFieldDef::TQXFieldDef(dbdef::TQXTableFields* owner, const std::string& name, TQXFieldType fieldType,
                         std::uint16_t size, bool coded, bool required, std::uint16_t param)
    : Owner(owner),
      Name(name),
      FieldType(fieldType),
      Size(size),
      Coded(coded),
      Required(required || IsAutoIncFieldType(fieldType)),
      Param(param) {}

// The number is a position in the field list as last loaded, so it must be looked up again after a
// change to the table's structure.
void TQXFieldDef::Resolve() { FieldNo = Owner->Owner->DataSet->IndexOfFields(Name); }

bool TQXFieldDef::IsChanged() {
  // A missing field does not count as changed: CreateFields adds it instead of altering it.
  if (!Exists()) return false;
  TQXFieldInfo info;
  Owner->Owner->DataSet->GetFieldInfo(FieldNo, info);
  if (info.Name != Name || info.FieldType != FieldType) return true;
  // Size decides only for these three types. A definition of size 20 against a stored 30 is a
  // change for qftLongString, while for a type outside the three the same difference is ignored.
  const bool sized = FieldType == qftLongString || FieldType == qftBytes || FieldType == qftWideString;
  if (sized && info.CharCount != Size) return true;
  // Required is compared after the constructor has forced it on for AutoInc types, so such a
  // definition made with required false still matches a stored field that is required.
  return info.Scrambled != Coded || info.Required != Required || info.Precision != Param;
}

namespace dbdef {

void TQXTableFields::Resolve() {
  Owner->DataSet->ReadFieldsInfo();
  for (auto& def : Items) def->Resolve();
}

TQXFieldDef* TQXTableFields::Add(const std::string& name, TQXFieldType fieldType, std::uint16_t size, bool coded,
                                 bool required, std::uint16_t param) {
  // The list holds pointers, so the returned definition stays at its address when the vector
  // grows; it is valid until the list is cleared or destroyed. FieldNo stays -1 until the next
  // Resolve.
  Items.push_back(std::make_unique<TQXFieldDef>(this, name, fieldType, size, coded, required, param));
  return Items.back().get();
}

TQXFieldDef* TQXTableFields::GetItem(int position) const {
  return ItemAt(Items, position, Owner->DataBase, "GetItem");
}

}  // namespace dbdef

// ---------------------------------------------------------------------------
// Index definitions

TQXIndexDef::TQXIndexDef(TQXTableIndexes* owner, const std::string& fileName, const std::string& tagName,
                         const std::string& expression, std::uint8_t options, const TQXCharSet& stripSet,
                         std::uint8_t blockKind, std::uint8_t buildMode)
    : Owner(owner),
      FileName(fileName),
      TagName(tagName),
      Expression(expression),
      Options(options),
      StripSet(stripSet),
      BlockKind(blockKind),
      BuildMode(buildMode) {}

// The tag name alone is the key. A definition whose tag was renamed finds no stored index, so
// CreateIndexes adds a new tag and the old one stays.
void TQXIndexDef::Resolve() { IndexNo = Owner->Owner->DataSet->IndexOfIndexes(TagName); }

bool TQXIndexDef::IsChanged() {
  if (!Exists()) return false;
  TQXIndexInfo info;
  Owner->Owner->DataSet->GetQXIndexesInfo(IndexNo, info);
  // One difference is enough for CreateIndexes to alter the index when restructuring. Expressions
  // are compared as text, so even an extra space counts as a change.
  return info.FileName != FileName || info.TagName != TagName || info.Expression != Expression ||
         info.Options != Options || !(info.StripSet == StripSet) || info.BlockKind != BlockKind ||
         info.BuildMode != BuildMode;
}

void TQXTableIndexes::Resolve(bool readDescriptors) {
  if (readDescriptors) Owner->DataSet->ReadIndexesInfo();
  for (auto& def : Items) def->Resolve();
}

TQXIndexDef* TQXTableIndexes::Add(const std::string& fileName, const std::string& tagName,
                                  const std::string& expression, std::uint8_t options, const TQXCharSet& stripSet,
                                  std::uint8_t blockKind, std::uint8_t buildMode) {
  Items.push_back(
      std::make_unique<TQXIndexDef>(this, fileName, tagName, expression, options, stripSet, blockKind, buildMode));
  return Items.back().get();
}

TQXIndexDef* TQXTableIndexes::AddIndex(const std::string& tagName, const std::string& expression,
                                       std::uint8_t options, const TQXCharSet& stripSet, std::uint8_t blockKind,
                                       std::uint8_t buildMode) {
  // Table "Orders" with tag "ByDate" gives the base name "OrdersByDate"; no separator is put in.
  return Add(Owner->TableName + tagName, tagName, expression, options, stripSet, blockKind, buildMode);
}

TQXIndexDef* TQXTableIndexes::GetItem(int position) const {
  return ItemAt(Items, position, Owner->DataBase, "GetItem");
}

// ---------------------------------------------------------------------------
// Table definitions

TQXTableDef::TQXTableDef(TQXDataBase* dataBase, TQXCodePage codePage, const std::string& tableName,
                         const std::string& location, const std::string& password, const platform::TGUID& guid)
    : DataBase(dataBase),
      DataSet(std::make_unique<TQXDataSet>()),
      CodePage(codePage),
      TableName(tableName),
      Location(location),
      Password(password),
      GUID(guid) {
  DataSet->SetDevice(qdtDrive);
  DataSet->SetCodePage(codePage);
  // The password first: naming the table loads its tags when it opens it.
  DataSet->SetPassword(password);
  DataSet->SetLocation(location);
  DataSet->SetTableName(tableName);
  DataSet->SetGUID(guid);
}

bool TQXTableDef::Exists() {
  // This is more than a query: each call invalidates the data set first, which is why IsChanged
  // reads the field information after calling Exists.
  DataSet->Invalidate();
  return DataSet->GetExists();
}

void TQXTableDef::ReadInfo() {
  // If this raises, neither list is resolved and the definitions keep the numbers they had.
  DataSet->ReadInfo();
  Indexes.Resolve(true);
  Fields.Resolve();
}

bool TQXTableDef::IsChanged() {
  if (!Exists()) return false;
  // The stored header: its code page and identity (a wrong password does
  // not stop the header from being read).
  DataSet->ReadFieldsInfo();
  const TQXCodePage stored = DataSet->GetStoredCodePage();
  // A default code page on either side means there is nothing to compare, so it never causes a
  // rewrite of the header by itself.
  if (stored != qcpDefault && CodePage != qcpDefault && stored != CodePage) return true;
  if (DataSet->GetTableName() != TableName) return true;
  return !(DataSet->GetGUID() == GUID);
}

void TQXTableDef::CreateTable(bool restructure) {
  // A structural change that a dead process left half switched is
  // finished (or undone) before the stored fields are compared with the
  // definitions: finished by the first open after the comparison, it would
  // bring in a field the comparison found missing.
  DataSet->RecoverRestructuring();
  DataSet->Invalidate();
  if (!Exists())
    DataSet->CreateTable(CodePage, TableName, Location);
  else if (restructure && IsChanged())
    DataSet->AlterTable(CodePage, TableName, DataSet->GetPassword(), GUID);
  // A field or tag that cannot be added or altered is reported: a caller
  // told nothing would go on with a table that lacks what it defined.
  WithTableReopened(*DataSet, [&] {
    // Resolved only now, after the table was created or its header rewritten, so that the numbers
    // describe the table as it stands.
    Fields.Resolve();
    // This return leaves only the lambda; WithTableReopened still restores the data set. Without
    // field definitions the index definitions are skipped too.
    if (Fields.GetCount() == 0) return;
    // Fields come before indexes because a tag's expression may use a field added in this same
    // run. The field step also works on the closed table, which CreateIndexes then opens.
    CreateFields(restructure);
    CreateIndexes(restructure);
  });
}

void TQXTableDef::CreateFields(bool restructure) {
  for (auto& def : Fields.Items) {
    if (!def->Exists()) {
      DataSet->AddField(def->Name, def->FieldType, def->Size, def->Coded, def->Required, def->Param);
    } else if (restructure) {
      // Earlier changes rewrote the structure: the field list is read again
      // before the comparison.
      Fields.Resolve();
      // The Resolve above also refreshed this definition's own FieldNo, so the comparison reads
      // the right stored field even if earlier changes moved it.
      if (def->IsChanged())
        DataSet->AlterField(def->Name, def->Name, def->FieldType, def->Size, def->Coded, def->Required, def->Param);
    }
  }
}

void TQXTableDef::CreateIndexes(bool restructure) {
  // Set before opening so that the table opens in exclusive mode; WithTableReopened closes it and
  // gives the old mode back.
  DataSet->SetExclusive(true);
  DataSet->OpenTable();
  // The table has just been opened, so the descriptors are not read from the file again.
  Indexes.Resolve(false);
  for (auto& def : Indexes.Items) {
    // A missing tag is added in either mode, while an existing one is touched only when
    // restructure is set and it differs.
    if (!def->Exists())
      DataSet->AddIndex(def->FileName, def->TagName, def->Expression, def->Options, def->StripSet, def->BlockKind,
                        def->BuildMode);
    else if (restructure && def->IsChanged())
      DataSet->AlterIndex(def->TagName, def->FileName, def->TagName, def->Expression, def->Options, def->StripSet,
                          def->BlockKind, def->BuildMode);
  }
}

// ---------------------------------------------------------------------------
// The database

TQXTableDef* TQXDataBase::GetTableDef(int position) const {
  return ItemAt(TableDefs, position, this, "GetTableDef");
}

// Frees the definitions along with their data sets, so pointers handed out by GetTableDef or the
// AddTableDef methods are invalid afterwards.
void TQXDataBase::Clear() { TableDefs.clear(); }

void TQXDataBase::ReadInfo() {
  // The first definition that raises ends the loop; those before it have been read, those after it
  // have not.
  for (auto& def : TableDefs) def->ReadInfo();
}

void TQXDataBase::SetFlushing(bool value) {
  // Stored even when every data set is open. A data set that is open now is passed over and does
  // not receive the value when it closes later.
  Flushing = value;
  ForClosedDataSets([value](TQXDataSet& ds) { ds.SetFlushing(value); });
}

void TQXDataBase::SetReadOnly(bool value) {
  ReadOnly = value;
  ForClosedDataSets([value](TQXDataSet& ds) { ds.SetReadOnly(value); });
}

void TQXDataBase::SetPassword(const std::string& value) {
  Password = value;
  // CreateTable takes the password for a header rewrite from the data set, so a value set here is
  // used there even though the definition's own Password is unchanged.
  ForClosedDataSets([&value](TQXDataSet& ds) { ds.SetPassword(value); });
}

void TQXDataBase::SetLocation(const std::string& value) {
  Location = TrimA(DefaultStringClass(), value);
  // Passes on the trimmed member, not the raw argument, so the data sets get the same folder that
  // GetTableNames searches.
  ForClosedDataSets([this](TQXDataSet& ds) { ds.SetLocation(Location); });
}

void TQXDataBase::SetCodePage(TQXCodePage value) {
  CodePage = value;
  ForClosedDataSets([value](TQXDataSet& ds) { ds.SetCodePage(value); });
}

TQXTableDef* TQXDataBase::AddTableDefEx(const std::string& location, const std::string& tableName,
                                        const std::string& password, TQXCodePage codePage,
                                        const platform::TGUID& guid) {
  TableDefs.push_back(std::make_unique<TQXTableDef>(this, codePage, tableName, location, password, guid));
  return TableDefs.back().get();
}

TQXTableDef* TQXDataBase::AddTableDefWithPassword(const std::string& tableName, const std::string& password,
                                                  const platform::TGUID& guid) {
  return AddTableDefEx(Location, tableName, password, CodePage, guid);
}

TQXTableDef* TQXDataBase::AddTableDefWithGUID(const std::string& tableName, const platform::TGUID& guid) {
  return AddTableDefWithPassword(tableName, Password, guid);
}

// The shorter forms chain down to AddTableDefEx, each filling in settings from the database. The
// definition keeps its own copies, taken at the time of the call.
TQXTableDef* TQXDataBase::AddTableDef(const std::string& tableName) { return AddTableDefWithGUID(tableName, GUID); }

void TQXDataBase::CreateTable(int position, bool restructure) {
  // Looked up before the event, so a bad position raises without any handler running. The handler
  // must leave this definition in the list, as the pointer is used after it returns.
  TQXTableDef* def = GetTableDef(position);
  if (OnBeforeCreateTable) OnBeforeCreateTable(position);
  def->CreateTable(restructure);
  // Not reached when creation raises, so a before event may have no matching after event.
  if (OnAfterCreateTable) OnAfterCreateTable(position);
}

void TQXDataBase::CreateDatabase(std::uint8_t mode) {
  const bool restructure = mode == 1;
  // The count is read again on each pass, so definitions added by a handler are handled too. An
  // error stops the loop and leaves the tables already done as they are.
  for (int i = 0; i < GetTableDefsCount(); ++i) CreateTable(i, restructure);
}

void TQXDataBase::Assign(const TQXDataBase* source) {
  if (!source) return;
  // The setters are virtual, so a derived class's overrides run here. They also reach the old
  // definitions, which are dropped only further down.
  SetFlushing(source->Flushing);
  SetReadOnly(source->ReadOnly);
  SetPassword(source->Password);
  SetLocation(source->Location);
  SetCodePage(source->CodePage);
  OnBeforeCreateTable = source->OnBeforeCreateTable;
  OnAfterCreateTable = source->OnAfterCreateTable;
  // The qualified name runs this class's Clear even when a derived class overrides it.
  TQXDataBase::Clear();
  for (const auto& def : source->TableDefs)
    AddTableDefEx(def->Location, def->TableName, def->Password, def->CodePage, def->GUID);
}

void TQXDataBase::GetTableNames(std::vector<std::string>& list) const {
  const std::string mask = Location.empty() ? std::string("*.QS") : Location + "/*.QS";
  ListFileNames(mask, list);
}

}  // namespace qx
