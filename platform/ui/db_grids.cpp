/*
 * Shows a window of dataset records in a grid and lets the user move through and edit them. News
 * from the data link ends in ReadRows, which copies the texts of the records around the active one
 * into rows_; painting then works from that copy. User movement runs the other way: keys, clicks,
 * wheel and scroll bar move the dataset, and the current row is set afterwards from where the
 * dataset stands. Columns are either built from the dataset's fields or customized, and shown_
 * maps grid columns to the visible ones. The flags building_, layingOut_, moving_ and syncing_
 * keep the grid's own changes from being taken for the user's, so code that sets one must restore
 * it on failure too.
 */
#include "platform/ui/db_grids.h"

#include <algorithm>

#include "foundation/property_stream.h"
#include "platform/class_info.h"
#include "platform/ui/graphics.h"

namespace qx::platform {

// ---------------------------------------------------------------------------
// Titles and columns

std::string TColumnTitle::Caption() const {
  // An assigned caption wins even when it is empty. Otherwise the bound field's name is used, and
  // without a field the name the column was given, so titles stay readable while the dataset is
  // closed.
  if (captionAssigned_) return caption_;
  if (const TField* field = column_->Field()) return field->FieldName();
  return column_->FieldName();
}

void TColumnTitle::SetCaption(const std::string& caption) {
  // Setting the same text is skipped only once a caption is assigned. Setting the text the title
  // already shows by default still pins it, so it no longer follows the field's name.
  if (captionAssigned_ && caption == caption_) return;
  caption_ = caption;
  captionAssigned_ = true;
  column_->TitleChanged();
}

void TColumnTitle::Assign(const TPersistent& source) {
  auto* other = dynamic_cast<const TColumnTitle*>(&source);
  if (!other) {
    TPersistent::Assign(source);
    return;
  }
  caption_ = other->caption_;
  captionAssigned_ = other->captionAssigned_;
  column_->TitleChanged();
}

TPersistent* TColumnTitle::GetOwner() const { return column_; }

TColumn::TColumn(TCollection* collection)
    : TCollectionItem(nullptr), title_(std::make_unique<TColumnTitle>(this)) {
  // Joins only once its parts exist: the collection's grid looks at them.
  SetCollection(collection);
}

TColumn::~TColumn() = default;

TDBGrid* TColumn::Grid() const {
  // Gives null for a column in no collection or in one of another kind, and also for a detached
  // TDBGridColumns, so callers must test the result.
  auto* columns = dynamic_cast<TDBGridColumns*>(Collection());
  return columns ? columns->Grid() : nullptr;
}

void TColumn::SetFieldName(const std::string& name) {
  if (name == fieldName_) return;
  fieldName_ = name;
  fieldResolved_ = false;
  Changed(false);
}

TField* TColumn::Field() const {
  // A failed lookup is remembered as well as a successful one. A null therefore stays until
  // SetFieldName, Assign or BuildColumns clears fieldResolved_.
  if (!fieldResolved_) {
    TDBGrid* grid = Grid();
    TDataSet* dataSet = grid && grid->DataSource() ? grid->DataSource()->DataSet() : nullptr;
    field_ = dataSet && !fieldName_.empty() ? dataSet->FindField(fieldName_) : nullptr;
    fieldResolved_ = true;
  }
  return field_;
}

void TColumn::SetField(TField* field) {
  // The name goes first because SetFieldName clears the binding and announces the change, which
  // may look the field up by name. Storing the pointer afterwards makes the given field the one
  // that stays bound.
  SetFieldName(field ? field->FieldName() : std::string());
  field_ = field;
  fieldResolved_ = true;
}

void TColumn::SetWidth(int width) {
  width = std::max(0, width);
  // Setting the default of 64 on a fresh column still goes through: the width does not change, but
  // it becomes assigned and so is stored in streams.
  if (widthAssigned_ && width == width_) return;
  width_ = width;
  widthAssigned_ = true;
  Changed(false);
}

void TColumn::SetVisible(bool visible) {
  if (visible == visible_) return;
  visible_ = visible;
  Changed(true);
}

void TColumn::SetReadOnly(bool value) {
  if (value == readOnly_) return;
  readOnly_ = value;
  Changed(false);
}

std::string TColumn::DisplayName() const { return fieldName_.empty() ? TCollectionItem::DisplayName() : fieldName_; }

void TColumn::Assign(const TPersistent& source) {
  auto* other = dynamic_cast<const TColumn*>(&source);
  if (!other) {
    TCollectionItem::Assign(source);
    return;
  }
  // The members are copied directly, not through the setters, so the whole copy announces one
  // change at the end. The field pointer is not taken over: this column may belong to another
  // grid, and looks the name up in its own dataset.
  fieldName_ = other->fieldName_;
  fieldResolved_ = false;
  title_->caption_ = other->title_->caption_;
  title_->captionAssigned_ = other->title_->captionAssigned_;
  width_ = other->width_;
  widthAssigned_ = other->widthAssigned_;
  visible_ = other->visible_;
  readOnly_ = other->readOnly_;
  Changed(true);
}

// ---------------------------------------------------------------------------
// The column collection

namespace {

// What a column stream holds: one object whose Columns are the columns.
class TDBGridColumnsWrapper : public TComponent {
 public:
  // The null grid makes the collection detached: filling it lays out nothing and touches no
  // dataset.
  explicit TDBGridColumnsWrapper(TComponent* owner) : TComponent(owner), columns_(nullptr) {
    columns_.SetPropName("Columns");
  }
  TDBGridColumns* Columns() const { return const_cast<TDBGridColumns*>(&columns_); }
  QX_PUBLISHED();

