// Table definitions as message items (table_defs_items.h).
#include "network/table_defs_items.h"

#include <limits>

#include "platform/os_error.h"

namespace qx {

// The order of these calls is the format: ReadTableDefs takes the items back in the same sequence,
// so a change here needs the same change there. Each count goes ahead of its list. Two tables with
// 3 and 0 fields give 2, the first table's items, 3, three fields, its index count and indexes,
// then the second table's items and 0.
void WriteTableDefs(TQXMessageManager& m, const TQXDataBase& db) {
  m.WriteSmallInt(SmallIntCount(db.TableDefs.size()));
  for (const auto& def : db.TableDefs) {
    m.WriteAnsiString(def->Location);
    m.WriteAnsiString(def->TableName);
    m.WriteAnsiString(def->Password);
    m.WriteCodePage(def->CodePage);
    m.WriteGUID(def->GUID);
    m.WriteSmallInt(SmallIntCount(def->Fields.Items.size()));
    for (const auto& f : def->Fields.Items) {
      m.WriteAnsiString(f->Name);
      m.WriteFieldType(f->FieldType);
      m.WriteWord(f->Size);
      m.WriteBoolean(f->Coded);
      m.WriteBoolean(f->Required);
      m.WriteWord(f->Param);
    }
    m.WriteSmallInt(SmallIntCount(def->Indexes.Items.size()));
    for (const auto& x : def->Indexes.Items) {
      m.WriteAnsiString(x->FileName);
      m.WriteAnsiString(x->TagName);
      m.WriteAnsiString(x->Expression);
      m.WriteIndexOptions(x->Options);
      m.WriteCharSet(x->StripSet);
      m.WriteDeviceType(x->BlockKind);
      m.WriteIndexFlags(x->BuildMode);
    }
  }
}

void ReadTableDefs(TQXMessageAnalyser& analyser, TQXDataBase& db,
                   const std::function<std::string(const std::string& location)>& location,
                   const std::function<void(const std::string& name)>& checkFileName) {
  const std::int16_t tables = analyser.ReadSmallInt();
  for (std::int16_t t = 0; t < tables; ++t) {
    // Each item is read into a local of its own, because C++ does not fix the order in which
    // function arguments are evaluated. Reads placed inside the AddTableDefEx or Add calls could
    // take the items in the wrong order.
    const std::string folder = analyser.ReadString(TQXTextRole::kLocation);
    const std::string tableName = analyser.ReadString(TQXTextRole::kName);
    const std::string password = analyser.ReadString(TQXTextRole::kPassword);
    const auto codePage = static_cast<TQXCodePage>(analyser.ReadCodePage());
    const platform::TGUID guid = analyser.ReadGUID();
    // Runs before the definition is added, so a refused table name leaves no entry for that table.
    // Definitions read earlier stay in db.
    checkFileName(tableName);
    TQXTableDef* def = db.AddTableDefEx(location(folder), tableName, password, codePage, guid);
    const std::int16_t fields = analyser.ReadSmallInt();
    for (std::int16_t f = 0; f < fields; ++f) {
      const std::string name = analyser.ReadString(TQXTextRole::kName);
      const auto type = static_cast<TQXFieldType>(analyser.ReadFieldType());
      const std::uint16_t size = analyser.ReadWord();
      const bool coded = analyser.ReadBoolean();
      const bool required = analyser.ReadBoolean();
      const std::uint16_t param = analyser.ReadWord();
      def->Fields.Add(name, type, size, coded, required, param);
    }
    const std::int16_t indexes = analyser.ReadSmallInt();
    for (std::int16_t i = 0; i < indexes; ++i) {
      const std::string fileName = analyser.ReadString(TQXTextRole::kName);
      const std::string tagName = analyser.ReadString(TQXTextRole::kName);
      const std::string expression = analyser.ReadString(TQXTextRole::kExpression);
      const std::uint8_t options = analyser.ReadIndexOptions();
      const TQXCharSet stripSet = analyser.ReadCharSet();
      const std::uint8_t blockKind = analyser.ReadDeviceType();
      const std::uint8_t buildMode = analyser.ReadIndexFlags();
      // By now the table definition is already in db. If this raises, it remains there with its
      // fields and the indexes added so far.
      checkFileName(fileName);
      def->Indexes.Add(fileName, tagName, expression, options, stripSet, blockKind, buildMode);
    }
  }
}

}  // namespace qx
