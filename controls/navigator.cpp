/*
 * Runs a bar of eleven record buttons and two standalone actions over a data source. A click, a
 * tick of the held-button timer or a command key ends in the button's Click, which calls
 * ClickButton on the navigator, and that runs the matching source method. Changes come back as
 * notifications, whose code tells DataSourceNotify which buttons to switch on or off. Buttons and
 * navigator share the press state and the focused index, which the buttons' Paint reads. Sizing
 * works both ways: an outer size gives the button size, and the layout then fits the outer size to
 * the buttons.
 */
#include "controls/navigator.h"

#include <algorithm>
#include <cctype>

#include "components/table.h"
#include "controls/data_controls.h"
#include "platform/application.h"
#include "foundation/utils.h"
#include "platform/class_info.h"
#include "platform/locale_settings.h"
#include "platform/ui/stdctrls.h"
#include "platform/ui/themes.h"
#include "platform/ui/types.h"

namespace qx::controls {

using namespace platform;
using components::qncCancelled;
using components::qncClosed;
using components::qncControlsEnabled;
using components::qncDeleted;
using components::qncEditStarted;
using components::qncAppended;
using components::qncKeyPosted;
using components::qncNext;
using components::qncOpened;
using components::qncPrior;
using components::qncRecordChanged;
using components::qncRefreshed;
using components::qncScrolled;

const int LookupSearchInterval = 1500;
// Once, at start-up: themed drawing needs the platform's visual styles and
// a Windows of XP (version code 8) or later.
bool UseThemedDrawing = ThemeServices().ThemesEnabled() && GetWindowsVersion() >= 8;

namespace {

// The order must be that of TQXNavigateType, since a button draws the image whose index is its
// type. Each name is also the tail of three glyph names, as in 13DFIRST, 13EFIRST and 13HFIRST.
constexpr const char* kNames[kNavigateTypeCount] = {"FIRST", "PRIOR",  "NEXT",   "LAST",   "REFRESH", "INSERT",
                                                     "EDIT",  "POST",   "CANCEL", "DELETE", "RECALL"};
// Indexed by TQXNavigateType, like the captions below; a change in the order of one table must be
// made in the others too.
constexpr const char* kHints[kNavigateTypeCount] = {
    "First record",  "Prior record", "Next record", "Last record",   "Refresh data",  "Insert record",
    "Edit record",   "Post edit",    "Cancel edit", "Delete record", "Recall record"};
constexpr const char* kCaptions[kNavigateTypeCount] = {"&First",  "&Prior", "&Next",   "&Last",   "&Refresh", "&Insert",
                                                       "&Edit",   "P&ost",  "&Cancel", "&Delete", "R&ecall"};
// The position here becomes the image index in the grid list, so a new glyph belongs at the end.
constexpr const char* kGridGlyphs[] = {"6X11ARROW", "6X11EDIT", "6X11INSERT", "6X11MULTIARROW", "6X11MULTIDOT"};
constexpr int kSeparatorWidth = 2;
// Milliseconds from the press to the first repeat; TimerFired then changes over to the shorter
// interval below.
constexpr int kFirstHeldInterval = 200;
constexpr int kHeldInterval = 20;
// Buttons other than Prior and Next do not repeat: their timer is set far
// beyond any press.
constexpr int kNoRepeatInterval = 604800000;
bool Editing(TQXComDataSource& source) {
  const std::uint8_t state = source.State();
  return state == qdsEdit || state == qdsInsert;
}

// The unit's shared objects, built on first use.
struct Unit {
  TImageList enabled, disabled, hot, grid;
  std::vector<std::string> hints, captions;

