/*
 * Sets a lookup field by letting the user pick a record of its lookup table: a base control
 * handles the link to the field and the writes, and a list box shows a window of the table's
 * records. Notifications reach LinkNotify and go on to DataSourceNotify, which in the list box
 * brings the table to the field's record and refills the rows through FillRows and LoadRow. Input
 * moves the table's current record, and focusedRow_ has to name the row that shows it. A choice
 * runs from SelectFocused to SelectListValue, which copies the row's link values to the source's
 * link fields in a transaction. PrepareLookup must succeed first, because it finds those link
 * fields.
 */
#include "controls/lookup_controls.h"

#include <algorithm>
#include <cstdlib>

#include "controls/navigator.h"
#include "platform/class_info.h"
#include "platform/colors.h"
#include "platform/ui/stdctrls.h"

namespace qx::controls {

using namespace platform;
using components::AsCustomTable;
using components::ExecuteInTransaction;
using components::qncCancelled;
using components::qncEditStarted;
using components::qncNone;

// ---------------------------------------------------------------------------
// TQXLookupControl

TQXLookupControl::TQXLookupControl(TComponent* owner) : TCustomControl(owner) {
  // Color and TabStop are also named as defaults in StaticClass; the two places must agree,
  // because form streaming leaves out a property that equals its default.
  SetParentColor(false);
  SetTabStop(true);
  SetColor(clWindow);
}

// The binding is cut first, and directly rather than through the virtual SetField, so no
// notification reaches a control that is being taken down and no descendant reacts to the change.
void TQXLookupControl::BeforeDestruction() {
  binding_.Bind<TQXLookupControl>(this, nullptr, &TQXLookupControl::LinkNotify);
  rowValues_.clear();
  TCustomControl::BeforeDestruction();
}

// Null, a field of unknown kind and a lookup field are accepted. The kind is tested before Bind,
// so a refused field leaves the old binding as it was.
void TQXLookupControl::SetField(TQXCustomField* value) {
  if (value == binding_.Field()) return;
  if (value && value->FieldKind() != qfkUnknown && value->FieldKind() != qfkLookup)
    RaiseControlErrorMsg("SetField", this, kInvalidLookupField);
  binding_.Bind(this, value, &TQXLookupControl::LinkNotify);
}

void TQXLookupControl::DataSourceNotify(bool) {}

int TQXLookupControl::GetBorderHeight() const {
  // The frame the window's style adds above and below its client area.
  return AdjustWindowRectFor(TRect{}, BorderStyle()).Height();
}

// A bound field that is being removed is dropped through the virtual SetField, so that the binding
// does not keep a pointer to a freed component.
void TQXLookupControl::Notification(TComponent* component, TOperation operation) {
  TCustomControl::Notification(component, operation);
  if (operation == TOperation::opRemove && component == binding_.Field()) SetField(nullptr);
}

void TQXLookupControl::LinkNotify(TComponent*) {
  // A hidden control catches up when it is shown; until then it keeps what
  // it holds (a closed drop-down keeps the row a post button will store).
  if (Visible()) binding_.Guarded([this] { DataSourceNotify(false); });
}

void TQXLookupControl::SetEnabled(bool enabled) {
  binding_.enabledValue = enabled;
  TCustomControl::SetEnabled(enabled);
  Redraw();
}

void TQXLookupControl::SetBevelInner(TBevelCut cut) { bevelInner_ = cut; }
void TQXLookupControl::SetBevelOuter(TBevelCut cut) { bevelOuter_ = cut; }
// At least 1, so a bevel that is switched on takes up room in Border(); a bevel without room is
// had by setting its cut to bvNone.
void TQXLookupControl::SetBevelWidth(int width) { bevelWidth_ = std::max(1, width); }
void TQXLookupControl::SetBorderWidth(int width) { borderWidth_ = std::max(0, width); }

// RecreateWindow is virtual: the list box refits its rows there, since Border() counts
// borderWidth_ for bsSingle alone and so changes with the style.
void TQXLookupControl::SetLookupBorderStyle(TBorderStyle style) {
  if (style == BorderStyle()) return;
  SetBorderStyle(style);
  RecreateWindow();
}

void TQXLookupControl::RecreateWindow() { Redraw(); }

// Asks the dialog handling for arrows, Return and characters, which it would otherwise use to move
// between controls, so that KeyDown and KeyPress get them.
unsigned TQXLookupControl::DialogCodes() const { return dlgcWantArrows | dlgcWantAllKeys | dlgcWantChars; }

void TQXLookupControl::DoEnter() {
  TCustomControl::DoEnter();
  Redraw();
}

void TQXLookupControl::DoExit() {
  TCustomControl::DoExit();
  Redraw();
}

// The flag is cleared before the notification, so a paint that the notification itself causes does
// not start it again. The call is forced, which makes the list box fill its rows whatever the
// notification code is.
void TQXLookupControl::NotifyOnFirstPaint() {
  if (!binding_.firstPaint) return;
  binding_.firstPaint = false;
  binding_.Guarded([this] { DataSourceNotify(true); });
}

void TQXLookupControl::Redraw() {
  if (Visible()) Invalidate();
}

bool TQXLookupControl::IsLookupReady() const {
  TQXCustomField* f = binding_.Field();
  return binding_.Ready() && f->SourceField() && f->LookupTable() && f->ResultField();
}

// Asks more than IsLookupReady: the source must be active, the lookup table must hold records, and
// the control must be enabled and not read-only.
bool TQXLookupControl::CanEdit() const {
  return IsLookupReady() && !readOnly_ && binding_.SourceActive() && !LookupTable()->Empty() && Enabled();
}

TAlignment TQXLookupControl::GetAlignment() const {
  return IsLookupReady() ? binding_.Field()->Alignment() : platform::taLeftJustify;
}

// The frame on one side, which is why callers take it twice for a height. With bsSingle, a border
// width of 3 and both bevels on at width 2 it is 3 + 2 + 2 = 7.
int TQXLookupControl::Border() const {
  return (BorderStyle() == bsSingle ? borderWidth_ : 0) + (bevelInner_ != bvNone ? bevelWidth_ : 0) +
         (bevelOuter_ != bvNone ? bevelWidth_ : 0);
}

TQXCustomTable* TQXLookupControl::SourceTable() const { return AsCustomTable(binding_.Source()); }

// The values the link fields would take for the lookup table's current record, in the order of
// linkFields_. Without a source table the list is empty, which the list box reads as a row without
// a record.
TQXLinkValues TQXLookupControl::CurrentLinkValues() const {
  TQXCustomTable* table = SourceTable();
  return table ? table->GetLinkValues(LookupTable(), linkFields_) : TQXLinkValues();
}

// Tells whether the lookup can be shown, and finds the link fields on the way. With checkOnce,
// fields found earlier are kept; the list box passes its last answer here, so after a failed
// attempt they are looked up again. An empty source is refused when choices are posted at once.
bool TQXLookupControl::PrepareLookup(bool checkOnce) {
  if (!IsLookupReady()) return false;
  TQXComDataSource* source = binding_.Source();
  TQXCustomTable* lookup = LookupTable();
  if (!IsDataSourceActive(source) || !IsDataSourceActive(lookup) || (source->Empty() && autoPost_)) return false;
  bool answer = true;
  // An empty lookup table gets one refresh before it is given up, so records added since it was
  // read can still make the list usable.
  if (lookup->Empty()) {
    lookup->Refresh();
    answer = !lookup->Empty();
  }
  if (answer && !(checkOnce && linkFieldsKnown_)) {
    if (TQXCustomTable* table = SourceTable()) {
      linkFields_ = table->GetLinkFields(lookup, binding_.Field()->SourceField());
      linkFieldsKnown_ = true;
    }
  }
  return answer;
}

// A negative index does nothing at all. An index past the rows goes on with an empty list: no link
// field is written, yet the old values are still captured and the field still reports a change.
void TQXLookupControl::ApplyListValues(int index, bool noRecalc) {
  if (index < 0) return;
  static const TQXLinkValues kNone;
  ApplyLinkValues(static_cast<std::size_t>(index) < rowValues_.size() ? rowValues_[static_cast<std::size_t>(index)]
                                                                      : kNone,
                  noRecalc);
}

void TQXLookupControl::ApplyLinkValues(const TQXLinkValues& values, bool noRecalc) {
  TQXComDataSource* source = binding_.Source();
  // Captured once, before the first write: while the flag stays off, later choices do not replace
  // these values, so RevertValue goes back to the value before the first choice, not the one
  // before the last.
  if (captureOldValues_) {
    oldValues_.clear();
    for (std::int16_t f : linkFields_) oldValues_.push_back(source->GetFieldAsVariant(f));
    captureOldValues_ = false;
  }
  // Values and link fields pair up by position, and the shorter list ends the loop; a link field
  // without a value keeps what it has.
  for (std::size_t i = 0; i < linkFields_.size() && i < values.size(); ++i)
    source->SetFieldAsVariant(linkFields_[i], values[i]);
  binding_.Field()->Change();
  // The recalculation is left out when the caller posts straight away, as SelectListValue does
  // when it opened the edit itself and autoPost_ is on.
  if (!noRecalc) {
    const std::uint8_t state = source->State();
    if (TQXCustomTable* table = SourceTable(); table && (state == 1 || state == 2)) table->RecalcRecord(3);
  }
}

// Writes the row's link values in one transaction. Nothing happens when the lookup is not ready,
// the control is read-only, the source is inactive or the field may not be modified.
void TQXLookupControl::SelectListValue(int index) {
  if (!IsLookupReady() || readOnly_ || !binding_.SourceActive() || !binding_.Field()->CanModify()) return;
  selectedRow_ = index;
  TQXComDataSource* source = binding_.Source();
  ExecuteInTransaction(
      source, true,
      [&] {
        // The result decides who ends the edit: an edit begun here is posted here if autoPost_ is
        // on, while one the user already had open stays open with the new values in it.
        const bool started = components::StartEditing(*source);
        ApplyListValues(selectedRow_, started && autoPost_);
        if (autoPost_ && started) source->Post();
      },
      [this] { DataSourceNotify(true); }, nullptr);
}

// Writes back what ApplyLinkValues captured; without a captured choice it does nothing. The old
// values are kept, so a second call writes the same ones again. Posting follows the same rule as
// in SelectListValue.
void TQXLookupControl::RevertValue() {
  if (!IsLookupReady() || readOnly_ || !binding_.SourceActive() || oldValues_.empty()) return;
  TQXComDataSource* source = binding_.Source();
  ExecuteInTransaction(
      source, true,
      [&] {
        const bool started = components::StartEditing(*source);
        for (std::size_t i = 0; i < linkFields_.size() && i < oldValues_.size(); ++i)
          source->SetFieldAsVariant(linkFields_[i], oldValues_[i]);
        if (autoPost_ && started) source->Post();
      },
      [this] { DataSourceNotify(true); }, nullptr);
}

// Writes the lookup table's current record, or with clear an empty variant to each link field. It
// checks just for a source, so the caller must have prepared the lookup: with no link fields known
// nothing is written. An edit begun here is posted whatever autoPost_ says.
void TQXLookupControl::ApplyCurrentLookupRecord(bool clear) {
  TQXComDataSource* source = binding_.Source();
  if (!source) return;
  // Read before the transaction starts, so a move of the lookup table during the edit cannot
  // change which record's values are written.
  TQXLinkValues values = CurrentLinkValues();
  clearValues_ = clear;
  pendingValues_ = values;
  ExecuteInTransaction(
      source, true,
      [&] {
        const bool started = components::StartEditing(*source);
        for (std::size_t i = 0; i < linkFields_.size(); ++i) {
          if (clearValues_)
            source->SetFieldAsVariant(linkFields_[i], TVariant());
          else if (i < pendingValues_.size())
            source->SetFieldAsVariant(linkFields_[i], pendingValues_[i]);
        }
        if (started) source->Post();
      },
      [this] { DataSourceNotify(true); }, nullptr);
}

// ---------------------------------------------------------------------------
// TQXLookupListBox

TQXLookupListBox::TQXLookupListBox(TComponent* owner) : TQXLookupControl(owner) {
  SetBorderStyle(bsSingle);
  SetBounds(Left(), Top(), 121, Height() > 0 ? Height() : 97);
  searchTimer_ = std::make_unique<TTimer>(nullptr);
  searchTimer_->SetEnabled(false);
  searchTimer_->SetInterval(LookupSearchInterval);
  searchTimer_->SetOnTimer(TNotifyEvent(this, &TQXLookupListBox::TimerFired));
  // The row height must be known before SetRowCount, which lays out the control as rows times row
  // height. The 7 rows equal the streaming default in StaticClass.
  RowHeightFromFont();
  SetRowCount(7);
  StopSearch();
}

TQXLookupListBox::~TQXLookupListBox() = default;

// Item objects are given back here rather than in the destructor, because UpdateObject is virtual
// and a call from the destructor would not reach a descendant's version. The timer goes first so
// it cannot fire meanwhile; StopSearch allows for its absence.
void TQXLookupListBox::BeforeDestruction() {
  searchTimer_.reset();
  for (TQXListBoxRecord& row : rows_)
    if (row.ItemObject) UpdateObject(row.ItemObject, qumDestroyObject);
  rows_.clear();
  TQXLookupControl::BeforeDestruction();
}

// The object is passed by reference, so the handler itself creates, replaces or clears it. Without
// a handler the item objects simply stay null.
void TQXLookupListBox::UpdateObject(TObject*& object, TQXControlUpdateObjectMode mode) {
  if (OnUpdateObject) OnUpdateObject(this, object, mode);
}

void TQXLookupListBox::DrawItem(TObject* itemObject, const TRect& rect, TOwnerDrawState state) {
  if (OnDrawItem) OnDrawItem(this, rect, state, itemObject);
}

// Input is ignored while the lookup table's controls are disabled, unless forceActive_ is set; a
// drop-down list needs that, because it works while they are disabled.
bool TQXLookupListBox::Active() const {
  TQXCustomTable* lookup = LookupTable();
  return forceActive_ || (lookup && lookup->ControlsEnabled());
}

std::string TQXLookupListBox::GetFocusedText() const {
  if (focusedRow_ < 0 || focusedRow_ >= RowCount()) return std::string();
  return rows_[static_cast<std::size_t>(focusedRow_)].Text;
}

// Ends the incremental search, so the next letter starts a new text. The timer comes here too,
// once the pause after a letter has lasted its interval.
void TQXLookupListBox::StopSearch() {
  if (searchTimer_) searchTimer_->SetEnabled(false);
  searchText_.clear();
  searchStarted_ = false;
}

void TQXLookupListBox::TimerFired(TObject*) { StopSearch(); }

void TQXLookupListBox::SetOwnerDraw(bool on) {
  ownerDraw_ = on;
  Redraw();
}

// ---- geometry ---------------------------------------------------------------

void TQXLookupListBox::RowHeightFromFont() {
  // The canvas may still hold another font, so the control's own is assigned before measuring. The
  // minimum of 1 keeps the divisions by rowHeight_ in RowCountFromHeight and MouseDown valid.
  Canvas()->Font()->Assign(*Font());
  rowHeight_ = std::max(1, Canvas()->TextHeight(kRowHeightSample));
}

// Whole rows that fit between the frames: a height of 97 with a border of 2 and rows of 13 gives
// 93 / 13 = 7. If not even one fits, the present count stays.
void TQXLookupListBox::RowCountFromHeight() {
  const int count = (Height() - 2 * Border()) / rowHeight_;
  if (count > 0) SetRowCount(count);
}

// Sets the height to exactly the rows plus the frame, so 7 rows of 13 with a border of 2 make 95.
// The new bounds can come back here through Resize; layingOut_ ends that loop.
void TQXLookupListBox::LayoutRows() {
  if (layingOut_) return;
  layingOut_ = true;
  const int height = RowCount() * rowHeight_ + 2 * Border();
  if (height != Height()) SetBounds(Left(), Top(), Width(), height);
  layingOut_ = false;
}

void TQXLookupListBox::Resize() {
  TQXLookupControl::Resize();
  LayoutRows();
}

// The order matters: new row height, then the rows that fit the present height, then the exact
// height. From 95 with a border of 2, rows growing from 13 to 16 leave 91 / 16 = 5 rows and a
// height of 84. LayoutRows is called here as well because SetRowCount returns early when the count
// has not changed.
void TQXLookupListBox::FontChanged() {
  TQXLookupControl::FontChanged();
  RowHeightFromFont();
  RowCountFromHeight();
  LayoutRows();
}

// The base setter runs first because Border() must already give the new frame when the rows are
// counted. The other frame setters below keep the same order.
void TQXLookupListBox::SetBevelInner(TBevelCut cut) {
  TQXLookupControl::SetBevelInner(cut);
  RowCountFromHeight();
  LayoutRows();
}

void TQXLookupListBox::SetBevelOuter(TBevelCut cut) {
  TQXLookupControl::SetBevelOuter(cut);
  RowCountFromHeight();
  LayoutRows();
}

void TQXLookupListBox::SetBevelWidth(int width) {
  TQXLookupControl::SetBevelWidth(width);
  RowCountFromHeight();
  LayoutRows();
}

void TQXLookupListBox::RecreateWindow() {
  RowCountFromHeight();
  LayoutRows();
  TQXLookupControl::RecreateWindow();
}

void TQXLookupListBox::SetBorderWidth(int width) {
  TQXLookupControl::SetBorderWidth(width);
  RowCountFromHeight();
  LayoutRows();
}

// ---- rows ---------------------------------------------------------------------

void TQXLookupListBox::ReleaseRow(int index) {
  // Gives up the row's item object for good, whereas EmptyRow keeps it and tells it that it has no
  // value. The row itself stays in the vector.
  TQXListBoxRecord& row = rows_[static_cast<std::size_t>(index)];
  if (row.ItemObject) UpdateObject(row.ItemObject, qumDestroyObject);
  row.ItemObject = nullptr;
  row.Text.clear();
  rowValues_[static_cast<std::size_t>(index)].clear();
}

void TQXLookupListBox::EmptyRow(int index) {
  TQXListBoxRecord& row = rows_[static_cast<std::size_t>(index)];
  row.Text.clear();
  // Asked for whenever the object is still missing, so rows made in the constructor, before a
  // handler could be set, get theirs at a later fill.
  if (!row.ItemObject) UpdateObject(row.ItemObject, qumCreateObject);
  UpdateObject(row.ItemObject, qumEmptyValue);
  // An empty value list is the mark of a row without a record; painting, clicking, selecting and
  // the count in FillRows go by it.
  rowValues_[static_cast<std::size_t>(index)].clear();
}

// Zero, negative and unchanged counts are ignored. Rows that fall away are released before the
// resize, or their item objects would be lost. Going from 7 rows to 5 with the focus on row 6 puts
// it on row 4.
void TQXLookupListBox::SetRowCount(int value) {
  if (value <= 0 || value == RowCount()) return;
  for (int i = value; i < RowCount(); ++i) ReleaseRow(i);
  rows_.resize(static_cast<std::size_t>(value));
  rowValues_.resize(static_cast<std::size_t>(value));
  if (focusedRow_ >= value) focusedRow_ = value - 1;
  if (currentRow_ >= value) currentRow_ = -1;
  FillRows();
  LayoutRows();
}

void TQXLookupListBox::SetField(TQXCustomField* value) {
  TQXCustomField* old = Field();
  if (value == old) return;
  TQXLookupControl::SetField(value);
  // Rows are rebuilt here when one field replaces another outside the designer. A first field or a
  // null one changes just the binding.
  if (old && value && !Designing()) {
    for (int i = 0; i < RowCount(); ++i) ReleaseRow(i);
    const std::size_t count = rows_.size();
    rows_.clear();
    rowValues_.clear();
    linkFields_.clear();
    rows_.resize(count);
    rowValues_.resize(count);
    // Without this, PrepareLookup would keep the old field's link fields when prepared_ was true,
    // and a choice would be written to the wrong fields.
    linkFieldsKnown_ = false;
    prepared_ = PrepareLookup(prepared_);
    FillRows();
  }
}

// Takes the record the lookup table stands on, so the caller must have moved the table to the
// record that belongs in this row. The row whose record number is currentRecNo_ becomes the
// highlighted one.
void TQXLookupListBox::LoadRow(int index) {
  if (!prepared_ || index < 0 || index >= RowCount()) return;
  TQXCustomTable* lookup = LookupTable();
  rowValues_[static_cast<std::size_t>(index)] = CurrentLinkValues();
  TQXListBoxRecord& row = rows_[static_cast<std::size_t>(index)];
  row.Text = components::GetFieldText(Field()->ResultField(), false);
  if (!row.ItemObject) UpdateObject(row.ItemObject, qumCreateObject);
  UpdateObject(row.ItemObject, qumUpdateValue);
  if (lookup->RecordNo() == currentRecNo_) currentRow_ = index;
}

// Empties the rows and loads the window around the lookup table's current record, then leaves the
// table on that record with focusedRow_ naming its row. Unless the control is visible, prepared
// and has lookup records, the rows stay empty.
void TQXLookupListBox::FillRows() {
  currentRow_ = -1;
  for (int i = 0; i < RowCount(); ++i) EmptyRow(i);
  // Scroll positions run from 0 to 4: 0 at the first record, 4 at the last, 2 somewhere between.
  scrollPos_ = 2;
  if (focusedRow_ < 0) focusedRow_ = 0;
  TQXCustomTable* lookup = LookupTable();
  if (Visible() && prepared_ && lookup && !lookup->Empty()) {
    // The moves below are internal, so the table's controls are held during the fill. The returned
    // level goes back to EnableControls on both ways out, which lets a fill run inside an outer
    // hold.
    const std::int32_t level = lookup->DisableControls(true);
    try {
      const int count = RowCount();
      // The rows it loaded.
      auto fillDown = [&] {
        for (int i = 0; i < count; ++i) {
          LoadRow(i);
          lookup->Next();
          // Next on the last record finds nothing further and sets Eof, so row i was the last one
          // to load and i + 1 rows are filled.
          if (lookup->Eof()) return i + 1;
        }
        return count;
      };
      if (lookup->Bof()) {
        LoadRow(0);
        // Loads from the bottom up, so that the table ends on its first record without a jump
        // back. If it can move 2 records, rows 2 and 1 are loaded and the second Prior returns to
        // the record already in row 0.
        const std::int64_t moved = lookup->MoveBy(count - 1);
        for (std::int64_t j = 0; j < moved; ++j) {
          LoadRow(static_cast<int>(moved - j));
          lookup->Prior();
          if (lookup->Bof()) break;
        }
        focusedRow_ = 0;
        scrollPos_ = 0;
      } else if (lookup->Eof()) {
        // The steps that could really be taken back give the row of the last record: with 7 rows
        // and 3 records that is 2. The fill then runs down to the end again, so the table needs no
        // repositioning.
        const std::int64_t moved = std::llabs(lookup->MoveBy(-(count - 1)));
        fillDown();
        focusedRow_ = static_cast<int>(moved);
        scrollPos_ = 4;
      } else {
        const std::int64_t recNo = lookup->RecordNo();
        // A move by nothing would re-read the index position for nothing.
        if (focusedRow_ > 0) focusedRow_ = static_cast<int>(std::llabs(lookup->MoveBy(-focusedRow_)));
        // Going back by focusedRow_ keeps the focus on the same row as before; with fewer records
        // above, the steps really taken become the focus row. The window then fills downward from
        // there.
        if (const int filled = fillDown(); filled < count) {
          // The records ran out before the window's last row: the window
          // ends on the last record and shows the ones before it, not empty
          // rows, so that every choice near the end can be clicked.
          currentRow_ = -1;
          for (int i = 0; i < count; ++i) EmptyRow(i);
          lookup->GotoRecordNo(recNo);
          // Example with 7 rows and 10 records, on record 9 with focus row 2: the first fill
          // starts at 7 and loads 4 rows. Going back 7 - 4 + 2 = 5 from record 9 starts at 4, so
          // records 4 to 10 fill the window and the focus row is 5.
          focusedRow_ = static_cast<int>(std::llabs(lookup->MoveBy(-(count - filled + focusedRow_))));
          fillDown();
        }
        // The fill left the table further down, so it returns to the record that focusedRow_
        // shows.
        lookup->GotoRecordNo(recNo);
      }
    } catch (...) {
      // An error while the controls are given back is dropped here, so that the error that broke
      // the fill is the one the caller sees.
      try {
        lookup->EnableControls(level);
      } catch (...) {
      }
      throw;
    }
    lookup->EnableControls(level);
  }
  // Decides whether the bar has a thumb. An unfilled row, or a record count no larger than the
  // rows, means there is nothing to scroll to; 7 full rows of a 7-record table count as complete.
  int loaded = 0;
  for (const auto& values : rowValues_) loaded += !values.empty();
  allRecordsShown_ = loaded == 0 || loaded < RowCount() || (lookup && lookup->RecordCount() <= RowCount());
}

// A count of 1 shifts the rows down and frees row 0; other values shift them up by one and free
// the last row. The row leaving the window is released before the rotation carries its slot to the
// other end. The table is not moved, and the caller loads the freed row.
void TQXLookupListBox::ScrollRows(int count) {
  const std::size_t n = rows_.size();
  if (n == 0) return;
  if (count == 1) {
    ReleaseRow(static_cast<int>(n - 1));
    std::rotate(rows_.rbegin(), rows_.rbegin() + 1, rows_.rend());
    std::rotate(rowValues_.rbegin(), rowValues_.rbegin() + 1, rowValues_.rend());
    EmptyRow(0);
    // The highlight travels with its record and is dropped when that leaves the window: of 7 rows,
    // row 6 would become 7, so it turns into -1. Shifting up, row 0 reaches -1 by the subtraction
    // alone.
    if (currentRow_ >= 0) ++currentRow_;
    if (currentRow_ >= static_cast<int>(n) || currentRow_ == 0) currentRow_ = -1;
  } else {
    ReleaseRow(0);
    std::rotate(rows_.begin(), rows_.begin() + 1, rows_.end());
    std::rotate(rowValues_.begin(), rowValues_.begin() + 1, rowValues_.end());
    EmptyRow(static_cast<int>(n - 1));
    if (currentRow_ >= 0) --currentRow_;
  }
}

// With reload the rows are read again around the table's record; without it they are taken as
// right and just the scroll position is brought up to date.
void TQXLookupListBox::UpdateView(bool reload) {
  if (reload) {
    FillRows();
  } else {
    TQXCustomTable* lookup = LookupTable();
    if (!prepared_ || !lookup || lookup->Empty())
      scrollPos_ = 2;
    else
      scrollPos_ = lookup->Bof() ? 0 : lookup->Eof() ? 4 : 2;
  }
  Redraw();
}

// ---- moves --------------------------------------------------------------------

void TQXLookupListBox::GoFirst() {
  if (!prepared_) return;
  LookupTable()->First();
  UpdateView(true);
}

void TQXLookupListBox::GoLast() {
  if (!prepared_) return;
  LookupTable()->Last();
  UpdateView(true);
}

// The table moves by a window's worth of records while focusedRow_ is kept, so the refill shows
// the next page with the focus on the same row where the records allow it. A move of 0 needs no
// reload.
void TQXLookupListBox::PageUp() {
  if (!prepared_ || LookupTable()->Bof()) return;
  UpdateView(LookupTable()->MoveBy(-RowCount()) != 0);
}

void TQXLookupListBox::PageDown() {
  if (!prepared_ || LookupTable()->Eof()) return;
  UpdateView(LookupTable()->MoveBy(RowCount()) != 0);
}

void TQXLookupListBox::LineDown() {
  if (!prepared_) return;
  TQXCustomTable* lookup = LookupTable();
  if (lookup->Eof()) return;
  lookup->Next();
  // Eof after Next means there was no further record: the table is still on the last one, so rows
  // and focus must stay as they are. LineUp tests Bof for the same reason.
  if (lookup->Eof()) return;
  const int last = RowCount() - 1;
  if (Focused() && focusedRow_ < last) {
    ++focusedRow_;
  } else {
    // From the last row the window moves up by one, and the record just reached is loaded into the
    // freed row.
    ScrollRows(-1);
    focusedRow_ = last;
    LoadRow(focusedRow_);
  }
  UpdateView(false);
}

void TQXLookupListBox::LineUp() {
  if (!prepared_) return;
  TQXCustomTable* lookup = LookupTable();
  if (lookup->Bof()) return;
  lookup->Prior();
  if (lookup->Bof()) return;
  if (Focused() && focusedRow_ > 0) {
    --focusedRow_;
  } else {
    ScrollRows(1);
    focusedRow_ = 0;
    LoadRow(0);
  }
  UpdateView(false);
}

// Moves the table alone and loads no rows. The caller has to set focusedRow_ to the row of the
// record reached, or the focus and the table would part.
void TQXLookupListBox::MoveFocusBy(std::int64_t distance) {
  if (!prepared_) return;
  if (LookupTable()->MoveBy(distance) != 0) UpdateView(false);
}

// Goes back to the record that was current at the last notification or choice. If the table cannot
// be brought there, that record is forgotten by setting its number to 0.
void TQXLookupListBox::SyncToCurrent() {
  if (!prepared_) return;
  TQXCustomTable* lookup = LookupTable();
  if (currentRecNo_ > 0 && lookup->RecordNo() != currentRecNo_) lookup->GotoRecordNo(currentRecNo_);
  if (currentRecNo_ > 0 && lookup->RecordNo() == currentRecNo_) {
    currentRow_ = 0;
  } else {
    currentRow_ = -1;
    currentRecNo_ = 0;
  }
  // With -1 FillRows starts from row 0, so the record comes to the top row unless too few records
  // follow it. The resulting row is also saved, so DoEnter does not bring back an older one.
  focusedRow_ = -1;
  UpdateView(true);
  savedFocusedRow_ = focusedRow_;
}

void TQXLookupListBox::SelectFocused() {
  TQXCustomTable* lookup = LookupTable();
  if (!prepared_ || !Enabled() || ReadOnly() || linkFields_.empty() || rowValues_.empty() || !Visible() || !lookup ||
      lookup->Empty() || focusedRow_ < 0 || focusedRow_ >= RowCount() ||
      rowValues_[static_cast<std::size_t>(focusedRow_)].empty())
    return;
  // The write makes the data source notify; the list box is already where
  // the write leaves it.
  binding_.Guarded([&] {
    SelectListValue(focusedRow_);
    // The table stands on the focused row's record, so its number can be taken as the new current
    // record and the highlight moved without reading the rows again.
    currentRecNo_ = lookup->RecordNo();
    currentRow_ = focusedRow_;
    UpdateView(false);
  });
}

void TQXLookupListBox::DataSourceNotify(bool force) {
  currentRecNo_ = 0;
  prepared_ = PrepareLookup(prepared_);
  if (prepared_) {
    // The lookup table is brought to the field's record when nothing has
    // put it there yet, so the window always opens on the field's value.
    TQXCustomTable* lookup = LookupTable();
    const std::int64_t fieldRecNo = Field()->RecordNo();
    if (fieldRecNo > 0 && lookup->RecordNo() != fieldRecNo && lookup->RecordExists(fieldRecNo))
      lookup->GotoRecordNo(fieldRecNo);
    currentRecNo_ = lookup->RecordNo();
    focusedRow_ = -1;
  }
  // An unforced call with one of these codes leaves the rows alone. focusedRow_ then stays -1
  // until the next fill, which is why GetFocusedText, MouseDown and SelectFocused test for it.
  if (!force) {
    const std::uint8_t code = binding_.Code();
    if (code == qncNone || code == qncEditStarted || code == qncCancelled) return;
  }
  FillRows();
  Redraw();
}

// ---- input --------------------------------------------------------------------

void TQXLookupListBox::KeyDown(std::uint16_t& key, TShiftState shift) {
  TQXLookupControl::KeyDown(key, shift);
  // A key of 0 has already been used up by the inherited handling or an event handler.
  if (key == 0 || !Active()) return;
  const bool ctrl = (shift & ssCtrl) != 0;
  switch (key) {
    case VK_RETURN:
      if (selectOnEnter_) SelectFocused();
      break;
    case VK_PRIOR:
      StopSearch();
      if (ctrl) {
        // Brings the table up by as many records as the focus is below the top: from row 4 it goes
        // back 4, and the focus is then set to row 0 to match. The window's records stay the same.
        MoveFocusBy(-focusedRow_);
        focusedRow_ = 0;
      } else {
        PageUp();
      }
      break;
    case VK_NEXT:
      StopSearch();
      if (ctrl) {
        MoveFocusBy(RowCount() - focusedRow_ - 1);
        focusedRow_ = RowCount() - 1;
      } else {
        PageDown();
      }
      break;
    case VK_END:
      // Home and End move to an end of the table with Ctrl alone; without it they do no more than
      // end the search.
      StopSearch();
      if (ctrl) GoLast();
      break;
    case VK_HOME:
      StopSearch();
      if (ctrl) GoFirst();
      break;
    case VK_UP:
      StopSearch();
      LineUp();
      break;
    case VK_DOWN:
      StopSearch();
      LineDown();
      break;
    case 'R':
      if (ctrl) SyncToCurrent();
      break;
    default:
      break;
  }
}

// Incremental search, for a result field of a string type. Control characters such as Backspace
// (8) end the search instead of shortening the text.
void TQXLookupListBox::KeyPress(char& key) {
  TQXLookupControl::KeyPress(key);
  if (key == 0 || !Active()) return;
  const auto code = static_cast<unsigned char>(key);
  TQXCustomField* result = IsLookupReady() ? Field()->ResultField() : nullptr;
  const bool textResult = result && (result->FieldType() == qftLongString || result->FieldType() == qftWideString);
  if (!Visible() || !textResult || code < 32 || !prepared_) {
    StopSearch();
    return;
  }
  // Switching the timer off and on again restarts its interval, so the pause is counted from the
  // last letter. Typing a and then b in time locates "a" and then "ab"; after the pause b starts
  // anew as "b".
  searchTimer_->SetEnabled(false);
  searchText_ += key;
  LookupTable()->Locate({result->FieldName()}, {searchText_}, searchStarted_, kLookupLocateOptions);
  searchStarted_ = true;
  UpdateView(true);
  searchTimer_->SetEnabled(true);
}

void TQXLookupListBox::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
  TQXLookupControl::MouseDown(button, shift, x, y);
  if (button != TMouseButton::mbLeft || !prepared_ || !Active()) return;
  // The bar is painted inside the client area, so a click on it must be sorted out before the
  // position is taken for a row.
  if (InScrollBar(x, y)) {
    ScrollBarMouseDown(y);
    return;
  }
  const int old = focusedRow_;
  if ((shift & (ssShift | ssCtrl | ssAlt)) == 0) {
    // Rows are painted from one pixel below the client's top, hence the - 1: with rows of 13, y =
    // 30 gives 29 / 13 = row 2. The clamp takes in clicks beyond the last row.
    const int row = (y - ClientRect().Top - 1) / rowHeight_;
    focusedRow_ = std::clamp(row, 0, RowCount() - 1);
  }
  // A click with Shift, Ctrl or Alt keeps the focused row, and a
  // notification may have left none (-1): then, as on a row without a
  // record, nothing changes.
  if (focusedRow_ < 0 || focusedRow_ >= static_cast<int>(rowValues_.size()) ||
      rowValues_[static_cast<std::size_t>(focusedRow_)].empty()) {
    focusedRow_ = old;
    return;
  }
  // The table follows the focus by the distance between the rows: from row 1 to row 4 it moves on
  // 3 records.
  if (focusedRow_ != old && old >= 0) LookupTable()->MoveBy(focusedRow_ - old);
  if (Focused())
    UpdateView(false);
  else if (CanFocus())
    SetFocus();
}

