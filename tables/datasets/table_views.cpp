#include <algorithm>
#include <optional>

#include "foundation/char_sets.h"
#include "foundation/memory_sheet.h"
#include "foundation/string_kinds.h"
#include "platform/codepage.h"
#include "tables/datasets/data_fields.h"
#include "tables/datasets/field.h"
#include "tables/datasets/messages.h"
#include "tables/storage/storage_messages.h"
#include "tables/datasets/table.h"
#include "tables/datasets/table_fields.h"
#include "foundation/scope_guards.h"

namespace qx {

// ---------------------------------------------------------------------------
// Views accessors

TQXField* TQXTable::ViewByName(const std::string& name) {
  const int i = Views->IndexOfName(name);
  return i < 0 ? nullptr : Views->Items[static_cast<std::size_t>(i)];
}

TQXField* TQXTable::ViewByAlias(const std::string& alias) {
  const int i = Views->IndexOfAlias(alias);
  return i < 0 ? nullptr : Views->Items[static_cast<std::size_t>(i)];
}

TQXField* TQXTable::ViewByFieldIndex(std::int16_t fieldNo) {
  const int i = Views->IndexOfFieldNo(fieldNo);
  return i < 0 ? nullptr : Views->Items[static_cast<std::size_t>(i)];
}

TQXField* TQXTable::GetField(int index) { return Views->GetFields(index); }

TQXField* TQXTable::FindView(const std::string& name, int fieldNo) {
  return fieldNo >= 0 ? ViewByFieldIndex(static_cast<std::int16_t>(fieldNo)) : ViewByName(name);
}

std::int16_t TQXTable::GetFieldCount() const { return static_cast<std::int16_t>(Views->GetCount()); }

bool TQXTable::HasField(const TQXField* field) const { return Views->IndexOf(field) >= 0; }

void TQXTable::ClearView() { Views->Clear(); }

void TQXTable::DeleteViewObject(TQXField*& field) { Views->Delete(field); }

#define QX_ADD_DATA_VIEW(Class, code)                                                                   \
  void TQXTable::Add##Class##View(TQXField*& field, const std::string& name, const std::string& alias) { \
    Views->Add##Class##DataField(field, name, alias);                                                   \
  }
QX_DATA_FIELD_CLASSES(QX_ADD_DATA_VIEW)
QX_ADD_DATA_VIEW(VarBytes, qftVarBytes)
#undef QX_ADD_DATA_VIEW

#define QX_ADD_CALCULATED_VIEW(Class, code)                                                                       \
  void TQXTable::Add##Class##CalculatedView(TQXField*& field, const std::string& name, const std::string& alias) { \
    Views->Add##Class##CalculatedField(field, name, alias);                                                       \
  }
QX_CALCULATED_FIELD_CLASSES(QX_ADD_CALCULATED_VIEW)
#undef QX_ADD_CALCULATED_VIEW

void TQXTable::AddLookupView(TQXLookupField*& field, TQXField* source, TQXField* result, const std::string& name,
                             const std::string& alias) {
  Views->AddLookupField(field, source, result, name, alias);
}

// ---------------------------------------------------------------------------
// Locate

void TQXTable::NormalizeLocateText(std::string& text, std::uint8_t options) {
  if (options & 2) {
    const TQXCharSet& strip = KeyStripChars();
    std::string kept;
    kept.reserve(text.size());
    for (char c : text)
      if (!strip.Contains(static_cast<std::uint8_t>(c))) kept += c;
    text.swap(kept);
  }
  if (options & 1) text = UpperCaseA(TQXAnsiString::Kind(), text);
}

bool TQXTable::MatchLocateText(std::string_view text, const std::u16string& wanted, std::uint8_t options) const {
  // The same verdict as stripping, upper-casing and cutting a copy of the
  // text and comparing it with the normalized key, taken byte by byte
  // through the code page: the search reads every record on its way.
  const TQXCharSet* strip = (options & 2) ? &KeyStripChars() : nullptr;
  std::size_t matched = 0;
  for (char c : text) {
    const auto byte = static_cast<std::uint8_t>(c);
    if (strip && strip->Contains(byte)) continue;
    if (matched == wanted.size()) return (options & 4) != 0;
    if (LocateUnits[byte] != wanted[matched]) return false;
    ++matched;
  }
  // A text that normalizes to nothing matches only an empty key.
  return matched == wanted.size();
}

