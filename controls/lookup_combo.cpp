/*
 * Shows a field's value as text from a lookup table and lets the user choose another record, from
 * a pop-up list or straight from the keyboard. The list reports acceptance or cancellation through
 * CloseUpProc, so whatever owns it decides what happens to the choice. The combo box saves the
 * lookup table's position and index, moves the table while the user chooses, then restores it and
 * writes the choice. With a post button attached the choice waits in pendingValues_ until
 * StorePending applies it. The saved state, the notification level and closing_ are shared by
 * these paths, so a new way out has to release all three.
 */
#include "controls/lookup_combo.h"

#include <algorithm>

#include "controls/navigator.h"
#include "controls/post_button.h"
#include "platform/class_info.h"
#include "platform/colors.h"
#include "platform/ui/stdctrls.h"
#include "platform/ui/themes.h"

namespace qx::controls {

using namespace platform;

namespace {
// How long the drop-down button shows pressed before the list opens (ms).
constexpr int kButtonPressPause = 100;
// The box's text cell starts this many rows below its client area's top.
constexpr int kTextTop = 2;
}  // namespace

// ---------------------------------------------------------------------------
// TQXLookupDataList

TQXLookupDataList::TQXLookupDataList(TComponent* owner) : TQXLookupListBox(owner) {
  SetPopup(true);
  SetSelectOnEnter(false);
}

void TQXLookupDataList::ShowBelow(TControl* control) {
  const TPoint corner = control->ClientToScreen({0, 0});
  const TRect anchor = Bounds(corner.X, corner.Y, control->Width(), control->Height());
  // A positive screenHeight_ takes the place of the system's screen height. The same height goes
  // to both calls below, so popupPlace_ matches where the list is shown.
  const int height = screenHeight_ > 0 ? screenHeight_ : GetSystemMetrics(SM_CYSCREEN);
  popupPlace_ = PopupPosition(anchor, {Width(), Height()}, height);
  ShowPopupBelow(anchor, height);
}

void TQXLookupDataList::KeyDown(std::uint16_t& key, TShiftState shift) {
  // Without an owner's callback there is nobody to close the list, and the keys keep their
  // ordinary meaning in the base class.
  if (Active() && CloseUpProc) {
    const bool alt = (shift & ssAlt) != 0;
    if (key == VK_ESCAPE) {
      // Cleared before the call, because the close-up moves the focus and runs handlers; the key
      // has to count as used by then.
      key = 0;
      CallCloseUp(false);
      return;
    }
    // Enter accepts, and so does Alt with either arrow, the same keys that open the list in the
    // combo box.
    if (key == VK_RETURN || (alt && (key == VK_UP || key == VK_DOWN))) {
      key = 0;
      CallCloseUp(true);
      return;
    }
  }
  TQXLookupListBox::KeyDown(key, shift);
}

void TQXLookupDataList::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
  // The base class handles the press first, so the close-up works with the row this click selected
  // and not the one before it.
  TQXLookupListBox::MouseDown(button, shift, x, y);
  // The scroll bar only moves the list; a row is chosen in the rows.
  if (InScrollBar(x, y)) return;
  // In double-click mode a single click just moves within the list, and DblClick does the
  // accepting.
  if (!DoubleClickSelect() && Visible()) CallCloseUp(true);
}

void TQXLookupDataList::DblClick() {
  TQXLookupListBox::DblClick();
  if (DoubleClickSelect() && Visible()) CallCloseUp(true);
}

// Losing the focus counts as cancelling. This also fires while an owner is closing the list
// itself, which is why owners guard their close-up against re-entry.
void TQXLookupDataList::DoExit() {
  TQXLookupListBox::DoExit();
  if (Visible()) CallCloseUp(false);
}

