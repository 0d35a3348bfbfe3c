/*
 * Lets the user edit one grid cell at a time, either as typed text or through one of two drop-down
 * lists, and writes the result to the table behind the cell. Typed or pasted text sits in the
 * editor until PostText hands it to Write, which starts the edit, assigns and posts inside
 * ExecuteInTransaction. A drop-down goes through DropDown, one of two opening methods, CloseUp and
 * the matching closing method, with listOpen_ telling which list is down. The flags posting_,
 * discarding_ and closing_ stop these paths from re-entering one another, since hiding a window or
 * moving the focus can call back into the editor. Opening a lookup list saves the lookup table's
 * state and holds its notifications, so each opening has to be paired with a close-up, the error
 * path or BeforeDestruction.
 */
#include "controls/grid_inplace_edit.h"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "components/table.h"
#include "controls/choice_controls.h"
#include "platform/ui/forms.h"
#include "foundation/value_conversions.h"
#include "platform/conversion_error.h"
#include "platform/locale_settings.h"
#include "platform/number_text.h"
#include "platform/ui/services.h"
#include "tables/storage/data_array.h"

namespace qx::controls {

using namespace platform;
using components::TQXComDataSource;
using components::TQXCustomField;

namespace {

// The range of each integer type a paste is checked against.
struct IntegerRange {
  bool Unsigned;
  std::int64_t Min;
  // Unsigned and 64 bits wide so that the UInt64 maximum fits; for signed types it holds the
  // positive limit.
  std::uint64_t Max;
};

// Returns false for a type that is not an integer and leaves range untouched, so callers also use
// the result as the test for integer types.
bool RangeOf(TQXFieldType type, IntegerRange& range) {
  switch (type) {
    case qftByte: range = {true, 0, 255}; return true;
    case qftWord: range = {true, 0, 65535}; return true;
    case qftLongWord: range = {true, 0, 4294967295u}; return true;
    case qftUInt64: range = {true, 0, std::numeric_limits<std::uint64_t>::max()}; return true;
    case qftShortInt: range = {false, -128, 127}; return true;
    case qftSmallInt: range = {false, -32768, 32767}; return true;
    case qftLongInt: range = {false, -2147483648LL, 2147483647u}; return true;
    case qftInt64:
      range = {false, std::numeric_limits<std::int64_t>::min(),
               static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())};
      return true;
    default: return false;
  }
}

// Does not return, so code after a call can rely on the checked condition. It quotes the text as
// the user gave it, before separators were stripped.
[[noreturn]] void OutOfRange(const std::string& text, const IntegerRange& range) {
  throw EConvertError("'" + text + "' is not a value between " +
                      (range.Unsigned ? std::string("0") : std::to_string(range.Min)) + " and " +
                      std::to_string(range.Max));
}

bool IsFloatType(TQXFieldType type) {
  return type == qftSingle || type == qftReal48 || type == qftDouble || type == qftExtended || type == qftComp;
}

bool IsDateType(TQXFieldType type) {
  return type == qftDate || type == qftTime || type == qftSmallTime || type == qftDateTime ||
         type == qftSmallDateTime;
}

std::int64_t RowIndexOf(const TQXCustomGrid* grid) { return grid->CurrentDataRow(); }

}  // namespace

// The two range comparisons depend on the order in which the field types are declared: a type
// inserted between the end points is counted in without any change here.
bool IsCounterOrBinaryType(TQXFieldType type) {
  return type == qftUnknown || type == qftAutoInc64 || (type >= qftBytes && type <= qftFmtText) ||
         type == qftWideMemo || (type >= qftAutoInc32 && type <= qftAutoInc8);
}