bool TQXTable::MatchLocateValues(std::uint8_t options, int last) {
  for (int i = 0; i <= last; ++i) {
    const auto at = static_cast<std::size_t>(i);
    TQXField* field = LocateFields[at];
    std::string_view text;
    std::string copy;
    const TQXLongStringDataField* inPlace = LocateInPlace[at];
    bool read = false;
    if (inPlace && inPlace->FieldNo >= 0 && inPlace->FieldNo < GetLoadedFieldCount()) {
      inPlace->FieldCheck();
      read = PeekFieldLongString(inPlace->FieldNo, text);
    }
    if (!read && field) {
      copy = field->GetAsString();
      text = copy;
    }
    if (!MatchLocateText(text, LocateKeys[at], options)) return false;
  }
  return true;
}

bool TQXTable::MatchScannedTexts(std::uint8_t options, int last) {
  for (int i = 0; i <= last; ++i) {
    const auto at = static_cast<std::size_t>(i);
    if (!MatchLocateText(ScanFieldText(LocateInPlace[at]->FieldNo), LocateKeys[at], options)) return false;
  }
  return true;
}

bool TQXTable::Locate(const std::vector<std::string>& fieldNames, const std::vector<std::string>& texts,
                      bool fromCurrent, std::uint8_t options) {
  bool found = false;
  if (!DoBeforeEvent(OnBeforeScroll)) return false;
  if (fieldNames.size() != texts.size()) TableError("Locate", dsmsg::kIncompatibleSizes);
  LocateFields.assign(fieldNames.size(), nullptr);
  LocateTexts.assign(texts.size(), std::string());
  for (std::size_t i = 0; i < fieldNames.size(); ++i) {
    // A name no view has compares as an empty value.
    LocateFields[i] = ViewByName(fieldNames[i]);
    LocateTexts[i] = texts[i];
    NormalizeLocateText(LocateTexts[i], options);
  }
  // A text column of this table is compared where the record holds it;
  // every other view gives its text as GetAsString does.
  LocateUnits = platform::AnsiWideUnits((options & 1) != 0);
  const std::array<char16_t, 256> keyUnits = platform::AnsiWideUnits(false);
  LocateKeys.assign(texts.size(), std::u16string());
  LocateInPlace.assign(texts.size(), nullptr);
  for (std::size_t i = 0; i < texts.size(); ++i) {
    for (char c : LocateTexts[i]) LocateKeys[i] += keyUnits[static_cast<std::uint8_t>(c)];
    auto* text = dynamic_cast<TQXLongStringDataField*>(LocateFields[i]);
    if (text && text->GetDataSet() == this) LocateInPlace[i] = text;
  }
  TQXBookmark bookmark;
  GetBookmark(bookmark);
  const bool bof = GetBof(), eof = GetEof();
  if (!fromCurrent) {
    TQXSoftDataSet::First();
    RefreshRecord();
  }
  auto goBack = [&] {
    if (bookmark.RecNo > 0) TQXSoftDataSet::GotoBookmark(bookmark);
    SetBof(bof);
    SetEof(eof);
  };
  const int last = static_cast<int>(LocateFields.size()) - 1;
  // When every compared view is a text column of this table and the moves
  // read nothing else (no filter, no range to test keys against), the
  // records passed are decoded for those columns only, and neither lookups
  // nor calculated fields are worked out for them; the record found is read
  // whole and refreshed.
  std::vector<int> scanFields;
  for (const TQXLongStringDataField* inPlace : LocateInPlace) {
    if (!inPlace || inPlace->FieldNo < 0 || inPlace->FieldNo >= GetLoadedFieldCount()) {
      scanFields.clear();
      break;
    }
    scanFields.push_back(inPlace->FieldNo);
  }
  const bool fieldScan = !scanFields.empty() && !FilterActive() && !(CurrentTag() && GetRanged());
  try {
    if (fieldScan) BeginFieldScan(scanFields);
    // The checks each text's read makes are made once, on the record the
    // search starts from (they cannot change while it runs): a column that
    // is no ANSI text after all is compared through MatchLocateValues.
    bool direct = fieldScan && !GetEof() && !IsEmpty();
    for (std::size_t i = 0; direct && i < LocateInPlace.size(); ++i) {
      std::string_view text;
      LocateInPlace[i]->FieldCheck();
      direct = PeekFieldLongString(LocateInPlace[i]->FieldNo, text);
    }
    auto match = [&] { return direct ? MatchScannedTexts(options, last) : MatchLocateValues(options, last); };
    if (fieldScan && !CurrentTag()) {
      // Without a tag a move onward is the record array's own: it scans
      // its buffer instead of moving record by record.
      if (!GetEof() && !IsEmpty()) found = ScanOnward(match);
    } else {
      while (!GetEof() && !IsEmpty()) {
        if (match()) {
          found = true;
          break;
        }
        if (TQXSoftDataSet::Next() == 0) break;
        if (!fieldScan) RefreshRecord();
      }
    }
    if (fieldScan) {
      EndFieldScan();
      RefreshRecord();
    }
  } catch (...) {
    // A value that cannot be read ends the search where it began (the
    // scan is over even when reading its record whole fails).
    try {
      EndFieldScan();
    } catch (...) {
      // The first failure is the one to report.
    }
    try {
      goBack();
    } catch (...) {
    }
    throw;
  }
  if (!IsEmpty()) {
    SetBof(false);
    SetEof(false);
  }
  if (!found) goBack();
  RecordChanged();
  DoAfterEvent(OnAfterScroll);
  return found;
}