void TQXLookupListBox::MouseMove(TShiftState shift, int x, int y) {
  TQXLookupControl::MouseMove(shift, x, y);
  // dragPos_ is -1 unless the thumb is held. While it is dragged the rows stay as they are; the
  // move is made in MouseUp.
  if (dragPos_ < 0) return;
  const TRect track = ScrollTrackRect();
  const int thumb = ScrollThumbRect().Height();
  const int span = track.Height() - thumb;
  if (span <= 0) return;
  const int top = std::clamp(y - thumbGrip_, track.Top, track.Top + span);
  // Rounds to the nearest of the five positions. With a span of 60, a thumb 20 pixels down gives
  // (80 + 30) / 60 = 1, and 25 pixels down gives 130 / 60 = 2.
  const int pos = (4 * (top - track.Top) + span / 2) / span;
  if (pos != dragPos_) {
    dragPos_ = pos;
    Redraw();
  }
}

void TQXLookupListBox::MouseUp(TMouseButton button, TShiftState shift, int x, int y) {
  TQXLookupControl::MouseUp(button, shift, x, y);
  if (button != TMouseButton::mbLeft || dragPos_ < 0) return;
  const int pos = dragPos_;
  // Cleared before the move, because ScrollThumbRect prefers dragPos_ while it is 0 or more and
  // would keep the thumb at the place where it was let go.
  dragPos_ = -1;
  if (prepared_ && Active())
    ThumbReleased(pos);
  else
    Redraw();
}

