/*
 * Builds the client's data module from the schema lists: one database component, a table component
 * for each schema table and a field component for each of its fields, with the calculation and
 * filter events attached. The constructor first creates and wires the components, then
 * DataModuleCreate brings the stored tables up to the schema, packs two of them, opens all and
 * fills in missing settings. Code here reaches fields through Field, which relies on each field
 * component being named after its table plus its field name. Before destruction the tables are
 * closed in the reverse of the order they were opened.
 */
#include "client/data_module.h"

#include <utility>

#include "client/common_routines.h"
#include "client/local_schema.h"
#include "client/params_list.h"
#include "components/masters_links.h"
#include "foundation/char_sets.h"
#include "platform/codepage.h"
#include "platform/files.h"
#include "tables/datasets/database.h"

namespace qx::client {

using namespace components;

namespace {

// Every stored field of a file table is scrambled on disk; memory tables
// never reach the disk.
void AddDefinition(TQXTableDef* def, const TSchemaTable& table, const TQXCharSet& stripSet) {
  for (const TSchemaField& f : table.Fields) def->Fields.Add(f.Name, f.Type, f.Size, table.FileTable, false, 0);
  // File tables' tags strip nothing and take no further options; the memory
  // tables' tags strip the client's key characters and are built at once.
  for (const TSchemaTag& t : table.Tags) {
    if (table.FileTable)
      def->Indexes.AddIndex(t.Name, t.Expression, t.Options, TQXCharSet{}, 0, 0);
    else
      def->Indexes.AddIndex(t.Name, t.Expression, t.Options, stripSet, 1, 0);
  }
}

// The new field belongs to owner, which frees it. Only string fields take a length from the
// schema, and f.Long chooses between the two string classes. A schema type without a case here
// raises an exception while the module is being built, so a new type needs its own case.
TQXCustomField* MakeDataField(TComponent* owner, const TSchemaField& f) {
  switch (f.Type) {
    case qftLongInt: return new TQXLongIntField(owner);
    case qftSmallInt: return new TQXSmallIntField(owner);
    case qftShortInt: return new TQXShortIntField(owner);
    case qftWord: return new TQXWordField(owner);
    case qftInt64: return new TQXInt64Field(owner);
    case qftCurrency: return new TQXCurrencyField(owner);
    case qftDouble: return new TQXDoubleField(owner);
    case qftDate: return new TQXDateField(owner);
    case qftSmallTime: return new TQXSmallTimeField(owner);
    case qftBoolean: return new TQXBooleanField(owner);
    case qftLongString: {
      if (f.Long) {
        auto* s = new TQXLongStringField(owner);
        s->SetLength(f.Size);
        return s;
      }
      auto* s = new TQXStringField(owner);
      s->SetLength(f.Size);
      return s;
    }
    default: throw platform::EComponentError("Field " + f.Name + " has a type the data module does not place");
  }
}

// A long string leaves the switch and is made by the code at the end, which also catches any kind
// without a case. A currency field ignores Length.
TQXCustomField* MakeCalcField(TComponent* owner, const TSchemaCalcField& c) {
  switch (c.FieldKind) {
    case TSchemaCalcField::Currency: return new TQXCurrencyField(owner);
    case TSchemaCalcField::String: {
      auto* s = new TQXStringField(owner);
      s->SetLength(c.Length);
      return s;
    }
    case TSchemaCalcField::LongString: break;
  }
  auto* s = new TQXLongStringField(owner);
  s->SetLength(c.Length);
  return s;
}

// Field rebuilds this component name to find the field, so "SettingsTable" and "RATE_ID" must give
// "SettingsTableRATE_ID". The table therefore has to carry its own name before its fields are
// bound.
void Bind(TQXCustomField* field, TQXComTable* table, const std::string& fieldName, TQXFieldKind kind) {
  field->SetName(table->Name() + fieldName);
  field->SetFieldKind(kind);
  field->SetFieldName(fieldName);
  field->SetDataSource(table);
}

}  // namespace

// Leaves the database holding only the memory tables' definitions, for the caller to act on. The
// file tables' definitions are used up by CreateDataBase and then cleared; without the clearing
// they would still be in the list at the caller's next step.
void BuildLocalSchema(TQXComDataBase* dataBase) {
  const TQXCharSet stripSet = StrToCharSet(ClientKeyStripText());
  for (const TSchemaTable& t : FileTablesSchema()) AddDefinition(dataBase->AddTableDef(t.TableName), t, stripSet);
  dataBase->CreateDataBase(0);
  dataBase->ClearTableDefs();
  for (const TSchemaTable& t : MemoryTablesSchema()) AddDefinition(dataBase->AddTableDef(t.TableName), t, stripSet);
}

// Works through a database object of its own, separate from the module's component, which has no
// location yet when DataModuleCreate calls this.
void AlterFileTables(const std::string& location, const std::string& password) {
  TQXDataBase dataBase;
  dataBase.SetCodePage(qcpWindows1251);
  dataBase.SetLocation(location);
  dataBase.SetPassword(password);
  for (const TSchemaTable& t : FileTablesSchema()) {
    // A table whose file is not there yet is left out, so on a first start no definition is added
    // at all.
    if (!platform::FileExistsName(location + "/" + t.TableName + ".QS")) continue;
    // The empty set has no effect, as AddDefinition uses the strip set for memory tables only.
    AddDefinition(dataBase.AddTableDef(t.TableName), t, TQXCharSet{});
  }
  dataBase.CreateDatabase(1);
}

TFDM::TFDM(TComponent* owner, const std::string& location, const std::string& password,
           const std::string& firstHost, const std::string& secondHost, platform::TProgressBar* progressBar)
    : TDataModule(owner) {
  SetName("FDM");
  location_ = location;
  password_ = password;
  firstHost_ = firstHost;
  secondHost_ = secondHost;
  // This must come before the two calls below: it creates DataBase, which the progress bar is
  // given to, and the tables that DataModuleCreate opens.
  BuildComponents();
  DataBase->SetProgressBar(progressBar);
  DataModuleCreate(this);
}

TFDM::~TFDM() = default;

void TFDM::BeforeDestruction() {
  // The tables close before the components are freed: memory tables drop
  // their contents and file tables write what they hold. An engine error
  // here has no caller to go to; the components are freed all the same.
  try {
    DataModuleDestroy(this);
  } catch (...) {
  }
  TDataModule::BeforeDestruction();
}

void TFDM::BuildComponents() {
  DataBase = new TQXComDataBase(this);
  DataBase->SetName("DataBase");
  DataBase->SetCodePage(qcpWindows1251);
  // Makes one table with its fields. The table is named first because Bind puts that name in front
  // of every field's name.
  auto place = [&](const TSchemaTable& s) {
    auto* table = new TQXComTable(this);
    table->SetName(s.Component);
    table->SetDataBase(DataBase);
    table->SetTableName(s.TableName);
    table->SetCodePage(qcpWindows1251);
    if (!s.FileTable) {
      table->SetDevice(qdtMemory);
      table->SetExclusive(true);
    }
    table->SetAutoCalcFields(s.AutoCalcFields);
    for (const TSchemaField& f : s.Fields) Bind(MakeDataField(this, f), table, f.Name, qfkData);
    for (const TSchemaCalcField& c : s.Calcs) Bind(MakeCalcField(this, c), table, c.Name, qfkCalculated);
    if (!s.IndexName.empty()) table->SetIndexName(s.IndexName);
    return table;
  };
  for (const TSchemaTable& s : FileTablesSchema()) place(s);
  for (const TSchemaTable& s : MemoryTablesSchema()) place(s);
  // FindComponent goes by name and the cast checks nothing, so each name below must equal the
  // Component of a schema table, and all tables must have been placed before this point.
  auto table = [&](const char* name) { return static_cast<TQXComTable*>(FindComponent(name)); };
  BasketTable = table("BasketTable");
  SettingsTable = table("SettingsTable");
  ReserveTable = table("ReserveTable");
  SPartsTable = table("SPartsTable");
  SRefsTable = table("SRefsTable");
  SIDRefsTable = table("SIDRefsTable");
  SDescTable = table("SDescTable");
  OSKitHistTable = table("OSKitHistTable");
  OSDetHistTable = table("OSDetHistTable");
  SPresTable = table("SPresTable");
  OSKitTable = table("OSKitTable");
  OSDetailTable = table("OSDetailTable");
  TimeRouteTable = table("TimeRouteTable");
  ExpectTable = table("ExpectTable");
  NewArrTable = table("NewArrTable");
  DiscAmountTable = table("DiscAmountTable");
  TempPosTable = table("TempPosTable");
  RateTable = table("RateTable");
  CRPartsTable = table("CRPartsTable");
  CRDetailsTable = table("CRDetailsTable");
  OrdersStateTable = table("OrdersStateTable");
  OBDetHistTable = table("OBDetHistTable");
  TrDetHistTable = table("TrDetHistTable");

  BasketTable->SetAlias("Basket");
  SettingsTable->SetAlias("Settings");
  ReserveTable->SetAlias("Reserve");
  SettingsTable->SetAutoLinks(true);
  SettingsTable->SetAutoLookupFields(true);
  // The currency chosen for the offer window, looked up by its ID.
  auto lookup = [&](TQXCustomField* field, const std::string& name, const char* result) {
    // Named the way Bind names fields, so that Field finds these two as well. With RATE_ID 3 in
    // the settings, the rate row with ID 3 supplies NAME to LRateName and VALUE to LRateValue.
    field->SetName("SettingsTable" + name);
    field->SetFieldKind(qfkLookup);
    field->SetFieldName(name);
    field->SetLookupTable(RateTable);
    field->SetLookupIndexName("ID");
    field->SetLookupFields("ID");
    field->SetKeyFields("RATE_ID");
    field->SetSourceField(Field(SettingsTable, "RATE_ID"));
    field->SetResultField(Field(RateTable, result));
    field->SetDataSource(SettingsTable);
  };
  auto* rateName = new TQXLongStringField(this);
  rateName->SetLength(10);
  lookup(rateName, "LRateName", "NAME");
  auto* rateValue = new TQXDoubleField(this);
  rateValue->SetReadOnly(true);
  lookup(rateValue, "LRateValue", "VALUE");

  // The analogues follow the current found position: SRefs by its REF_ID,
  // SIDRefs by its ID, both matched against the analogue's REF_ID.
  auto master = [&](TQXComTable* detail, const char* indexName, const char* aliases) {
    detail->SetAutoMasters(true);
    auto* item = static_cast<TQXTableMastersItem*>(detail->Masters()->Add());
    item->SetIndexName(indexName);
    item->SetAliases(aliases);
    item->SetKeyFields("REF_ID");
    item->SetTable(SPartsTable);
  };
  master(SRefsTable, "REF_ID", "REF_ID");
  master(SIDRefsTable, "ID", "ID");

  // The filter drops the found position itself from its own list; SRefsTableFilteredRecords makes
  // the choice row by row.
  SRefsTable->SetFilteredRecords(true);
  SRefsTable->SetOnFilteredRecords(TQXFilteredRecordsEvent(this, &TFDM::SRefsTableFilteredRecords));

  // All events are attached here, before DataModuleCreate opens any table, so the first rows read
  // already pass through them. Several tables share a handler, which therefore cannot assume one
  // fixed table.
  for (TQXComTable* t : {SPartsTable, SRefsTable, SIDRefsTable, TempPosTable})
    t->SetOnCalcFields(TQXNotifyEvent(this, &TFDM::PositionCalcFields));
  CRDetailsTable->SetOnCalcFields(TQXNotifyEvent(this, &TFDM::CRDetailsTableCalcFields));
  // The sort price is worked out from the row's own fields.
  for (TQXComTable* t : {SRefsTable, SIDRefsTable, CRDetailsTable}) {
    t->SetOnReadDumpRecord(TQXNotifyEvent(this, &TFDM::SortPriceReadDumpRecord));
    t->SetReadDumpRecordRowOnly(true);
  }
  for (TQXComTable* t : {SPresTable, ExpectTable}) t->SetOnCalcFields(TQXNotifyEvent(this, &TFDM::AmountCalcFields));
  TimeRouteTable->SetOnCalcFields(TQXNotifyEvent(this, &TFDM::TimeRouteTableCalcFields));
  for (TQXComTable* t : {BasketTable, OSDetailTable})
    t->SetOnCalcFields(TQXNotifyEvent(this, &TFDM::ClientPriceCalcFields));
  OrdersStateTable->SetOnCalcFields(TQXNotifyEvent(this, &TFDM::OrdersStateTableCalcFields));
  OSDetHistTable->SetOnCalcFields(TQXNotifyEvent(this, &TFDM::OSDetHistTableCalcFields));
  OBDetHistTable->SetOnCalcFields(TQXNotifyEvent(this, &TFDM::OBDetHistTableCalcFields));
}

// Finds a field by table and name, through a cache. Callers use the result unchecked, because a
// field that cannot be found raises EComponentError and never comes back as null.
TQXCustomField* TFDM::Field(const TQXComTable* table, const std::string& fieldName) const {
  // A renamed component no longer answers to the name it was found by: the
  // found field's name is still the table's name and the field name.
  if (auto it = fields_.find(std::make_pair(table, std::string_view(fieldName))); it != fields_.end()) {
    const std::string_view found = it->second->Name(), tableName = table->Name();
    // Comparing the lengths first makes the split exact: "SettingsTable" has 13 characters and
    // "RATE_ID" 7, so only a name of 20 goes on to the two comparisons.
    if (found.size() == tableName.size() + fieldName.size() &&
        platform::SameIdent(found.substr(0, tableName.size()), tableName) &&
        platform::SameIdent(found.substr(tableName.size()), fieldName))
      return it->second;
  }
  const std::string name = table->Name() + fieldName;
  auto* field = dynamic_cast<TQXCustomField*>(FindComponent(name));
  if (!field) throw platform::EComponentError("Field " + name + " not found");
  // Replaces an outdated entry for the same key. A failed search has already thrown, so only
  // fields that were found are remembered.
  fields_.insert_or_assign(std::make_pair(table, fieldName), field);
  return field;
}

void TFDM::Notification(platform::TComponent* component, platform::TOperation operation) {
  // Any removed component may be a cached field, and Field reads the cached pointer's name before
  // trusting it. Emptying the whole cache keeps it from touching a freed field; later calls fill
  // it again.
  if (operation == platform::TOperation::opRemove) fields_.clear();
  TDataModule::Notification(component, operation);
}

// BuildLocalSchema leaves the memory tables' definitions pending in DataBase, and one of the two
// branches must follow to carry them out. DataModuleCreate takes the restructuring one.
void TFDM::BuildSchema(bool recreate) {
  BuildLocalSchema(DataBase);
  if (recreate)
    DataBase->CreateDataBase(1);
  else
    DataBase->RestructureTables(this);
}

void TFDM::DataModuleCreate(TObject* /*sender*/) {
  // Before the tables' fields are bound to their stored fields, which the
  // database's location and password do.
  AlterFileTables(location_, password_);
  DataBase->SetLocation(location_);
  DataBase->SetPassword(password_);
  BuildSchema(false);
  // The basket and the reserve table keep their removed records until they
  // are packed, at every start. Packing needs the table to itself; whatever
  // happens, the table gets its sharing mode back.
  for (TQXComTable* table : {BasketTable, ReserveTable}) {
    // The mode is changed only while the table is closed, so each path closes the table before
    // restoring it. A failure is passed on and ends the start of the module.
    const bool exclusive = table->Exclusive();
    table->SetExclusive(true);
    try {
      table->Open();
      table->PackTable();
      table->Close();
    } catch (...) {
      table->Close();
      table->SetExclusive(exclusive);
      throw;
    }
    table->SetExclusive(exclusive);
  }

  // The rates open first because the settings table's lookup fields read from them.
  RateTable->Open();
  SettingsTable->Open();
  BasketTable->Open();
  ReserveTable->Open();

  TQXComTable* s = SettingsTable;
  // On a first start this makes the one settings row; the edits that follow need a current row to
  // work on.
  if (s->Empty()) {
    s->Append(false);
    Field(s, "SVR_NM")->SetAsString(firstHost_);
    Field(s, "SVR_PRT")->SetAsInteger(kDefaultServerPort);
    s->Post();
  }
  // Covers the row just made as well as a stored one that lacks a second host; a host already
  // entered is kept.
  if (Field(s, "SVR_NM1")->AsString().empty()) {
    s->Edit(false);
    Field(s, "SVR_NM1")->SetAsString(secondHost_);
    Field(s, "SVR_PRT1")->SetAsInteger(kDefaultServerPort);
    s->Post();
  }
  // Custom ports must be allowed expressly: without parameters, or with an unreadable value, the
  // answer stays no.
  bool customPorts = false;
  if (const TParamsList* params = Params()) {
    try {
      customPorts = params->ReadValue("Settings", "CustomPorts").ToBoolean();
    } catch (const std::exception&) {
      customPorts = false;  // a value that is no Boolean allows no custom ports
    }
  }
  // Runs at every start, so ports stored in the settings are overwritten with the default unless
  // custom ones are allowed.
  if (!customPorts) {
    s->Edit(false);
    Field(s, "SVR_PRT")->SetAsInteger(kDefaultServerPort);
    Field(s, "SVR_PRT1")->SetAsInteger(kDefaultServerPort);
    s->Post();
  }
  // Tests for an empty field, so a stored 0 counts as a choice and PRX_AUTH is then left alone.
  if (Field(s, "PRX_TP")->IsEmpty()) {
    s->Edit(false);
    Field(s, "PRX_TP")->SetAsInteger(0);
    static_cast<TQXBooleanField*>(Field(s, "PRX_AUTH"))->SetValue(false);
    s->Post();
  }
  // Here 0 counts as unset too, unlike PRX_TP above, because the lookup fields need the ID of a
  // rate.
  if (Field(s, "RATE_ID")->IsEmpty() || Field(s, "RATE_ID")->AsInteger() == 0) {
    s->Edit(false);
    Field(s, "RATE_ID")->SetAsInteger(kDefaultRateId);
    s->Post();
  }

  for (TQXComTable* t : {SPartsTable, SRefsTable, SIDRefsTable, SDescTable, OSKitHistTable, OSDetHistTable, SPresTable,
                         OSKitTable, OSDetailTable, TimeRouteTable, ExpectTable, NewArrTable, DiscAmountTable,
                         TempPosTable, CRPartsTable, CRDetailsTable, OrdersStateTable, OBDetHistTable, TrDetHistTable})
    t->Open();
  // Keeps a row in the table so that FormatTempPosName has a current one to read, even if its
  // fields are blank.
  if (TempPosTable->Empty()) {
    TempPosTable->Append(false);
    TempPosTable->Post();
  }
}

void TFDM::DataModuleDestroy(TObject* /*sender*/) {
  // The flag is set before the closing starts, so a second call does nothing, even after a first
  // one that failed halfway.
  if (destroyed_) return;
  destroyed_ = true;
  // The reverse of the opening order: SRefsTable and SIDRefsTable close before their master
  // SPartsTable, and the settings close before the rates they look up. The Active test allows for
  // a start that failed before every table was open.
  for (TQXComTable* t : {TrDetHistTable, OBDetHistTable, OrdersStateTable, CRDetailsTable, CRPartsTable, TempPosTable,
                         DiscAmountTable, NewArrTable, ExpectTable, TimeRouteTable, OSDetailTable, OSKitTable,
                         SPresTable, OSDetHistTable, OSKitHistTable, SDescTable, SIDRefsTable, SRefsTable,
                         SPartsTable})
    if (t->Active()) t->CloseTable(qcmDiscard);
  ReserveTable->Close();
  BasketTable->Close();
  SettingsTable->Close();
  if (RateTable->Active()) RateTable->CloseTable(qcmDiscard);
}

std::string TFDM::FormatTempPosName() {
  return JoinWithDash(Field(TempPosTable, "INDEKS")->AsString(), Field(TempPosTable, "MAN_NAME")->AsString());
}

void TFDM::SRefsTableFilteredRecords(TObject* /*sender*/, bool& accept) {
  // With no found position to compare with, accept keeps the value the caller gave it.
  if (!SPartsTable->Active() || SPartsTable->Empty()) return;
  // With ID 15 as the found position, a row with ID 15 is refused and one with ID 16 is accepted.
  accept = Field(SRefsTable, "ID")->AsInteger() != Field(SPartsTable, "ID")->AsInteger();
}

}  // namespace qx::client