// ---------------------------------------------------------------------------
// Loading a memory sheet

// A handler that runs while the rows go in could read the table through a
// tag; the load's own fields and the views are the writers that fire them.
// A row handler that keeps to its row is no such reader.
bool TQXTable::LoadObserved(const std::vector<TQXField*>& fields) const {
  if (OnReadDumpRecord && !EventsDisabled && !ReadDumpRecordRowOnly) return true;
  auto handled = [](const TQXField* f) { return f && (f->OnChange || f->OnCanModify); };
  return std::any_of(fields.begin(), fields.end(), handled) ||
         std::any_of(Views->Items.begin(), Views->Items.end(), handled);
}

void TQXTable::ReadDump(TQXMemorySheet* sheet, const std::vector<TQXField*>& fields, bool forward, bool append) {
  static constexpr const char* M = "ReadDump";
  if (!GetActive()) TableError(M, kMsgNotActive);
  if (!GetExclusive()) TableError(M, kMsgExclusiveMode);
  if (!sheet || fields.empty()) return;

  // Everything switched off for the load comes back on every path, a
  // failed row included: the counter, the index, the range and the filters.
  const std::int32_t savedCount = AutoUpdateCount;
  const bool ranged = GetRanged(), filteredRecords = FilteredRecords, filtered = Filtered;
  const std::string indexName = GetIndexName();
  struct TRange {
    std::vector<std::uint8_t> Start, End;
    std::int16_t SearchParts, RangeParts;
  };
  std::optional<TRange> range;
  // The range comes back after appending rows too: the rows are added with
  // the auto-update and the filters off, through records outside the range,
  // and setting it again leaves the table on the range's first record as a
  // replacing load does, whatever keep says, instead of on a record of
  // the whole table that the range no longer describes.
  if (ranged && !GetUsePrimaryKey() && CurrentTag()) {
    const TQXBuiltInIndex& tag = *CurrentTag();
    range = TRange{{tag.GetRangeStartKey().begin(), tag.GetRangeStartKey().end()},
                   {tag.GetRangeEndKey().begin(), tag.GetRangeEndKey().end()},
                   tag.GetSearchParts(),
                   tag.GetRangeParts()};
  }
  // After a failure each step is tried on its own, so that one that fails
  // again does not keep the later ones from their values; the row being
  // loaded when the sheet failed is dropped, the rows before it stay.
  auto restore = [&](bool failed) {
    auto step = [failed](auto&& action) {
      if (!failed) return action();
      try {
        action();
      } catch (...) {
        // The load's own error is the one to report.
      }
    };
    AutoUpdateCount = savedCount;
    if (failed && (GetState() == qdsEdit || GetState() == qdsInsert)) step([this] { TQXSoftDataSet::Cancel(); });
    // The tags of a failed load hold the rows that stayed.
    if (KeysDeferred()) step([this] { EndDeferredKeys(); });
    step([&] { TQXSoftDataSet::SetIndexName(indexName); });
    step([this] { RefreshMasters(); });
    step([&] {
      if (range)
        SetRange(range->Start.data(), range->End.data(), range->SearchParts, range->RangeParts);
      else
        DoFirst();
    });
    step([&] { TQXSoftDataSet::SetFilteredRecords(filteredRecords); });
    if (filtered) step([this] { ApplyFilter(); });
  };

  try {
    AutoUpdateCount = -1;
    if (filtered) CancelFilter();
    FilteredRecords = false;
    TQXSoftDataSet::SetIndexName("");
    // An open memory table with nothing on disk is emptied where it
    // stands; any other closes, empties and opens again.
    if (!append && !EmptyOpenTable()) {
      DoCloseTable(false);
      TQXSoftDataSet::EmptyTable();
      DoOpenTable();
    }
    const int rows = sheet->GetRowCount();
    // A memory image takes the sheet's rows in one growth instead of a
    // copy at every doubling.
    TQXFile& qd = QDFile();
    const std::int64_t growthStep = qd.MemoryGrowthStep();
    if (OnMemoryDevice()) qd.SetMemoryGrowthStep(std::max(growthStep, rows * GetRecordSize()));
    TQXScopeExit keepGrowthStep([&] { qd.SetMemoryGrowthStep(growthStep); });
    // Rows loaded where no handler can look at the table meanwhile have
    // their keys built once at the end.
    if (rows > 0 && !LoadObserved(fields)) BeginDeferredKeys(rows);
    for (int k = 0; k < rows; ++k) {
      const int row = forward ? k : rows - 1 - k;
      DoAppend(1);
      for (std::size_t j = 0; j < fields.size(); ++j)
        if (fields[j]) fields[j]->AssignFromCell(*sheet->GetCell(row, static_cast<int>(j)));
      if (OnReadDumpRecord && !EventsDisabled) OnReadDumpRecord();
      DoPost();
    }
    EndDeferredKeys();
  } catch (...) {
    restore(true);
    throw;
  }
  restore(false);
}