// ---- scroll bar ----------------------------------------------------------------

TRect TQXLookupListBox::ScrollBarRect() const {
  // In the designer there is no bar: the empty rectangle makes InScrollBar false and leaves the
  // rows the full width in Paint.
  if (Designing()) return TRect{};
  const TRect client = ClientRect();
  const int width = std::min(GetSystemMetrics(SM_CXVSCROLL), client.Width());
  return TRect{client.Right - width, client.Top, client.Right, client.Bottom};
}

int TQXLookupListBox::ScrollArrowHeight() const {
  const TRect bar = ScrollBarRect();
  // Square arrows, but at most half the bar each, so they cannot overlap: a bar 17 wide and 20
  // high gets arrows of 10 and no track between them.
  return std::min(bar.Width(), bar.Height() / 2);
}

TRect TQXLookupListBox::ScrollTrackRect() const {
  const TRect bar = ScrollBarRect();
  const int arrow = ScrollArrowHeight();
  return TRect{bar.Left, bar.Top + arrow, bar.Right, bar.Bottom - arrow};
}

// Gives an empty rectangle when there is nothing to scroll or the track has no room for the thumb.
// Otherwise the span is cut in quarters: a track 17 wide and 77 high has a span of 60, so position
// 1 lies 15 pixels down.
TRect TQXLookupListBox::ThumbRectAt(int pos) const {
  if (allRecordsShown_) return TRect{};
  const TRect track = ScrollTrackRect();
  // A square thumb, as for a bar whose page is nothing against its range.
  const int thumb = track.Width();
  const int span = track.Height() - thumb;
  if (thumb <= 0 || span <= 0) return TRect{};
  const int top = track.Top + span * std::clamp(pos, 0, 4) / 4;
  return TRect{track.Left, top, track.Right, top + thumb};
}