// Each integer type is checked against its own range, the unsigned ones
// included: a LongWord holds 3 000 000 000 and a Word no 70 000. Checking
// the unsigned types as 32-bit signed integers would refuse values a
// LongWord or UInt64 field stores, and let a Byte or Word cell take a text
// beyond its field's range.
std::string CheckedPasteText(TQXFieldType type, const std::string& text) {
  IntegerRange range{};
  const bool integer = RangeOf(type, range);
  if (integer || IsFloatType(type) || type == qftCurrency) {
    // The separator comes from the locale, so with a comma as separator "1,234 567" is checked,
    // and returned, as "1234567".
    const char separator = FormatSettings().ThousandSeparator;
    std::string cleaned;
    for (char c : text)
      if (c != separator && c != ' ') cleaned += c;
    if (integer) {
      if (range.Unsigned) {
        // Digits only (a leading "+" allowed): anything else is no number,
        // a minus sign no unsigned value; and the value must fit the type.
        const std::size_t start = !cleaned.empty() && cleaned[0] == '+' ? 1 : 0;
        // StrToInt64 raises its own error for text that is no number at all. Text it does accept,
        // such as "-5", gets past it and is then reported as out of range.
        if (start >= cleaned.size() || cleaned.find_first_not_of("0123456789", start) != std::string::npos) {
          (void)StrToInt64(cleaned);
          OutOfRange(text, range);
        }
        std::uint64_t value = 0;
        for (std::size_t i = start; i < cleaned.size(); ++i) {
          const std::uint64_t digit = static_cast<std::uint64_t>(cleaned[i] - '0');
          // Tests before multiplying, so value cannot wrap even at the UInt64 maximum. For a Byte
          // holding 25 so far, digit 5 gives (255 - 5) / 10 = 25 and passes as 255, while digit 6
          // gives 249 / 10 = 24 and 256 is refused.
          if (value > (range.Max - digit) / 10) OutOfRange(text, range);
          value = value * 10 + digit;
        }
      } else {
        const std::int64_t value = StrToInt64(cleaned);
        // The cast to unsigned is made for positive values alone; a negative one would turn into a
        // huge number and fail the upper test. For a ShortInt, -128 passes both tests and 128
        // fails the second.
        if (value < range.Min || (value > 0 && static_cast<std::uint64_t>(value) > range.Max))
          OutOfRange(text, range);
      }
    } else if (type == qftCurrency) {
      (void)StrToCurr(cleaned);
    } else {
      (void)StrToFloat(cleaned);
    }
    // Callers get the stripped text, not the original, so what lands in the editor is exactly what
    // was checked.
    return cleaned;
  }
  if (IsDateType(type)) {
    TDateTime value{};
    if (!TryStrToDateTimeMs(text, value)) throw EConvertError("'" + text + "' is not a valid date and time");
    return text;
  }
  // The parsed value is dropped; the call is there for the conversion error it raises on text that
  // is no Boolean.
  if (type == qftBoolean) (void)StrToBool(text);
  return text;
}

// ---------------------------------------------------------------------------
// TQXGridInplaceEditListBox

TQXGridInplaceEditListBox::TQXGridInplaceEditListBox(TQXGridInplaceEdit* editor) : TPopupListBox(editor) {
  SetName(editor->Name().empty() ? std::string() : editor->Name() + "ListBox");
  SetParent(editor);
  SetSorted(false);
  SetVisible(false);
}

// The observer's callback captures this, so it has to be taken off the list before the box goes.
TQXGridInplaceEditListBox::~TQXGridInplaceEditListBox() { RemoveKeyValueListObserver(list_, this); }

void TQXGridInplaceEditListBox::SetList(TQXKeyValueList* list) {
  if (list == list_) return;
  // The old list is left before the new one is observed; otherwise a change in a list no longer
  // shown would still refill the box.
  RemoveKeyValueListObserver(list_, this);
  list_ = list;
  AddKeyValueListObserver(list_, this, [this](TObject*, bool changed) {
    // With changed false the list itself is going away. Both pointers are cleared before Refill
    // runs, so Refill sees no list and empties the box instead of reading the dying one.
    if (!changed) {
      list_ = nullptr;
      field_ = nullptr;
    }
    Refill();
  });
  Refill();
}

void TQXGridInplaceEditListBox::Refill() {
  std::vector<std::string> items;
  if (list_) {
    TQXKeyValue pair;
    for (std::int16_t i = 0; i < list_->Count(); ++i) {
      list_->GetItem(i, pair);
      items.push_back(pair.Key);
    }
  }
  const int index = ItemIndex();
  SetItems(items);
  // The selection is kept by position, not by text: index 4 survives a refill to 6 items, but with
  // 3 items left it becomes -1, no selection.
  SetItemIndex(index < Count() ? index : -1);
}