  // Loads the three button lists in step, so that one index gives the same button in its disabled,
  // enabled and hot look.
  Unit() {
    TBitmap bitmap;
    LoadGlyph("13DFIRST", bitmap);
    // The lists need their image size before the first image is added; the first glyph sets it for
    // the rest.
    for (TImageList* list : {&enabled, &disabled, &hot}) list->SetSize(bitmap.Width(), bitmap.Height());
    for (const char* name : kNames) {
      LoadGlyph(std::string("13D") + name, bitmap);
      // Fuchsia pixels are the mask and come out transparent.
      disabled.AddMasked(bitmap, clFuchsia);
      LoadGlyph(std::string("13E") + name, bitmap);
      enabled.AddMasked(bitmap, clFuchsia);
      LoadGlyph(std::string("13H") + name, bitmap);
      hot.AddMasked(bitmap, clFuchsia);
    }
    // The grid glyphs have a size of their own, taken from the first of them.
    LoadGlyph("6X11ARROW", bitmap);
    grid.SetSize(bitmap.Width(), bitmap.Height());
    for (const char* name : kGridGlyphs) {
      LoadGlyph(name, bitmap);
      grid.AddMasked(bitmap, clFuchsia);
    }
    hints.assign(std::begin(kHints), std::end(kHints));
    captions.assign(std::begin(kCaptions), std::end(kCaptions));
  }
};

Unit& TheUnit() {
  // A local static is built on the first call, not at program start, and its construction is
  // guarded when several threads come at once.
  static Unit unit;
  return unit;
}

// The held-button timer clicks again just for these two moves.
bool Repeats(TQXNavigateType type) { return type == qntPrior || type == qntNext; }

// Runs work with the re-entrancy flag set, and clears it however work ends.
template <class Work>
void Guarded(bool& flag, Work&& work) {
  // A nested call is dropped, not queued: its work does not run later.
  if (flag) return;
  flag = true;
  try {
    work();
  } catch (...) {
    flag = false;
    throw;
  }
  flag = false;
}

}  // namespace

TImageList& NavigatorEnabledGlyphs() { return TheUnit().enabled; }
TImageList& NavigatorDisabledGlyphs() { return TheUnit().disabled; }
TImageList& NavigatorHotGlyphs() { return TheUnit().hot; }
TImageList& GridIndicatorGlyphs() { return TheUnit().grid; }
const std::vector<std::string>& NavigatorHints() { return TheUnit().hints; }
const std::vector<std::string>& NavigatorCaptions() { return TheUnit().captions; }

// Tells whether the short date format lacks a four-digit year. The format is put in upper case
// first, so "dd.mm.yy" gives true and "dd/mm/yyyy" gives false; an empty format gives true.
bool ShortYearDateFormat() {
  std::string format = FormatSettings().ShortDateFormat;
  // The parameter is unsigned char because toupper is undefined for negative char values.
  std::transform(format.begin(), format.end(), format.begin(), [](unsigned char c) { return std::toupper(c); });
  return format.find("YYYY") == std::string::npos;
}

// A null source counts as inactive, so callers need no check of their own.
bool IsDataSourceActive(const TQXComDataSource* source) { return source && source->Active(); }

// ---------------------------------------------------------------------------
// TQXNavigatorButton

TQXNavigatorButton::TQXNavigatorButton(TComponent* owner)
    : TSpeedButton(owner), repeatTimer_(std::make_unique<TTimer>()) {
  // A starting size; the navigator's layout sets the real bounds.
  SetBounds(0, 0, 24, 24);
  // The timer stays off until a left press starts it, because Paint takes a running timer as the
  // sign of a mouse press.
  repeatTimer_->SetEnabled(false);
  repeatTimer_->SetOnTimer(TNotifyEvent(this, &TQXNavigatorButton::TimerFired));
}

TQXNavigatorButton::~TQXNavigatorButton() = default;

void TQXNavigatorButton::Click() {
  // A disabled button does not act, whoever clicks it.
  if (!Enabled()) return;
  // The button's own click handling comes first, then the navigator's action. The navigator
  // pointer is null once the navigator has begun its destruction, and then the action is left out.
  TSpeedButton::Click();
  if (navigator_) navigator_->ClickButton(index_);
}

// One tick of a held button. With Prior held down, the ticks come at about 200, 220, 240 ms and so
// on, and each makes one move through Click.
void TQXNavigatorButton::TimerFired(TObject*) {
  repeatTimer_->SetInterval(kHeldInterval);
  if (!Repeats(index_)) repeatTimer_->SetEnabled(false);
  // A button that went disabled while held (the end was reached) stops.
  if (!Enabled()) {
    // The move made by the previous tick can have switched this button off through the source's
    // notification, so the check comes before the next click.
    repeatTimer_->SetEnabled(false);
    return;
  }
  // A failing move stops the repeat: one error, not one every 20 ms.
  try {
    Click();
  } catch (...) {
    repeatTimer_->SetEnabled(false);
    throw;
  }
}

// Marks the press in the navigator, moves the focus frame to this button and starts the repeat
// timer. Without a navigator the button acts as a plain speed button.
void TQXNavigatorButton::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
  if (!navigator_) {
    TSpeedButton::MouseDown(button, shift, x, y);
    return;
  }
  // The press state is 1 for a mouse press, 2 for a key press and 0 for none. It belongs to the
  // whole bar, so Paint needs a second sign to tell which button is down.
  navigator_->pressState_ = 1;
  if (button != TMouseButton::mbLeft) {
    TSpeedButton::MouseDown(button, shift, x, y);
    return;
  }
  const int old = navigator_->focusedButton_;
  // Both indexes are set before SetFocus below: DoEnter copies lastFocusedButton_ into
  // focusedButton_, and with the old value there the frame would jump back to the button focused
  // before.
  navigator_->focusedButton_ = navigator_->lastFocusedButton_ = index_;
  // The old button must lose its frame; an old value of 255, meaning no button, is ignored by
  // RepaintButton.
  navigator_->RepaintButton(old);
  if (navigator_->TabStop() && !navigator_->Focused() && navigator_->CanFocus()) navigator_->SetFocus();
  TSpeedButton::MouseDown(button, shift, x, y);
  // The timer also starts for buttons that do not repeat, since its running state makes Paint draw
  // the button sunken; the long interval keeps the tick away.
  repeatTimer_->SetInterval(Repeats(index_) ? kFirstHeldInterval : kNoRepeatInterval);
  repeatTimer_->SetEnabled(true);
}

void TQXNavigatorButton::MouseUp(TMouseButton button, TShiftState shift, int x, int y) {
  if (navigator_) navigator_->pressState_ = 0;
  TSpeedButton::MouseUp(button, shift, x, y);
  // Only a left press started the timer, so the release of another button leaves it as it is.
  if (button == TMouseButton::mbLeft) {
    repeatTimer_->SetEnabled(false);
    // Draws the button again without its sunken edge.
    Invalidate();
  }
}

void TQXNavigatorButton::MouseEnter() {
  // Paint reads this flag to choose the hot glyph, so entering and leaving both ask for a repaint.
  mouseInside_ = true;
  TSpeedButton::MouseEnter();
  Invalidate();
}

void TQXNavigatorButton::MouseLeave() {
  mouseInside_ = false;
  TSpeedButton::MouseLeave();
  Invalidate();
}

void TQXNavigatorButton::EnabledChanged() {
  TSpeedButton::EnabledChanged();
  // The glyph list depends on the enabled state, so the button must be drawn again.
  Invalidate();
}