TRect TQXLookupListBox::ScrollThumbRect() const { return ThumbRectAt(dragPos_ >= 0 ? dragPos_ : scrollPos_); }

bool TQXLookupListBox::InScrollBar(int x, int y) const {
  const TRect bar = ScrollBarRect();
  return bar.Width() > 0 && x >= bar.Left && x < bar.Right && y >= bar.Top && y < bar.Bottom;
}

void TQXLookupListBox::ScrollBarMouseDown(int y) {
  const TRect bar = ScrollBarRect();
  const int arrow = ScrollArrowHeight();
  const TRect thumb = ScrollThumbRect();
  if (y < bar.Top + arrow) {
    LineUp();
  } else if (y >= bar.Bottom - arrow) {
    LineDown();
  } else if (thumb.Height() > 0 && y >= thumb.Top && y < thumb.Bottom) {
    // Remembers where on the thumb it was grabbed, so that it does not jump to the pointer at the
    // first move. Setting dragPos_ is what starts the drag.
    thumbGrip_ = y - thumb.Top;
    dragPos_ = scrollPos_;
  } else if (thumb.Height() > 0 && y < thumb.Top) {
    PageUp();
  } else if (thumb.Height() > 0) {
    PageDown();
  }
}

// The bar knows five positions and no record numbers, so a release is turned into a move: either
// end goes to the first or last record, 1 and 3 go one page. On 2 the repaint just puts the thumb
// back at scrollPos_.
void TQXLookupListBox::ThumbReleased(int pos) {
  switch (pos) {
    case 0: GoFirst(); break;
    case 1: PageUp(); break;
    case 3: PageDown(); break;
    case 4: GoLast(); break;
    default: Redraw(); break;
  }
}

