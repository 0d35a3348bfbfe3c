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

// ---- value list -----------------------------------------------------------------

void GetLength(TQXPTValueList& list, TVariant& value) {
  value = TVariant::Integer(static_cast<std::int32_t>(list.Values.size()));
}

void SetLength(TQXPTValueList& list, const TVariant& value) {
  std::int32_t n = value.ToInteger();
  // Values added are Unassigned; a length below 0 is none.
  list.Values.resize(static_cast<std::size_t>(n < 0 ? 0 : n));
}

constexpr TQXPTPropertyRec<TQXPTValueList> kValueListProperties[] = {
    {"LENGTH", GetLength, SetLength},
};

// ---- book -------------------------------------------------------------------------

void GetDefaultSheet(TQXPTBook& book, TVariant& value) { value = TVariant::Integer(book.DefaultSheet); }
void SetDefaultSheet(TQXPTBook& book, const TVariant& value) { book.DefaultSheet = value.ToInteger(); }

constexpr TQXPTPropertyRec<TQXPTBook> kBookProperties[] = {
    {"DEFAULTSHEET", GetDefaultSheet, SetDefaultSheet},
};

void BookSort(TQXPTBook& book, const TQXValues& args, TVariant& result) {
  result = TVariant();
  book.Sort(args);
}

void BookClear(TQXPTBook& book, const TQXValues&, TVariant& result) {
  result = TVariant();
  book.Book.ClearSheets();
}

void BookEmpty(TQXPTBook& book, const TQXValues&, TVariant& result) {
  result = TVariant();
  book.Book.Clear();
}

constexpr TQXPTMethodRec<TQXPTBook> kBookMethods[] = {
    {"SORT", BookSort, kPTAnyArgs},
    {"CLEAR", BookClear, 0},
    {"EMPTY", BookEmpty, 0},
};

// ---- host -------------------------------------------------------------------------

void GetRemoteHost(TQXPTHost& host, TVariant& value) {
  value = TVariant::String(host.Connection ? host.Connection->RemoteHost : std::string());
}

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
  result = TVariant::Integer(host.Error(text, code));
}

void HostDialog(TQXPTHost& host, const TQXValues& args, TVariant& result) {
  result = TVariant();
  std::string text = args.at(0).ToString();
  std::string caption = args.at(1).ToString();
  std::int32_t flags = args.at(2).ToInteger();
  result = TVariant::Integer(host.Dialog(text, caption, flags));
}

constexpr TQXPTMethodRec<TQXPTHost> kHostMethods[] = {
    {"RPCINITIALIZE", HostProgressStart, 1}, {"RPCUPDATE", HostProgressUpdate, 1},
    {"GETENVVAR", HostEnvVariable, 1},       {"RPCERROR", HostError, 2},
    {"RPCDIALOG", HostDialog, 3},
};

// ---- expression functions ---------------------------------------------------------

void FnChr(const TQXValues& args, int, TVariant& result) {
  result = TVariant::String(std::string(1, static_cast<char>(args[0].ToInteger() & 0xFF)));
}

void FnTime(const TQXValues&, int, TVariant& result) {
  double now = platform::Now();
  result = TVariant::Date(now - std::floor(now));
}

void FnNow(const TQXValues&, int, TVariant& result) { result = TVariant::Double(platform::Now()); }

void FnStrToDate(const TQXValues& args, int, TVariant& result) {
  result = TVariant::Date(platform::StrToDate(args[0].ToString()));
}

}  // namespace

void TQXPTBook::Sort(const TQXValues& args) {
  TQXMemorySheet* sheet = Book.GetSheet(DefaultSheet);
  std::vector<std::int32_t> keys;
  for (const auto& a : args) keys.push_back(a.ToInteger());
  if (keys.empty() || sheet->GetRowCount() < 2) return;
  sheet->SortRows(0, sheet->LastRow, keys, [](const TQXMemoryCells& a, const TQXMemoryCells& b) {
    for (std::size_t k = 0; k < a.size(); ++k) {
      if (int r = CompareCells(a[k].get(), b[k].get(), true)) return r;
    }
    return 0;
  });
}

std::span<const TQXPTPropertyRec<TQXPTValueList>> ValueListProperties() { return kValueListProperties; }
std::span<const TQXPTPropertyRec<TQXPTBook>> BookProperties() { return kBookProperties; }
std::span<const TQXPTMethodRec<TQXPTBook>> BookMethods() { return kBookMethods; }
std::span<const TQXPTPropertyRec<TQXPTHost>> HostProperties() { return kHostProperties; }
std::span<const TQXPTMethodRec<TQXPTHost>> HostMethods() { return kHostMethods; }

void RefuseAssignment(const TQXObject& object, const TQXPTContext& context) {
  object.RaiseErrorFmt(kPTSetProperty, kReadOnlyFmt, {std::to_string(context.CurrentLine)});
  __builtin_unreachable();
}

void RegisterTableScriptFunctions() {
  static std::once_flag once;
  std::call_once(once, [] {
    TQXExprRegistry& registry = GlobalExprRegistry();
    registry.RegisterFunction("CHR", FnChr, 1);
    registry.RegisterFunction("TIME", FnTime, 0);
    registry.RegisterFunction("NOW", FnNow, 0);
    registry.RegisterFunction("STRTODATE", FnStrToDate, 1);
  });
}

}  // namespace qx