// Draws from back to front: the base button, the sunken edge, the face, the focus frame and last
// the glyph, so that no later fill covers it.
void TQXNavigatorButton::Paint() {
  if (!navigator_ || !Visible()) return;
  TSpeedButton::Paint();
  TCanvas& c = *Canvas();
  TRect r = ClientRect();
  // For the mouse, the running timer tells which button is down; for a key press, the focused
  // index does.
  const bool pressed = (navigator_->pressState_ == 1 && repeatTimer_->Enabled()) ||
                       (navigator_->pressState_ == 2 && navigator_->focusedButton_ == index_);
  if (pressed) {
    TRect edge = r;
    c.DrawEdge(edge, EDGE_SUNKEN, BF_RECT);
  }
  if (!UseThemedDrawing && !Flat()) {
    c.Brush()->SetStyle(bsSolid);
    c.Brush()->SetColor(navigator_->Color());
    // The inset of 2 pixels on each side keeps the edge drawn before from being painted over.
    c.FillRect(TRect{r.Left + 2, r.Top + 2, r.Right - 2, r.Bottom - 2});
  }
  const TImageList* glyphs = &NavigatorEnabledGlyphs();
  // In the designer the button's own state is ignored: the constructor leaves the buttons
  // disabled, and they would all show grey there.
  if (navigator_->Designing()) {
    if (!navigator_->Enabled()) glyphs = &NavigatorDisabledGlyphs();
  } else if (!navigator_->Enabled() || !Enabled()) {
    glyphs = &NavigatorDisabledGlyphs();
  } else {
    if (mouseInside_) glyphs = &NavigatorHotGlyphs();
  }
  // The frame shows just at run time and just when the bar can take the focus by Tab. DoExit sets
  // the focused index to 255, which matches no button, so the frame goes away with the focus.
  if (!navigator_->Designing() && navigator_->TabStop() && navigator_->focusedButton_ == index_) {
    const TRect focus{r.Left + 3, r.Top + 3, r.Right - 3, r.Bottom - 3};
    c.Brush()->SetColor(clBlack);
    if (UseThemedDrawing) {
      c.Brush()->SetStyle(bsClear);
      c.RoundRect(focus.Left, focus.Top, focus.Right, focus.Bottom, 3, 3);
    } else {
      c.FrameRect(focus);
    }
  }
  // Centres the glyph with the navigator's button size: a button 24 wide and a glyph 16 wide leave
  // (24 - 16) / 2 = 4 pixels on the left.
  glyphs->Draw(c, (navigator_->buttonWidth_ - glyphs->Width()) / 2, (navigator_->buttonHeight_ - glyphs->Height()) / 2,
               index_);
}

// ---------------------------------------------------------------------------
// TQXDWNavigator

TQXDWNavigator::TQXDWNavigator(TComponent* owner) : TCustomPanel(owner) {
  // Held until the last button exists. The calls below can change the size, and a layout run now
  // would walk over buttons not made yet.
  layingOut_ = true;
  TCustomPanel::SetBevelOuter(bvNone);
  SetParentColor(false);
  SetCaption("");
  // The navigator is passed as the owner of the separator and the buttons, so the pointers kept
  // here are plain ones and are not deleted in this class.
  separator_ = new TBevel(this);
  separator_->SetParent(this);
  separator_->SetShape(bsSpacer);
  separator_->SetVisible(false);
  separator_->SetBounds(0, 0, kSeparatorWidth, buttonHeight_);
  if (Designing()) hints_ = NavigatorHints();
  for (int i = 0; i < kNavigateTypeCount; ++i) {
    auto* b = new TQXNavigatorButton(this);
    b->navigator_ = this;
    b->index_ = static_cast<TQXNavigateType>(i);
    // Buttons start disabled; the notifications of an open source switch them on.
    b->SetEnabled(false);
    b->SetVisible(InSet(visibleButtons_, i));
    b->SetHint(NavigatorHints()[static_cast<std::size_t>(i)]);
    b->SetParent(this);
    buttons_[static_cast<std::size_t>(i)] = b;
  }
  layingOut_ = false;
  Layout();
}

TQXDWNavigator::~TQXDWNavigator() = default;

void TQXDWNavigator::BeforeDestruction() {
  // The link is cut first, so that no notification reaches the buttons while the navigator is
  // taken down.
  SetDataSource(nullptr);
  // The buttons can outlive this point and still get clicks or paints; they test this pointer
  // before using the navigator.
  for (TQXNavigatorButton* b : buttons_) b->navigator_ = nullptr;
  TCustomPanel::BeforeDestruction();
}

void TQXDWNavigator::SetDataSource(TQXComDataSource* source) {
  if (source == dataSource_) return;
  RelinkDataSource(this, dataSource_, source, &TQXDWNavigator::LinkNotify);
  // While a form is read nothing is updated here; the first Paint brings the buttons up to date
  // instead.
  if (!Loading()) DataSourceNotify(false);
}

void TQXDWNavigator::Notification(TComponent* component, TOperation operation) {
  TCustomPanel::Notification(component, operation);
  // The source is being destroyed, so the pointer to it must be dropped now.
  if (operation == TOperation::opRemove && component == dataSource_) SetDataSource(nullptr);
}

void TQXDWNavigator::LinkNotify(TComponent*) {
  // A hidden navigator skips notifications, and VisibleChanged catches up when it is shown. The
  // flag drops a notification that arrives while one is being handled.
  if (Visible()) Guarded(notifying_, [this] { DataSourceNotify(false); });
}

void TQXDWNavigator::SetButtonEnabled(int type, bool on) { buttons_[static_cast<std::size_t>(type)]->SetEnabled(on); }

// Prior copies the state of First, and Next that of Last, so each source button must be set before
// its copy. Needs a linked source.
void TQXDWNavigator::UpdateMoveButtons() {
  SetButtonEnabled(qntFirst, !dataSource_->Bof());
  SetButtonEnabled(qntPrior, buttons_[qntFirst]->Enabled());
  SetButtonEnabled(qntLast, !dataSource_->Eof());
  SetButtonEnabled(qntNext, buttons_[qntLast]->Enabled());
  SetButtonEnabled(qntRefresh, true);
}

void TQXDWNavigator::DisableEditButtons() {
  // Relies on the enum order: Insert up to Recall are the last six types, with all the editing
  // buttons among them.
  for (int i = qntInsert; i <= qntRecall; ++i) SetButtonEnabled(i, false);
}

