/*
 * Binds the words a script may use on tables, value lists, books and the host to C++ routines,
 * through constant arrays that pair a name with function pointers. Macros generate most of the
 * table's getters, setters and method routines, and the accessors near the end hand the arrays out
 * as spans. Values cross as TVariant in both directions: a routine converts its arguments, acts on
 * the bound object and fills the result. Method routines reset the result first, so a raise cannot
 * leave an old value in it. The only state kept here is the once flag in
 * RegisterTableScriptFunctions, which adds four functions to the global expression registry.
 */
#include "network/table_script.h"

#include <cmath>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/memory_cell.h"
#include "foundation/memory_sheet.h"
#include "platform/datetime.h"
#include "tables/storage/expression_registry.h"

namespace qx {

namespace {

constexpr char kReadOnlyFmt[] = "Cannot assing to a read-only property at line %s";

// ---- table ------------------------------------------------------------------------

// Read-only properties: the getter, and a setter that refuses. The refusal
// is the table's own error, which leaves the table open and any edit
// pending: assigning a read-only property damages nothing.
[[noreturn]] void RefuseTableAssignment(const TQXPTTable& t) {
  // The function is declared noreturn and nothing follows this call, so TableErrorFmt has to
  // raise; coming back from it would be undefined behaviour. The line is read from the context at
  // this moment, so whoever runs the script must have set CurrentLine before the assignment is
  // tried.
  t.TableErrorFmt(kPTSetProperty, kReadOnlyFmt, {std::to_string(t.Context.CurrentLine)});
}
// Pastes Name into a Get and a Set function; QX_PT_ENTRY pastes the same names again, so both uses
// must agree. Bof, for instance, yields GetBof and SetBof. The setter gives the property record a
// callable Setter, and it refuses without looking at the value, even one equal to the current
// state.
#define QX_PT_READ_ONLY(Name, Expr)                                               \
  void Get##Name(TQXPTTable& t, TVariant& value) { value = Expr; }                \
  void Set##Name(TQXPTTable& t, const TVariant&) { RefuseTableAssignment(t); }
// Expr is evaluated on each read, so a script sees the table's state at that moment. The generated
// free function GetBof and the member t.GetBof() do not clash, because the member call is looked
// up in the class.
QX_PT_READ_ONLY(Bof, TVariant::Boolean(t.GetBof()))
QX_PT_READ_ONLY(Eof, TVariant::Boolean(t.GetEof()))
QX_PT_READ_ONLY(Deleted, TVariant::Boolean(t.GetDeleted()))
QX_PT_READ_ONLY(Empty, TVariant::Boolean(t.IsEmpty()))
QX_PT_READ_ONLY(Exists, TVariant::Boolean(t.GetExists()))
QX_PT_READ_ONLY(RecordCount, TVariant::Int64(t.GetRecordCount()))
QX_PT_READ_ONLY(Filtered, TVariant::Boolean(t.Filtered))
QX_PT_READ_ONLY(Ranged, TVariant::Boolean(t.GetRanged()))
QX_PT_READ_ONLY(Modified, TVariant::Boolean(t.GetModified()))
QX_PT_READ_ONLY(Transaction, TVariant::Boolean(t.InTransaction()))
QX_PT_READ_ONLY(State, TVariant::Byte(t.GetState()))
#undef QX_PT_READ_ONLY

// Properties that read and assign. Each setter converts the value before
// it changes anything.
#define QX_PT_PROPERTY(Name, Expr, Assign)                                        \
  void Get##Name(TQXPTTable& t, TVariant& value) { value = Expr; }                \
  void Set##Name(TQXPTTable& t, const TVariant& value) { Assign; }
QX_PT_PROPERTY(TableName, TVariant::String(t.GetTableName()), t.SetTableName(value.ToString()))
QX_PT_PROPERTY(Location, TVariant::String(t.GetLocation()), t.SetLocation(value.ToString()))
QX_PT_PROPERTY(IndexName, TVariant::String(t.GetIndexName()), t.SetIndexName(value.ToString()))
// Opening and closing as the table does it, events and update cycle
// included.
QX_PT_PROPERTY(Active, TVariant::Boolean(t.GetActive()), {
  bool open = value.ToBoolean();
  if (open != t.GetActive()) open ? t.OpenTable() : t.CloseTable(true);
})
QX_PT_PROPERTY(DeletedRecords, TVariant::Boolean(t.GetDeletedRecords()), t.SetDeletedRecords(value.ToBoolean()))
QX_PT_PROPERTY(ReadOnly, TVariant::Boolean(t.GetReadOnly()), t.SetReadOnly(value.ToBoolean()))
QX_PT_PROPERTY(Filter, TVariant::String(t.GetFilter()), t.SetFilter(value.ToString()))
// Moving by record number here skips the table's scroll events.
QX_PT_PROPERTY(RecordNo, TVariant::Int64(t.TQXSoftDataSet::GetRecordNo()),
               t.TQXSoftDataSet::GotoRecordNo(value.ToInt64()))
QX_PT_PROPERTY(Exclusive, TVariant::Boolean(t.GetExclusive()), t.SetExclusive(value.ToBoolean()))
QX_PT_PROPERTY(LocateKey, TVariant::String(t.GetLocateKey()), t.SetLocateKey(value.ToString()))
QX_PT_PROPERTY(Password, TVariant::String(t.GetPassword()), t.SetPassword(value.ToString()))
QX_PT_PROPERTY(StrictAppend, TVariant::Boolean(t.GetStrictAppend()), t.SetStrictAppend(value.ToBoolean()))
QX_PT_PROPERTY(StrictSeek, TVariant::Boolean(t.GetStrictSeek()), t.SetStrictSeek(value.ToBoolean()))
QX_PT_PROPERTY(Device, TVariant::Byte(t.GetDevice()),
               t.SetDevice(static_cast<TQXDeviceType>(static_cast<std::uint8_t>(value.ToInteger()))))
QX_PT_PROPERTY(CodePage, TVariant::Byte(t.GetCodePage()),
               t.SetCodePage(static_cast<TQXCodePage>(static_cast<std::uint8_t>(value.ToInteger()))))
#undef QX_PT_PROPERTY

#define QX_PT_ENTRY(Text, Name) {Text, Get##Name, Set##Name}
constexpr TQXPTPropertyRec<TQXPTTable> kTableProperties[] = {
    QX_PT_ENTRY("BOF", Bof),
    QX_PT_ENTRY("EOF", Eof),
    QX_PT_ENTRY("DELETED", Deleted),
    QX_PT_ENTRY("EMPTY", Empty),
    QX_PT_ENTRY("EXISTS", Exists),
    QX_PT_ENTRY("RECORDCOUNT", RecordCount),
    QX_PT_ENTRY("FILTERED", Filtered),
    QX_PT_ENTRY("RANGED", Ranged),
    QX_PT_ENTRY("MODIFIED", Modified),
    QX_PT_ENTRY("TRANSACTION", Transaction),
    QX_PT_ENTRY("STATE", State),
    QX_PT_ENTRY("TABLENAME", TableName),
    QX_PT_ENTRY("LOCATION", Location),
    QX_PT_ENTRY("INDEXNAME", IndexName),
    QX_PT_ENTRY("ACTIVE", Active),
    QX_PT_ENTRY("DELETEDRECORDS", DeletedRecords),
    QX_PT_ENTRY("READONLY", ReadOnly),
    QX_PT_ENTRY("FILTER", Filter),
    QX_PT_ENTRY("RECORDNO", RecordNo),
    QX_PT_ENTRY("EXCLUSIVE", Exclusive),
    QX_PT_ENTRY("LOCATEKEY", LocateKey),
    QX_PT_ENTRY("PASSWORD", Password),
    QX_PT_ENTRY("STRICTAPPEND", StrictAppend),
    QX_PT_ENTRY("STRICTSEEK", StrictSeek),
    QX_PT_ENTRY("DEVICE", Device),
    QX_PT_ENTRY("CODEPAGE", CodePage),
};
#undef QX_PT_ENTRY

// Methods without a result: Result is cleared before the table acts, so
// that it stays Unassigned when the table raises.
#define QX_PT_DO(Name, Action)                                                   \
  void Do##Name(TQXPTTable& t, const TQXValues& args, TVariant& result) {        \
    (void)args;                                                                  \
    result = TVariant();                                                         \
    Action;                                                                      \
  }
// A call that names a class, such as t.TQXDataSet::SetKey(), is bound to that class and bypasses
// any override further down; adding or dropping the qualifier can change which code runs.
// GotoRecordNo is called unqualified here, unlike in the RecordNo property. Actions that read
// args.at(0) outright are listed in kTableMethods with one argument, and those that test
// args.empty() are listed with both none and one.
QX_PT_DO(Open, t.OpenTable())
// Save unless the argument says otherwise.
QX_PT_DO(Close, t.CloseTable(args.empty() ? true : args[0].ToBoolean()))
QX_PT_DO(Append, t.Append(args.at(0).ToBoolean() ? 1 : 0))
// No lock unless the argument asks for one.
QX_PT_DO(Edit, t.Edit(args.empty() ? 0 : (args[0].ToBoolean() ? 1 : 0)))
QX_PT_DO(GotoRecordNo, t.GotoRecordNo(args.at(0).ToInt64()))
QX_PT_DO(First, t.First())
QX_PT_DO(Last, t.Last())
QX_PT_DO(Next, t.Next())
QX_PT_DO(Prior, t.Prior())
QX_PT_DO(Cancel, t.Cancel())
QX_PT_DO(Post, t.Post())
QX_PT_DO(Delete, t.Delete())
QX_PT_DO(Recall, t.Recall())
QX_PT_DO(Refresh, t.Refresh())
QX_PT_DO(SetKey, t.TQXDataSet::SetKey())
QX_PT_DO(GotoNearest, t.GotoNearest())
QX_PT_DO(EditRangeStart, t.TQXDataSet::EditRangeStart())
QX_PT_DO(EditRangeEnd, t.TQXDataSet::EditRangeEnd())
QX_PT_DO(ApplyRange, t.ApplyRange())
QX_PT_DO(CancelRange, t.CancelRange())
QX_PT_DO(SetBookmark, t.TQXDataSet::SetBookmark())
QX_PT_DO(GotoBookmark, t.GotoSavedBookmark())
QX_PT_DO(PackTable, t.TQXSafeDataSet::PackTable())
QX_PT_DO(EmptyTable, t.TQXSafeDataSet::EmptyTable())
QX_PT_DO(CommitTable, t.TQXDataArray::CommitTable())
QX_PT_DO(DropTable, t.TQXSafeDataSet::DropTable())
QX_PT_DO(Invalidate, t.Invalidate())
QX_PT_DO(SaveRange, t.TQXDataSet::SaveRange())
QX_PT_DO(RestoreRange, t.RestoreRange())
QX_PT_DO(SafeCloseTable, t.SafeCloseTable())
QX_PT_DO(SafeOpenTable, t.SafeOpenTable())
QX_PT_DO(RollbackTransaction, t.RollbackTransaction())
QX_PT_DO(CommitTransaction, t.CommitTransaction())
QX_PT_DO(ApplyFilter, t.ApplyFilter())
QX_PT_DO(CancelFilter, t.CancelFilter())
QX_PT_DO(CreateTable, t.CreateTable(t.GetCodePage(), t.GetTableName(), t.GetLocation()))
QX_PT_DO(DropIndexes, t.DropIndexes())
QX_PT_DO(PrepareTransaction, t.PrepareTransaction(static_cast<std::uint8_t>(args.at(0).ToInteger())))
QX_PT_DO(CopyTable, t.TQXSafeDataSet::CopyTable(args.at(0).ToString()))
QX_PT_DO(EmptyField, t.EmptyField(args.at(0).ToString(), -1))
QX_PT_DO(MoveTable, t.TQXSafeDataSet::MoveTable(args.at(0).ToString()))
QX_PT_DO(DropField, t.DropField(args.at(0).ToString()))
QX_PT_DO(DropIndex, t.TQXSafeDataSet::DropIndex(args.at(0).ToString()))
#undef QX_PT_DO

void DoGotoKey(TQXPTTable& t, const TQXValues&, TVariant& result) {
  // This routine and the next three are written out because QX_PT_DO drops whatever its action
  // returns. The result is filled only after the table's call has come back, so a raise leaves it
  // as cleared here.
  result = TVariant();
  result = TVariant::Boolean(t.GotoKey());
}

// Without an argument the transaction starts without waiting.
void DoStartTransaction(TQXPTTable& t, const TQXValues& args, TVariant& result) {
  result = TVariant();
  // Converted before StartTransaction is called, so an argument that cannot be converted raises
  // without this call having started a transaction.
  bool noWait = args.empty() ? true : args[0].ToBoolean();
  result = TVariant::Boolean(t.StartTransaction(noWait));
}

void DoMoveBy(TQXPTTable& t, const TQXValues& args, TVariant& result) {
  result = TVariant();
  // Read as Int64, so a distance beyond the 32-bit range is not cut down on the way to the call.
  // The answer is MoveBy's own return value, which is not compared with the count asked for.
  std::int64_t count = args.at(0).ToInt64();
  result = TVariant::Int64(t.MoveBy(count));
}

void DoIsEmptyField(TQXPTTable& t, const TQXValues& args, TVariant& result) {
  result = TVariant();
  std::string name = args.at(0).ToString();
  // DoEmptyField passes the same pair, the name and -1, so both address a field in the same way;
  // change the two together.
  result = TVariant::Boolean(t.IsEmptyField(name, -1));
}

// Name and ArgCount together pick an entry, and both forms of a word share one routine. CLOSE
// without an argument reaches CloseTable(true), and CLOSE with False reaches CloseTable(false)
// through the second entry. A new entry's count must cover the highest argument index its routine
// reads. The spelling here is what a script has to use, so renaming an entry breaks the scripts
// that call it.
constexpr TQXPTMethodRec<TQXPTTable> kTableMethods[] = {
    {"OPEN", DoOpen, 0},
    {"CLOSE", DoClose, 0},
    {"CLOSE", DoClose, 1},
    {"GOTOKEY", DoGotoKey, 0},
    {"APPEND", DoAppend, 1},
    {"EDIT", DoEdit, 0},
    {"EDIT", DoEdit, 1},
    {"GOTORECORDNO", DoGotoRecordNo, 1},
    {"FIRST", DoFirst, 0},
    {"LAST", DoLast, 0},
    {"NEXT", DoNext, 0},
    {"PRIOR", DoPrior, 0},
    {"CANCEL", DoCancel, 0},
    {"POST", DoPost, 0},
    {"DELETE", DoDelete, 0},
    {"RECALL", DoRecall, 0},
    {"REFRESH", DoRefresh, 0},
    {"SETKEY", DoSetKey, 0},
    {"GOTONEAREST", DoGotoNearest, 0},
    {"EDITRANGESTART", DoEditRangeStart, 0},
    {"EDITRANGEEND", DoEditRangeEnd, 0},
    {"APPLYRANGE", DoApplyRange, 0},
    {"CANCELRANGE", DoCancelRange, 0},
    {"SETBOOKMARK", DoSetBookmark, 0},
    {"GOTOBOOKMARK", DoGotoBookmark, 0},
    {"PACKTABLE", DoPackTable, 0},
    {"EMPTYTABLE", DoEmptyTable, 0},
    {"COMMITTABLE", DoCommitTable, 0},
    {"DROPTABLE", DoDropTable, 0},
    {"INVALIDATE", DoInvalidate, 0},
    {"SAVERANGE", DoSaveRange, 0},
    {"RESTORERANGE", DoRestoreRange, 0},
    {"SAFECLOSETABLE", DoSafeCloseTable, 0},
    {"SAFEOPENETABLE", DoSafeOpenTable, 0},
    {"ROLLBACKTRANSACTION", DoRollbackTransaction, 0},
    {"COMMITBACKTRANSACTION", DoCommitTransaction, 0},
    {"APPLYFILTER", DoApplyFilter, 0},
    {"CANCELFILTER", DoCancelFilter, 0},
    {"CREATETABLE", DoCreateTable, 0},
    {"DROPINDEXES", DoDropIndexes, 0},
    {"STARTTRANSACTION", DoStartTransaction, 0},
    {"STARTTRANSACTION", DoStartTransaction, 1},
    {"PREPARETRANSACTION", DoPrepareTransaction, 1},
    {"COPYTABLE", DoCopyTable, 1},
    {"EMPTYFIELD", DoEmptyField, 1},
    {"MOVEBY", DoMoveBy, 1},
    {"MOVETABLE", DoMoveTable, 1},
    {"DROPFIELD", DoDropField, 1},
    {"DROPINDEX", DoDropIndex, 1},
    {"ISEMPTYFIELD", DoIsEmptyField, 1},
};

// ---- value list -----------------------------------------------------------------

void GetLength(TQXPTValueList& list, TVariant& value) {
  // Narrowed to the 32-bit Integer that SetLength also reads, which is exact up to 2147483647
  // values.
  value = TVariant::Integer(static_cast<std::int32_t>(list.Values.size()));
}

void SetLength(TQXPTValueList& list, const TVariant& value) {
  // Converted before the resize, so a failed conversion leaves the list as it was. For a list of
  // three values, 5 adds two, 1 drops the last two and -4 empties it. Without the test for a
  // negative number, the cast to size_t would ask for an enormous list.
  std::int32_t n = value.ToInteger();
  // Values added are Unassigned; a length below 0 is none.
  list.Values.resize(static_cast<std::size_t>(n < 0 ? 0 : n));
}

constexpr TQXPTPropertyRec<TQXPTValueList> kValueListProperties[] = {
    {"LENGTH", GetLength, SetLength},
};

// ---- book -------------------------------------------------------------------------

void GetDefaultSheet(TQXPTBook& book, TVariant& value) { value = TVariant::Integer(book.DefaultSheet); }
// Only stores the number. Sort reads it each time it runs, so a change counts from the next SORT
// and moves no rows by itself.
void SetDefaultSheet(TQXPTBook& book, const TVariant& value) { book.DefaultSheet = value.ToInteger(); }

constexpr TQXPTPropertyRec<TQXPTBook> kBookProperties[] = {
    {"DEFAULTSHEET", GetDefaultSheet, SetDefaultSheet},
};

void BookSort(TQXPTBook& book, const TQXValues& args, TVariant& result) {
  result = TVariant();
  // Sort is virtual, so a book kind with its own sorting is reached from here. The arguments go on
  // unconverted because that implementation decides how to read them.
  book.Sort(args);
}

void BookClear(TQXPTBook& book, const TQXValues&, TVariant& result) {
  result = TVariant();
  // The words cross over: the script's CLEAR calls ClearSheets, while its EMPTY calls the book's
  // Clear. Matching them by name would swap the two operations.
  book.Book.ClearSheets();
}

void BookEmpty(TQXPTBook& book, const TQXValues&, TVariant& result) {
  result = TVariant();
  book.Book.Clear();
}

// SORT accepts as many key columns as the script gives, even none, in which case TQXPTBook::Sort
// leaves the rows alone.
constexpr TQXPTMethodRec<TQXPTBook> kBookMethods[] = {
    {"SORT", BookSort, kPTAnyArgs},
    {"CLEAR", BookClear, 0},
    {"EMPTY", BookEmpty, 0},
};

// ---- host -------------------------------------------------------------------------

void GetRemoteHost(TQXPTHost& host, TVariant& value) {
  // The host only holds a pointer to the connection and does not own it, so a connection that is
  // set must outlive its use here. Without one the script reads an empty string and not an
  // Unassigned value.
  value = TVariant::String(host.Connection ? host.Connection->RemoteHost : std::string());
}

// A host is not a table and has no TableErrorFmt, so the refusal goes through the general
// RefuseAssignment with the host's own context.
void SetRemoteHost(TQXPTHost& host, const TVariant&) { RefuseAssignment(host, host.Context); }

constexpr TQXPTPropertyRec<TQXPTHost> kHostProperties[] = {
    {"REMOTEHOST", GetRemoteHost, SetRemoteHost},
};

// Each converts its arguments before it calls the host, so that an
// argument the platform cannot convert stops the call before it is made.
void HostProgressStart(TQXPTHost& host, const TQXValues& args, TVariant& result) {
  result = TVariant();
  std::int32_t progressMax = args.at(0).ToInteger();
  host.ProgressStart(progressMax);
}

void HostProgressUpdate(TQXPTHost& host, const TQXValues& args, TVariant& result) {
  result = TVariant();
  bool terminate = args.at(0).ToBoolean();
  // The variable is passed by reference: the script's argument goes in, and the host may overwrite
  // it. The result is therefore the value after the call; if the script passes False and the host
  // sets true, the script gets True.
  host.ProgressUpdate(terminate);
  result = TVariant::Boolean(terminate);
}

void HostEnvVariable(TQXPTHost& host, const TQXValues& args, TVariant& result) {
  result = TVariant();
  std::string name = args.at(0).ToString();
  result = TVariant::String(host.EnvVariable(name));
}

void HostError(TQXPTHost& host, const TQXValues& args, TVariant& result) {
  result = TVariant();
  std::string text = args.at(0).ToString();
  std::int32_t code = args.at(1).ToInteger();
  // What reporting an error means is left to the host. If its Error returns, the number it gives
  // becomes the script's result and this routine raises nothing further.
  result = TVariant::Integer(host.Error(text, code));
}

void HostDialog(TQXPTHost& host, const TQXValues& args, TVariant& result) {
  result = TVariant();
  // One conversion per statement fixes their order as text, caption, flags; written as arguments
  // of the call, their order would be unspecified.
  std::string text = args.at(0).ToString();
  std::string caption = args.at(1).ToString();
  std::int32_t flags = args.at(2).ToInteger();
  result = TVariant::Integer(host.Dialog(text, caption, flags));
}

// The script's words differ from the host's method names, so this array is the place to match
// them: RPCINITIALIZE leads to ProgressStart and RPCUPDATE to ProgressUpdate. Each count is one
// more than the highest index read; HostDialog reads 0 to 2 and has 3.
constexpr TQXPTMethodRec<TQXPTHost> kHostMethods[] = {
    {"RPCINITIALIZE", HostProgressStart, 1}, {"RPCUPDATE", HostProgressUpdate, 1},
    {"GETENVVAR", HostEnvVariable, 1},       {"RPCERROR", HostError, 2},
    {"RPCDIALOG", HostDialog, 3},
};

// ---- expression functions ---------------------------------------------------------

void FnChr(const TQXValues& args, int, TVariant& result) {
  // The mask keeps the low 8 bits, so larger numbers wrap around: 65 gives "A", and so does 321,
  // which is 256 + 65. For 0 the std::string built here holds one zero byte and is not empty,
  // since its length is given explicitly.
  result = TVariant::String(std::string(1, static_cast<char>(args[0].ToInteger() & 0xFF)));
}

void FnTime(const TQXValues&, int, TVariant& result) {
  // Read once and kept, because a second reading could already have passed the next whole number
  // and no longer fit the first. Taking off the floor leaves a fraction from 0 to below 1;
  // 45000.75 gives 0.75.
  double now = platform::Now();
  result = TVariant::Date(now - std::floor(now));
}

// Answers a Double with the whole part kept, whereas TIME and STRTODATE answer a Date.
void FnNow(const TQXValues&, int, TVariant& result) { result = TVariant::Double(platform::Now()); }

void FnStrToDate(const TQXValues& args, int, TVariant& result) {
  result = TVariant::Date(platform::StrToDate(args[0].ToString()));
}

}  // namespace