void TQXGridInplaceEditListBox::SelectFieldValue(TQXCustomField* field) {
  field_ = field;
  // A field that is not ready, or no list, selects nothing rather than reading a value.
  const int index = list_ && components::IsFieldReady(field) ? list_->IndexOfValue(components::GetFieldVariant(field)) : -1;
  SetItemIndex(index);
  // CloseUpValues compares the final selection with this index, and an equal one means nothing is
  // written.
  dropDownItemIndex_ = index;
}

// ---------------------------------------------------------------------------
// TQXGridInplaceEdit

TQXGridInplaceEdit::TQXGridInplaceEdit(TQXCustomGrid* grid) : TInplaceEditList(grid), grid_(grid) {
  SetName(grid->Name().empty() ? std::string() : grid->Name() + "InplaceEdit");
  dataList_ = new TQXLookupDataList(this);
  dataList_->SetName(Name().empty() ? std::string() : Name() + "DataList");
  dataList_->SetParent(this);
  dataList_->SetVisible(false);
  // Both lists report to CloseUp, which picks the closing method from listOpen_, not from the list
  // that called.
  dataList_->CloseUpProc = [this](bool accept) { CloseUp(accept); };
  listBox_ = new TQXGridInplaceEditListBox(this);
  listBox_->OnCloseUp = TCloseUpEvent(this, &TQXGridInplaceEdit::ListBoxClosed);
}

TQXGridInplaceEdit::~TQXGridInplaceEdit() = default;

void TQXGridInplaceEdit::BeforeDestruction() {
  // A list still down gives the lookup table back what it took, before the
  // lists go with the editor's children.
  if (listOpen_ == ListKind::Lookup) {
    // Errors are swallowed here so that destruction runs on. The state goes back before the
    // notifications are enabled, so listeners do not see the table in its drop-down position.
    try {
      if (TQXCustomTable* lookup = dataList_->LookupTable()) {
        if (lookupStateSaved_) lookup->RestoreState();
        lookup->EnableControls(lookupControlsLevel_);
      }
    } catch (...) {
    }
  }
  // With no list marked open and both callbacks cleared, hiding or destroying the lists cannot
  // reach CloseUp in a half-destroyed editor.
  listOpen_ = ListKind::None;
  dataList_->CloseUpProc = nullptr;
  listBox_->OnCloseUp = TCloseUpEvent();
  TInplaceEditList::BeforeDestruction();
}

void TQXGridInplaceEdit::UpdateContents() {
  TInplaceEditList::UpdateContents();
  // Taken after the base class has loaded the cell's text; Esc restores exactly this string.
  startText_ = Text();
  if (TQXGridColumn* column = grid_->CurrentColumn()) {
    SetColor(column->Color());
    Font()->Assign(*column->Font());
    SetDropDownRows(column->DropDownRows());
  }
  // A pick list's text is chosen, not typed.
  SetReadOnly(EditStyle() != esSimple);
}

void TQXGridInplaceEdit::DoEnter() {
  SetReadOnly(EditStyle() != esSimple);
  TInplaceEditList::DoEnter();
}

void TQXGridInplaceEdit::DoExit() {
  TWinControl* next = TScreen::Instance().ActiveControl();
  // The focus going to the editor's own lists is no leaving of the cell.
  if (next == listBox_ || next == dataList_ || DroppedDown()) return;
  TQXComDataSource* source = grid_->DataSource();
  const bool cancelling = source && source->NotifyCode() == components::qncCancelled;
  const bool leavesGrid = next != grid_ && next != this;
  if (HasOption(grid_->Options(), qgCancelOnExit) && leavesGrid) {
    // Leaving the grid gives up what the editor holds, and the edit the
    // grid started for it.
    const bool started = grid_->StartedEdit();
    Discard();
    // An edit the user had begun before the editor opened is left alone. The grid and the data
    // source can each still refuse the cancel, in which case the record stays in edit.
    if (started && source && (source->State() == qdsEdit || source->State() == qdsInsert) && grid_->CanAction(qatCancel) &&
        source->QueryAction(components::qncCancelled))
      source->Cancel();
    return;
  }
  if (EditStyle() != esSimple || cancelling || !grid_->AutoSave()) {
    // The text stays for the cell; the grid writes it when the cell is
    // left, as it would without the focus going elsewhere.
    TWinControl::DoExit();
    return;
  }
  TInplaceEditList::DoExit();
}