// Sets the whole bar from the state of the source, without looking at a notification code. The
// order matters, as later buttons copy earlier ones: Insert feeds Delete, which feeds Edit and
// Recall, and Post feeds Cancel. A writable source that is empty and browsing gets Insert on and
// the other five editing buttons off.
void TQXDWNavigator::UpdateButtons() {
  UpdateMoveButtons();
  if (readOnly_) {
    DisableEditButtons();
    return;
  }
  SetButtonEnabled(qntInsert, !dataSource_->GetReadOnly());
  SetButtonEnabled(qntDelete, buttons_[qntInsert]->Enabled() && !dataSource_->Empty());
  SetButtonEnabled(qntEdit, buttons_[qntDelete]->Enabled());
  SetButtonEnabled(qntPost, Editing(*dataSource_));
  SetButtonEnabled(qntCancel, buttons_[qntPost]->Enabled());
  SetButtonEnabled(qntRecall, buttons_[qntDelete]->Enabled());
}

// Editing: Post and Cancel on, the others off; browsing: the reverse.
void TQXDWNavigator::SetEditButtons(bool editing) {
  // The navigator's own ReadOnly comes before the state asked for, so Post and Cancel stay off as
  // well.
  if (readOnly_) {
    DisableEditButtons();
    return;
  }
  SetButtonEnabled(qntPost, editing);
  SetButtonEnabled(qntCancel, editing);
  for (int i : {qntEdit, qntInsert, qntDelete, qntRecall}) SetButtonEnabled(i, !editing);
}

// With force the buttons are set from the source's current state, for a first paint or a return to
// view; otherwise the notification code picks the smallest update that fits.
void TQXDWNavigator::DataSourceNotify(bool force) {
  const std::uint8_t code = dataSource_ ? dataSource_->NotifyCode() : 0;
  // An inactive source gets through for one case: an unforced closed notification from a linked
  // source. A null source stops here, so the code below may use dataSource_ freely.
  if (!IsDataSourceActive(dataSource_) && (force || !dataSource_ || code != qncClosed)) return;
  // Edit, Delete and Recall need a record to work on, so an empty source turns them off; Insert is
  // not touched.
  auto editFromBrowse = [this] {
    if (readOnly_) {
      DisableEditButtons();
      return;
    }
    const bool hasRecords = !dataSource_->Empty();
    SetButtonEnabled(qntEdit, hasRecords);
    SetButtonEnabled(qntDelete, hasRecords);
    SetButtonEnabled(qntRecall, hasRecords);
  };
  // Like UpdateMoveButtons but without Refresh, whose state does not depend on the position.
  auto moveButtons = [this] {
    SetButtonEnabled(qntLast, !dataSource_->Eof());
    SetButtonEnabled(qntNext, buttons_[qntLast]->Enabled());
    SetButtonEnabled(qntFirst, !dataSource_->Bof());
    SetButtonEnabled(qntPrior, buttons_[qntFirst]->Enabled());
  };
  if (force) {
    UpdateMoveButtons();
    if (readOnly_) {
      DisableEditButtons();
    } else {
      SetButtonEnabled(qntInsert, !dataSource_->GetReadOnly());
      editFromBrowse();
    }
    return;
  }
  switch (code) {
    case qncControlsEnabled:
    case qncOpened:
      // Gives back the enabled state last asked for through SetEnabled, which closing the source
      // had overridden.
      TCustomPanel::SetEnabled(enabledValue_);
      UpdateButtons();
      break;
    case qncClosed:
      // Calls the base setter, not the navigator's own, so that enabledValue_ keeps the owner's
      // wish for the next opening.
      TCustomPanel::SetEnabled(false);
      for (int i = 0; i < kNavigateTypeCount; ++i) SetButtonEnabled(i, false);
      break;
    case qncNext:
    case qncPrior:
    case qncScrolled:
      moveButtons();
      break;
    case qncRefreshed:
      UpdateMoveButtons();
      editFromBrowse();
      break;
    case qncAppended:
      UpdateMoveButtons();
      // An appended record is already being edited, so Post and Cancel come on at once.
      SetEditButtons(true);
      break;
    case qncDeleted:
      moveButtons();
      editFromBrowse();
      break;
    case qncEditStarted:
      SetEditButtons(true);
      break;
    case qncCancelled:
    case qncKeyPosted:
      SetEditButtons(false);
      break;
    case qncRecordChanged:
      // While a record is in edit or insert the buttons stay as they are, so Post and Cancel
      // remain within reach.
      if (!Editing(*dataSource_)) SetEditButtons(false);
      break;
    default:
      break;
  }
}

bool TQXDWNavigator::Confirm(const char* question) const {
  // With confirmation turned off the answer is yes, and no box is shown.
  if (!confirmDelete_) return true;
  Application& app = Application::Instance();
  return app.MessageBox(question, app.Title(), MB_ICONWARNING | MB_OKCANCEL) == IDOK;
}

// The common end of mouse, timer and keyboard clicks. CanActionProc may veto first; then the
// source must be active with its controls enabled, or nothing happens. An error from the source
// passes to the caller and leaves out OnClick.
void TQXDWNavigator::ClickButton(TQXNavigateType type) {
  bool canAction = true;
  if (CanActionProc) CanActionProc(this, type, canAction);
  if (!canAction || !IsDataSourceActive(dataSource_) || !dataSource_->ControlsEnabled()) return;
  TQXComDataSource& source = *dataSource_;
  switch (type) {
    case qntFirst: source.First(); break;
    case qntPrior: source.Prior(); break;
    case qntNext: source.Next(); break;
    case qntLast: source.Last(); break;
    case qntRefresh: source.Refresh(); break;
    case qntInsert: source.Append(false); break;
    case qntEdit: source.Edit(false); break;
    case qntCancel: source.Cancel(); break;
    // Inside a table transaction when the table asks for one. A failing
    // post rolls the transaction back and leaves the record in edit with
    // the user's changes (cancelling would throw them all away for one
    // refused value); the error goes on to the caller.
    case qntPost: components::ExecuteInTransaction(&source, false, [&] { source.Post(); }, nullptr, nullptr); break;
    case qntDelete:
      // A record already marked deleted is not deleted again. This return, like a refused
      // question, also skips OnClick.
      if (source.Empty() || source.RecordDeleted() || !Confirm(kDeleteRecordQuestion)) return;
      components::ExecuteInTransaction(&source, true, [&] { source.Delete(); }, nullptr, nullptr);
      break;
    case qntRecall:
      // The reverse of Delete: recalling needs a record that is marked deleted.
      if (source.Empty() || !source.RecordDeleted() || !Confirm(kRecallRecordQuestion)) return;
      components::ExecuteInTransaction(&source, true, [&] { source.Recall(); }, nullptr, nullptr);
      break;
  }
  if (OnClick) {
    // The timer stops before the handler runs, so a handler that opens a dialog gets no further
    // ticks behind it. With a handler set, a held Prior or Next therefore ends after its first
    // tick.
    buttons_[type]->RepeatTimer()->SetEnabled(false);
    OnClick(this, type);
  }
}