void TQXLookupDataList::VisibleChanged() {
  // The list box's own refresh is left out: the list is filled once, around
  // the record the drop-down stands the lookup table on.
  TQXLookupControl::VisibleChanged();
  TQXCustomTable* lookup = LookupTable();
  if (!lookup || Designing()) return;
  if (Visible()) {
    // For a different column the link fields worked out earlier do not apply, so PrepareRows has
    // to find them again.
    if (!sameColumn_) linkFieldsKnown_ = false;
    PrepareRows();
    savedFrameSize_ = lookup->FrameSize();
    // Both rows are reset before the record number is set, so SyncToCurrent looks for the table's
    // record without a leftover row from the previous opening.
    SetCurrentRow(-1);
    SetFocusedRow(-1);
    // An inactive or empty table has no record to stand on, which -1 expresses.
    SetCurrentRecNo(!IsDataSourceActive(lookup) || lookup->Empty() ? -1 : lookup->RecordNo());
    SyncToCurrent();
    StopSearch();
  } else {
    // Puts back the number of records the table framed when the list was shown, so each hide
    // relies on a show before it.
    lookup->SetFrameSize(savedFrameSize_);
  }
}

// ---------------------------------------------------------------------------
// TQXDWLookupComboBox

TQXDWLookupComboBox::TQXDWLookupComboBox(TComponent* owner) : TQXLookupControl(owner) {
  SetBorderStyle(bsSingle);
  buttonWidth_ = GetSystemMetrics(SM_CXVSCROLL);
  // SetBounds ignores a requested height unless this flag is set, so code that means to change the
  // height has to wrap its call the same way.
  fontSizing_ = true;
  SetBounds(Left(), Top(), 145, 24);
  fontSizing_ = false;
  list_ = new TQXLookupDataList(this);
  list_->SetParent(this);
  list_->CloseUpProc = [this](bool accept) { CloseUp(accept); };
  // Owned by the pointer and not by a component, so BeforeDestruction decides exactly when it
  // goes.
  searchTimer_ = std::make_unique<TTimer>(nullptr);
  searchTimer_->SetEnabled(false);
  searchTimer_->SetInterval(LookupSearchInterval);
  searchTimer_->SetOnTimer(TNotifyEvent(this, &TQXDWLookupComboBox::TimerFired));
  StopSearch();
}

TQXDWLookupComboBox::~TQXDWLookupComboBox() = default;

void TQXDWLookupComboBox::BeforeDestruction() {
  // The timer goes first, so it cannot fire into a box that is being taken apart; StopSearch tests
  // the pointer for the time after this.
  searchTimer_.reset();
  if (list_) list_->CloseUpProc = nullptr;
  TQXLookupControl::BeforeDestruction();
}

void TQXDWLookupComboBox::Notification(TComponent* component, TOperation operation) {
  TQXLookupControl::Notification(component, operation);
  if (operation != TOperation::opRemove) return;
  // Going through the setter, rather than just clearing the pointer, also switches the box and its
  // list back to posting by themselves.
  if (component == postButton_) SetPostButton(nullptr);
  if (component == list_) list_ = nullptr;
}

void TQXDWLookupComboBox::SetBounds(int left, int top, int width, int height) {
  // Only the font sets the height: the box is always one line of text.
  if (!fontSizing_ && Height() > 0) height = Height();
  TQXLookupControl::SetBounds(left, top, width, height);
}

void TQXDWLookupComboBox::FontChanged() {
  TQXLookupControl::FontChanged();
  Canvas()->Font()->Assign(*Font());
  // One line of text with the frame's height again around it inside the
  // client area (the text is drawn 2 pixels down), and the frame outside.
  const int clientHeight = Canvas()->TextHeight(kRowHeightSample) + GetBorderHeight();
  fontSizing_ = true;
  // The last term is the frame outside the client area. With a text height of 13, a border height
  // of 4 and 4 pixels of outer frame, the client area is 17 and the box 21.
  SetBounds(Left(), Top(), Width(), clientHeight + (Height() - ClientHeight()));
  fontSizing_ = false;
  Redraw();
}