// While discarding_ is set PostText returns at once, so HideEditor cannot write the text. The flag
// is reset on the error path too; left set, it would silently block later writes.
void TQXGridInplaceEdit::Discard() {
  discarding_ = true;
  try {
    grid_->HideEditor();
  } catch (...) {
    discarding_ = false;
    throw;
  }
  discarding_ = false;
}

void TQXGridInplaceEdit::DoEditButtonClick() {
  TInplaceEditList::DoEditButtonClick();
  if (TQXGridColumn* column = grid_->CurrentColumn()) column->DoEditButtonClick();
  // The button's handlers may have changed the cell, so the text is read again from the grid. It
  // also becomes the new start text, and Esc after a button click returns to this value, not to
  // the one before it.
  SetText(grid_->GetEditText(grid_->Col(), grid_->Row()));
  startText_ = Text();
}

void TQXGridInplaceEdit::KeyDown(std::uint16_t& key, TShiftState shift) {
  const bool plain = !(shift & (ssShift | ssCtrl | ssAlt));
  if (EditStyle() == esPickList) {
    // With a list down these keys go to the OnKeyDown handler and stop there, so neither the grid
    // moves nor the cell is cleared behind the open list.
    if (DroppedDown() && (key == VK_UP || key == VK_DOWN || key == VK_DELETE)) {
      OnKeyDown(this, key, shift);
      key = 0;
      return;
    }
    // There is no return here: Esc goes on to the general branch below, which restores the text
    // and tells the grid.
    if (key == VK_ESCAPE && plain) PickListEscape();
    // Delete is consumed even when PickListDelete refuses, so it does not reach the base editor as
    // a text edit.
    if (key == VK_DELETE && plain) {
      PickListDelete();
      key = 0;
      return;
    }
  }
  if (key == VK_ESCAPE) {
    // The text the cell started with comes back, unposted; the grid then
    // gives up the edit it started.
    SetText(startText_);
    // The start text is already back when the base class handles the key, so it does not work on
    // the abandoned text.
    TInplaceEditList::KeyDown(key, shift);
    grid_->EditorEscaped();
    key = 0;
    return;
  }
  if (EditStyle() == esSimple &&
      (key == VK_RETURN || key == VK_PRIOR || key == VK_NEXT || key == VK_UP || key == VK_DOWN ||
       ((key == VK_HOME || key == VK_END) && (shift & ssCtrl)))) {
    // The text goes into the field before the grid moves off the record
    // (once: the grid does not write it again when the editor hides).
    grid_->UpdateText();
    // Ctrl+Home and Ctrl+End are handed to the grid directly, after the editor is off, while the
    // other keys in this group continue to the base class.
    if ((key == VK_HOME || key == VK_END) && (shift & ssCtrl)) {
      grid_->EditorOff();
      grid_->KeyDown(key, shift);
      key = 0;
      return;
    }
  }
  TInplaceEditList::KeyDown(key, shift);
}

void TQXGridInplaceEdit::KeyPress(char& key) {
  TQXGridColumn* column = grid_->CurrentColumn();
  // The cast matters where char is signed: a character from 128 up would otherwise compare as
  // negative and skip the checks. Backspace and other control codes do skip them.
  const bool typing = static_cast<unsigned char>(key) >= ' ';
  if (typing) {
    // The handler gets the key by reference, so it can replace it, or set it to 0 to swallow it,
    // before the field checks it.
    grid_->OnKeyPress(grid_, key);
    if (key == 0) return;
    // The form may refuse the edit at its first key: the editor closes and
    // nothing of it is written.
    TQXComDataSource* source = grid_->DataSource();
    if (source && !source->QueryAction(components::qncEditStarted)) {
      key = 0;
      Discard();
      return;
    }
  }
  if (typing && column && column->Field() && !column->Field()->IsValidChar(key)) {
    key = 0;
    return;
  }
  TInplaceEditList::KeyPress(key);
}

// ---- drop-downs -------------------------------------------------------------