// Turning ReadOnly on works without a source. Turning it off needs an active one to work the
// states out; otherwise the buttons wait for the opened notification.
void TQXDWNavigator::SetReadOnly(bool on) {
  readOnly_ = on;
  if (on)
    DisableEditButtons();
  else if (IsDataSourceActive(dataSource_))
    UpdateButtons();
}

void TQXDWNavigator::SetEnabled(bool enabled) {
  // Kept apart from the base state, because closing the source disables the panel and opening it
  // must restore this value.
  enabledValue_ = enabled;
  TCustomPanel::SetEnabled(enabled);
  Invalidate();
}

// A list that is too short is filled up from the defaults: with three hints, buttons 0 to 2 take
// them and buttons 3 to 10 take the standard texts. The stored list itself keeps its length.
void TQXDWNavigator::SetHints(const std::vector<std::string>& hints) {
  hints_ = hints;
  for (int i = 0; i < kNavigateTypeCount; ++i) {
    const auto n = static_cast<std::size_t>(i);
    buttons_[n]->SetHint(n < hints_.size() ? hints_[n] : NavigatorHints()[n]);
  }
}

bool TQXDWNavigator::HintsStored() const { return hints_ != NavigatorHints(); }

void TQXDWNavigator::Loaded() {
  TCustomPanel::Loaded();
  if (hints_.empty()) SetHints(NavigatorHints());
  // The one layout after reading a form, made with the button size and frame that were read.
  Layout();
}

// ---- layout -----------------------------------------------------------------

int TQXDWNavigator::BorderSize() const {
  // The frame on one side, where a bevel counts only if it is shown: a border of 2 with an outer
  // bevel of width 1 and no inner one gives 3.
  return BorderWidth() + (BevelInner() != bvNone ? BevelWidth() : 0) + (BevelOuter() != bvNone ? BevelWidth() : 0);
}

// Added once to the whole width and height, not once per side.
int TQXDWNavigator::Extra() const { return BorderStyle() == bsSingle ? 4 : 0; }

int TQXDWNavigator::VisibleCount() const {
  int count = 0;
  for (TQXNavigatorButton* b : buttons_) count += b->Visible() ? 1 : 0;
  return count;
}

void TQXDWNavigator::Layout() {
  // Placing the buttons resizes the panel, which can call Resize and so come back here; the flag
  // ends that loop.
  Guarded(layingOut_, [this] { PlaceButtons(); });
}

// Lays the visible buttons in a row and fits the control to them. With no frame, buttons of 24 and
// all eleven shown, the first five end at 120, the separator of width 2 stands at 122, the next
// group starts at 126, and the control becomes 270 by 24.
void TQXDWNavigator::PlaceButtons() {
  const int border = BorderSize();
  int x = border;
  auto place = [&](int from, int to) {
    for (int i = from; i <= to; ++i) {
      TQXNavigatorButton* b = buttons_[static_cast<std::size_t>(i)];
      if (!b->Visible()) continue;
      b->SetBounds(x, border, buttonWidth_, buttonHeight_);
      x += buttonWidth_;
    }
  };
  place(qntFirst, qntRefresh);
  if (separator_->Visible()) {
    separator_->SetBounds(x + 2, border, separator_->Width(), buttonHeight_);
    x += separator_->Width() + 4;
  }
  place(qntInsert, qntRecall);
  // Goes to the base SetBounds, since the navigator's own would work out the button size again. x
  // already holds the left border, so one more border closes the right side.
  TCustomPanel::SetBounds(Left(), Top(), border + x + Extra(), 2 * border + buttonHeight_ + Extra());
}

// The reverse of PlaceButtons: takes frame and separator off the outer size and shares the rest
// among the visible buttons. For eleven buttons and no frame, a width of 275 leaves 269 after the
// separator's 6, and 269 / 11 gives 24; the layout then brings the control back to 270.
void TQXDWNavigator::SizeButtonsFromBounds(int width, int height) {
  const int border = BorderSize();
  const int extra = Extra();
  const TImageList& glyphs = NavigatorEnabledGlyphs();
  // The floor keeps the glyph with 2 pixels to spare, however low the control is made.
  buttonHeight_ = std::max(height - 2 * border - extra, glyphs.Height() + 2);
  width = std::max(width - 2 * border - extra, glyphs.Width() + 2);
  if (separator_->Visible()) width -= separator_->Width() + 4;
  // With no button visible the divisor is 1, which avoids a division by zero.
  buttonWidth_ = width / std::max(VisibleCount(), 1);
}

// The buttons take their size from the size asked for, before the control
// takes it; the layout then fits the control to the buttons.
void TQXDWNavigator::SetBounds(int left, int top, int width, int height) {
  // While a form is read the buttons keep their stored size: the bounds and
  // the frame come in one by one, and Loaded lays the buttons out once.
  const bool sizing = !layingOut_ && separator_ && buttons_.back() && !Loading();
  // The last button is made last, so a buttons_.back() that is set means that the whole array is
  // filled.
  if (sizing) SizeButtonsFromBounds(width, height);
  TCustomPanel::SetBounds(left, top, width, height);
  if (sizing) Layout();
}