void TQXDWLookupComboBox::SetName(const std::string& name) {
  TQXLookupControl::SetName(name);
  if (list_) list_->SetName(name.empty() ? std::string() : name + "DataList");
  // At design time the box shows its own name; at run time the text stays empty until the data
  // source is read.
  text_ = Designing() ? name : std::string();
}

void TQXDWLookupComboBox::SetEnabled(bool enabled) {
  TQXLookupControl::SetEnabled(enabled);
  if (list_) list_->SetEnabled(enabled);
}

void TQXDWLookupComboBox::SetField(TQXCustomField* value) {
  TQXCustomField* old = Field();
  if (value == old) return;
  TQXLookupControl::SetField(value);
  // Box and list have to stand for the same field, since the list does the writing and the box
  // reads the text.
  list_->SetField(value);
  if (Designing()) {
    text_ = value ? value->FieldName() : Name();
    Redraw();
  } else if (old && value) {
    // Refreshes when one field replaces another; setting the first field or clearing it does not
    // refresh the text here.
    DataSourceNotify(false);
  }
}

void TQXDWLookupComboBox::SetPostButton(TQXDWPostButton* button) {
  // The free notification lets the box drop its pointer when the button is destroyed, so it
  // follows each change of button.
  if (postButton_ && postButton_ != button) postButton_->RemoveFreeNotification(this);
  postButton_ = button;
  if (postButton_) postButton_->FreeNotification(this);
  // Without a button a choice is written as soon as it is made. With one, the list neither posts
  // nor selects on Enter, and CloseUp keeps the choice pending.
  const bool none = button == nullptr;
  list_->SetAutoPost(none);
  list_->SetSelectOnEnter(none);
  SetAutoPost(none);
  // The check needs a working lookup and its source; until there is one, the button is accepted
  // unchecked.
  if (!button || !IsLookupReady()) return;
  try {
    CheckPostButton(this, button, Source());
  } catch (...) {
    // The inner call detaches the refused button and restores automatic posting. It returns at the
    // test above, so it cannot come back here.
    SetPostButton(nullptr);
    throw;
  }
}

void TQXDWLookupComboBox::StorePending(bool noRecalc) {
  // The record whose text the box shows: the list's focused row may have
  // moved since, by a drop-down that was cancelled.
  if (!pendingValues_.empty()) list_->ApplyLinkValues(pendingValues_, noRecalc);
  // Cleared even when there was nothing pending. If applying the values raises an error, these two
  // lines are not reached and the choice remains pending.
  modified_ = false;
  pendingValues_.clear();
}

void TQXDWLookupComboBox::DrawItem(TObject* itemObject, const TRect& rect, TOwnerDrawState state) {
  list_->DrawItem(itemObject, rect, state);
}

void TQXDWLookupComboBox::SelectFocused() { list_->SelectFocused(); }

void TQXDWLookupComboBox::UpdateObject(TObject*& object, TQXControlUpdateObjectMode mode) {
  list_->UpdateObject(object, mode);
}

void TQXDWLookupComboBox::DataSourceNotify(bool force) {
  // The previous result is passed in and replaced, so DropDown can tell from prepared_ whether it
  // still has to prepare.
  prepared_ = PrepareLookup(prepared_);
  if (!Designing()) text_ = prepared_ ? components::GetFieldText(Field(), false) : std::string();
  if (!force) Redraw();
  modified_ = false;
  // The text now shows the field's stored value, so a choice still waiting for the post button is
  // given up with it.
  pendingValues_.clear();
}

void TQXDWLookupComboBox::StopSearch() {
  // The pointer is tested because this can also run once BeforeDestruction has released the timer.
  if (searchTimer_) searchTimer_->SetEnabled(false);
  searchText_.clear();
  searchStarted_ = false;
}

void TQXDWLookupComboBox::TimerFired(TObject*) { StopSearch(); }

// ---- the lookup table's saved state -------------------------------------------