 private:
  TDBGridColumns columns_;
};

const TMetaClass& TDBGridColumnsWrapper::StaticClass() {
  static const TMetaClass meta = TMetaClass::Of<TDBGridColumnsWrapper, TComponent>(
      "TDBGridColumnsWrapper",
      [](TClassBuilder<TDBGridColumnsWrapper>& b) { b.Object("Columns", &TDBGridColumnsWrapper::Columns); });
  return meta;
}

}  // namespace

TDBGridColumns::TDBGridColumns(TDBGrid* grid) : TCollection(ItemClassOf<TColumn>(), grid), grid_(grid) {
  SetPropName("Columns");
}

// Going back to default discards the columns, with their widths and captions. The state must be
// set before BuildColumns, which decides by it whether to make columns from the fields. Without a
// grid the collection is just left empty.
void TDBGridColumns::SetState(TDBGridColumnsState state) {
  if (state == state_) return;
  if (state == csDefault) {
    Clear();
    state_ = csDefault;
    if (grid_) grid_->BuildColumns();
  } else {
    state_ = csCustomized;
  }
}

void TDBGridColumns::SaveToStream(TStream& stream) const {
  TDBGridColumnsWrapper wrapper(nullptr);
  // The wrapper gets a copy, so the stream holds one component with the columns and not the grid
  // they belong to.
  wrapper.Columns()->Assign(*this);
  WriteComponent(stream, wrapper);
}

void TDBGridColumns::LoadFromStream(TStream& stream) {
  // Read aside first: a stream that fails leaves these columns untouched.
  TDBGridColumnsWrapper wrapper(nullptr);
  ReadComponent(stream, wrapper);
  Assign(*wrapper.Columns());
  // Set here and not left to Notify, since a stream with no columns adds none and would otherwise
  // leave the state at default, to be filled from the fields by the next call.
  state_ = csCustomized;
  if (grid_) grid_->BuildColumns();
}

// The changed item is ignored: a change to one column lays out the whole grid again. While
// building_ is set nothing happens, as the code that set it either lays out itself when done or
// already has the widths in place.
void TDBGridColumns::Update(TCollectionItem*) {
  if (grid_ && !building_) grid_->LayoutColumns();
}

void TDBGridColumns::Notify(TCollectionItem*, TCollectionNotification action) {
  // A column added by hand makes the columns the user's own.
  if (action == TCollectionNotification::cnAdded && !building_) state_ = csCustomized;
}

// ---------------------------------------------------------------------------
// The grid

class TDBGrid::TGridDataLink : public TDataSourceLink {
 public:
  // Passes each event of the link on to the grid. A change to a single field reads all the rows
  // again, just as a change of the whole dataset does.
  explicit TGridDataLink(TDBGrid* grid) : grid_(grid) {}