// ---------------------------------------------------------------------------
// Field setters by name or number

template <class Write>
void TQXTable::WriteThroughView(const std::string& name, int fieldNo, const char* operation, Write write) {
  TQXField* view = FindView(name, fieldNo);
  if (view) view->CheckModify(operation);
  write();
  if (view) view->NotifyChange();
}

void TQXTable::EmptyField(const std::string& name, int fieldNo) {
  WriteThroughView(name, fieldNo, "EmptyField", [&] { TQXSoftDataSet::EmptyField(name, fieldNo); });
}

void TQXTable::SetFieldAsString(const std::string& name, const std::string& text) {
  WriteThroughView(name, -1, "SetFieldAsString", [&] { SetFieldAsStringByName(name, text); });
}

void TQXTable::SetFieldAsStringSafe(int fieldNo, const std::string& text) {
  WriteThroughView("", fieldNo, "SetFieldAsStringSafe",
                   [&] { TQXSoftDataSet::SetFieldAsStringSafe(fieldNo, text); });
}

void TQXTable::SetFieldAsStringSafeByName(const std::string& name, const std::string& text) {
  WriteThroughView(name, -1, "SetFieldAsStringSafe",
                   [&] { TQXSoftDataSet::SetFieldAsStringSafeByName(name, text); });
}

void TQXTable::SetFieldAsVariant(int fieldNo, const TVariant& value) {
  WriteThroughView("", fieldNo, "SetFieldAsVariant", [&] { TQXSoftDataSet::SetFieldAsVariant(fieldNo, value); });
}

void TQXTable::SetFieldAsVariantByName(const std::string& name, const TVariant& value) {
  WriteThroughView(name, -1, "SetFieldAsVariant",
                   [&] { TQXSoftDataSet::SetFieldAsVariantByName(name, value); });
}

void TQXTable::SetFieldBoolean(const std::string& name, std::uint8_t value, int fieldNo) {
  WriteThroughView(name, fieldNo, "SetFieldBoolean",
                   [&] { TQXSoftDataSet::SetFieldBoolean(name, value, fieldNo); });
}

void TQXTable::SetFieldBytes(const std::string& name, const void* buffer, std::uint16_t size, int fieldNo) {
  WriteThroughView(name, fieldNo, "SetFieldBytes",
                   [&] { TQXSoftDataSet::SetFieldBytes(name, buffer, size, fieldNo); });
}

void TQXTable::SetFieldCardinal(const std::string& name, int fieldNo, std::uint64_t value) {
  WriteThroughView(name, fieldNo, "SetFieldCardinal",
                   [&] { TQXSoftDataSet::SetFieldCardinal(name, fieldNo, value); });
}