void TQXDWLookupComboBox::SaveLookupState() {
  TQXCustomTable* lookup = LookupTable();
  // One state at a time: a step that did not give its state back has it
  // given back now, so the table's state stack never grows.
  if (stateSaved_) SettleLookupState();
  // Two different records: where the table stands now, for the way back, and the one the field
  // refers to, which Activate moves to.
  savedLookupRecNo_ = lookup->RecordNo();
  fieldRecNo_ = Field()->RecordNo();
  savedIndexName_ = lookup->IndexName();
  lookup->SaveState();
  stateSaved_ = true;
}

void TQXDWLookupComboBox::RestoreLookupState() {
  TQXCustomTable* lookup = LookupTable();
  if (!stateSaved_ || !lookup) return;
  // Cleared first, so a second call, as from an error path, does nothing, and a restore that fails
  // is not tried again.
  stateSaved_ = false;
  // The index goes back before the state, so the saved state is applied under the index it was
  // taken with.
  if (lookup->IndexName() != savedIndexName_) lookup->SetIndexName(savedIndexName_);
  lookup->RestoreState();
}

void TQXDWLookupComboBox::SettleLookupState() {
  TQXCustomTable* lookup = LookupTable();
  if (!stateSaved_ || !lookup) return;
  // Notes the current record so that restoring does not lose it: saved on record 7 and moved to
  // 12, the table gets its old state back and then returns to 12 if that record still exists. 0
  // means there is nothing to return to.
  const std::int64_t recNo = IsDataSourceActive(lookup) && !lookup->Empty() ? lookup->RecordNo() : 0;
  RestoreLookupState();
  if (recNo > 0 && lookup->RecordNo() != recNo && lookup->RecordExists(recNo)) lookup->GotoRecordNo(recNo);
}

void TQXDWLookupComboBox::Activate() {
  // The handler runs before the positioning, so it can change what the table shows; if the field's
  // record is then out of reach, the first record is taken.
  if (OnActivate) OnActivate(this);
  TQXCustomTable* lookup = LookupTable();
  if (fieldRecNo_ > 0 && lookup->RecordNo() != fieldRecNo_) {
    if (lookup->RecordExists(fieldRecNo_))
      lookup->GotoRecordNo(fieldRecNo_);
    else
      lookup->First();
  }
  activatedRecNo_ = lookup->RecordNo();
}

// ---- drop-down and close-up ---------------------------------------------------

void TQXDWLookupComboBox::DropDown() {
  if (IsDroppedDown()) return;
  // Preparation may have failed earlier, when the table was not ready, so it is tried once more at
  // the moment the list is wanted.
  if (!prepared_) {
    prepared_ = PrepareLookup(false);
    if (!prepared_) return;
  }
  TQXCustomTable* lookup = LookupTable();
  // Notifications stay held for as long as the list is down; the level is handed back in CloseUp,
  // or in the error path below.
  savedControlsLevel_ = lookup->DisableControls(true);
  list_->SetForceActive(true);
  try {
    // Saved before OnDropDown and Activate, since both can move the table.
    SaveLookupState();
    if (OnDropDown) OnDropDown(this);
    Activate();
    list_->SetWidth(dropDownWidth_ > 0 ? dropDownWidth_ : Width());
    // A table without a frame, with size 0, is left so.
    if (lookup->FrameSize() > 0) lookup->SetFrameSize(dropDownRows_);
    list_->SetColor(Color());
    list_->Font()->Assign(*Font());
    list_->OnClick = OnClick;
    list_->SetRowCount(dropDownRows_);
    list_->ShowBelow(this);
  } catch (...) {
    // Nothing of the drop-down stays behind: the list is hidden, the
    // table's state, position and notifications come back, and the first
    // error is the one that propagates.
    try {
      // Hiding the list can make it ask for a close-up, which would run CloseUp's handlers for a
      // drop-down that did not succeed. The callback is put back for the next opening.
      list_->CloseUpProc = nullptr;
      if (list_->Visible()) list_->Hide();
      list_->CloseUpProc = [this](bool accept) { CloseUp(accept); };
      list_->SetForceActive(false);
      RestoreLookupState();
    } catch (...) {
    }
    // Kept apart from the block above so that an error there cannot leave the table's
    // notifications held.
    try {
      lookup->EnableControls(savedControlsLevel_);
    } catch (...) {
    }
    throw;
  }
}

