#include "server/advance_module.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "foundation/memory_book.h"
#include "foundation/object.h"
#include "documents/sheet_report_formatted.h"
#include "network/advance_protocol.h"
#include "platform/codepage.h"
#include "platform/components.h"
#include "platform/datetime.h"
#include "tables/datasets/data_set.h"

namespace qx {

namespace {

using platform::TVariant;

// A page never holds more rows than this, whatever frame size a client
// asks for, and a whole-table dump stops there too (its end flag stays
// False): an answer must fit one frame of the protocol.
constexpr std::int64_t kMaxAnswerRows = 100000;
constexpr std::size_t kMaxTableName = 64;
// Values a request has before its fields, and the two the client adds.
constexpr std::size_t kDumpValues = 7;
constexpr std::size_t kDeleteValues = 6;
constexpr std::size_t kPostValues = 7;
constexpr std::size_t kTrailingValues = 2;

[[noreturn]] void Refuse(const char* method, const std::string& msg, const TQXArgs& args = {}) {
  throw TQXSoftException(Format(msg, args) + " (" + method + ")");
}

// The request's own values: without the client handle and the name.
TQXValues OwnValues(const TQXValues& params) {
  if (params.size() < kTrailingValues) Refuse("Request", "The request carries no name");
  return TQXValues(params.begin(), params.end() - kTrailingValues);
}

const TVariant& At(const TQXValues& v, std::size_t i) {
  static const TVariant empty;
  return i < v.size() ? v[i] : empty;
}

std::string TextAt(const TQXValues& v, std::size_t i) {
  const TVariant& x = At(v, i);
  if (x.IsEmptyOrNull()) return {};
  if (!x.IsText()) Refuse("Request", "Value %d is no text", {static_cast<std::int64_t>(i)});
  return x.ToString();
}

std::int64_t IntAt(const TQXValues& v, std::size_t i) {
  const TVariant& x = At(v, i);
  if (x.IsEmptyOrNull()) return 0;
  if (!x.IsOrdinal()) Refuse("Request", "Value %d is no integer", {static_cast<std::int64_t>(i)});
  return x.ToInt64();
}

// The tables of the data folder, opened on first use and kept open.
class TQXAdvanceTables {
 public:
  explicit TQXAdvanceTables(std::string folder) : folder_(std::move(folder)) {}

  TQXDataSet& Open(const std::string& name) {
    // A table name is an identifier: it cannot climb out of the folder or
    // name a file the engine does not own.
    if (name.empty() || name.size() > kMaxTableName || !platform::IsValidIdent(name))
      Refuse("Open", "Bad table name \"%s\"", {name.substr(0, kMaxTableName)});
    const std::string key = platform::AnsiUpperCase(name);
    auto found = open_.find(key);
    if (found != open_.end()) return *found->second;
    auto ds = std::make_unique<TQXDataSet>();
    ds->SetLocation(folder_);
    ds->SetTableName(key);
    ds->SetExclusive(true);
    try {
      ds->OpenTable();
    } catch (const std::exception&) {
      Refuse("Open", "Unknown table \"%s\"", {name});
    }
    return *open_.emplace(key, std::move(ds)).first->second;
  }
  std::mutex& Lock() { return lock_; }