void TQXLookupListBox::PaintScrollBar(TCanvas& canvas) {
  const TRect bar = ScrollBarRect();
  if (bar.Width() <= 0 || bar.Height() <= 0) return;
  // The arrows look inactive when the control is disabled or the window already shows the whole
  // table.
  const unsigned inactive = Enabled() && !allRecordsShown_ ? 0u : unsigned{DFCS_INACTIVE};
  const int arrow = ScrollArrowHeight();
  canvas.Brush()->SetColor(clScrollBar);
  canvas.FillRect(ScrollTrackRect());
  canvas.DrawFrameControl(TRect{bar.Left, bar.Top, bar.Right, bar.Top + arrow}, DFC_SCROLL, DFCS_SCROLLUP | inactive);
  canvas.DrawFrameControl(TRect{bar.Left, bar.Bottom - arrow, bar.Right, bar.Bottom}, DFC_SCROLL,
                          DFCS_SCROLLDOWN | inactive);
  TRect thumb = ScrollThumbRect();
  if (thumb.Height() > 0 && Enabled()) {
    canvas.Brush()->SetColor(clBtnFace);
    canvas.FillRect(thumb);
    canvas.DrawEdge(thumb, EDGE_RAISED, BF_RECT);
  }
}

// Needs selectOnEnter_ too: with it off, neither Return nor a double click writes the choice here.
void TQXLookupListBox::DblClick() {
  TQXLookupControl::DblClick();
  if (Active() && doubleClickSelect_ && selectOnEnter_) SelectFocused();
}