void TQXDWNavigator::Resize() {
  TCustomPanel::Resize();
  // Takes the button size as it is and fits the control to it again.
  if (!layingOut_ && separator_ && buttons_.back()) Layout();
}

// Here the buttons lead: the control grows or shrinks to hold them at the new width.
void TQXDWNavigator::SetButtonWidth(int width) {
  if (width == buttonWidth_) return;
  buttonWidth_ = width;
  Layout();
}

void TQXDWNavigator::SetButtonHeight(int height) {
  if (height == buttonHeight_) return;
  buttonHeight_ = height;
  Layout();
}

void TQXDWNavigator::SetVisibleButtons(TQXNavigateTypeSet set) {
  // Showing or hiding buttons must change the width of the control, not that of the buttons, so
  // the old width is kept for the check at the end.
  const int width = buttonWidth_;
  visibleButtons_ = set;
  bool moves = false, edits = false;
  for (int i = 0; i < kNavigateTypeCount; ++i) {
    // Up to Refresh the types are moves, after it edits. The conditional picks which of the two
    // flags takes the result.
    buttons_[static_cast<std::size_t>(i)]->SetVisible(InSet(set, i));
    (i <= qntRefresh ? moves : edits) |= InSet(set, i);
  }
  // The separator stands between two groups, so it needs a visible button on both sides: with just
  // First, Prior, Next and Last chosen it stays hidden.
  separator_->SetVisible(moves && edits);
  Layout();
  if (buttonWidth_ != width) SetButtonWidth(width);
}

void TQXDWNavigator::SetFlat(bool on) {
  if (on == flat_) return;
  flat_ = on;
  for (TQXNavigatorButton* b : buttons_) b->SetFlat(on);
  // Flat buttons have no edges to set the groups apart, so the separator becomes a visible line.
  separator_->SetShape(on ? bsLeftLine : bsSpacer);
}

// Each change of the frame sizes the buttons to the control again.
#define QX_NAVIGATOR_FRAME_SETTER(Setter, Type)  \
  void TQXDWNavigator::Setter(Type value) {      \
    TCustomPanel::Setter(value);                 \
    if (Loading()) return;                       \
    SizeButtonsFromBounds(Width(), Height());    \
    Layout();                                    \
  }
// The outer size stays and the buttons give way: at a height of 40, an outer bevel of width 1
// takes the buttons from 40 to 38, unless the glyph minimum holds them higher. While a form is
// read just the base value is set.
QX_NAVIGATOR_FRAME_SETTER(SetBevelInner, TBevelCut)
QX_NAVIGATOR_FRAME_SETTER(SetBevelOuter, TBevelCut)
QX_NAVIGATOR_FRAME_SETTER(SetBevelWidth, int)
QX_NAVIGATOR_FRAME_SETTER(SetBorderWidth, int)
QX_NAVIGATOR_FRAME_SETTER(SetBorderStyle, TBorderStyle)
#undef QX_NAVIGATOR_FRAME_SETTER

// ---- painting, visibility, focus and keys -----------------------------------

void TQXDWNavigator::Paint() {
  if (firstPaint_) {
    // Cleared before the update, so that it runs once even if it leads to another paint. This
    // first update makes up for a source linked while the form was read.
    firstPaint_ = false;
    DataSourceNotify(true);
  }
  TCustomPanel::Paint();
}

void TQXDWNavigator::VisibleChanged() {
  TCustomPanel::VisibleChanged();
  // Makes up for the notifications that LinkNotify skipped while the navigator was hidden.
  if (Visible()) DataSourceNotify(true);
}

void TQXDWNavigator::RepaintButton(int type) {
  // The range check lets callers pass 255, the value for no focused button.
  if (type >= 0 && type < kNavigateTypeCount) buttons_[static_cast<std::size_t>(type)]->Invalidate();
}

// Asks for the arrow keys, which a dialog would otherwise use to move the focus between controls
// before KeyDown saw them.
unsigned TQXDWNavigator::DialogCodes() const { return dlgcWantArrows; }

// Moves the frame without pressing anything. The index is stored first, so both repaints already
// see the new owner of the frame.
void TQXDWNavigator::FocusButton(int type) {
  const int old = focusedButton_;
  focusedButton_ = static_cast<std::uint8_t>(type);
  if (old != type) {
    RepaintButton(old);
    RepaintButton(type);
  }
}

// A key press on a button: a hidden one is ignored, a disabled one takes the focus frame but does
// not act.
void TQXDWNavigator::PressButton(TQXNavigateType type) {
  TQXNavigatorButton* b = buttons_[type];
  if (!b->Visible()) return;
  FocusButton(type);
  if (!b->Enabled()) return;
  // Set before the click so that the button is drawn sunken during the action; the next KeyDown or
  // KeyUp clears it.
  pressState_ = 2;
  b->Click();
}