void TQXDWLookupComboBox::CloseUp(bool accept) {
  if (closing_ || !IsDroppedDown()) return;
  TQXCustomTable* lookup = LookupTable();
  // Has to be set before SetFocus: the list loses the focus there and asks for a cancelling
  // close-up, which would override an accepted choice.
  closing_ = true;
  auto finish = [&] {
    // The list is hidden while closing_ is still set, for the same reason, and notifications come
    // back when the box is ready for them.
    list_->Hide();
    closing_ = false;
    lookup->EnableControls(savedControlsLevel_);
  };
  try {
    if (CanFocus()) SetFocus();
    if (postButton_) postButton_->SetEnabled(true);
    if (OnCloseUp) OnCloseUp(this);
    list_->SetForceActive(false);
    // Read before the state is restored, while the table still stands on the chosen record; 0
    // records a cancelled list.
    activatedRecNo_ = accept ? lookup->RecordNo() : 0;
    RestoreLookupState();
    const bool empty = lookup->Empty();
    if (!empty && lookup->RecordNo() != savedLookupRecNo_) {
      // Returns the table to the record it stood on before the list opened. If that one is gone,
      // the text is emptied and -1 marks both numbers as unknown.
      if (lookup->RecordExists(savedLookupRecNo_)) {
        lookup->GotoRecordNo(savedLookupRecNo_);
      } else {
        text_.clear();
        fieldRecNo_ = -1;
        savedLookupRecNo_ = -1;
      }
    }
    if (accept && !ReadOnly()) {
      if (!list_->AutoPost()) {
        text_ = list_->GetFocusedText();
        const int row = list_->FocusedRow();
        // The link values are copied out of the focused row, because a later drop-down may move
        // that row before the button is pressed. No valid row gives an empty set, which
        // StorePending skips.
        pendingValues_ = row >= 0 && row < static_cast<int>(list_->RowValues().size())
                             ? list_->RowValues()[static_cast<std::size_t>(row)]
                             : TQXLinkValues();
      } else if (!empty && AutoSave()) {
        list_->SetCaptureOldValues(true);
        list_->SelectFocused();
        if (!Source()->ExecuteFlag()) list_->LoadRow(list_->FocusedRow());
        text_ = list_->GetFocusedText();
      }
      modified_ = true;
      // The write may have changed both positions, so they are read again before OnChange can look
      // at them.
      fieldRecNo_ = Field()->RecordNo();
      savedLookupRecNo_ = lookup->RecordNo();
      if (OnChange) OnChange(this);
    }
  } catch (...) {
    try {
      // Does nothing if the state was already given back before the error occurred.
      RestoreLookupState();
      finish();
    } catch (...) {
      // Covers finish failing before it reached its own reset; otherwise the box would refuse to
      // close up from then on.
      closing_ = false;
    }
    throw;
  }
  finish();
  Redraw();
  // Runs after the list is hidden and notifications are on, and outside the try block, so an error
  // in the handler cannot trigger the tidying a second time.
  if (accept && OnClick) OnClick(this);
}

// ---- keys without the list ------------------------------------------------------

void TQXDWLookupComboBox::ApplyLookupRecord(bool clear) {
  TQXCustomTable* lookup = LookupTable();
  activatedRecNo_ = lookup->RecordNo();
  // With a post button the step is merely noted in activatedRecNo_; nothing is written and no
  // change is reported.
  if (postButton_) return;
  fieldRecNo_ = Field()->RecordNo();
  // Replaces the number saved by SaveLookupState with the record now chosen. Restoring the state
  // moves the table back, and the lines below then return it to the choice instead of the old
  // record.
  savedLookupRecNo_ = lookup->RecordNo();
  ApplyCurrentLookupRecord(clear);
  RestoreLookupState();
  if (!lookup->Empty() && lookup->RecordNo() != savedLookupRecNo_ && lookup->RecordExists(savedLookupRecNo_))
    lookup->GotoRecordNo(savedLookupRecNo_);
  if (OnChange) OnChange(this);
  if (OnClick) OnClick(this);
  // The choice has been written already, so nothing is left for the post button to store.
  modified_ = false;
}