// Moves one line per event, whatever the size of the delta. The answer is true even at the ends of
// the table or while inactive, so the wheel is not passed on to scroll something else.
bool TQXLookupListBox::DoMouseWheel(TShiftState shift, int wheelDelta, TPoint mousePos) {
  if (TQXLookupControl::DoMouseWheel(shift, wheelDelta, mousePos)) return true;
  if (!prepared_ || !Active()) return true;
  TQXCustomTable* lookup = LookupTable();
  if (wheelDelta < 0 && !lookup->Eof()) {
    StopSearch();
    LineDown();
  } else if (wheelDelta > 0 && !lookup->Bof()) {
    StopSearch();
    LineUp();
  }
  return true;
}

void TQXLookupListBox::DoEnter() {
  // Only a row saved when the focus left comes back: before that the focus
  // row is the one FillRows set, which stands on the lookup table's record.
  if (savedFocusedRow_ >= 0 && savedFocusedRow_ < RowCount()) focusedRow_ = savedFocusedRow_;
  TQXLookupControl::DoEnter();
}

void TQXLookupListBox::DoExit() {
  savedFocusedRow_ = focusedRow_;
  TQXLookupControl::DoExit();
}

// Notifications are skipped while the control is hidden, so a forced one on showing catches up
// with the field's present record.
void TQXLookupListBox::VisibleChanged() {
  TQXLookupControl::VisibleChanged();
  if (Visible() && !Designing() && Field()) binding_.Guarded([this] { DataSourceNotify(true); });
}