void TQXTable::SetFieldCurrency(const std::string& name, int fieldNo, std::int64_t scaled) {
  WriteThroughView(name, fieldNo, "SetFieldCurrency",
                   [&] { TQXSoftDataSet::SetFieldCurrency(name, fieldNo, scaled); });
}

void TQXTable::SetFieldGUID(const std::string& name, const platform::TGUID& value, int fieldNo) {
  WriteThroughView(name, fieldNo, "SetFieldGUID", [&] { TQXSoftDataSet::SetFieldGUID(name, value, fieldNo); });
}

void TQXTable::SetFieldDateTime(const std::string& name, int fieldNo, double value) {
  WriteThroughView(name, fieldNo, "SetFieldDateTime",
                   [&] { TQXSoftDataSet::SetFieldDateTime(name, fieldNo, value); });
}

void TQXTable::SetFieldFloat(const std::string& name, int fieldNo, long double value) {
  WriteThroughView(name, fieldNo, "SetFieldFloat", [&] { TQXSoftDataSet::SetFieldFloat(name, fieldNo, value); });
}

void TQXTable::SetFieldInteger(const std::string& name, int fieldNo, std::int64_t value) {
  WriteThroughView(name, fieldNo, "SetFieldInteger",
                   [&] { TQXSoftDataSet::SetFieldInteger(name, fieldNo, value); });
}

void TQXTable::SetFieldLongMemo(const std::string& name, const std::string& text, int fieldNo) {
  WriteThroughView(name, fieldNo, "SetFieldLongMemo",
                   [&] { TQXSoftDataSet::SetFieldLongMemo(name, text, fieldNo); });
}

void TQXTable::SetFieldLongString(const std::string& name, const std::string& text, int fieldNo) {
  WriteThroughView(name, fieldNo, "SetFieldLongString",
                   [&] { TQXSoftDataSet::SetFieldLongString(name, text, fieldNo); });
}

void TQXTable::SetFieldMemo(const std::string& name, const std::string& text, int fieldNo) {
  WriteThroughView(name, fieldNo, "SetFieldMemo", [&] { TQXSoftDataSet::SetFieldMemo(name, text, fieldNo); });
}

void TQXTable::SetFieldRawBytes(const std::string& name, const std::string& raw, int fieldNo) {
  WriteThroughView(name, fieldNo, "SetFieldRawBytes",
                   [&] { TQXSoftDataSet::SetFieldRawBytes(name, raw, fieldNo); });
}

void TQXTable::SetFieldRawString(const std::string& name, const std::string& raw, int fieldNo) {
  WriteThroughView(name, fieldNo, "SetFieldRawString",
                   [&] { TQXSoftDataSet::SetFieldRawString(name, raw, fieldNo); });
}

void TQXTable::SetFieldString(const std::string& name, const std::string& text, int fieldNo) {
  WriteThroughView(name, fieldNo, "SetFieldString", [&] { TQXSoftDataSet::SetFieldString(name, text, fieldNo); });
}

void TQXTable::SetFieldUnicodeMemo(const std::string& name, const std::u16string& text, int fieldNo) {
  WriteThroughView(name, fieldNo, "SetFieldUnicodeMemo",
                   [&] { TQXSoftDataSet::SetFieldUnicodeMemo(name, text, fieldNo); });
}

void TQXTable::SetFieldUnicodeString(const std::string& name, const std::u16string& text, int fieldNo) {
  WriteThroughView(name, fieldNo, "SetFieldUnicodeString",
                   [&] { TQXSoftDataSet::SetFieldUnicodeString(name, text, fieldNo); });
}

void TQXTable::SetFieldVarBytes(const std::string& name, const void* buffer, std::int64_t size, int fieldNo) {
  WriteThroughView(name, fieldNo, "SetFieldVarBytes",
                   [&] { TQXSoftDataSet::SetFieldVarBytes(name, buffer, size, fieldNo); });
}

void TQXTable::SetFieldWideMemo(const std::string& name, const std::u16string& text, int fieldNo) {
  WriteThroughView(name, fieldNo, "SetFieldWideMemo",
                   [&] { TQXSoftDataSet::SetFieldWideMemo(name, text, fieldNo); });
}

void TQXTable::SetFieldWideString(const std::string& name, const std::u16string& text, int fieldNo) {
  WriteThroughView(name, fieldNo, "SetFieldWideString",
                   [&] { TQXSoftDataSet::SetFieldWideString(name, text, fieldNo); });
}

}  // namespace qx