void TQXDWLookupComboBox::PrepareStep() {
  StopSearch();
  // The state has to be saved before Activate, which moves the table and relies on the field's
  // record number set here. KeyPress takes the same two steps but skips StopSearch, to keep the
  // text typed so far.
  SaveLookupState();
  Activate();
}

void TQXDWLookupComboBox::KeyDown(std::uint16_t& key, TShiftState shift) {
  TQXLookupControl::KeyDown(key, shift);
  // The base class may have used the key up, and an open list handles its own keys.
  if (key == 0 || IsDroppedDown()) return;
  const bool alt = (shift & ssAlt) != 0;
  const bool ctrl = (shift & ssCtrl) != 0;
  const bool plain = (shift & (ssShift | ssAlt | ssCtrl)) == 0;
  TQXCustomTable* lookup = LookupTable();
  // Whatever the step does, a state it saved and did not give back is
  // given back when it ends.
  auto step = [&](auto&& work) {
    if (!CanEdit()) return;
    WithSettledState([&] {
      PrepareStep();
      work();
    });
  };
  if (key == VK_ESCAPE && plain) {
    step([&] { list_->RevertValue(); });
  } else if (key == VK_DELETE && plain) {
    step([&] { ApplyLookupRecord(true); });
  } else if (key == VK_RETURN || (alt && (key == VK_UP || key == VK_DOWN))) {
    // Consumed: passed on, the key would move the focus away from the list
    // that has just opened, and that closes it.
    key = 0;
    StopSearch();
    DropDown();
  } else if ((key == VK_DOWN || key == VK_UP) && !alt) {
    const bool down = key == VK_DOWN;
    step([&] {
      // At either end the table stays put, but the record is applied all the same, so the step
      // writes the end record again.
      if (down && !lookup->Eof())
        lookup->Next();
      else if (!down && !lookup->Bof())
        lookup->Prior();
      ApplyLookupRecord(false);
    });
  } else if (ctrl && (key == VK_INSERT || key == 'C')) {
    // Copies the text as shown, which can be a pending choice the field does not hold yet.
    Clipboard().SetAsText(text_);
  }
}

void TQXDWLookupComboBox::KeyPress(char& key) {
  TQXLookupControl::KeyPress(key);
  TQXCustomTable* lookup = LookupTable();
  // Also ignored while the table's notifications are held, since a search would move a table that
  // someone else is working on.
  if (key == 0 || IsDroppedDown() || !lookup || !lookup->ControlsEnabled()) return;
  TQXCustomField* result = IsLookupReady() ? Field()->ResultField() : nullptr;
  const bool textResult = result && (result->FieldType() == qftLongString || result->FieldType() == qftWideString);
  const auto code = static_cast<unsigned char>(key);
  // Searching by typing needs a text result. Control codes such as Backspace end the search
  // instead of shortening the typed text.
  if (!textResult || code < 32) {
    StopSearch();
    return;
  }
  if (!CanEdit()) return;
  WithSettledState([&] {
    SaveLookupState();
    Activate();
    // Stopped while the search runs, so the typed text cannot be cleared halfway through.
    searchTimer_->SetEnabled(false);
    // Typed characters add up: "b" and then "e" search for "be". searchStarted_ is false for the
    // first character and true for those that follow, until StopSearch resets it.
    searchText_ += key;
    lookup->Locate({result->FieldName()}, {searchText_}, searchStarted_, kLookupLocateOptions);
    searchStarted_ = true;
    ApplyLookupRecord(false);
  });
  // The wait starts afresh after each character; when it runs out, TimerFired clears the text and
  // the next key begins a new search.
  searchTimer_->SetEnabled(true);
}