void TQXGridInplaceEdit::DropDown() {
  if (DroppedDown() || EditStyle() != esPickList) return;
  TQXGridColumn* column = grid_->CurrentColumn();
  if (!column) return;
  // A value list wins over a lookup field when a column has both; a pick-list column with neither
  // opens nothing.
  if (column->ValueList())
    DropDownValues(column);
  else if (column->Field() && column->Field()->FieldKind() == qfkLookup)
    DropDownLookup(column);
}

void TQXGridInplaceEdit::DropDownValues(TQXGridColumn* column) {
  listBox_->SetList(column->ValueList());
  listBox_->SetColor(column->Color());
  listBox_->Font()->Assign(*column->Font());
  listBox_->SetRowCount(column->DropDownRows());
  // With a row count of 7, 3 items give 3 rows, 20 give 7, and an empty list still gets 1. The
  // clamp needs an upper bound of at least 1, which SetRowCount guarantees.
  const int rows = std::clamp(listBox_->Count(), 1, listBox_->RowCount());
  listBox_->SetBounds(0, 0, column->DropDownWidth() > 0 ? column->DropDownWidth() : Width(),
                      rows * listBox_->ItemHeight() + 4);
  column->OnDropDown(this);
  column->OnActivate(this);
  // Runs after the two handlers, so a value they put into the field is the one selected and later
  // compared against.
  listBox_->SelectFieldValue(column->Field());
  listOpen_ = ListKind::Values;
  grid_->dropDownOpen_ = true;
  // CloseUpValues takes the column from here rather than from the grid's current column, and
  // ColumnRemoved clears it if the column goes while the list is down.
  lastDropColumn_ = column;
  const TPoint corner = ClientToScreen({0, 0});
  listBox_->ShowPopupBelow(Bounds(corner.X, corner.Y, Width(), Height()));
}

void TQXGridInplaceEdit::DropDownLookup(TQXGridColumn* column) {
  TQXCustomField* field = column->Field();
  TQXCustomTable* lookup = field->LookupTable();
  if (!lookup || !components::IsDataSourceActive(lookup)) return;
  // The returned level has to be handed back to EnableControls on each way out of the drop-down,
  // or the lookup table's listeners stay silent.
  lookupControlsLevel_ = lookup->DisableControls(true);
  try {
    if (lookup->FrameSize() > 0) lookup->SetFrameSize(column->DropDownRows());
    // Must precede the update of lastDropColumn_ further down, which would make the comparison
    // true for any column. The list keeps its knowledge of the link fields when this is true and
    // drops it otherwise.
    dataList_->SetSameColumn(column == lastDropColumn_);
    dataList_->SetField(field);
    dataList_->SetColor(column->Color());
    dataList_->Font()->Assign(*column->Font());
    dataList_->SetDoubleClickSelect(column->DoubleClick());
    dataList_->SetRowCount(column->DropDownRows());
    dataList_->SetWidth(column->DropDownWidth() > 0 ? column->DropDownWidth() : Width());
    lookupRecNo_ = lookup->RecordNo();
    lookupIndexName_ = lookup->IndexName();
    fieldRecNo_ = field->RecordNo();
    lookupFiltered_ = lookup->FilteredRecords();
    lookup->SaveState();
    // Set after SaveState has succeeded, so the error path restores nothing that was not saved.
    lookupStateSaved_ = true;
    column->OnDropDown(this);
    column->OnActivate(this);
    // Stands the lookup table on the record the field refers to, so the list opens there. If that
    // record cannot be reached, the list opens at the first one.
    if (fieldRecNo_ > 0 && lookup->RecordNo() != fieldRecNo_) {
      if (lookup->RecordExists(fieldRecNo_))
        lookup->GotoRecordNo(fieldRecNo_);
      else
        lookup->First();
    }
    dataList_->SetForceActive(true);
    listOpen_ = ListKind::Lookup;
    grid_->dropDownOpen_ = true;
    lastDropColumn_ = column;
    dataList_->ShowBelow(this);
  } catch (...) {
    // Nothing of the drop-down stays behind; the first error propagates.
    try {
      // Cleared before Hide: losing the focus makes the list ask for a close-up, and CloseUp
      // ignores the request once no list counts as open.
      listOpen_ = ListKind::None;
      grid_->dropDownOpen_ = false;
      dataList_->SetForceActive(false);
      if (dataList_->Visible()) dataList_->Hide();
      if (lookupStateSaved_) {
        lookupStateSaved_ = false;
        if (lookup->IndexName() != lookupIndexName_) lookup->SetIndexName(lookupIndexName_);
        lookup->RestoreState();
      }
    } catch (...) {
    }
    // A separate try, so that notifications come back even when restoring the state has failed.
    try {
      lookup->EnableControls(lookupControlsLevel_);
    } catch (...) {
    }
    throw;
  }
}

