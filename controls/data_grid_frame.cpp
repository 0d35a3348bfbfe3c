// The data grid's frame of records: the rows that fit the control, each
// holding one record of the data source, filled around the current record
// and shifted by one row (the row objects moving with their entries) when
// the source steps past the frame's edge; the reaction to every code the
// data source sends; the selection lists.
//
// The grid never holds the table. Everything it shows comes from moving the
// data source across the frame with its controls disabled and coming back,
// so every fill ends on the record it started from.
#include <algorithm>

#include "components/masters_links.h"
#include "components/table.h"
#include "controls/data_grid.h"
#include "platform/components.h"
#include "platform/ui/services.h"
#include "tables/storage/data_array.h"

namespace qx::controls {

using namespace platform;
using components::AsCustomTable;
using components::TQXCustomTable;

// ---- selection lists ---------------------------------------------------------

void TQXGridSelectedRows::Clear() {
  items_.clear();
  anchor_ = 0;
}

std::int64_t TQXGridSelectedRows::Items(int index) const {
  if (index < 0 || index >= Count()) throw EListError("List index out of bounds (" + std::to_string(index) + ")");
  return items_[static_cast<std::size_t>(index)];
}

int TQXGridSelectedRows::IndexOf(std::int64_t recordNo) const {
  // Searches by probing one third into the remaining range: selections are
  // usually made from the top, so the wanted number tends to lie early.
  int lo = 0, hi = Count() - 1;
  while (lo <= hi) {
    int probe = lo + (hi - lo) / 3;
    std::int64_t v = items_[static_cast<std::size_t>(probe)];
    if (v == recordNo) return probe;
    if (v < recordNo)
      lo = probe + 1;
    else
      hi = probe - 1;
  }
  return -1;
}

void TQXGridSelectedRows::Delete(int index) {
  if (index < 0 || index >= Count()) throw EListError("List index out of bounds (" + std::to_string(index) + ")");
  items_.erase(items_.begin() + index);
}

int TQXGridSelectedRows::FindPosition(std::int64_t recordNo, bool& found) const {
  int lo = 0, hi = Count();
  while (lo < hi) {
    int mid = lo + (hi - lo) / 2;
    if (items_[static_cast<std::size_t>(mid)] < recordNo)
      lo = mid + 1;
    else
      hi = mid;
  }
  found = lo < Count() && items_[static_cast<std::size_t>(lo)] == recordNo;
  return lo;
}

void TQXGridSelectedRows::Add(std::int64_t recordNo) {
  bool found = false;
  int at = FindPosition(recordNo, found);
  if (!found) items_.insert(items_.begin() + at, recordNo);
}

bool TQXGridSelectedRows::Toggle(std::int64_t recordNo) {
  bool found = false;
  int at = FindPosition(recordNo, found);
  if (found) {
    items_.erase(items_.begin() + at);
    return false;
  }
  items_.insert(items_.begin() + at, recordNo);
  return true;
}

TQXGridColumn* TQXGridSelectedColumns::Items(int index) const {
  if (index < 0 || index >= Count()) throw EListError("List index out of bounds (" + std::to_string(index) + ")");
  return items_[static_cast<std::size_t>(index)];
}

int TQXGridSelectedColumns::IndexOf(const TQXGridColumn* column) const {
  auto it = std::find(items_.begin(), items_.end(), column);
  return it == items_.end() ? -1 : static_cast<int>(it - items_.begin());
}

void TQXGridSelectedColumns::Add(TQXGridColumn* column) {
  if (column && IndexOf(column) < 0) items_.push_back(column);
}

void TQXGridSelectedColumns::Remove(TQXGridColumn* column) {
  auto it = std::find(items_.begin(), items_.end(), column);
  if (it != items_.end()) items_.erase(it);
}

// ---- the source --------------------------------------------------------------

bool TQXCustomGrid::SourceOpen() const { return dataSource_ && sourceOpen_ && components::IsDataSourceActive(dataSource_); }

bool TQXCustomGrid::SourceUsable() const { return SourceOpen() && dataSource_->ControlsEnabled(); }

void TQXCustomGrid::SourceCallback(TComponent*) {
  if (notifying_ || !Visible()) return;
  notifying_ = true;
  try {
    DataSourceNotify(false);
  } catch (...) {
    notifying_ = false;
    throw;
  }
  notifying_ = false;
}

void TQXCustomGrid::Suspended(const std::function<void()>& work, bool lookups) {
  components::TQXComDataSource* source = dataSource_;
  TQXCustomTable* table = AsCustomTable(source);
  const std::int32_t controls = source->DisableControls(false);
  // A table whose masters are not all in force would follow them while the
  // frame walks; its automatic updates wait until the walk is done.
  const bool updates = table && !table->Masters()->MastersEnabled();
  const std::int32_t updateLevel = updates ? source->DisableAutoUpdate(false) : 0;
  const bool autoLookups = lookups && table && table->AutoLookupFields();
  auto restore = [&] {
    if (autoLookups) table->SetAutoLookupFields(true);
    if (updates) source->EnableAutoUpdate(updateLevel);
    source->EnableControls(controls);
  };
  try {
    if (autoLookups) table->SetAutoLookupFields(false);
    work();
  } catch (...) {
    try {
      restore();
    } catch (...) {
    }
    throw;
  }
  restore();
}

// ---- row records --------------------------------------------------------------

const TQXGridRowRecord& TQXCustomGrid::RowRecord(int dataRow) const {
  if (dataRow < 0 || dataRow >= static_cast<int>(rows_.size()))
    throw EListError("List index out of bounds (" + std::to_string(dataRow) + ")");
  return rows_[static_cast<std::size_t>(dataRow)];
}

int TQXCustomGrid::LastFilledRow() const {
  for (int d = static_cast<int>(rows_.size()) - 1; d >= 0; --d)
    if (rows_[static_cast<std::size_t>(d)].RecordNo != 0) return d;
  return -1;
}

TQXGridColumn* TQXCustomGrid::ColumnOf(int gridCol) const {
  if (!columns_ || gridCol < 1 || gridCol > columns_->Count()) return nullptr;
  return columns_->Items(gridCol - 1);
}

void TQXCustomGrid::ResizeRowRecords(int count) {
  count = std::max(count, 0);
  std::size_t n = static_cast<std::size_t>(count);
  // Rows that disappear give their objects back to the form.
  while (rows_.size() > n) {
    TQXGridRowRecord& r = rows_.back();
    if (r.Object) OnUpdateObject(this, r.Object, qumDestroyObject);
    rows_.pop_back();
  }
  rows_.resize(n);
  for (int i = 0; columns_ && i < columns_->Count(); ++i) columns_->Items(i)->SetRowCount(count);
}

void TQXCustomGrid::LoadRow(int dataRow) {
  if (dataRow < 0 || dataRow >= static_cast<int>(rows_.size())) return;
  TQXGridRowRecord& r = rows_[static_cast<std::size_t>(dataRow)];
  r.RecordNo = dataSource_->RecordNo();
  if (dataRow == CurrentDataRow() && dataSource_->State() == qdsInsert) r.RecordNo = -1;
  if (!r.Object) OnUpdateObject(this, r.Object, qumCreateObject);
  OnUpdateObject(this, r.Object, qumUpdateValue);
  for (int i = 0; i < columns_->Count(); ++i) columns_->Items(i)->RefreshText(dataRow, r.Object);
}

void TQXCustomGrid::ClearRow(int dataRow) {
  if (dataRow < 0 || dataRow >= static_cast<int>(rows_.size())) return;
  TQXGridRowRecord& r = rows_[static_cast<std::size_t>(dataRow)];
  r.RecordNo = 0;
  if (!r.Object) OnUpdateObject(this, r.Object, qumCreateObject);
  OnUpdateObject(this, r.Object, qumEmptyValue);
  for (int i = 0; i < columns_->Count(); ++i) columns_->Items(i)->texts_[static_cast<std::size_t>(dataRow)].clear();
}

void TQXCustomGrid::ClearAllRows() {
  for (int d = 0; d < static_cast<int>(rows_.size()); ++d) ClearRow(d);
}

void TQXCustomGrid::ShiftRowsDown(int from) {
  const int n = static_cast<int>(rows_.size());
  if (from < 0 || from >= n) return;
  std::rotate(rows_.begin() + from, rows_.end() - 1, rows_.end());
  for (int i = 0; i < columns_->Count(); ++i) {
    auto& t = columns_->Items(i)->texts_;
    std::rotate(t.begin() + from, t.end() - 1, t.end());
  }
  ClearRow(from);
}

void TQXCustomGrid::ShiftRowsUp(int from) {
  const int n = static_cast<int>(rows_.size());
  if (from < 0 || from >= n) return;
  std::rotate(rows_.begin() + from, rows_.begin() + from + 1, rows_.end());
  for (int i = 0; i < columns_->Count(); ++i) {
    auto& t = columns_->Items(i)->texts_;
    std::rotate(t.begin() + from, t.begin() + from + 1, t.end());
  }
  ClearRow(n - 1);
}

void TQXCustomGrid::SetCurrentDataRow(int dataRow) {
  if (rows_.empty()) return;
  dataRow = std::clamp(dataRow, 0, static_cast<int>(rows_.size()) - 1);
  const int rowBefore = Row();
  bool saved = internalMove_;
  internalMove_ = true;
  try {
    SetRow(dataRow + FixedRows());
  } catch (...) {
    internalMove_ = saved;
    throw;
  }
  internalMove_ = saved;
  // The frame is exactly as tall as the control: it never scrolls.
  SetTopRow(FixedRows());
  // A row the grid moves to itself leaves the current column as a move of
  // the user's does. Inside a notification the form hears of it once the
  // notification is dealt with, so that its handler never runs while the
  // frame is half moved; elsewhere at once.
  if (Row() != rowBefore) {
    if (reacting_)
      colExitPending_ = true;
    else if (TQXGridColumn* current = CurrentColumn())
      OnColExit(this, current);
  }
}

void TQXCustomGrid::MoveToCurrentRecord() {
  if (rows_.empty() || !SourceOpen()) return;
  const std::int64_t recNo = dataSource_->RecordNo();
  int cur = CurrentDataRow();
  if (cur >= 0 && cur < static_cast<int>(rows_.size()) && rows_[static_cast<std::size_t>(cur)].RecordNo == recNo)
    return;
  for (int d = 0; d < static_cast<int>(rows_.size()); ++d)
    if (rows_[static_cast<std::size_t>(d)].RecordNo == recNo) {
      SetCurrentDataRow(d);
      return;
    }
}

// ---- geometry -------------------------------------------------------------------

int TQXCustomGrid::GetFitRowCount(int width, int height) const {
  // The border the control draws around its client area.
  const int b = std::max(0, (Width() - TWinControl::ClientRect().Width()) / 2);
  const int s = GetSystemMetrics(SM_CXVSCROLL);
  const int vline = HasOption(options_, qgColLines) ? GridLineWidth() : 0;
  const int hline = HasOption(options_, qgRowLines) ? GridLineWidth() : 0;
  int sum = b + s;
  int h = 0;
  for (int c = 0; c < ColCount(); ++c) {
    sum += std::max(0, ColWidths(c)) + vline;
    if (sum >= width) {
      h = GetSystemMetrics(SM_CYHSCROLL);
      break;
    }
  }
  // Row 0 (the title row, or the first data row without one) is counted by
  // the final + 1 and its line by the - 1: the rows after it are those that
  // fit whole below it, so that no row shows only a strip of itself.
  const int first = RowCount() > 0 ? RowHeights(0) : DefaultRowHeight();
  const int d = height - 2 * b - first - h;
  const int step = DefaultRowHeight() + hline;
  if (step <= 0) return FixedRows() + 1;
  return std::max(0, d - 1) / step + 1;
}

int TQXCustomGrid::GetPageDataRowCount() const {
  int rows = GetPageRowCount();
  if (!HasOption(options_, qgTitles)) return rows;
  if (columns_->Count() == 0) return rows - 1;
  return rows - static_cast<int>(columns_->Items(0)->Title()->Lines().size());
}

void TQXCustomGrid::AdjustRowCount() {
  if (adjusting_ || Designing() || !dataSource_ || !columns_ || columns_->Count() == 0) return;
  const int n = GetFitRowCount(Width(), Height());
  const int fixed = FixedRows();
  const int count = RowCount();
  if (n == count) {
    if (static_cast<int>(rows_.size()) != count - fixed) ResizeRowRecords(count - fixed);
    return;
  }
  if (n - fixed < 1) return;
  adjusting_ = true;
  try {
    const int oldRows = static_cast<int>(rows_.size());
    if (n < count) {
      if (count - fixed <= 1) {
        adjusting_ = false;
        return;
      }
      // The current row would fall off: the frame gives up its first row.
      if (Row() >= n) {
        ShiftRowsUp(0);
        SetCurrentDataRow(n - 1 - fixed);
      }
    }
    SetRowCount(n);
    ResizeRowRecords(n - fixed);
    SetTopRow(fixed);
    const int newRows = n - fixed;
    if (SourceOpen() && dataSource_->FrameSize() <= 0) {
      if (newRows > oldRows) {
        LoadGainedRows(oldRows, newRows - 1);
        if (painted_) ReactRefresh(components::qncScrolled);
      } else if (painted_) {
        bool held = false;
        for (const TQXGridRowRecord& r : rows_)
          if (r.RecordNo == dataSource_->RecordNo()) held = true;
        if (!held) ReactRefresh(components::qncRefreshed);
      }
    }
  } catch (...) {
    adjusting_ = false;
    throw;
  }
  adjusting_ = false;
}

void TQXCustomGrid::Resize() {
  TCustomGrid::Resize();
  AdjustRowCount();
}

void TQXCustomGrid::VisibleChanged() {
  TCustomGrid::VisibleChanged();
  if (!dataSource_) return;
  if (Visible()) {
    savedFrameSize_ = dataSource_->FrameSize();
    if (painted_ && columns_->Count() > 0) ReactRefresh(components::qncScrolled);
  } else {
    dataSource_->SetFrameSize(savedFrameSize_);
  }
}

// ---- filling ----------------------------------------------------------------------

void TQXCustomGrid::RefreshIfAsked(bool refresh) {
  if (!refresh) return;
  TQXCustomTable* table = AsCustomTable(dataSource_);
  if (HasOption(options_, qgAutoRefresh) || (table && table->AutoMasters())) dataSource_->Refresh();
}

void TQXCustomGrid::RestorePosition(std::int64_t recordNo, bool bof, bool eof) {
  dataSource_->GotoRecordNo(recordNo);
  if (dataSource_->Bof() == bof && dataSource_->Eof() == eof) return;
  if (bof)
    dataSource_->First();
  else if (eof)
    dataSource_->Last();
  else
    dataSource_->Refresh();
  if (dataSource_->RecordNo() != recordNo) dataSource_->GotoRecordNo(recordNo);
}

void TQXCustomGrid::FillFromTop(int last, bool refresh, bool restore) {
  const bool bof = dataSource_->Bof(), eof = dataSource_->Eof();
  RefreshIfAsked(refresh);
  const std::int64_t recNo = dataSource_->RecordNo();
  const int moved = static_cast<int>(dataSource_->MoveBy(last));
  if (moved <= 0) {
    LoadRow(0);
  } else {
    for (int n = moved; n >= 0; --n) {
      LoadRow(n);
      if (n > 0 && dataSource_->MoveBy(-1) == 0) break;
    }
  }
  if (restore) RestorePosition(recNo, bof, eof);
  SetCurrentDataRow(0);
}

void TQXCustomGrid::FillToBottom(int last, bool refresh, bool restore) {
  const bool bof = dataSource_->Bof(), eof = dataSource_->Eof();
  RefreshIfAsked(refresh);
  const std::int64_t recNo = dataSource_->RecordNo();
  dataSource_->MoveBy(-last);
  int loaded = 0;
  for (int i = 0; i <= last; ++i) {
    LoadRow(i);
    loaded = i;
    if (i < last && dataSource_->MoveBy(1) == 0) break;
  }
  if (restore) RestorePosition(recNo, bof, eof);
  SetCurrentDataRow(loaded);
}

void TQXCustomGrid::FillAround(int last) {
  const bool bof = dataSource_->Bof(), eof = dataSource_->Eof();
  RefreshIfAsked(true);
  const std::int64_t recNo = dataSource_->RecordNo();
  const int d = std::clamp(CurrentDataRow(), 0, last);
  // The rows above the current one, upwards; the top of the table makes
  // the frame start there instead.
  for (int n = d - 1; n >= 0; --n) {
    if (dataSource_->MoveBy(-1) == 0) {
      FillFromTop(last, false, false);
      RestorePosition(recNo, bof, eof);
      return;
    }
    LoadRow(n);
  }
  bool atTop = dataSource_->MoveBy(-1) == 0;
  if (!atTop) dataSource_->MoveBy(1);
  // From the first row down to the last: the end of the table makes the
  // frame end there instead, unless the whole table fits from the top.
  int g = static_cast<int>(dataSource_->MoveBy(last));
  if (!(g < last && atTop)) {
    if (g < last) {
      FillToBottom(last, false, false);
      RestorePosition(recNo, bof, eof);
      return;
    }
    g = last;
  }
  LoadRow(g);
  for (int l = g - 1; l >= d; --l) {
    if (dataSource_->MoveBy(-1) == 0) {
      FillFromTop(g, false, false);
      break;
    }
    LoadRow(l);
  }
  RestorePosition(recNo, bof, eof);
  SetCurrentDataRow(d);
}

void TQXCustomGrid::Rebuild(int mode) {
  ClearAllRows();
  int last = static_cast<int>(rows_.size()) - 1;
  const std::int32_t frame = dataSource_->FrameSize();
  if (frame > 0 && frame - 1 < last) last = frame - 1;
  if (last < 0 || !Visible() || !SourceOpen() || dataSource_->Empty()) return;
  Suspended([&] {
    if (mode == 0) {
      if (dataSource_->Bof())
        FillFromTop(last, true, true);
      else if (dataSource_->Eof())
        FillToBottom(last, true, true);
      else
        FillAround(last);
    } else {
      FillToBottom(last, true, true);
    }
  });
}

void TQXCustomGrid::LoadGainedRows(int first, int last) {
  if (Loading() || first > last) return;
  for (int d = first; d <= last; ++d) ClearRow(d);
  if (!SourceOpen() || LastFilledRow() < first - 1 || dataSource_->Eof()) return;
  Suspended([&] {
    const std::int64_t recNo = dataSource_->RecordNo();
    const std::int64_t moved = dataSource_->MoveBy(first - CurrentDataRow());
    if (moved != 0) {
      for (int d = first; d <= last; ++d) {
        LoadRow(d);
        if (d < last && dataSource_->MoveBy(1) == 0) break;
      }
      // The step that ran into the end leaves the last record twice.
      if (last > first && rows_[static_cast<std::size_t>(last)].RecordNo ==
                              rows_[static_cast<std::size_t>(last - 1)].RecordNo)
        ClearRow(last);
    }
    dataSource_->GotoRecordNo(recNo);
  });
}

void TQXCustomGrid::CloseGap() {
  const int cur = CurrentDataRow();
  const int following = LastFilledRow() - cur;
  ShiftRowsUp(cur);
  if (dataSource_->Empty()) return;
  if (following > 0) {
    Suspended([&] {
      const std::int64_t recNo = dataSource_->RecordNo();
      if (dataSource_->MoveBy(following) == following) LoadRow(cur + following);
      dataSource_->GotoRecordNo(recNo);
    });
  } else if (following == 0) {
    const std::int64_t recNo = dataSource_->RecordNo();
    if (cur == 0 || rows_[static_cast<std::size_t>(cur - 1)].RecordNo != recNo) {
      LoadRow(cur);
    } else {
      SetCurrentDataRow(cur - 1);
    }
  }
}

// ---- notifications -------------------------------------------------------------------

void TQXCustomGrid::DataSourceNotify(bool full) {
  if (!dataSource_ || !columns_ || columns_->Count() == 0) return;
  std::uint8_t code = 0;
  if (full) {
    sourceOpen_ = components::IsDataSourceActive(dataSource_);
    code = components::qncRefreshed;
  } else {
    code = dataSource_->NotifyCode();
    if (code == components::qncNone) return;
    if (code == components::qncOpened) {
      for (int i = 0; i < columns_->Count(); ++i) columns_->Items(i)->ApplyFieldRules();
      sourceOpen_ = components::IsDataSourceActive(dataSource_);
    } else if (code == components::qncClosed) {
      sourceOpen_ = false;
    } else {
      sourceOpen_ = true;
    }
  }
  if (reacting_ != 0 || !painted_) return;
  AdjustRowCount();
  React(code);
}

void TQXCustomGrid::UpdateScrollPosition() {
  int position = 2;
  if (SourceOpen() && !dataSource_->Empty()) {
    if (dataSource_->Bof())
      position = 0;
    else if (dataSource_->Eof())
      position = 4;
  }
  // Most moves leave the thumb where it is; the bar is not touched then.
  if (position != OwnVerticalScrollPosition()) SetOwnVerticalScrollPosition(position);
}

void TQXCustomGrid::React(std::uint8_t code) {
  if (code == components::qncNone || code > components::qncScrolled) return;
  reacting_ = code;
  try {
    UpdateScrollPosition();
    switch (code) {
      case components::qncControlsEnabled:
      case components::qncRefreshed:
      case components::qncScrolled: ReactRefresh(code); break;
      case 2:
        EditorOff();
        Invalidate();
        break;
      case components::qncOpened:
      case components::qncClosed:
        EditorOff();
        selectedRows_->Clear();
        Rebuild(0);
        if (!SourceOpen() || dataSource_->Empty()) SetCurrentDataRow(0);
        Invalidate();
        DoActivateRecord();
        break;
      case components::qncNext: ReactNext(); break;
      case components::qncPrior: ReactPrior(); break;
      case components::qncAppended: {
        EditorOff();
        const int cur = CurrentDataRow();
        ShiftRowsDown(cur);
        if (cur >= 0 && cur < static_cast<int>(rows_.size())) rows_[static_cast<std::size_t>(cur)].RecordNo = -1;
        lastChange_ = components::qncAppended;
        Invalidate();
        DoActivateRecord();
        LoadRow(CurrentDataRow());
        InvalidateRow(Row());
        DoActivateRecord();
        break;
      }
      case components::qncDeleted:
        EditorOff();
        if (dataSource_->Empty())
          Rebuild(0);
        else
          CloseGap();
        lastChange_ = components::qncDeleted;
        ReactRefresh(components::qncRefreshed);
        break;
      case components::qncEditStarted:
        lastChange_ = components::qncEditStarted;
        LoadRow(CurrentDataRow());
        InvalidateRow(Row());
        break;
      case components::qncCancelled:
        HideEditor();
        if (lastChange_ == components::qncAppended) {
          CloseGap();
          Invalidate();
        } else if (lastChange_ == components::qncEditStarted) {
          LoadRow(CurrentDataRow());
        }
        lastChange_ = components::qncCancelled;
        Invalidate();
        break;
      case components::qncKeyPosted: {
        EditorOff();
        TQXCustomTable* table = AsCustomTable(dataSource_);
        bool bottom = false;
        if (lastChange_ == components::qncAppended && table) {
          const std::string& index = table->IndexName();
          bottom = index.empty() || index == "+" || index == table->GetPrimaryFieldName();
        }
        Rebuild(bottom ? 1 : 0);
        MoveToCurrentRecord();
        lastChange_ = components::qncKeyPosted;
        ReactRefresh(components::qncRefreshed);
        break;
      }
      case components::qncRecordChanged:
        if (dataSource_->State() != qdsInsert) EditorOff();
        LoadRow(CurrentDataRow());
        InvalidateRow(Row());
        DoActivateRecord();
        break;
      default: break;
    }
  } catch (...) {
    reacting_ = 0;
    colExitPending_ = false;
    throw;
  }
  reacting_ = 0;
  if (colExitPending_) {
    colExitPending_ = false;
    if (TQXGridColumn* current = CurrentColumn()) OnColExit(this, current);
  }
}

void TQXCustomGrid::ReactRefresh(std::uint8_t code) {
  EditorOff();
  const int filledBefore = std::max(LastFilledRow(), CurrentDataRow());
  Rebuild(0);
  if (!SourceOpen() || dataSource_->Empty()) {
    SetCurrentDataRow(0);
    previousRow_ = 0;
  } else {
    if (dataSource_->Eof())
      previousRow_ = LastFilledRow();
    else if (dataSource_->Bof())
      previousRow_ = 0;
    else
      previousRow_ = CurrentDataRow();
    MoveToCurrentRecord();
  }
  if (code == components::qncControlsEnabled) previousRow_ = CurrentDataRow();
  // The rows that showed a record before or show one now, up to the last
  // column: the scroll bars repaint themselves when they move, and the empty
  // rows below and the area right of the columns look the same after a
  // refill. Painting them with every page cost more than the rows did.
  const TRect area = CellArea();
  const int last = std::max({filledBefore, LastFilledRow(), CurrentDataRow(), 0});
  const TRect first = CellRect(0, FixedRows()), bottom = CellRect(0, FixedRows() + last);
  if (first.IsEmpty() || bottom.IsEmpty()) {
    InvalidateRect(area);
  } else {
    const TRect lastColumn = CellRect(ColCount() - 1, FixedRows());
    const int right = lastColumn.IsEmpty() ? area.Right : std::min(area.Right, lastColumn.Right + GridLineWidth());
    // From the first data row's top: the line above it belongs to the
    // titles, which a refill leaves as they were.
    InvalidateRect(Rect(area.Left, first.Top, right, bottom.Bottom + GridLineWidth()));
  }
  startedEdit_ = false;
  DoActivateRecord();
}

void TQXCustomGrid::ReactNext() {
  EditorOff();
  const int cur = CurrentDataRow();
  const int n = static_cast<int>(rows_.size());
  // A step that ran into the end leaves the source where the row stands.
  const bool stayed = cur >= 0 && cur < n && rows_[static_cast<std::size_t>(cur)].RecordNo == dataSource_->RecordNo();
  if (stayed) {
  } else if (cur + 1 < n && rows_[static_cast<std::size_t>(cur + 1)].RecordNo != 0) {
    SetCurrentDataRow(cur + 1);
    if (HasOption(options_, qgAutoRefresh) &&
        rows_[static_cast<std::size_t>(cur + 1)].RecordNo != dataSource_->RecordNo()) {
      ReactRefresh(components::qncRefreshed);
      LoadRow(CurrentDataRow());
    }
  } else if (n > 0) {
    if (cur < n - 1) {
      SetCurrentDataRow(cur + 1);
      LoadRow(cur + 1);
    } else {
      // The frame scrolls by one record: the row objects move with their
      // entries and the top one comes back at the bottom for the new record.
      ShiftRowsUp(0);
      LoadRow(cur);
    }
  }
  Invalidate();
  previousRow_ = CurrentDataRow();
  DoActivateRecord();
}

void TQXCustomGrid::ReactPrior() {
  EditorOff();
  const int cur = CurrentDataRow();
  const bool stayed = cur >= 0 && cur < static_cast<int>(rows_.size()) &&
                      rows_[static_cast<std::size_t>(cur)].RecordNo == dataSource_->RecordNo();
  if (stayed) {
  } else if (cur > 0) {
    SetCurrentDataRow(cur - 1);
    if (HasOption(options_, qgAutoRefresh) &&
        rows_[static_cast<std::size_t>(cur - 1)].RecordNo != dataSource_->RecordNo()) {
      ReactRefresh(components::qncRefreshed);
      LoadRow(CurrentDataRow());
    }
  } else if (!rows_.empty()) {
    ShiftRowsDown(0);
    LoadRow(0);
  }
  Invalidate();
  previousRow_ = CurrentDataRow();
  DoActivateRecord();
}

}  // namespace qx::controls