// ---- mouse ----------------------------------------------------------------------

void TQXDWLookupComboBox::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
  TQXLookupControl::MouseDown(button, shift, x, y);
  if (button != TMouseButton::mbLeft) return;
  const TRect client = ClientRect();
  // The right edge itself is outside: with a client width of 141 and a button 17 wide, x from 124
  // to 140 hits the button.
  if (x >= client.Right - buttonWidth_ && x < client.Right)
    ButtonClick();
  else if (CanFocus())
    SetFocus();
}

void TQXDWLookupComboBox::ButtonClick() {
  if (IsDroppedDown()) return;
  pressed_ = true;
  // Repaint rather than Redraw on both sides of the pause, so the pressed look is on screen before
  // the wait and gone before the list opens.
  Repaint();
  // The button is seen pressed for a moment before the list opens.
  TimerService().Pause(kButtonPressPause);
  pressed_ = false;
  Repaint();
  DropDown();
}

void TQXDWLookupComboBox::DblClick() {
  TQXLookupControl::DblClick();
  DropDown();
}

void TQXDWLookupComboBox::SetHot(bool on) {
  // Mouse moves arrive in quick succession; without this test each one would redraw the box.
  if (hot_ == on) return;
  hot_ = on;
  Redraw();
}

void TQXDWLookupComboBox::MouseMove(TShiftState shift, int x, int y) {
  TQXLookupControl::MouseMove(shift, x, y);
  // The hot look exists in the themed button alone, so without themed drawing there is nothing to
  // track.
  if (!UseThemedDrawing) return;
  const TRect client = ClientRect();
  SetHot(x >= client.Right - buttonWidth_ && x < client.Right && y >= client.Top && y < client.Bottom);
}

void TQXDWLookupComboBox::MouseLeave() {
  TQXLookupControl::MouseLeave();
  if (UseThemedDrawing) SetHot(false);
}

// ---- painting -------------------------------------------------------------------

int TQXDWLookupComboBox::TextBaseline() const {
  // Measures on a scratch bitmap, which leaves the control's own canvas and its font untouched in
  // a const method.
  platform::TBitmap probe(1, 1);
  probe.Canvas()->Font()->Assign(*Font());
  // Painted with the canvas at the client offset, the text's cell kTextTop
  // rows below it.
  return ClientOffset().Y + kTextTop + probe.Canvas()->TextAscent();
}