void TQXGridInplaceEdit::ListBoxClosed(TObject*, bool accept) { CloseUp(accept); }

void TQXGridInplaceEdit::CloseUp(bool accept) {
  // Taking the focus back or hiding the list makes the list ask for a second, cancelling close-up
  // while the first one is running; closing_ turns it away.
  if (closing_ || !DroppedDown()) return;
  closing_ = true;
  try {
    if (listOpen_ == ListKind::Values)
      CloseUpValues(accept);
    else
      CloseUpLookup(accept);
  } catch (...) {
    closing_ = false;
    throw;
  }
  closing_ = false;
}

void TQXGridInplaceEdit::CloseUpValues(bool accept) {
  TQXGridColumn* column = lastDropColumn_;
  // Whatever the write does, the list goes, the editor with it, and the
  // grid takes the focus back.
  auto finish = [&] {
    // The focus leaves the list before it is hidden. The value list is detached last, because the
    // write above still reads its pairs and field.
    if (CanFocus()) SetFocus();
    listBox_->Hide();
    listOpen_ = ListKind::None;
    grid_->dropDownOpen_ = false;
    Discard();
    if (grid_->CanFocus()) grid_->SetFocus();
    listBox_->SetList(nullptr);
  };
  try {
    // The column removed while its list was down: the list closes as if
    // escaped, with no column to tell and nothing written for it.
    if (!column) accept = false;
    if (column) column->OnCloseUp(this);
    TQXCustomField* field = listBox_->Field();
    const int chosen = listBox_->ItemIndex();
    // An accepted but unchanged choice writes nothing: opened on index 2 and accepted on index 2,
    // the record is not even put into edit.
    if (accept && !column->ReadOnly() && grid_->AutoSave() && components::IsFieldReady(field) &&
        components::IsDataSourceActive(field->DataSource()) && chosen != listBox_->DropDownItemIndex()) {
      // Stays empty when no row is chosen, and this empty value is then what the field gets.
      TVariant value;
      if (chosen >= 0 && listBox_->List()) {
        TQXKeyValue pair;
        listBox_->List()->GetItem(static_cast<std::int16_t>(chosen), pair);
        value = pair.Value;
      }
      TQXComDataSource* source = field->DataSource();
      components::ExecuteInTransaction(
          source, false,
          [&] {
            const bool started = components::StartEditing(*source);
            components::SetFieldVariant(field, value);
            // Posts just the edit this write started. A record the user was already editing stays
            // in edit, with the new value among the other changes.
            if (started) source->Post();
          },
          nullptr, nullptr);
      column->OnChange(this);
    }
  } catch (...) {
    // A second error from tidying up is dropped, so the caller sees the one that broke the write.
    try {
      finish();
    } catch (...) {
    }
    throw;
  }
  finish();
}