void TQXDWNavigator::KeyDown(std::uint16_t& key, TShiftState shift) {
  pressState_ = 0;
  // The base runs first, and since the key is passed by reference, a change made there is what the
  // switches below see.
  TCustomPanel::KeyDown(key, shift);
  if (!TabStop() || !dataSource_ || !dataSource_->ControlsEnabled()) return;
  const bool ctrl = (shift & ssCtrl) != 0;
  // Both stay -1 when no button is visible, which Home and End check.
  int first = -1, last = -1;
  for (int i = 0; i < kNavigateTypeCount; ++i)
    if (buttons_[static_cast<std::size_t>(i)]->Visible()) {
      if (first < 0) first = i;
      last = i;
    }
  // Finds the next visible button in one direction, or gives back the start when there is none.
  // With Prior hidden, a step left from Next (2) passes 1 and lands on First (0).
  auto step = [&](int from, int delta) {
    for (int i = from + delta; i >= 0 && i < kNavigateTypeCount; i += delta)
      if (buttons_[static_cast<std::size_t>(i)]->Visible()) return i;
    return from;
  };
  if (!ctrl) {
    switch (key) {
      case VK_RETURN:
      case VK_SPACE:
        // The focused index is 255 when no button has the focus, and it must not reach the button
        // array.
        if (focusedButton_ < kNavigateTypeCount) PressButton(static_cast<TQXNavigateType>(focusedButton_));
        break;
      case VK_END:
        if (last >= 0) FocusButton(last);
        break;
      case VK_HOME:
        if (first >= 0) FocusButton(first);
        break;
      case VK_LEFT:
        if (focusedButton_ < kNavigateTypeCount && focusedButton_ != first) FocusButton(step(focusedButton_, -1));
        break;
      case VK_RIGHT:
        if (focusedButton_ < kNavigateTypeCount && focusedButton_ != last) FocusButton(step(focusedButton_, 1));
        break;
      // Up and Down move the record whichever button has the frame, and they take the frame along.
      case VK_UP: PressButton(qntPrior); break;
      case VK_DOWN: PressButton(qntNext); break;
      case VK_F2: PressButton(qntEdit); break;
      default: break;
    }
    return;
  }
  switch (key) {
    // VK_PRIOR and VK_NEXT are the Page Up and Page Down keys; with Ctrl they go to the ends, not
    // one record on.
    case VK_PRIOR: PressButton(qntFirst); break;
    case VK_NEXT: PressButton(qntLast); break;
    case VK_INSERT: PressButton(qntInsert); break;
    case VK_DELETE: PressButton(qntDelete); break;
    case 'C': PressButton(qntCancel); break;
    case 'R': PressButton(qntRefresh); break;
    case 'S': PressButton(qntPost); break;
    case 'U': PressButton(qntRecall); break;
    default: break;
  }
}

void TQXDWNavigator::KeyUp(std::uint16_t& key, TShiftState shift) {
  // Ends the pressed look; the repaint below then removes the sunken edge.
  pressState_ = 0;
  TCustomPanel::KeyUp(key, shift);
  if (TabStop()) RepaintButton(focusedButton_);
}

void TQXDWNavigator::DoEnter() {
  TCustomPanel::DoEnter();
  // Focus comes back to the button that had it when the control was left, or to the one just
  // clicked with the mouse.
  focusedButton_ = lastFocusedButton_;
  RepaintButton(focusedButton_);
}

void TQXDWNavigator::DoExit() {
  TCustomPanel::DoExit();
  // The index must be saved before 255 replaces it, or DoEnter would have nothing to restore.
  lastFocusedButton_ = focusedButton_;
  const int old = focusedButton_;
  focusedButton_ = 255;
  RepaintButton(old);
}

// ---------------------------------------------------------------------------
// Data-source actions

TQXDataSourceAction::TQXDataSourceAction(TComponent* owner) : TAction(owner) {}

TQXDataSourceAction::~TQXDataSourceAction() = default;

void TQXDataSourceAction::BeforeDestruction() {
  // Unlinks from the source before destruction goes on, so that no notification reaches a
  // half-destroyed action.
  SetDataSource(nullptr);
  TAction::BeforeDestruction();
}

// Also overwrites caption and hint with the standard texts, so custom texts must be set after the
// type.
void TQXDataSourceAction::SetNavigateType(TQXNavigateType type) {
  navigateType_ = type;
  SetCaption(NavigatorCaptions()[type]);
  SetHint(NavigatorHints()[type]);
}

void TQXDataSourceAction::SetDataSource(TQXComDataSource* source) {
  if (source == dataSource_) return;
  RelinkDataSource(this, dataSource_, source, &TQXDataSourceAction::LinkNotify);
  if (!Loading()) DataSourceNotify();
}

void TQXDataSourceAction::Notification(TComponent* component, TOperation operation) {
  TAction::Notification(component, operation);
  if (operation == TOperation::opRemove && component == dataSource_) SetDataSource(nullptr);
}

void TQXDataSourceAction::LinkNotify(TComponent*) {
  // Drops a notification that arrives while one is being handled, as in the navigator.
  Guarded(notifying_, [this] { DataSourceNotify(); });
}

// Follows the opening and closing of the source. The answer tells a derived class whether there is
// a source to ask; it is false without one and in the designer, where the enabled state is left
// alone.
bool TQXDataSourceAction::DataSourceNotify() {
  if (!dataSource_ || Designing()) return false;
  const std::uint8_t code = dataSource_->NotifyCode();
  if (code == qncControlsEnabled || code == qncOpened) SetEnabled(true);
  if (code == qncClosed) SetEnabled(false);
  return true;
}

bool TQXDataSourceAction::CanAction() {
  // Allowed unless the callback, which gets the flag by reference, says no.
  bool canAction = true;
  if (CanActionProc) CanActionProc(this, navigateType_, canAction);
  return canAction;
}

// The target does not matter, as the action works on its own source; without one it declines.
bool TQXDataSourceAction::HandlesTarget(TObject*) { return dataSource_ != nullptr; }

// The DoAction methods below use DataSource() without a null check, so this may be called only
// while a source is linked.
void TQXDataSourceAction::ExecuteTarget(TObject*) {
  if (CanAction()) DoAction();
}

namespace {
// The codes after which the position at an end may have changed.
bool MovesPosition(std::uint8_t code) {
  // The closed code is not among these, so the disabling done by the base action stands.
  switch (code) {
    case qncControlsEnabled:
    case qncOpened:
    case qncNext:
    case qncPrior:
    case qncRefreshed:
    case qncAppended:
    case qncDeleted:
    case qncScrolled:
      return true;
    default:
      return false;
  }
}
}  // namespace

TQXDataSourceFirst::TQXDataSourceFirst(TComponent* owner) : TQXDataSourceAction(owner) { SetNavigateType(qntFirst); }