void TQXPTBook::Sort(const TQXValues& args) {
  TQXMemorySheet* sheet = Book.GetSheet(DefaultSheet);
  std::vector<std::int32_t> keys;
  // All the keys are converted before any row is touched, so a bad argument raises with the sheet
  // still in its old order.
  for (const auto& a : args) keys.push_back(a.ToInteger());
  // Without keys every pair of rows would compare equal, and fewer than two rows have no order to
  // change.
  if (keys.empty() || sheet->GetRowCount() < 2) return;
  // The comparison walks the key cells in step and indexes b by a's size, so both lists must be
  // equally long. The first difference decides and later keys only break ties: with keys 2 and 0,
  // column 0 counts only for rows that agree in column 2. The true passed to CompareCells asks for
  // case to matter.
  sheet->SortRows(0, sheet->LastRow, keys, [](const TQXMemoryCells& a, const TQXMemoryCells& b) {
    for (std::size_t k = 0; k < a.size(); ++k) {
      if (int r = CompareCells(a[k].get(), b[k].get(), true)) return r;
    }
    // Rows equal in all keys; their order among themselves is up to SortRows.
    return 0;
  });
}

// The arrays behind these spans have static storage, so a span stays valid for the whole run and
// nobody has to release it. Its length comes from the array, so a new entry needs no change here.
std::span<const TQXPTPropertyRec<TQXPTTable>> TableProperties() { return kTableProperties; }
std::span<const TQXPTMethodRec<TQXPTTable>> TableMethods() { return kTableMethods; }
std::span<const TQXPTPropertyRec<TQXPTValueList>> ValueListProperties() { return kValueListProperties; }
std::span<const TQXPTPropertyRec<TQXPTBook>> BookProperties() { return kBookProperties; }
std::span<const TQXPTMethodRec<TQXPTBook>> BookMethods() { return kBookMethods; }
std::span<const TQXPTPropertyRec<TQXPTHost>> HostProperties() { return kHostProperties; }
std::span<const TQXPTMethodRec<TQXPTHost>> HostMethods() { return kHostMethods; }

void RefuseAssignment(const TQXObject& object, const TQXPTContext& context) {
  object.RaiseErrorFmt(kPTSetProperty, kReadOnlyFmt, {std::to_string(context.CurrentLine)});
  // Tells the compiler that RaiseErrorFmt does not come back, as the noreturn declaration
  // promises. RaiseErrorFmt must therefore keep raising; a return would be undefined behaviour and
  // not merely an ignored assignment.
  __builtin_unreachable();
}

void RegisterTableScriptFunctions() {
  static std::once_flag once;
  // Concurrent callers wait until the first has finished, so each finds all four functions
  // registered when it returns. Should the registration throw, the flag stays unset and the next
  // call starts again from CHR.
  std::call_once(once, [] {
    TQXExprRegistry& registry = GlobalExprRegistry();
    // The last number must match what the routine reads: FnChr and FnStrToDate take args[0]
    // without testing that it is there, while FnTime and FnNow ignore their arguments.
    registry.RegisterFunction("CHR", FnChr, 1);
    registry.RegisterFunction("TIME", FnTime, 0);
    registry.RegisterFunction("NOW", FnNow, 0);
    registry.RegisterFunction("STRTODATE", FnStrToDate, 1);
  });
}

}  // namespace qx