void TQXGridInplaceEdit::CloseUpLookup(bool accept) {
  TQXGridColumn* column = lastDropColumn_;
  TQXCustomField* field = dataList_->Field();
  TQXCustomTable* lookup = dataList_->LookupTable();
  // May run twice, on the normal path and again from the catch block. Clearing lookupStateSaved_
  // before anything else makes the second run skip the table's state.
  auto restore = [&] {
    dataList_->SetForceActive(false);
    if (dataList_->Visible()) dataList_->Hide();
    if (lookup && lookupStateSaved_) {
      lookupStateSaved_ = false;
      if (lookup->IndexName() != lookupIndexName_) lookup->SetIndexName(lookupIndexName_);
      if (lookup->FilteredRecords() != lookupFiltered_) lookup->SetFilteredRecords(lookupFiltered_);
      lookup->RestoreState();
    }
  };
  auto finish = [&] {
    listOpen_ = ListKind::None;
    grid_->dropDownOpen_ = false;
    Discard();
    if (grid_->CanFocus()) grid_->SetFocus();
    // Notifications come back last, once the table is in its final position and the editor is
    // gone.
    if (lookup) lookup->EnableControls(lookupControlsLevel_);
  };
  try {
    // The column removed while its list was down: the list closes as if
    // escaped, and the lookup table is given back as it was.
    if (!column) accept = false;
    if (column) column->OnCloseUp(this);
    if (accept && !column->ReadOnly() && lookup) {
      if (!lookup->Empty()) {
        dataList_->SetCaptureOldValues(true);
        dataList_->SelectFocused();
      }
      // From here the remembered numbers describe the accepted choice. A cancelled list keeps
      // those taken at drop-down, so the repositioning below serves both cases.
      fieldRecNo_ = field->RecordNo();
      lookupRecNo_ = lookup->RecordNo();
      column->OnChange(this);
    }
    if (CanFocus()) SetFocus();
    // Read before restore, which moves the table off the chosen record.
    acceptedRecNo_ = accept && lookup ? lookup->RecordNo() : 0;
    restore();
    // Opened on record 5 and accepted on 9, lookupRecNo_ is now 9; if the restored state stands on
    // 5, the table is moved on to 9. If the wanted record no longer exists, the text is emptied
    // and both numbers become -1.
    if (lookup && !lookup->Empty() && lookup->RecordNo() != lookupRecNo_) {
      if (lookupRecNo_ > 0 && lookup->RecordExists(lookupRecNo_)) {
        lookup->GotoRecordNo(lookupRecNo_);
      } else {
        SetText(std::string());
        ResetLookupNumbers();
      }
    }
  } catch (...) {
    try {
      restore();
      finish();
    } catch (...) {
    }
    throw;
  }
  finish();
  // The row shows what the choice wrote (or what a refused one left).
  grid_->ReloadCurrentRow();
}

void TQXGridInplaceEdit::ResetLookupNumbers() {
  // Record numbers are tested with "> 0" before use, so -1 means no record to go to.
  fieldRecNo_ = -1;
  lookupRecNo_ = -1;
}

bool TQXGridInplaceEdit::PickListEscape() {
  TQXGridColumn* column = grid_->CurrentColumn();
  if (!column || column->ValueList() || !column->Field() || column->Field()->FieldKind() != qfkLookup) return false;
  // The list must last have been set up for this very field; otherwise the old keys it holds
  // belong to another column.
  if (dataList_->Field() != column->Field() || !dataList_->CanEdit() || !grid_->CellEditable(false)) return false;
  // The keys in force when the list was last opened come back.
  dataList_->RevertValue();
  column->OnChange(this);
  ResetLookupNumbers();
  return true;
}

bool TQXGridInplaceEdit::PickListDelete() {
  TQXGridColumn* column = grid_->CurrentColumn();
  if (!column || !grid_->CellEditable(false)) return false;
  TQXCustomField* field = column->Field();
  if (column->ValueList()) {
    // Without AutoSave the key writes nothing for a value list, the same condition CloseUpValues
    // applies.
    if (!grid_->AutoSave() || !components::IsFieldReady(field)) return false;
    TQXComDataSource* source = field->DataSource();
    components::ExecuteInTransaction(
        source, false,
        [&] {
          const bool started = components::StartEditing(*source);
          components::SetFieldVariant(field, TVariant());
          if (started) source->Post();
        },
        nullptr, nullptr);
    SetText(std::string());
    // The deletion has already gone into the field, so the start text is emptied too; otherwise
    // Esc would bring the old text back into the editor.
    startText_.clear();
  } else if (field && field->FieldKind() == qfkLookup) {
    // The list may not have been opened for this column yet, and it is the list that knows how to
    // write the link fields.
    if (dataList_->Field() != field) dataList_->SetField(field);
    if (!dataList_->CanEdit() || !dataList_->PrepareLookup(true)) return false;
    dataList_->ApplyCurrentLookupRecord(true);
    SetText(std::string());
    startText_.clear();
    ResetLookupNumbers();
  } else {
    return false;
  }
  column->OnChange(this);
  return true;
}