 private:
  std::string folder_;
  std::map<std::string, std::unique_ptr<TQXDataSet>> open_;
  std::mutex lock_;
};

std::int16_t FieldOf(TQXDataSet& ds, const std::string& name) {
  const std::int16_t i = name.empty() ? -1 : ds.IndexOfFields(name);
  if (i < 0) Refuse("Field", "Unknown field \"%s\"", {name.substr(0, kMaxTableName)});
  return i;
}

// One table request: the table in its tag's order, its key field and the
// fields to answer.
struct TQXTableRequestContext {
  TQXDataSet& Table;
  std::string IndexName;
  std::int16_t KeyField;
  std::vector<std::int16_t> Fields;
};

TQXTableRequestContext Context(TQXAdvanceTables& tables, const TQXValues& v, std::size_t keyAt,
                               std::size_t fieldsFrom) {
  TQXDataSet& ds = tables.Open(TextAt(v, 0));
  TQXTableRequestContext c{ds, TextAt(v, 1), FieldOf(ds, TextAt(v, keyAt)), {}};
  if (!c.IndexName.empty() && !ds.FindIndexTag(c.IndexName))
    Refuse("Index", "Unknown index tag \"%s\"", {c.IndexName.substr(0, kMaxTableName)});
  ds.SetIndexName(c.IndexName);
  for (std::size_t i = fieldsFrom; i < v.size(); ++i) c.Fields.push_back(FieldOf(ds, TextAt(v, i)));
  if (c.Fields.empty())
    for (std::int16_t i = 0; i < static_cast<std::int16_t>(ds.GetLoadedFieldCount()); ++i) c.Fields.push_back(i);
  return c;
}

std::int64_t KeyOfCurrent(TQXTableRequestContext& c) {
  TVariant v;
  c.Table.GetFieldAsVariant(c.KeyField, v);
  return v.IsEmptyOrNull() ? 0 : v.ToInt64();
}

// Moves to the record whose key field holds key, in the request's tag
// order; false when there is none. A tag named after the key field finds
// it; without one the table is walked.
bool LocateKey(TQXTableRequestContext& c, std::int64_t key) {
  TQXDataSet& ds = c.Table;
  if (ds.GetEmpty()) return false;
  const TQXIntField& field = ds.FieldRecord(c.KeyField);
  if (ds.FindIndexTag(field.Name)) {
    ds.SetIndexName(field.Name);
    bool found = false;
    try {
      found = ds.FindKey({{TVariant::Int64(key), field.FieldType}}) && KeyOfCurrent(c) == key;
    } catch (const TQXException&) {
      found = false;  // a tag over more than the key field: walk instead
    }
    const std::int64_t recNo = found ? ds.GetRecordNo() : 0;
    ds.SetIndexName(c.IndexName);
    if (found) {
      ds.GotoRecordNo(recNo);
      return true;
    }
  }
  ds.First();
  do {
    if (KeyOfCurrent(c) == key) return true;
  } while (ds.Next() != 0);
  return false;
}

// Reads up to limit records from the current one on, forwards or
// backwards; answers whether the table ends there in that direction.
bool ReadRows(TQXTableRequestContext& c, std::int64_t limit, bool forward,
              std::vector<std::vector<TVariant>>& rows) {
  TQXDataSet& ds = c.Table;
  if (ds.GetEmpty()) return true;
  limit = limit <= 0 ? kMaxAnswerRows : std::min(limit, kMaxAnswerRows);
  for (std::int64_t n = 1;; ++n) {
    std::vector<TVariant> row(c.Fields.size());
    for (std::size_t i = 0; i < c.Fields.size(); ++i) ds.GetFieldAsVariant(c.Fields[i], row[i]);
    rows.push_back(std::move(row));
    const bool moved = (forward ? ds.Next() : ds.Prior()) != 0;
    if (!moved) return true;
    if (n >= limit) return false;
  }
}

void WriteRows(TQXMemorySheet& sheet, const std::vector<std::vector<TVariant>>& rows) {
  for (std::size_t r = 0; r < rows.size(); ++r)
    for (std::size_t col = 0; col < rows[r].size(); ++col)
      if (!rows[r][col].IsEmptyOrNull())
        sheet.GetCell(static_cast<std::int32_t>(r), static_cast<std::int32_t>(col))->SetAsVariant(rows[r][col]);
}

// A page of the table into sheet: the rows, then (withTrailer) the server's
// time and the end-reached flag.
void WritePage(TQXTableRequestContext& c, std::uint8_t mode, std::int64_t key, std::int64_t frame,
               TQXMemorySheet& sheet, bool withTrailer) {
  TQXDataSet& ds = c.Table;
  std::vector<std::vector<TVariant>> rows;
  bool end = true;
  if (frame <= 0) mode = advance::qdmAll;
  switch (mode) {
    case advance::qdmAll:
      ds.First();
      end = ReadRows(c, 0, true, rows);
      break;
    case advance::qdmFirst:
      ds.First();
      end = ReadRows(c, frame, true, rows);
      break;
    case advance::qdmLast:
      ds.Last();
      end = ReadRows(c, frame, false, rows);
      std::reverse(rows.begin(), rows.end());
      break;
    case advance::qdmNext:
    case advance::qdmRefresh:
      if (!LocateKey(c, key)) ds.First();
      end = ReadRows(c, frame, true, rows);
      break;
    case advance::qdmPrior:
      if (!LocateKey(c, key)) ds.Last();
      end = ReadRows(c, frame, false, rows);
      std::reverse(rows.begin(), rows.end());
      break;
    default: Refuse("GetDump", "Unknown dump mode %d", {static_cast<std::int64_t>(mode)});
  }
  sheet.Clear();
  WriteRows(sheet, rows);
  if (!withTrailer) return;
  const auto n = static_cast<std::int32_t>(rows.size());
  sheet.GetCell(n, 0)->SetAsDateTime(platform::Now());
  sheet.GetCell(n + 1, 0)->SetAsBoolean(end);
}

std::uint8_t ModeAt(const TQXValues& v, std::size_t i) {
  const std::int64_t mode = IntAt(v, i);
  if (mode < advance::qdmAll || mode > advance::qdmRefresh) Refuse("GetDump", "Unknown dump mode %d", {mode});
  return static_cast<std::uint8_t>(mode);
}

void GetDump(TQXAdvanceTables& tables, const TQXValues& v, TQXMemorySheet& answer) {
  if (v.size() < kDumpValues) Refuse("GetDump", "A dump request has %d values", {static_cast<std::int64_t>(v.size())});
  const std::uint8_t mode = ModeAt(v, 4);
  const std::int64_t frame = IntAt(v, 5);
  const TVariant& packet = At(v, 6);
  if (!packet.IsEmptyOrNull() && !packet.IsText()) Refuse("GetDump", "The request packet is no byte string");
  if (packet.IsText() && !packet.ToString().empty()) {
    TQXMemoryBook book;
    try {
      book.LoadFromString(packet.ToString());
    } catch (const TQXException&) {
      Refuse("GetDump", "The request packet is no book image");
    }
  }
  TQXTableRequestContext c = Context(tables, v, 2, kDumpValues);
  WritePage(c, mode, IntAt(v, 3), frame, answer, true);
}

void DeleteRecord(TQXAdvanceTables& tables, const TQXValues& v, TQXMemorySheet& answer) {
  if (v.size() < kDeleteValues) Refuse("DeleteRecord", "A delete request has %d values", {static_cast<std::int64_t>(v.size())});
  TQXTableRequestContext c = Context(tables, v, 2, kDeleteValues);
  const std::int64_t key = IntAt(v, 3), frame = IntAt(v, 4);
  if (!LocateKey(c, key)) Refuse("DeleteRecord", "No record has the key %d", {key});
  // The page that takes the deleted record's place starts at the record
  // after it; after the last record it is the last page.
  TQXDataSet& ds = c.Table;
  std::int64_t next = 0;
  bool hasNext = ds.Next() != 0;
  if (hasNext) next = KeyOfCurrent(c);
  LocateKey(c, key);
  ds.Delete();
  WritePage(c, hasNext ? advance::qdmRefresh : advance::qdmLast, next, frame, answer, false);
}

void PostFields(TQXAdvanceTables& tables, const TQXValues& v, TQXMemoryBook& input, TQXMemorySheet& answer) {
  if (v.size() < kPostValues) Refuse("PostFields", "A post request has %d values", {static_cast<std::int64_t>(v.size())});
  TQXTableRequestContext c = Context(tables, v, 3, kPostValues);
  TQXDataSet& ds = c.Table;
  const std::int64_t state = IntAt(v, 2), key = IntAt(v, 4), frame = IntAt(v, 5);
  if (state != 1 && state != 2) Refuse("PostFields", "Unknown post state %d", {state});
  TQXMemorySheet* changes = input.FindSheetByName(advance::kAdvanceSheet);
  if (!changes || changes->GetRowCount() == 0) Refuse("PostFields", "The post names no changed field");
  // Every name is checked before the record is touched.
  std::vector<std::pair<std::int16_t, TVariant>> values;
  for (std::int32_t r = 0; r < changes->GetRowCount(); ++r) {
    const TQXMemoryCell* name = changes->Entry(r, 0);
    const TQXMemoryCell* value = changes->Entry(r, 1);
    if (!name || !name->HasValue()) Refuse("PostFields", "Row %d names no field", {r});
    values.emplace_back(FieldOf(ds, name->GetAsString()), value ? value->GetAsVariant() : TVariant());
  }
  std::int64_t newKey = 0;
  if (state == 2 && std::none_of(values.begin(), values.end(), [&](const auto& fv) {
        return fv.first == c.KeyField && !fv.second.IsEmptyOrNull();
      })) {
    // The next key: the largest plus one, read along the key's tag.
    const TQXIntField& field = ds.FieldRecord(c.KeyField);
    if (!ds.FindIndexTag(field.Name)) Refuse("PostFields", "The key field %s has no index tag", {field.Name});
    ds.SetIndexName(field.Name);
    if (!ds.GetEmpty()) {
      ds.Last();
      newKey = KeyOfCurrent(c);
    }
    ds.SetIndexName(c.IndexName);
    if (newKey == std::numeric_limits<std::int64_t>::max()) Refuse("PostFields", "No key is left");
    ++newKey;
  }
  if (state == 1) {
    if (!LocateKey(c, key)) Refuse("PostFields", "No record has the key %d", {key});
    ds.Edit();
  } else {
    ds.Append();
  }
  try {
    for (const auto& [field, value] : values) ds.SetFieldAsVariant(field, value);
    if (newKey != 0) ds.SetFieldAsVariant(c.KeyField, TVariant::Int64(newKey));
    ds.Post();
  } catch (...) {
    if (ds.GetState() == qdsEdit || ds.GetState() == qdsInsert) ds.Cancel();
    throw;
  }
  WritePage(c, advance::qdmRefresh, KeyOfCurrent(c), frame, answer, true);
}

void Reflection(TQXAdvanceTables& tables, TQXMemoryBook& input, TQXMemoryBook& answer) {
  TQXMemorySheet* requests = input.FindSheetByName(advance::kAdvanceSheet);
  if (!requests) Refuse("Reflection", "The reflection carries no requests");
  // Every table's request is read first, so that a bad one answers nothing.
  std::vector<TQXValues> dumps;
  for (std::int32_t i = 0; i < requests->GetColCount(); ++i) {
    const TQXMemoryCell* cell = requests->Entry(0, i);
    if (!cell || !cell->HasValue()) continue;
    TQXMemorySheet sheet(1, 1, 1, 1);
    try {
      sheet.LoadFromString(cell->GetRawData());
    } catch (const TQXException&) {
      Refuse("Reflection", "Request %d is no sheet image", {i});
    }
    TQXValues values;
    for (std::int32_t col = 0; col < sheet.GetColCount(); ++col) {
      const TQXMemoryCell* c = sheet.Entry(0, col);
      values.push_back(c ? c->GetAsVariant() : TVariant());
    }
    dumps.push_back(std::move(values));
  }
  // Each table is answered in one sheet named after it: two requests of a
  // table would overwrite each other's answer, and a client would load rows
  // of the other request's columns.
  std::set<std::string> names;
  for (const TQXValues& v : dumps) {
    const std::string name = platform::AnsiUpperCase(TextAt(v, 0));
    if (!names.insert(name).second)
      Refuse("Reflection", "The table \"%s\" is asked twice", {name.substr(0, kMaxTableName)});
  }
  for (const TQXValues& v : dumps) {
    TQXMemorySheet* sheet = answer.ForceSheetByName(advance::ReflectionSheetName(TextAt(v, 0)));
    GetDump(tables, v, *sheet);
  }
}

enum class TQXCarrier { kBook, kSheet, kValues };

// Serves one request; false with the reason in the answer when it fails.
bool Serve(TQXAdvanceTables& tables, TQXRPCCall& call, TQXCarrier carrier, const TQXServerLog& log) {
  TQXMemoryBook answer;
  bool ok = false;
  std::string reason;
  // A decoded book of rows counts against the server's request memory;
  // without room the client hears the soft error and sends it again.
  if (carrier == TQXCarrier::kBook) {
    call.HoldRequestMemory(MaxDecodedBookSize(static_cast<std::int64_t>(call.Input.size())));
  }
  try {
    const std::string name = UpperTrim(call.Params.empty() ? std::string() : At(call.Params, call.Params.size() - 1).ToString());
    const TQXValues v = OwnValues(call.Params);
    TQXMemoryBook input;
    if (carrier == TQXCarrier::kBook && !call.Input.empty()) {
      try {
        input.ReadFromBuffer(call.Input.data(), static_cast<std::int64_t>(call.Input.size()));
      } catch (const TQXException&) {
        Refuse("Request", "The request's rows are no book image");
      }
    }
    const bool needsRows = name == UpperTrim(advance::kPostFields) || name == UpperTrim(advance::kReflection);
    if (needsRows && carrier != TQXCarrier::kBook) Refuse("Request", "%s needs a book of rows", {name});
    std::lock_guard guard(tables.Lock());
    TQXMemorySheet& sheet = *answer.ForceSheetByName(advance::kAdvanceSheet);
    if (name == UpperTrim(advance::kGetDump))
      GetDump(tables, v, sheet);
    else if (name == UpperTrim(advance::kDeleteRecord))
      DeleteRecord(tables, v, sheet);
    else if (name == UpperTrim(advance::kPostFields))
      PostFields(tables, v, input, sheet);
    else if (name == UpperTrim(advance::kReflection))
      Reflection(tables, input, answer);
    else
      Refuse("Request", "Unknown request \"%s\"", {name.substr(0, kMaxTableName)});
    ok = true;
  } catch (const std::exception& e) {
    reason = HumanErrorText(e.what());
    if (log) log("Advance: " + reason);
    answer.Clear();
    answer.ForceSheetByName(advance::kAdvanceSheet)->GetCell(0, 0)->SetAsString(reason);
  }
  TQXMemorySheet& sheet = *answer.ForceSheetByName(advance::kAdvanceSheet);
  switch (carrier) {
    case TQXCarrier::kBook: {
      call.Output.resize(static_cast<std::size_t>(answer.GetStreamSize()));
      answer.WriteToBuffer(call.Output.data());
      break;
    }
    case TQXCarrier::kSheet: {
      // The client reads this answer into its formatted report sheet: the
      // image is a report's, the sheet's cells with no formatting.
      TQXFormattedSheetReport report;
      for (std::int32_t row = 0; row < sheet.GetRowCount(); ++row) report.AssignRow(row, sheet, row);
      call.Output.resize(static_cast<std::size_t>(report.GetStreamSize()));
      report.WriteToBuffer(call.Output.data());
      break;
    }
    case TQXCarrier::kValues:
      call.Results = {ok ? TVariant(sheet.SaveToString()) : TVariant(reason)};
      break;
  }
  return ok;
}

}  // namespace

void RegisterAdvanceModule(const std::string& name, const std::string& dataFolder, TQXServerLog log) {
  auto tables = std::make_shared<TQXAdvanceTables>(dataFolder);
  auto m = std::make_shared<TQXServerModule>(name);
  auto add = [&](const char* procedure, TQXCarrier carrier) {
    m->Add(procedure, [tables, carrier, log](TQXRPCCall& call) { return Serve(*tables, call, carrier, log); });
  };
  add(advance::kExecuteMemBook, TQXCarrier::kBook);
  add(advance::kExecuteMemBuffer, TQXCarrier::kBook);
  add(advance::kExecuteTransBuffer, TQXCarrier::kBook);
  add(advance::kExecuteRepSheet, TQXCarrier::kSheet);
  add(advance::kExecuteVarArray, TQXCarrier::kValues);
  RegisterServerModule(std::move(m));
}

}  // namespace qx
