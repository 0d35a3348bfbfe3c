// Table definitions as message items (table_defs_items.h).
#include "network/table_defs_items.h"

#include <limits>

#include "platform/os_error.h"

namespace qx {

namespace {

std::int16_t CountOf(std::size_t n) {
  if (n > static_cast<std::size_t>(std::numeric_limits<std::int16_t>::max())) throw platform::EIntOverflow();
  return static_cast<std::int16_t>(n);
}

// The same items for both passes: reserving sizes, then writing.
class TDefsPass {
 public:
  TDefsPass(TQXMessageManager& m, bool write) : m_(m), write_(write) {}
  void Count(std::size_t n) { write_ ? m_.WriteSmallInt(CountOf(n)) : m_.RegisterSmallInt(CountOf(n)); }
  void Text(const std::string& s) { write_ ? m_.WriteAnsiString(s) : m_.RegisterAnsiString(s); }
  void Byte(std::uint8_t kind, std::uint8_t v) { write_ ? m_.WriteItem(kind, &v, 1) : m_.RegisterItem(1); }
  void Word(std::uint16_t v) { write_ ? m_.WriteWord(v) : m_.RegisterWord(v); }
  void Flag(bool v) { write_ ? m_.WriteBoolean(v) : m_.RegisterBoolean(v); }
  void Guid(const platform::TGUID& g) { write_ ? m_.WriteGUID(g) : m_.RegisterGUID(g); }
  void Chars(const TQXCharSet& c) { write_ ? m_.WriteCharSet(c) : m_.RegisterCharSet(c); }

 private:
  TQXMessageManager& m_;
  bool write_;
};

}  // namespace

void PutTableDefs(TQXMessageManager& m, const TQXDataBase& db, bool write) {
  TDefsPass p(m, write);
  p.Count(db.TableDefs.size());
  for (const auto& def : db.TableDefs) {
    p.Text(def->Location);
    p.Text(def->TableName);
    p.Text(def->Password);
    p.Byte(qikCodePage, def->CodePage);
    p.Guid(def->GUID);
    p.Count(def->Fields.Items.size());
    for (const auto& f : def->Fields.Items) {
      p.Text(f->Name);
      p.Byte(qikFieldType, f->FieldType);
      p.Word(f->Size);
      p.Flag(f->Coded);
      p.Flag(f->Required);
      p.Word(f->Param);
    }
    p.Count(def->Indexes.Items.size());
    for (const auto& x : def->Indexes.Items) {
      p.Text(x->FileName);
      p.Text(x->TagName);
      p.Text(x->Expression);
      p.Byte(qikIndexOptions, x->Options);
      p.Chars(x->StripSet);
      p.Byte(qikDeviceType, x->BlockKind);
      p.Byte(qikIndexFlags, x->BuildMode);
    }
  }
}

void ReadTableDefs(TQXMessageAnalyser& analyser, TQXDataBase& db,
                   const std::function<std::string(const std::string& location)>& location,
                   const std::function<void(const std::string& name)>& checkFileName) {
  const std::int16_t tables = analyser.ReadSmallInt();
  for (std::int16_t t = 0; t < tables; ++t) {
    const std::string folder = analyser.ReadString();
    const std::string tableName = analyser.ReadString();
    const std::string password = analyser.ReadString();
    const auto codePage = static_cast<TQXCodePage>(analyser.ReadCodePage());
    const platform::TGUID guid = analyser.ReadGUID();
    checkFileName(tableName);
    TQXTableDef* def = db.AddTableDefEx(location(folder), tableName, password, codePage, guid);
    const std::int16_t fields = analyser.ReadSmallInt();
    for (std::int16_t f = 0; f < fields; ++f) {
      const std::string name = analyser.ReadString();
      const auto type = static_cast<TQXFieldType>(analyser.ReadFieldType());
      const std::uint16_t size = analyser.ReadWord();
      const bool coded = analyser.ReadBoolean();
      const bool required = analyser.ReadBoolean();
      const std::uint16_t param = analyser.ReadWord();
      def->Fields.Add(name, type, size, coded, required, param);
    }
    const std::int16_t indexes = analyser.ReadSmallInt();
    for (std::int16_t i = 0; i < indexes; ++i) {
      const std::string fileName = analyser.ReadString();
      const std::string tagName = analyser.ReadString();
      const std::string expression = analyser.ReadString();
      const std::uint8_t options = analyser.ReadIndexOptions();
      const TQXCharSet stripSet = analyser.ReadCharSet();
      const std::uint8_t blockKind = analyser.ReadDeviceType();
      const std::uint8_t buildMode = analyser.ReadIndexFlags();
      checkFileName(fileName);
      def->Indexes.Add(fileName, tagName, expression, options, stripSet, blockKind, buildMode);
    }
  }
}

}  // namespace qx