void TQXGridInplaceEdit::PasteFromClipboard() {
  TQXGridColumn* column = grid_->CurrentColumn();
  TQXCustomField* field = column ? column->Field() : nullptr;
  // All refusals come before the clipboard is read, so pasting into a cell that cannot take it
  // leaves the text alone without an error.
  if (grid_->ReadOnly() || !column || column->ReadOnly() || !components::IsFieldReady(field) || field->ReadOnly())
    return;
  TQXComDataSource* source = field->DataSource();
  if (!components::IsDataSourceActive(source) || source->GetReadOnly() || field->FieldKind() != qfkData ||
      IsCounterOrBinaryType(field->FieldType()))
    return;
  if (!Clipboard().HasText()) return;
  const std::string text = Clipboard().AsText();
  const std::string kept = Text();
  const TQXFieldType type = field->FieldType();
  std::string checked;
  try {
    checked = CheckedPasteText(type, text);
  } catch (...) {
    SetText(kept);
    throw;
  }
  IntegerRange range{};
  // Numbers replace the whole text of the editor with the cleaned form: "1,234" pasted where the
  // comma is the separator gives "1234" with the caret after the 4. Other types go on to the base
  // class's own paste.
  if (RangeOf(type, range) || IsFloatType(type) || type == qftCurrency) {
    SetText(checked);
    SetSelStart(static_cast<int>(checked.size()));
    Change();  // the user's change, to be posted
    return;
  }
  TInplaceEditList::PasteFromClipboard();
}

void TQXGridInplaceEdit::Write(TQXComDataSource* source, const std::function<void()>& assign, bool reloadRow) {
  // Posting can make the grid update or hide its editor, which may ask for PostText again; the
  // flag turns that call away until the last callback clears it.
  posting_ = true;
  components::ExecuteInTransaction(
      source, false,
      [&] {
        if (grid_->StartedEdit() && grid_->AutoSave()) {
          source->WithControlsDisabled([&] {
            components::StartEditing(*source);
            assign();
            // Posted without looking at who started the edit: this branch runs when the grid did,
            // on the editor's behalf.
            source->Post();
          });
        } else {
          const bool started = components::StartEditing(*source);
          assign();
          if (started) source->Post();
          // Reached for columns whose data lies in another source than the grid's and for unbound
          // columns; PostText decides which.
          if (reloadRow) grid_->ReloadCurrentRow();
        }
      },
      nullptr, [&] { posting_ = false; });
}

void TQXGridInplaceEdit::PostText() {
  if (posting_ || discarding_) return;
  TQXGridColumn* column = grid_->CurrentColumn();
  if (!column || grid_->ReadOnly() || column->ReadOnly()) return;
  const std::string text = Text();
  const std::int64_t dataRow = RowIndexOf(grid_);
  // A row outside the grid's data rows gives a null object, which OnPutData receives as it is.
  TObject* object = dataRow >= 0 && dataRow < grid_->DataRowCount()
                        ? grid_->RowRecord(static_cast<int>(dataRow)).Object
                        : nullptr;
  TQXCustomField* field = column->Field();
  if (field) {
    TQXComDataSource* source = field->DataSource();
    const bool data = field->FieldKind() == qfkData;
    // A calculated field has no storage to write to, so it takes text when the column has an
    // OnPutData handler and is refused otherwise.
    const bool calculated = field->FieldKind() == qfkCalculated && column->OnPutData;
    if (!components::IsFieldReady(field) || field->ReadOnly() || !components::IsDataSourceActive(source) ||
        source->GetReadOnly() || !(data || calculated))
      return;
    Write(
        source,
        [&] {
          // The text was copied before the edit started, so starting the edit and refreshing the
          // editor cannot alter what is written.
          if (data)
            components::SetFieldText(field, text);
          else
            column->OnPutData(grid_, column, text, object);
        },
        source != grid_->DataSource());
    return;
  }
  TQXComDataSource* source = grid_->DataSource();
  // An unbound column has no field to check, so the handler and a writable, active grid source are
  // the conditions; without a handler the text goes nowhere.
  if (column->OnPutData && components::IsDataSourceActive(source) && !source->GetReadOnly())
    Write(source, [&] { column->OnPutData(grid_, column, text, object); }, true);
}

}  // namespace qx::controls