// ---- painting -----------------------------------------------------------------

void TQXLookupListBox::Paint() {
  if (!Visible()) return;
  // Must come before the drawing, since the first notification fills the rows that are painted
  // below.
  NotifyOnFirstPaint();
  TCanvas* canvas = Canvas();
  canvas->Font()->Assign(*Font());
  const TColor savedFont = canvas->Font()->Color();
  canvas->Brush()->SetColor(Color());
  if (!Enabled()) canvas->Font()->SetColor(clGrayText);
  const TColor brush = canvas->Brush()->Color();
  const TColor fontColor = canvas->Font()->Color();
  TRect client = ClientRect();
  canvas->FillRect(client);
  PaintScrollBar(*canvas);
  // PaintScrollBar leaves its own brush colour on the canvas. The rows then stop at the bar's left
  // edge.
  canvas->Brush()->SetColor(brush);
  client.Right = std::max(client.Left, client.Right - ScrollBarRect().Width());
  const TAlignment alignment = GetAlignment();
  for (int i = 0; i < RowCount(); ++i) {
    const auto index = static_cast<std::size_t>(i);
    TRect row{client.Left, client.Top + 1 + i * rowHeight_, client.Right, client.Top + 1 + (i + 1) * rowHeight_};
    TRect inset{row.Left + 1, row.Top - 1, row.Right, row.Bottom - 1};
    TOwnerDrawState state = 0;
    TObject* object = rows_[index].ItemObject;
    // The highlight marks the current record, while the focus rectangle further down marks the row
    // the keys move; the two can be on different rows. With owner drawing a row can reach DrawItem
    // up to three times: for the highlight, the content and the focus.
    if (i == currentRow_) {
      canvas->Brush()->SetColor(clHighlight);
      canvas->Font()->SetColor(clHighlightText);
      state |= odHotLight;
      if (ownerDraw_)
        DrawItem(object, inset, state);
      else
        canvas->FillRect(inset);
    } else if (rowValues_[index].empty()) {
      canvas->Brush()->SetColor(clBtnFace);
      canvas->FillRect(inset);
    }
    const std::string& text = rows_[index].Text;
    if (alignment == platform::taLeftJustify) {
      if (ownerDraw_)
        DrawItem(object, TRect{row.Left + 1, row.Top - 1, row.Right, row.Bottom}, state);
      else
        canvas->TextRect(row, row.Left + 2, row.Top - 1, text);
    } else {
      // In an inset 100 wide, a text of 40 starts 42 pixels before the right edge when
      // right-aligned and 30 after the left edge when centred. The clamp below lets a text wider
      // than the row start at the left, so its beginning stays readable.
      int x = alignment == platform::taRightJustify ? inset.Right - canvas->TextWidth(text) - 2
                                          : inset.Left + (inset.Width() - canvas->TextWidth(text)) / 2;
      x = std::max(x, client.Left);
      if (ownerDraw_)
        DrawItem(object, TRect{row.Left, row.Top - 1, row.Right, row.Bottom}, state);
      else
        canvas->TextRect(inset, x, inset.Top - 1, text);
    }
    if (Focused() && i == focusedRow_) {
      if (ownerDraw_) DrawItem(object, inset, state | odFocused);
      canvas->DrawFocusRect(inset);
    }
    // Put back after each row, so that a highlighted or empty row does not colour the next one.
    canvas->Brush()->SetColor(brush);
    canvas->Font()->SetColor(fontColor);
  }
  canvas->Font()->SetColor(savedFont);
}