bool TQXDataSourceFirst::DataSourceNotify() {
  // The base goes first: on opening it enables the action, and the position check below may then
  // turn it off again, as when the source opens on its first record.
  const bool answer = TQXDataSourceAction::DataSourceNotify();
  if (answer && MovesPosition(DataSource()->NotifyCode())) SetEnabled(!DataSource()->Bof());
  return answer;
}

void TQXDataSourceFirst::DoAction() { DataSource()->First(); }

TQXDataSourceLast::TQXDataSourceLast(TComponent* owner) : TQXDataSourceAction(owner) { SetNavigateType(qntLast); }

bool TQXDataSourceLast::DataSourceNotify() {
  const bool answer = TQXDataSourceAction::DataSourceNotify();
  // The same order as for First, with the end of the data in place of its beginning.
  if (answer && MovesPosition(DataSource()->NotifyCode())) SetEnabled(!DataSource()->Eof());
  return answer;
}

void TQXDataSourceLast::DoAction() { DataSource()->Last(); }

// ---- form streaming ------------------------------------------------------------

const TMetaClass& TQXDWNavigator::StaticClass() {
  // The names stand for the enum values by position, so they must follow the order of
  // TQXNavigateType.
  static const TEnumType buttons("TQXNavigateType", {"qntFirst", "qntPrior", "qntNext", "qntLast", "qntRefresh",
                                                     "qntInsert", "qntEdit", "qntPost", "qntCancel", "qntDelete",
                                                     "qntRecall"});
  static const TMetaClass meta =
      TMetaClass::Of<TQXDWNavigator, TCustomPanel>("TQXDWNavigator", [](TClassBuilder<TQXDWNavigator>& b) {
        using N = TQXDWNavigator;
        // As usual in form streaming, a value equal to its default is left out of the form, so a
        // default must match what a new navigator holds.
        b.Integer("ButtonHeight", &N::ButtonHeight, &N::SetButtonHeight).Default(24);
        b.Integer("ButtonWidth", &N::ButtonWidth, &N::SetButtonWidth).Default(24);
        b.Boolean("ConfirmDelete", &N::ConfirmDelete, &N::SetConfirmDelete).Default(1);
        // When this is read from a form, SetDataSource links the source but updates no buttons
        // yet.
        b.Component("DataSource", &N::DataSource, &N::SetDataSource);
        b.Boolean("Flat", &N::Flat, &N::SetFlat).Default(0);
        b.Boolean("ReadOnly", &N::ReadOnly, &N::SetReadOnly).Default(1);
        b.Set("VisibleButtons", buttons, &N::VisibleButtons, &N::SetVisibleButtons).Default(kDefaultVisibleButtons);
        // Stored only when they differ from the defaults (Loaded fills an
        // empty list with them).
        b.Strings("Hints", &N::Hints, &N::SetHints).Stored([](const TPersistent& p) {
          // An empty list is not stored either, since Loaded would fill it with the defaults
          // anyway.
          const auto& nav = static_cast<const N&>(p);
          return !nav.Hints().empty() && nav.HintsStored();
        });
        // The frame's properties through the navigator's setters, which size
        // the buttons to the frame again.
        using Cut = TBevelCut (N::*)() const;
        using Size = int (N::*)() const;
        using Border = TBorderStyle (N::*)() const;
        // The casts give the getters the navigator's own class type, so that getter and setter
        // name the same class.
        b.Enum("BevelInner", BevelCutType(), static_cast<Cut>(&N::BevelInner), &N::SetBevelInner).Default(bvNone);
        // Matches the constructor, which sets the outer bevel to none.
        b.Enum("BevelOuter", BevelCutType(), static_cast<Cut>(&N::BevelOuter), &N::SetBevelOuter).Default(bvNone);
        b.Integer("BevelWidth", static_cast<Size>(&N::BevelWidth), &N::SetBevelWidth).Default(1);
        b.Integer("BorderWidth", static_cast<Size>(&N::BorderWidth), &N::SetBorderWidth).Default(0);
        b.Enum("BorderStyle", BorderStyleType(), static_cast<Border>(&N::BorderStyle), &N::SetBorderStyle)
            .Default(bsNone);
        b.Boolean("ParentColor", &N::ParentColor, &N::SetParentColor).Default(0);
        b.Event("CanActionProc", "TQXNavigatorCanActionProc", &N::CanActionProc);
        b.Event("OnClick", "TQXNavigatorClickEvent", &N::OnClick);
      });
  return meta;
}

const TMetaClass& TQXDataSourceAction::StaticClass() {
  // Publishes nothing itself; the concrete actions add their properties through the template
  // below.
  static const TMetaClass meta = TMetaClass::Of<TQXDataSourceAction, TAction>(
      "TQXDataSourceAction", [](TClassBuilder<TQXDataSourceAction>&) {});
  return meta;
}

namespace {

// What the two data-source actions publish.
template <class A>
void PublishDataSourceAction(TClassBuilder<A>& b) {
  // Written as a template so that the member pointers are taken through the concrete action class
  // whose builder is passed in.
  b.Component("DataSource", &A::DataSource, &A::SetDataSource);
  b.Event("CanActionProc", "TQXDataSourceActionCanActionProc", &A::CanActionProc);
}

}  // namespace

const TMetaClass& TQXDataSourceFirst::StaticClass() {
  static const TMetaClass meta = TMetaClass::Of<TQXDataSourceFirst, TQXDataSourceAction>(
      "TQXDataSourceFirst", [](TClassBuilder<TQXDataSourceFirst>& b) { PublishDataSourceAction(b); });
  return meta;
}

const TMetaClass& TQXDataSourceLast::StaticClass() {
  static const TMetaClass meta = TMetaClass::Of<TQXDataSourceLast, TQXDataSourceAction>(
      "TQXDataSourceLast", [](TClassBuilder<TQXDataSourceLast>& b) { PublishDataSourceAction(b); });
  return meta;
}

}  // namespace qx::controls