void TQXDWLookupComboBox::Paint() {
  if (!Visible()) return;
  NotifyOnFirstPaint();
  TCanvas* canvas = Canvas();
  canvas->Font()->Assign(*Font());
  const TColor savedBrush = canvas->Brush()->Color();
  const TColor savedFont = canvas->Font()->Color();
  const TRect client = ClientRect();
  const bool dropped = IsDroppedDown();
  TRect button{client.Right - buttonWidth_, client.Top, client.Right, client.Bottom};
  if (UseThemedDrawing && ThemeServices().ThemesEnabled()) {
    // The order sets the priority: disabled beats everything, and an open list shows the normal
    // button even if it is pressed or under the mouse.
    TThemedComboBox element = !Enabled() ? TThemedComboBox::tcDropDownButtonDisabled
                              : dropped  ? TThemedComboBox::tcDropDownButtonNormal
                              : pressed_ ? TThemedComboBox::tcDropDownButtonPressed
                              : hot_     ? TThemedComboBox::tcDropDownButtonHot
                                         : TThemedComboBox::tcDropDownButtonNormal;
    ThemeServices().DrawElement(*canvas, element, button);
  } else {
    unsigned state = DFCS_SCROLLCOMBOBOX;
    if (!Enabled()) state |= DFCS_INACTIVE;
    if (pressed_ && !dropped) state |= DFCS_FLAT | DFCS_PUSHED;
    canvas->DrawFrameControl(button, DFC_SCROLL, state);
  }
  // While the list is down the box is not highlighted, as the selection is shown in the list.
  const bool focused = Focused() && !dropped;
  if (!Enabled()) {
    canvas->Brush()->SetColor(Color());
    canvas->Font()->SetColor(clGrayText);
  } else if (!focused) {
    canvas->Brush()->SetColor(Color());
  } else {
    canvas->Brush()->SetColor(clHighlight);
    canvas->Font()->SetColor(clHighlightText);
  }
  TRect textRect{client.Left + 1, client.Top + 1, client.Right - buttonWidth_ - 1, client.Bottom - 1};
  // Fills up to the client edges, while the text is clipped one pixel further in, so no stale
  // pixels stay around it.
  canvas->FillRect(TRect{client.Left, client.Top, client.Right - buttonWidth_, client.Bottom});
  const int width = canvas->TextWidth(text_);
  int x = textRect.Left + 1;
  switch (GetAlignment()) {
    // With a text area from 1 to 123 and a text 50 wide, right alignment starts at 123 - 50 - 2 =
    // 71 and centring at 1 + (122 - 50) / 2 = 37.
    case platform::taRightJustify: x = textRect.Right - width - 2; break;
    case platform::taCenter: x = textRect.Left + (textRect.Width() - width) / 2; break;
    default: break;
  }
  // Text wider than the box would start left of it: a width of 200, aligned right, gives -79.
  // Starting at the client edge instead keeps the beginning readable.
  x = std::max(x, client.Left);
  canvas->TextRect(textRect, x, kTextTop, text_);
  if (focused)
    canvas->DrawFocusRect(
        TRect{client.Left + 1, client.Top + 1, client.Right - buttonWidth_ - 1, client.Bottom - 1});
  // The canvas outlives this call, so the colours changed above are put back for whoever draws
  // next.
  canvas->Brush()->SetColor(savedBrush);
  canvas->Font()->SetColor(savedFont);
}

const TMetaClass& TQXDWLookupComboBox::StaticClass() {
  // A local static, built on the first call; later calls return the same object, so references to
  // it stay valid.
  static const TMetaClass meta = TMetaClass::Of<TQXDWLookupComboBox, TQXLookupControl>(
      "TQXDWLookupComboBox", [](TClassBuilder<TQXDWLookupComboBox>& b) {
        using C = TQXDWLookupComboBox;
        b.Boolean("AutoSave", &C::AutoSave, &C::SetAutoSave).Default(0);
        b.Boolean("DoubleClick", &C::DoubleClick, &C::SetDoubleClick).Default(0);
        b.Integer("DropDownRows", &C::DropDownRows, &C::SetDropDownRows).Default(7);
        b.Integer("DropDownWidth", &C::DropDownWidth, &C::SetDropDownWidth).Default(0);
        b.Boolean("OwnerDrawList", &C::OwnerDrawList, &C::SetOwnerDrawList).Default(0);
        b.Component("PostButton", &C::PostButton, &C::SetPostButton);
        b.Enum("BorderStyle", BorderStyleType(), LookupBorderStyle(), &TQXLookupControl::SetLookupBorderStyle)
            .Default(bsSingle);
        b.Event("OnActivate", "TNotifyEvent", &C::OnActivate);
        b.Event("OnChange", "TNotifyEvent", &C::OnChange);
        b.Event("OnCloseUp", "TNotifyEvent", &C::OnCloseUp);
        b.Event("OnDropDown", "TNotifyEvent", &C::OnDropDown);
        b.Event("OnDrawListItem", "TQXDrawItemEvent", &C::OnDrawListItem, &C::SetOnDrawListItem);
        b.Event("OnUpdateListObject", "TQXControlUpdateObjectEvent", &C::OnUpdateListObject, &C::SetOnUpdateListObject);
      });
  return meta;
}

}  // namespace qx::controls