// ---------------------------------------------------------------------------
// Form streaming

TQXLookupControl::TBorderStyleGetter TQXLookupControl::LookupBorderStyle() { return &TQXLookupControl::BorderStyle; }

// Built once, on the first call. The defaults have to match what the constructor sets, because a
// property left out of a form keeps the constructor's value.
const TMetaClass& TQXLookupControl::StaticClass() {
  static const TMetaClass meta =
      TMetaClass::Of<TQXLookupControl, TCustomControl>("TQXLookupControl", [](TClassBuilder<TQXLookupControl>& b) {
        using C = TQXLookupControl;
        b.Component("Field", &C::Field, &C::SetField);
        b.Boolean("ReadOnly", &C::ReadOnly, &C::SetReadOnly).Default(0);
        b.Enum("BorderStyle", BorderStyleType(), LookupBorderStyle(), &C::SetLookupBorderStyle).Default(bsNone);
        b.Enum("BevelInner", BevelCutType(), &C::BevelInner, &C::SetBevelInner).Default(bvRaised);
        b.Enum("BevelOuter", BevelCutType(), &C::BevelOuter, &C::SetBevelOuter).Default(bvLowered);
        b.Integer("BevelWidth", &C::BevelWidth, &C::SetBevelWidth).Default(1);
        b.Integer("Color", &C::Color, &C::SetColor).Idents(ColorIdents()).Default(clWindow);
        b.Boolean("TabStop", &C::TabStop, &C::SetTabStop).Default(1);
      });
  return meta;
}

const TMetaClass& TQXLookupListBox::StaticClass() {
  static const TMetaClass meta =
      TMetaClass::Of<TQXLookupListBox, TQXLookupControl>("TQXLookupListBox", [](TClassBuilder<TQXLookupListBox>& b) {
        using L = TQXLookupListBox;
        b.Integer("RowCount", &L::RowCount, &L::SetRowCount).Default(7);
        b.Boolean("OwnerDraw", &L::OwnerDraw, &L::SetOwnerDraw).Default(0);
        b.Event("OnDrawItem", "TQXDrawItemEvent", &L::OnDrawItem);
        b.Event("OnUpdateObject", "TQXControlUpdateObjectEvent", &L::OnUpdateObject);
        // Named again because the list box's constructor sets bsSingle; with the inherited default
        // of bsNone, a form that chose bsNone would not store it and would load with a border.
        b.Enum("BorderStyle", BorderStyleType(), LookupBorderStyle(), &TQXLookupControl::SetLookupBorderStyle)
            .Default(bsSingle);
        b.Integer("BorderWidth", &TQXLookupControl::BorderWidth, &TQXLookupControl::SetBorderWidth).Default(0);
      });
  return meta;
}

}  // namespace qx::controls