 protected:
  void ActiveChanged() override { grid_->LinkActive(); }
  void DataSetChanged() override { grid_->DataChanged(); }
  void RecordChanged(TField*) override { grid_->DataChanged(); }
  void EditingChanged() override { grid_->EditingChanged(); }
  void UpdateData() override { grid_->UpdateData(); }

 private:
  TDBGrid* grid_;
};

TDBGrid::TDBGrid(TComponent* owner)
    : TCustomGrid(owner),
      link_(std::make_unique<TGridDataLink>(this)),
      columns_(std::make_unique<TDBGridColumns>(this)) {
  SetOptions(Options() | goEditing | goColSizing);
  // One indicator column and one data column, one title row and one record row: the same minimum
  // that PlaceColumns and ReadRows keep when there is nothing to show.
  SetColCount(2);
  SetRowCount(2);
  // The vertical bar shows where the active record stands in the dataset,
  // not the rows, which are only those on show.
  SetScrollBars(ssHorizontal);
  SetOwnVerticalScrollBar(true);
}

TDBGrid::~TDBGrid() {
  // Neither the link nor the columns may reach a grid half destroyed.
  link_.reset();
  // Members are destroyed in reverse order of declaration, so rows_ and shown_ are gone before
  // columns_. With grid_ null, the columns can go without asking for a layout that would use them.
  columns_->grid_ = nullptr;
}

// The link is null once the destructor has dropped it; a column asking for its field then finds no
// source.
TDataSource* TDBGrid::DataSource() const { return link_ ? link_->DataSource() : nullptr; }

void TDBGrid::SetDataSource(TDataSource* source) { link_->SetDataSource(source); }

void TDBGrid::SetReadOnly(bool value) {
  if (value == readOnly_) return;
  readOnly_ = value;
  if (readOnly_) HideEditor();
}

// Grid column 0 is the indicator, so shown_ is read one place lower. With the second of three
// columns hidden, shown_ is {0, 2} and grid column 2 gives column 2. The check against Count
// covers the time when columns were removed but shown_ has not been made again.
TColumn* TDBGrid::ColumnAt(int gridCol) const {
  if (gridCol < 1 || gridCol > static_cast<int>(shown_.size())) return nullptr;
  const int index = shown_[static_cast<std::size_t>(gridCol - 1)];
  return index < columns_->Count() ? columns_->Items(index) : nullptr;
}

int TDBGrid::GridColumnOf(const TColumn* column) const {
  for (std::size_t i = 0; i < shown_.size(); ++i)
    if (ColumnAt(static_cast<int>(i) + 1) == column) return static_cast<int>(i) + 1;
  return -1;
}

std::string TDBGrid::CellText(int gridCol, int row) const {
  const TColumn* column = ColumnAt(gridCol);
  if (!column) return {};
  if (row == 0) return column->Title()->Caption();
  const std::size_t r = static_cast<std::size_t>(row - 1);
  if (row < 1 || r >= rows_.size()) return {};
  // Texts are kept by collection index, hidden columns included, and not by grid column. With
  // column 1 hidden, grid column 2 reads Texts[2].
  const auto index = static_cast<std::size_t>(column->Index());
  return index < rows_[r].Texts.size() ? rows_[r].Texts[index] : std::string();
}

void TDBGrid::LinkActive() {
  // The editor closes before the columns are rebuilt, because the column it stands on may be gone
  // afterwards.
  HideEditor();
  BuildColumns();
}

void TDBGrid::BuildColumns() {
  TDataSet* dataSet = link_->Active() ? link_->DataSet() : nullptr;
  if (columns_->State() == csDefault) {
    // With building_ set, adding these columns does not turn the state to customized. It is
    // cleared only after EndUpdate, so the update EndUpdate may send is ignored too and the grid
    // is laid out once, at the end. A closed dataset leaves the collection empty.
    columns_->building_ = true;
    columns_->BeginUpdate();
    try {
      columns_->Clear();
      if (dataSet)
        for (std::int32_t i = 0; i < dataSet->FieldCount(); ++i) columns_->Add()->SetField(dataSet->Fields(i));
    } catch (...) {
      columns_->EndUpdate();
      columns_->building_ = false;
      throw;
    }
    columns_->EndUpdate();
    columns_->building_ = false;
  } else {
    // Customized columns keep everything but their field pointers, which may belong to fields that
    // no longer exist. Each is found again by name when next asked for.
    for (int i = 0; i < columns_->Count(); ++i) columns_->Items(i)->fieldResolved_ = false;
  }
  LayoutColumns();
}

void TDBGrid::LayoutColumns() {
  if (layingOut_) return;
  {
    layingOut_ = true;
    // Clears the flag when the block ends, even if PlaceColumns throws; a flag left set would stop
    // every later layout and every later width change by the user.
    struct Done {
      bool& flag;
      ~Done() { flag = false; }
    } done{layingOut_};
    PlaceColumns();
  }
  // The texts are kept by column: read again for the columns as they are.
  ReadRows();
}

void TDBGrid::PlaceColumns() {
  shown_.clear();
  for (int i = 0; i < columns_->Count(); ++i)
    if (columns_->Items(i)->Visible()) shown_.push_back(i);
  // At least one scrolled column, empty when nothing is shown: the grid
  // keeps its fixed indicator column either way.
  const bool wasSyncing = syncing_;
  syncing_ = true;
  // Three visible columns give four grid columns, none gives two. A lower count can move the
  // current cell, and syncing_ makes SelectCell accept that without moving the dataset.
  SetColCount(1 + std::max<int>(1, static_cast<int>(shown_.size())));
  syncing_ = wasSyncing;
  SetColWidths(0, 12);
  for (std::size_t i = 0; i < shown_.size(); ++i)
    SetColWidths(static_cast<int>(i) + 1, columns_->Items(shown_[i])->Width());
  if (shown_.empty()) SetColWidths(1, TColumn::kDefaultWidth);
}

void TDBGrid::ColWidthsChanged() {
  if (layingOut_) return;
  // The user sized a column: it keeps the width.
  for (std::size_t i = 0; i < shown_.size(); ++i) {
    TColumn* column = ColumnAt(static_cast<int>(i) + 1);
    const int width = ColWidths(static_cast<int>(i) + 1);
    if (column && column->Width() != width) {
      // Without this, SetWidth would start a layout after the first column, and that would write
      // the old widths of the remaining columns over the ones not yet copied from the grid.
      columns_->building_ = true;  // a width is no new set of columns
      column->SetWidth(width);
      columns_->building_ = false;
    }
  }
}

// Counts whole record rows below the title row. With an area 200 high, rows of 20 and lines of 1,
// room is 200 - 21 = 179, and 179 / 21 gives 8. The result is at least 1 however small the grid
// is, which ReadRows relies on when it clamps to capacity - 1.
int TDBGrid::RowCapacity() const {
  const TRect area = CellArea();
  const int rowHeight = DefaultRowHeight() + GridLineWidth();
  const int room = area.Bottom - area.Top - (RowHeights(0) + GridLineWidth());
  return std::max(1, room / std::max(1, rowHeight));
}

// Makes rows_, the row count, the current row and the scroll bar agree with the dataset. It does
// nothing while MoveBy is stepping, so MoveBy must call it after clearing moving_.
void TDBGrid::ReadRows() {
  if (moving_) return;
  TDataSet* dataSet = link_->Active() ? link_->DataSet() : nullptr;
  auto textsOfFields = [&] {
    std::vector<std::string> texts(static_cast<std::size_t>(columns_->Count()));
    for (int i = 0; i < columns_->Count(); ++i)
      if (const TField* field = columns_->Items(i)->Field()) texts[static_cast<std::size_t>(i)] = field->AsString();
    return texts;
  };
  // A record not yet in the table (being inserted, or just posted or
  // cancelled and not read again) has no bookmark and no place to read
  // around.
  const TBookmark activeMark = dataSet && !dataSet->IsEmpty() ? dataSet->GetBookmark() : TBookmark();
  if (!dataSet || dataSet->IsEmpty()) {
    rows_.clear();
    activeRow_ = 0;
  } else if (dataSet->State() != dsBrowse || activeMark.empty()) {
    // An edit holds the cursor: only the active row follows its buffer,
    // and a record being inserted gets a row of its own.
    const int capacity = RowCapacity();
    // An empty bookmark marks the row already made for the new record. The first call in an insert
    // finds a bookmark on the active row and adds a blank row; later calls find none and only
    // refresh its texts.
    if (dataSet->State() == dsInsert && (rows_.empty() || !rows_[static_cast<std::size_t>(activeRow_)].Bookmark.empty())) {
      if (rows_.empty()) activeRow_ = 0;
      rows_.insert(rows_.begin() + activeRow_, TRecordRow{});
      // With room for 5 rows, all in use, and the active row at index 2, the new row takes index
      // 2, the old one moves to 3 and the last row drops out.
      if (static_cast<int>(rows_.size()) > capacity) {
        if (activeRow_ == capacity)
          rows_.erase(rows_.begin());
        else
          rows_.pop_back();
        activeRow_ = std::min(activeRow_, capacity - 1);
      }
    }
    if (!rows_.empty()) rows_[static_cast<std::size_t>(activeRow_)].Texts = textsOfFields();
  } else {
    const int capacity = RowCapacity();
    std::vector<TRecordRow> before, after;
    // Either side may have to fill the grid alone, at the start or end of the data, so each is
    // asked for all rows but the active one.
    dataSet->ReadAround(capacity - 1, capacity - 1, [&](int offset, const TBookmark& bookmark) {
      (offset < 0 ? before : after).push_back(TRecordRow{bookmark, textsOfFields()});
    });
    TRecordRow active{activeMark, textsOfFields()};
    // The record keeps its row while it is among the rows on show;
    // otherwise the row it moved from.
    int wanted = activeRow_;
    for (std::size_t i = 0; i < rows_.size(); ++i)
      if (!rows_[i].Bookmark.empty() && dataSet->CompareBookmarks(rows_[i].Bookmark, active.Bookmark) == 0)
        wanted = static_cast<int>(i);
    wanted = std::clamp(wanted, 0, capacity - 1);
    // Tries to keep the wanted number of rows above the record, but no more than exist. With
    // wanted 3 and a single record before it, the active record goes to index 1 and the rest of
    // the room goes to the records after it.
    int above = std::min<int>(wanted, static_cast<int>(before.size()));
    const int below = std::min<int>(capacity - 1 - above, static_cast<int>(after.size()));
    // Near the end the rows fill up from above.
    above = std::min<int>(static_cast<int>(before.size()), capacity - 1 - below);
    rows_.clear();
    // The nearest earlier record is at index 0 of before, so it is walked backwards to put the
    // rows in dataset order from top to bottom.
    for (int i = above - 1; i >= 0; --i) rows_.push_back(std::move(before[static_cast<std::size_t>(i)]));
    rows_.push_back(std::move(active));
    for (int i = 0; i < below; ++i) rows_.push_back(std::move(after[static_cast<std::size_t>(i)]));
    activeRow_ = above;
  }
  const bool wasSyncing = syncing_;
  syncing_ = true;
  // One row for the titles and at least one below it, blank when there are no records. The count
  // is set before SyncCurrentRow so that the row it selects exists.
  SetRowCount(1 + std::max<int>(1, static_cast<int>(rows_.size())));
  syncing_ = wasSyncing;
  SyncCurrentRow();
  if (dataSet && dataSet->IsSequenced() && dataSet->RecordCount() > 0) {
    // Bar positions count from 0 and record numbers from 1: 100 records give a range of 0 to 99,
    // and record 1 stands at 0. The limit is applied in 64 bits, before the value is narrowed to
    // int.
    const std::int64_t last = std::min<std::int64_t>(dataSet->RecordCount() - 1, kMaxCount);
    SetOwnVerticalScrollRange(0, static_cast<int>(last));
    SetOwnVerticalScrollPosition(static_cast<int>(std::clamp<std::int64_t>(dataSet->RecNo() - 1, 0, last)));
  } else {
    // Without record numbers: the top, the middle or the end.
    SetOwnVerticalScrollRange(0, 2);
    // The start is tested first, so a dataset at both its start and its end shows the thumb at the
    // top.
    SetOwnVerticalScrollPosition(!dataSet || dataSet->Bof() ? 0 : dataSet->Eof() ? 2 : 1);
  }
  Invalidate();
}

// Moves only the grid's current row. With syncing_ set, SelectCell accepts the new row at once;
// otherwise it would take it for a user's move and move the dataset again. The former value is
// restored, not simply false, because a caller may have set the flag itself.
void TDBGrid::SyncCurrentRow() {
  if (Row() == activeRow_ + 1) return;
  const bool wasSyncing = syncing_;
  syncing_ = true;
  try {
    SetRow(activeRow_ + 1);
  } catch (...) {
    syncing_ = wasSyncing;
    throw;
  }
  syncing_ = wasSyncing;
}

void TDBGrid::DataChanged() { ReadRows(); }

void TDBGrid::EditingChanged() {
  // Leaving an edit (post or cancel) drops what an open editor showed.
  if (!link_->Editing() && EditorMode() && !(Options() & goAlwaysShowEditor)) {
    HideEditor();
  }
  ReadRows();
}

// Hands the text in an open editor over to its field through SetEditText, so that a post includes
// it.
void TDBGrid::UpdateData() { UpdateText(); }

void TDBGrid::MoveBy(int count) {
  TDataSet* dataSet = link_->Active() ? link_->DataSet() : nullptr;
  if (!dataSet || count == 0) return;
  // Comes before the first step, while the dataset is still on the record the text was typed for.
  UpdateText();
  moving_ = true;
  try {
    // The sign of count lets only one of the two loops run. Both stop at the end of the data, so
    // paging by 10 with 3 records left is no error.
    for (int i = 0; i < count && !dataSet->Eof(); ++i) dataSet->Next();
    for (int i = 0; i > count && !dataSet->Bof(); --i) dataSet->Prior();
  } catch (...) {
    moving_ = false;
    // Some steps may have succeeded before the failure, so the rows are read for the record the
    // dataset stopped at before the error goes on.
    ReadRows();
    throw;
  }
  moving_ = false;
  ReadRows();
}

// A click on row 5 while row 2 is current moves the dataset by 3, and ReadRows then sets the
// current row. The answer is false even so: the rows may have shifted, and accepting would put the
// current row on the number clicked instead of the record reached. SetCol then comes back here
// with the row unchanged and is accepted.
bool TDBGrid::SelectCell(int col, int row) {
  if (syncing_) return true;
  if (!TCustomGrid::SelectCell(col, row)) return false;
  if (row == Row()) return true;
  // A row is a record: the dataset moves, and the row follows it there.
  MoveBy(row - Row());
  if (col != Col()) SetCol(col);
  return false;
}

void TDBGrid::KeyDown(std::uint16_t& key, TShiftState shift) {
  TDataSet* dataSet = link_->Active() ? link_->DataSet() : nullptr;
  if (!dataSet) {
    TCustomGrid::KeyDown(key, shift);
    return;
  }
  const bool ctrl = (shift & ssCtrl) != 0;
  switch (key) {
    case VK_HOME:
    case VK_END:
      // Without Ctrl, Home and End move within the row and are left to TCustomGrid in the second
      // switch. Calling the handler here as well could run it twice.
      if (!ctrl) break;
      [[fallthrough]];
    case VK_UP:
    case VK_DOWN:
    case VK_PRIOR:
    case VK_NEXT:
    case VK_ESCAPE:
    case VK_INSERT:
      // The control's own OnKeyDown has the first word, as for every key.
      TCustomControl::KeyDown(key, shift);
      // A handler that sets the key to 0 has used it up, so the dataset stays where it is.
      if (key == 0) return;
      break;
    default: break;
  }
  switch (key) {
    case VK_UP: MoveBy(-1); break;
    case VK_DOWN: MoveBy(1); break;
    case VK_PRIOR: MoveBy(-RowCapacity()); break;
    case VK_NEXT: MoveBy(RowCapacity()); break;
    case VK_HOME:
    case VK_END:
      if (!ctrl) {
        TCustomGrid::KeyDown(key, shift);
        return;
      }
      // First and Last are called directly and not through MoveBy, so the editor's text has to be
      // saved here.
      UpdateText();
      if (key == VK_HOME)
        dataSet->First();
      else
        dataSet->Last();
      break;
    case VK_ESCAPE:
      // Outside an edit the key is returned unchanged, so that others may still act on Esc. The
      // same holds below for Insert with Shift, Ctrl or Alt, or when the data cannot be changed.
      if (!link_->Editing()) return;
      HideEditor();
      dataSet->Cancel();
      break;
    case VK_INSERT:
      if (readOnly_ || !dataSet->CanModify() || shift != 0) return;
      UpdateText();
      dataSet->Insert();
      break;
    default: TCustomGrid::KeyDown(key, shift); return;
  }
  // Reached only by keys handled here; zero tells the caller that nothing is left to do with them.
  key = 0;
}

void TDBGrid::VerticalScroll(TScrollCode code, int position) {
  TDataSet* dataSet = link_->Active() ? link_->DataSet() : nullptr;
  if (!dataSet) return;
  switch (code) {
    case TScrollCode::scLineUp: MoveBy(-1); break;
    case TScrollCode::scLineDown: MoveBy(1); break;
    case TScrollCode::scPageUp: MoveBy(-RowCapacity()); break;
    case TScrollCode::scPageDown: MoveBy(RowCapacity()); break;
    case TScrollCode::scTop:
      UpdateText();
      dataSet->First();
      break;
    case TScrollCode::scBottom:
      UpdateText();
      dataSet->Last();
      break;
    // Position counts from 0. A thumb dropped at 41 while record 10 is active gives 41 + 1 - 10 =
    // 32 steps forward, to record 42. Without record numbers a dropped thumb moves nothing.
    case TScrollCode::scPosition:
      // A dropped thumb: the record at that place, when records have
      // numbers.
      if (dataSet->IsSequenced() && dataSet->RecordCount() > 0)
        MoveBy(static_cast<int>(std::clamp<std::int64_t>(position + 1 - dataSet->RecNo(), -kMaxCount, kMaxCount)));
      break;
    default: break;
  }
}

bool TDBGrid::DoMouseWheelDown(TShiftState, TPoint) {
  MoveBy(1);
  // The wheel counts as handled even when the dataset is already at its end and nothing moved.
  return true;
}

bool TDBGrid::DoMouseWheelUp(TShiftState, TPoint) {
  MoveBy(-1);
  return true;
}

void TDBGrid::Resize() {
  TCustomGrid::Resize();
  // Another height means another RowCapacity, so rows are added or dropped around the active
  // record.
  ReadRows();
}

TField* TDBGrid::EditField(int col) const {
  const TColumn* column = ColumnAt(col);
  return column ? column->Field() : nullptr;
}

bool TDBGrid::CanEditShow() const {
  // The link must be active before the last test below, which uses its dataset directly.
  if (readOnly_ || !TCustomGrid::CanEditShow() || !link_->Active()) return false;
  const TColumn* column = ColumnAt(Col());
  const TField* field = EditField(Col());
  return column && field && !column->ReadOnly() && !field->ReadOnly() && !field->Calculated() &&
         link_->DataSet()->CanModify();
}

bool TDBGrid::CanEditModify() const {
  if (!CanEditShow()) return false;
  // The first key typed puts the record in edit, so the indicator shows it
  // and a post from anywhere takes what the editor holds.
  if (!link_->Editing()) link_->DataSet()->Edit();
  // Asked again and not assumed, so a dataset that did not enter edit keeps the key from changing
  // the text.
  return link_->Editing();
}

std::string TDBGrid::GetEditText(int col, int) const {
  const TField* field = EditField(col);
  return field ? field->AsString() : std::string();
}

void TDBGrid::SetEditText(int col, int, const std::string& value) {
  TField* field = EditField(col);
  if (!field || !link_->Active()) return;
  // Opening an editor and leaving it without a change must not put the record in edit. Once it is
  // in edit, the value is written even if equal.
  if (field->AsString() == value && !link_->Editing()) return;
  TDataSet* dataSet = link_->DataSet();
  if (!link_->Editing()) dataSet->Edit();
  field->SetAsString(value);
}

void TDBGrid::DrawCell(int col, int row, const TRect& rect, TGridDrawState state) {
  TCanvas& c = *Canvas();
  // The blank row kept for an empty dataset gets no indicator, which is why rows_ is tested
  // besides the row number.
  if (col == 0 && row > 0 && row == activeRow_ + 1 && !rows_.empty()) {
    // The indicator: a triangle on a record shown, a bar while it is
    // edited, a star for a new record.
    const TDataSetState s = link_->DataSource() ? link_->DataSource()->State() : dsInactive;
    c.Brush()->SetStyle(bsSolid);
    c.Brush()->SetColor(clWindowText);
    c.Pen()->SetColor(clWindowText);
    const int cx = (rect.Left + rect.Right) / 2, cy = (rect.Top + rect.Bottom) / 2;
    if (s == dsInsert) {
      c.Brush()->SetStyle(bsClear);
      c.TextRect(rect, cx - c.TextWidth("*") / 2, cy - c.TextHeight("*") / 2, "*");
    } else if (s == dsEdit) {
      c.FillRect(Rect(cx - 1, rect.Top + 4, cx + 2, rect.Bottom - 4));
    } else {
      c.Polygon({TPoint{cx - 3, cy - 5}, TPoint{cx + 3, cy}, TPoint{cx - 3, cy + 5}});
    }
  } else if (col > 0 && DefaultDrawing()) {
    c.Brush()->SetStyle(bsClear);
    if (state & gdSelected) c.Font()->SetColor(clHighlightText);
    c.TextRect(rect, rect.Left + 2, rect.Top + 2, CellText(col, row));
    // The canvas is shared by the cells, so the highlight colour must not carry over to the next
    // one.
    c.Font()->SetColor(Font()->Color());
  }
  TCustomGrid::DrawCell(col, row, rect, state);
}

const TMetaClass& TColumnTitle::StaticClass() {
  static const TMetaClass meta =
      TMetaClass::Of<TColumnTitle, TPersistent>("TColumnTitle", [](TClassBuilder<TColumnTitle>& b) {
        // Stored only when assigned. A caption taken from the field's name is left out, so after
        // loading it still follows the field.
        b.String("Caption", &TColumnTitle::Caption, &TColumnTitle::SetCaption).Stored([](const TPersistent& o) {
          return static_cast<const TColumnTitle&>(o).CaptionAssigned();
        });
      });
  return meta;
}

const TMetaClass& TColumn::StaticClass() {
  static const TMetaClass meta = TMetaClass::Of<TColumn, TCollectionItem>("TColumn", [](TClassBuilder<TColumn>& b) {
    b.String("FieldName", &TColumn::FieldName, &TColumn::SetFieldName);
    b.Boolean("ReadOnly", &TColumn::ReadOnly, &TColumn::SetReadOnly).Default(false);
    b.Object("Title", &TColumn::Title);
    b.Boolean("Visible", &TColumn::Visible, &TColumn::SetVisible).Default(true);
    // A width nobody set is left out of the stream, so a loaded column keeps the default and
    // WidthAssigned stays false.
    b.Integer("Width", &TColumn::Width, &TColumn::SetWidth).Stored([](const TPersistent& o) {
      return static_cast<const TColumn&>(o).WidthAssigned();
    });
  });
  return meta;
}

const TMetaClass& TDBGrid::StaticClass() {
  static const TMetaClass meta = TMetaClass::Of<TDBGrid, TCustomGrid>("TDBGrid", [](TClassBuilder<TDBGrid>& b) {
    // Columns made from the fields are not stored, as they are made again when the dataset opens.
    // Stored ones are added while loading, and Notify then marks the collection customized, so
    // opening the dataset does not replace them.
    b.Object("Columns", &TDBGrid::Columns).Stored([](const TPersistent& o) {
      return static_cast<const TDBGrid&>(o).Columns()->State() == csCustomized;
    });
    b.Component("DataSource", &TDBGrid::DataSource, &TDBGrid::SetDataSource);
    b.Boolean("ReadOnly", &TDBGrid::ReadOnly, &TDBGrid::SetReadOnly).Default(false);
  });
  return meta;
}

}  // namespace qx::platform
