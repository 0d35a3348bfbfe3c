/*
 * Builds the standard form controls in two ways: panels, bevels, shapes, labels and static texts
 * paint themselves on a canvas, while buttons, check boxes, edits and progress bars drive a Qt
 * widget held by a host object. Setters store the value and then repaint, lay out again or pass it
 * to the widget; signals and keys from the widget come back through Click, Change, KeyPress and
 * KeyDown. The masked edit sits on the plain edit and places typed characters itself, so its text
 * keeps the shape of the mask between entry and the check on exit. The StaticClass functions
 * register the published properties by name.
 */
#include "platform/ui/stdctrls.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>

#include <algorithm>

#include "platform/codepage.h"
#include "platform/ui/forms.h"
#include "platform/ui/qt/canvas.h"
#include "platform/ui/qt/convert.h"
#include "platform/ui/qt/host.h"
#include "platform/ui/services.h"

namespace qx::platform {

// Built at the first call and kept for the life of the process, like the other enum types here.
// Static initialisation in another source file may therefore call it without depending on the
// order in which files are initialised.
const TEnumType& AlignmentType() {
  static const TEnumType type("TAlignment", {"taLeftJustify", "taRightJustify", "taCenter"});
  return type;
}

const TEnumType& BevelCutType() {
  static const TEnumType type("TBevelCut", {"bvNone", "bvLowered", "bvRaised", "bvSpace"});
  return type;
}

const TEnumType& BorderStyleType() {
  static const TEnumType type("TBorderStyle", {"bsNone", "bsSingle"});
  return type;
}

const TEnumType& ModalResultType() {
  static const TEnumType type("TModalResult", {"mrNone", "mrOk", "mrCancel", "mrAbort", "mrRetry", "mrIgnore", "mrYes",
                                               "mrNo", "mrAll", "mrNoToAll", "mrYesToAll", "mrClose"});
  return type;
}

namespace {


const TEnumType& TextLayoutType() {
  static const TEnumType type("TTextLayout", {"tlTop", "tlCenter", "tlBottom"});
  return type;
}

const TEnumType& CheckBoxStateType() {
  static const TEnumType type("TCheckBoxState", {"cbUnchecked", "cbChecked", "cbGrayed"});
  return type;
}

// Draws the bevel of cut around r and shrinks r by width.
void DrawBevel(TCanvas& c, TRect& r, TBevelCut cut, int width) {
  // Callers go on drawing in what is left of r, so the shrinking matters as much as the lines:
  // bvNone takes no room, while bvSpace takes the full width and draws nothing.
  if (cut == bvNone) return;
  if (cut == bvSpace) {
    r = r.Inflate(-width, -width);
    return;
  }
  // Light is taken to come from the top left: a lowered bevel has its shadow on the top and left
  // and its highlight on the bottom and right, and any other cut that gets here is the reverse.
  TColor top = cut == bvLowered ? clBtnShadow : clBtnHighlight;
  TColor bottom = cut == bvLowered ? clBtnHighlight : clBtnShadow;
  c.Frame3D(r, top, bottom, width);
}

}  // namespace

// ---------------------------------------------------------------------------

TCustomPanel::TCustomPanel(TComponent* owner) : TCustomControl(owner) {
  SetColor(clBtnFace);
  SetBounds(0, 0, 185, 41);
}

// The bevels and the border take room from the children, so the setters for them realign before
// repainting. SetAlignment moves the caption alone and only repaints.
void TCustomPanel::SetBevelOuter(TBevelCut cut) {
  bevelOuter_ = cut;
  Realign();
  Invalidate();
}

void TCustomPanel::SetBevelInner(TBevelCut cut) {
  bevelInner_ = cut;
  Realign();
  Invalidate();
}

void TCustomPanel::SetBevelWidth(int width) {
  // A bevel is at least one pixel wide; bvNone, not a width of 0, is the way to have none.
  bevelWidth_ = std::max(1, width);
  Realign();
  Invalidate();
}

void TCustomPanel::SetBorderWidth(int width) {
  borderWidth_ = std::max(0, width);
  Realign();
  Invalidate();
}

void TCustomPanel::SetAlignment(TAlignment alignment) {
  alignment_ = alignment;
  Invalidate();
}

void TCustomPanel::TextChanged() { Invalidate(); }

// Must take off the same room that Paint uses, or aligned children would cover the bevels. With
// both bevels on, a bevel width of 2 and a border of 3 the inset is 3 + 2 + 2 = 7, so a panel of
// 185 by 41 leaves 171 by 27. A bvSpace bevel counts here too.
void TCustomPanel::AdjustClientRect(TRect& r) const {
  int inset = borderWidth_;
  if (bevelOuter_ != bvNone) inset += bevelWidth_;
  if (bevelInner_ != bvNone) inset += bevelWidth_;
  r = r.Inflate(-inset, -inset);
}

// Works from the outside in, with r shrinking at each step: outer bevel, border, inner bevel, then
// the fill and the caption in what remains. The border strip between the bevels is only stepped
// over here, not filled.
void TCustomPanel::Paint() {
  TCanvas& c = *Canvas();
  TRect r = ClientRect();
  DrawBevel(c, r, bevelOuter_, bevelWidth_);
  r = r.Inflate(-borderWidth_, -borderWidth_);
  DrawBevel(c, r, bevelInner_, bevelWidth_);
  c.Brush()->SetColor(Color());
  c.Brush()->SetStyle(bsSolid);
  c.FillRect(r);
  if (!Caption().empty()) {
    c.Font()->Assign(*Font());
    // The brush was solid for the fill; with bsClear the caption is drawn without a background of
    // its own.
    c.Brush()->SetStyle(bsClear);
    TRect text = r;
    c.TextRect(text, Caption(), AlignmentTextFlags(alignment_) | tfVerticalCenter | tfSingleLine);
  }
}

// ---------------------------------------------------------------------------

TBevel::TBevel(TComponent* owner) : TGraphicControl(owner) { SetBounds(0, 0, 50, 50); }

void TBevel::SetShape(TBevelShape shape) {
  shape_ = shape;
  Invalidate();
}

void TBevel::SetStyle(TBevelStyle style) {
  style_ = style;
  Invalidate();
}

void TBevel::Paint() {
  TCanvas& c = *Canvas();
  // The first colour goes to the upper or left line of a pair and the second to the line beside
  // it, so swapping them turns a groove into a ridge.
  TColor first = style_ == bsLowered ? clBtnShadow : clBtnHighlight;
  TColor second = style_ == bsLowered ? clBtnHighlight : clBtnShadow;
  TRect r = ClientRect();
  auto line = [&](TColor color, int x1, int y1, int x2, int y2) {
    c.Pen()->SetColor(color);
    c.MoveTo(x1, y1);
    c.LineTo(x2, y2);
  };
  int w = r.Width(), h = r.Height();
  switch (shape_) {
    case bsBox: c.Frame3D(r, first, second, 1); break;
    // Two one-colour frames, one pixel apart, give an etched line. At 50 by 50 the first is (0, 0,
    // 49, 49) and the second (1, 1, 50, 50); the second is drawn last and wins where they cross.
    case bsFrame: {
      TRect outer = Rect(0, 0, w - 1, h - 1);
      c.Frame3D(outer, first, first, 1);
      TRect inner = Rect(1, 1, w, h);
      c.Frame3D(inner, second, second, 1);
      break;
    }
    case bsTopLine:
      line(first, 0, 0, w, 0);
      line(second, 0, 1, w, 1);
      break;
    // The pair lies on the last two rows: 48 and 49 for a height of 50. bsRightLine does the same
    // with the last two columns.
    case bsBottomLine:
      line(first, 0, h - 2, w, h - 2);
      line(second, 0, h - 1, w, h - 1);
      break;
    case bsLeftLine:
      line(first, 0, 0, 0, h);
      line(second, 1, 0, 1, h);
      break;
    case bsRightLine:
      line(first, w - 2, 0, w - 2, h);
      line(second, w - 1, 0, w - 1, h);
      break;
    // Draws nothing: the control only takes up its room in the layout.
    case bsSpacer: break;
  }
}

// ---------------------------------------------------------------------------

TShape::TShape(TComponent* owner)
    : TGraphicControl(owner), brush_(std::make_unique<TBrush>()), pen_(std::make_unique<TPen>()) {
  // Brush and pen are handed out as objects and changed in place, without a setter of the shape
  // being called. These hooks are what makes such a change repaint the shape.
  brush_->OnChange = TNotifyEvent(this, &TShape::StyleChanged);
  pen_->OnChange = TNotifyEvent(this, &TShape::StyleChanged);
  SetBounds(0, 0, 65, 65);
}

TShape::~TShape() = default;

void TShape::StyleChanged(TObject*) { Invalidate(); }

void TShape::SetShape(TShapeType shape) {
  shape_ = shape;
  Invalidate();
}

void TShape::Paint() {
  TCanvas& c = *Canvas();
  // The canvas gets copies, so setting it up does not touch the shape's own pen and brush, whose
  // OnChange would ask for another repaint.
  c.Pen()->Assign(*pen_);
  c.Brush()->Assign(*brush_);
  int pw = pen_->Width();
  // The outline runs along the middle of the pen, so the figure is moved in by half the pen's
  // width to keep a thick line inside the control. With a width of 65 and a pen of 3, x is 1 and w
  // is 63, giving edges at 1 and 64.
  int x = pw / 2, y = pw / 2;
  int w = Width() - pw + 1, h = Height() - pw + 1;
  // Without a pen width there is no line to allow for, and the + 1 above would make the figure one
  // pixel larger than the control.
  if (pw == 0) {
    --w;
    --h;
  }
  // Square figures use the shorter side and are centred along the longer one: 65 by 41 with a pen
  // of 1 becomes 41 by 41, with x moved by (65 - 41) / 2 = 12.
  if (w < h && (shape_ == stSquare || shape_ == stRoundSquare || shape_ == stCircle)) {
    y += (h - w) / 2;
    h = w;
  } else if (shape_ == stSquare || shape_ == stRoundSquare || shape_ == stCircle) {
    x += (w - h) / 2;
    w = h;
  }
  switch (shape_) {
    case stRectangle:
    case stSquare: c.Rectangle(x, y, x + w, y + h); break;
    case stRoundRect:
    case stRoundSquare: c.RoundRect(x, y, x + w, y + h, std::min(w, h) / 4, std::min(w, h) / 4); break;
    case stEllipse:
    case stCircle: c.Ellipse(x, y, x + w, y + h); break;
  }
}

// ---------------------------------------------------------------------------

TCustomLabel::TCustomLabel(TComponent* owner) : TGraphicControl(owner) {
  SetParentColor(true);
  SetBounds(0, 0, 65, 17);
}

// Shared by Paint and AdjustBounds, so that the text is measured with the same wrapping, tab and
// accelerator rules as it is drawn.
unsigned TCustomLabel::TextFlags() const {
  unsigned flags = AlignmentTextFlags(alignment_) | tfExpandTabs;
  if (wordWrap_) flags |= tfWordBreak;
  if (!showAccelChar_) flags |= tfNoPrefix;
  if (layout_ == tlCenter) flags |= tfVerticalCenter;
  if (layout_ == tlBottom) flags |= tfBottom;
  return flags;
}

// Fits the control to its text when AutoSize is on. Does nothing while the form is loading, when
// the properties it depends on may still be incomplete.
void TCustomLabel::AdjustBounds() {
  if (!autoSize_ || Loading()) return;
  TCanvas& c = *Canvas();
  c.Font()->Assign(*Font());
  // With word wrap the present width is the limit to wrap at and mainly the height follows from
  // the text; without it the measuring starts from an empty rectangle and both sizes come from the
  // text.
  TRect r = Rect(0, 0, wordWrap_ ? Width() : 0, 0);
  std::string text = GetLabelText();
  // An empty label is measured as one space, so it keeps the height of a line instead of
  // collapsing to nothing.
  if (text.empty()) text = " ";
  // Only the size is wanted, so the flags that would place the text within the rectangle are taken
  // out; tfCalcRect makes the call measure into r instead of drawing.
  c.TextRect(r, text, (TextFlags() & ~(tfCenter | tfRight | tfVerticalCenter | tfBottom)) | tfCalcRect);
  int left = Left();
  // A right-aligned label grows to the left, a centred one both ways.
  if (alignment_ == taRightJustify) left += Width() - r.Width();
  // With Left 100 and a width going from 65 to 45, a right-aligned label moves to 120 and keeps
  // its right edge at 165; a centred one moves to 110.
  if (alignment_ == taCenter) left += (Width() - r.Width()) / 2;
  SetBounds(left, Top(), r.Width(), r.Height());
}

void TCustomLabel::SetAlignment(TAlignment alignment) {
  alignment_ = alignment;
  Invalidate();
}

void TCustomLabel::SetLayout(TTextLayout layout) {
  layout_ = layout;
  Invalidate();
}

void TCustomLabel::SetAutoSize(bool on) {
  autoSize_ = on;
  AdjustBounds();
}

void TCustomLabel::SetWordWrap(bool on) {
  wordWrap_ = on;
  AdjustBounds();
  Invalidate();
}

void TCustomLabel::SetTransparent(bool on) {
  transparent_ = on;
  Invalidate();
}

void TCustomLabel::SetShowAccelChar(bool on) {
  showAccelChar_ = on;
  AdjustBounds();
  Invalidate();
}

// Asks the control to report its destruction, which Notification uses to drop the pointer. The
// request to the former control is withdrawn first, so that only the current one has this label on
// its list.
void TCustomLabel::SetFocusControl(TWinControl* control) {
  if (focusControl_) focusControl_->RemoveFreeNotification(this);
  focusControl_ = control;
  if (control) control->FreeNotification(this);
}

void TCustomLabel::Notification(TComponent* component, TOperation operation) {
  TGraphicControl::Notification(component, operation);
  if (operation == TOperation::opRemove && component == focusControl_) focusControl_ = nullptr;
}

// Repaints even after AdjustBounds, since a new text of the same size, or one with AutoSize off,
// leaves the bounds unchanged.
void TCustomLabel::TextChanged() {
  AdjustBounds();
  Invalidate();
}

void TCustomLabel::FontChanged() {
  TGraphicControl::FontChanged();
  AdjustBounds();
}

void TCustomLabel::Paint() {
  TCanvas& c = *Canvas();
  TRect r = ClientRect();
  if (!transparent_) {
    c.Brush()->SetColor(Color());
    c.Brush()->SetStyle(bsSolid);
    c.FillRect(r);
  }
  c.Brush()->SetStyle(bsClear);
  c.Font()->Assign(*Font());
  // The gray goes on the canvas's font after the copy, so the label's own Font keeps its colour
  // for when it is enabled again.
  if (!Enabled()) c.Font()->SetColor(clGrayText);
  c.TextRect(r, GetLabelText(), TextFlags());
}

// ---------------------------------------------------------------------------

TStaticText::TStaticText(TComponent* owner) : TCustomControl(owner) {
  SetParentColor(true);
  SetBounds(0, 0, 65, 17);
}

void TStaticText::SetAlignment(TAlignment alignment) {
  alignment_ = alignment;
  Invalidate();
}

void TStaticText::SetBorderStyleCut(TBevelCut cut) {
  border_ = cut;
  Invalidate();
}

void TStaticText::TextChanged() { Invalidate(); }

void TStaticText::Paint() {
  TCanvas& c = *Canvas();
  TRect r = ClientRect();
  // The bevel shrinks r first, so neither the fill nor the text runs over the border.
  DrawBevel(c, r, border_, 1);
  c.Brush()->SetColor(Color());
  c.Brush()->SetStyle(bsSolid);
  c.FillRect(r);
  c.Brush()->SetStyle(bsClear);
  c.Font()->Assign(*Font());
  c.TextRect(r, Caption(), AlignmentTextFlags(alignment_));
}

// ---------------------------------------------------------------------------

TButton::TButton(TComponent* owner) : TButtonControl(owner) {
  // Auto-default is turned off because Qt would otherwise let a focused button in a dialog take
  // over as the default one; here only SetDefault decides that.
  auto* button = new QxHost<QPushButton>(this);
  button->setAutoDefault(false);
  SetHost(std::make_unique<TControlHost>(this, button, hfFocusable));
  QObject::connect(button, &QPushButton::clicked, button, [this] { Guarded([this] { Click(); }); });
  SetTabStop(true);
  SetBounds(0, 0, 75, 25);
}

void TButton::SetDefault(bool on) {
  default_ = on;
  NativeOf<QPushButton>(this)->setDefault(on);
}

void TButton::TextChanged() { NativeOf<QPushButton>(this)->setText(qt::ToQString(Caption())); }

// The form gets the modal result before the inherited Click runs, so code run by that click finds
// it set and can still change it, for instance back to mrNone to keep the form open.
void TButton::Click() {
  if (TCustomForm* form = ParentForm(); form && modalResult_ != mrNone) form->SetModalResult(modalResult_);
  TButtonControl::Click();
}

// ---------------------------------------------------------------------------

TCustomCheckBox::TCustomCheckBox(TComponent* owner) : TButtonControl(owner) {
  auto* box = new QxHost<QCheckBox>(this);
  // Mouse clicks go through Click, so that the veto comes before any change.
  SetHost(std::make_unique<TControlHost>(this, box, hfFocusable | hfClickEvents));
  SetTabStop(true);
  SetBounds(0, 0, 97, 17);
}

void TCustomCheckBox::ShowState() {
  auto* box = NativeOf<QCheckBox>(this);
  // A grayed state can be set by code even when AllowGrayed is off, so the native box is also made
  // tristate while it has to show one.
  box->setTristate(allowGrayed_ || state_ == cbGrayed);
  box->setCheckState(state_ == cbChecked ? Qt::Checked : state_ == cbGrayed ? Qt::PartiallyChecked : Qt::Unchecked);
}

// Does not ask CanChangeState: the veto belongs to Toggle, the user's way in. A state set by code
// still reports a click, except while the form loads; setting the state it already has does
// nothing.
void TCustomCheckBox::SetState(TCheckBoxState state) {
  if (state == state_) return;
  state_ = state;
  // The native box is brought up to date before the click is reported, so a handler finds the
  // field and the screen in agreement.
  ShowState();
  if (!clicking_ && !Loading()) TButtonControl::Click();
}

void TCustomCheckBox::SetAlignment(TAlignment alignment) {
  alignment_ = alignment;
  // Left alignment puts the caption to the left of the box; Qt does this by mirroring the layout
  // direction. Other alignments keep the box on the left.
  NativeOf<QCheckBox>(this)->setLayoutDirection(alignment == taLeftJustify ? Qt::RightToLeft : Qt::LeftToRight);
}

// The answer starts as true and is passed by reference, so the change goes ahead unless a handler
// clears it.
bool TCustomCheckBox::CanChangeState(TCheckBoxState newState) {
  bool allow = true;
  OnChanging(this, newState, allow);
  return allow;
}

// The next state is chosen, offered for veto and only then set. With AllowGrayed the cycle is
// unchecked, grayed, checked, unchecked; without it grayed is left out, though a box grayed by
// code still goes on to checked.
void TCustomCheckBox::Toggle() {
  TCheckBoxState next = cbUnchecked;
  switch (state_) {
    case cbUnchecked: next = allowGrayed_ ? cbGrayed : cbChecked; break;
    case cbChecked: next = cbUnchecked; break;
    case cbGrayed: next = cbChecked; break;
  }
  if (!CanChangeState(next)) return;
  SetState(next);
}

void TCustomCheckBox::Click() {
  // A click by the user (mouse or space bar) toggles; the state change
  // then reports the click once.
  if (clicking_) return;
  Toggle();
}

void TCustomCheckBox::KeyPress(char& key) {
  // The inherited call comes first, since it may change or clear the key; a space that is still
  // there toggles once and is then zeroed, which marks it as used.
  TButtonControl::KeyPress(key);
  if (key == ' ') {
    key = 0;
    Guarded([this] { Toggle(); });
  }
}

void TCustomCheckBox::TextChanged() { NativeOf<QCheckBox>(this)->setText(qt::ToQString(Caption())); }

// ---------------------------------------------------------------------------

TCustomEdit::TCustomEdit(TComponent* owner) : TWinControl(owner) {
  auto* edit = new QxHost<QLineEdit>(this);
  SetHost(std::make_unique<TControlHost>(this, edit, hfFocusable | hfTextInput));
  // textChanged comes for text set by code as well as for typing, so SetText and the masked edit's
  // own placing also end in Change, unless settingText_ is set.
  QObject::connect(edit, &QLineEdit::textChanged, edit, [this] {
    if (!settingText_) Guarded([this] { Change(); });
  });
  SetColor(clWindow);
  SetTabStop(true);
  SetBounds(0, 0, 121, 21);
  // Puts the first font and colours on the native edit, which is why SetHost had to come earlier.
  // Called from a constructor, these run the versions of this class, even when a masked edit is
  // being built.
  FontChanged();
  ColorChanged();
}

std::string TCustomEdit::Text() const { return qt::FromQString(NativeOf<QLineEdit>(this)->text()); }

void TCustomEdit::SetText(const std::string& text) {
  auto* edit = NativeOf<QLineEdit>(this);
  std::string shown = charCase_ == ecUpperCase   ? AnsiUpperCase(text)
                      : charCase_ == ecLowerCase ? AnsiLowerCase(text)
                                                 : text;
  QString q = qt::ToQString(shown);
  // Compared after the case conversion: "abc" set on an upper-case edit that shows "ABC" is no
  // change, so the caret, the modified flag and Change are left alone.
  if (q == edit->text()) return;
  edit->setText(q);
  edit->setModified(false);
}

void TCustomEdit::SetMaxLength(int length) {
  maxLength_ = std::max(0, length);
  // 0 stands for no limit of the control's own; the native edit then gets 32767, Qt's default.
  NativeOf<QLineEdit>(this)->setMaxLength(maxLength_ == 0 ? 32767 : maxLength_);
}

void TCustomEdit::SetReadOnly(bool on) {
  readOnly_ = on;
  NativeOf<QLineEdit>(this)->setReadOnly(on);
}

void TCustomEdit::SetPasswordChar(char c) {
  passwordChar_ = c;
  // The character only switches hiding on or off; which sign is shown in place of the text is up
  // to Qt.
  NativeOf<QLineEdit>(this)->setEchoMode(c ? QLineEdit::Password : QLineEdit::Normal);
}

void TCustomEdit::SetCharCase(TEditCharCase charCase) {
  charCase_ = charCase;
  // Going to upper or lower case converts the text already there. Going back to ecNormal leaves
  // it, as the former case is not kept.
  if (charCase != ecNormal) SetText(Text());
}

bool TCustomEdit::Modified() const { return NativeOf<QLineEdit>(this)->isModified(); }
void TCustomEdit::SetModified(bool on) { NativeOf<QLineEdit>(this)->setModified(on); }

int TCustomEdit::SelStart() const {
  auto* edit = NativeOf<QLineEdit>(this);
  // selectionStart answers -1 without a selection, so the caret position stands in for it then.
  return edit->hasSelectedText() ? edit->selectionStart() : edit->cursorPosition();
}

void TCustomEdit::SetSelStart(int start) {
  auto* edit = NativeOf<QLineEdit>(this);
  edit->setCursorPosition(std::clamp(start, 0, static_cast<int>(edit->text().size())));
}

int TCustomEdit::SelLength() const { return static_cast<int>(NativeOf<QLineEdit>(this)->selectedText().size()); }

void TCustomEdit::SetSelLength(int length) {
  auto* edit = NativeOf<QLineEdit>(this);
  int start = SelStart();
  // The length is cut to what follows the start: in a text of 10 with the start at 7, a length of
  // 5 selects 3 characters.
  edit->setSelection(start, std::clamp(length, 0, static_cast<int>(edit->text().size()) - start));
}

std::string TCustomEdit::SelText() const { return qt::FromQString(NativeOf<QLineEdit>(this)->selectedText()); }

void TCustomEdit::SetSelText(const std::string& text) { NativeOf<QLineEdit>(this)->insert(qt::ToQString(text)); }

void TCustomEdit::SelectAll() { NativeOf<QLineEdit>(this)->selectAll(); }

void TCustomEdit::Clear() { SetText(std::string()); }

void TCustomEdit::ClearSelection() { NativeOf<QLineEdit>(this)->del(); }

void TCustomEdit::CopyToClipboard() {
  if (passwordChar_) return;
  Clipboard().SetAsText(SelText());
}

void TCustomEdit::CutToClipboard() {
  // The password test is needed here although CopyToClipboard has its own: that one would return
  // without copying, and the text would then be removed with no copy kept.
  if (readOnly_ || passwordChar_) return;
  CopyToClipboard();
  ClearSelection();
}

void TCustomEdit::PasteFromClipboard() {
  if (readOnly_) return;
  std::string kept;
  // Each character as if typed; line breaks end the pasted line.
  for (char c : Clipboard().AsText()) {
    if (c == '\r' || c == '\n') break;
    if (!DoKeyPress(c)) continue;
    if (c == '\b') continue;
    kept += c;
  }
  // The characters that passed go in with one insertion, which replaces the selection once; if
  // none passed, nothing is inserted.
  if (!kept.empty()) SetSelText(kept);
}

void TCustomEdit::Change() { OnChange(this); }

void TCustomEdit::DoEnter() {
  if (autoSelect_) SelectAll();
  TWinControl::DoEnter();
}

void TCustomEdit::FontChanged() { TWinControl::FontChanged(); }

void TCustomEdit::ColorChanged() {
  // The colours are changed in a copy of the widget's present palette, so the roles not named here
  // stay as they are.
  QWidget* w = WidgetOf(this);
  QPalette p = w->palette();
  p.setColor(QPalette::Base, qt::ToQColor(Color()));
  p.setColor(QPalette::Text, qt::ToQColor(Font()->Color()));
  w->setPalette(p);
  TWinControl::ColorChanged();
}

void TCustomEdit::EnabledChanged() {
  TWinControl::EnabledChanged();
  ColorChanged();
}

// ---------------------------------------------------------------------------

TProgressBar::TProgressBar(TComponent* owner) : TWinControl(owner) {
  auto* bar = new QxHost<QProgressBar>(this);
  bar->setTextVisible(false);
  SetHost(std::make_unique<TControlHost>(this, bar, 0));
  SetBounds(0, 0, 150, 16);
  Show();
}

void TProgressBar::Show() {
  auto* bar = NativeOf<QProgressBar>(this);
  // The native bar repaints at once on every visible change of its value.
  // A bar stepped row by row through a loop that never returns to the event
  // loop would then spend more time painting than the loop on its rows:
  // between repaints at once (at most one each kPaintAtOnceEvery, and every
  // return to the start) the new value only waits for the next paint.
  constexpr std::chrono::milliseconds kPaintAtOnceEvery{40};
  const auto now = std::chrono::steady_clock::now();
  // The start is always painted at once, so a bar that is reset and then stepped in a tight loop
  // is not left showing its old end.
  if (position_ == min_ || now - painted_ >= kPaintAtOnceEvery) {
    // The range goes in before the value, because QProgressBar ignores a value outside its current
    // range.
    bar->setRange(min_, max_);
    bar->setValue(position_);
    painted_ = now;
    return;
  }
  // painted_ is left alone here, so the 40 ms run from the last paint at once: with steps 10, 20,
  // 30 and 40 ms after it, the first three wait and the fourth is painted at once.
  bar->setUpdatesEnabled(false);
  bar->setRange(min_, max_);
  bar->setValue(position_);
  bar->setUpdatesEnabled(true);  // and marks the bar for the next paint
}

// The limit set last wins and pushes the other along, which keeps min_ <= max_ as std::clamp
// requires. SetMin(50) with a maximum of 20 makes both 50, and the position follows to 50.
void TProgressBar::SetMin(int v) {
  min_ = v;
  if (max_ < min_) max_ = min_;
  position_ = std::clamp(position_, min_, max_);
  Show();
}

void TProgressBar::SetMax(int v) {
  max_ = v;
  if (min_ > max_) min_ = max_;
  position_ = std::clamp(position_, min_, max_);
  Show();
}

void TProgressBar::SetPosition(int v) {
  position_ = std::clamp(v, min_, max_);
  Show();
}

// ---------------------------------------------------------------------------

const TMetaClass& TCustomPanel::StaticClass() {
  static const TMetaClass meta =
      TMetaClass::Of<TCustomPanel, TCustomControl>("TCustomPanel", [](TClassBuilder<TCustomPanel>& b) {
        b.Enum("Alignment", AlignmentType(), &TCustomPanel::Alignment, &TCustomPanel::SetAlignment).Default(taCenter);
        b.Enum("BevelInner", BevelCutType(), &TCustomPanel::BevelInner, &TCustomPanel::SetBevelInner).Default(bvNone);
        b.Enum("BevelOuter", BevelCutType(), &TCustomPanel::BevelOuter, &TCustomPanel::SetBevelOuter)
            .Default(bvRaised);
        b.Integer("BevelWidth", &TCustomPanel::BevelWidth, &TCustomPanel::SetBevelWidth).Default(1);
        b.Integer("BorderWidth", &TCustomPanel::BorderWidth, &TCustomPanel::SetBorderWidth).Default(0);
        PublishCaption(b);
      });
  return meta;
}

const TMetaClass& TPanel::StaticClass() {
  // Adds no properties; it gives the concrete class its own name with TCustomPanel as its base.
  // TLabel, TCheckBox, TEdit and TMaskEdit are registered in the same way.
  static const TMetaClass meta = TMetaClass::Of<TPanel, TCustomPanel>("TPanel", [](TClassBuilder<TPanel>&) {});
  return meta;
}

const TMetaClass& TBevel::StaticClass() {
  static const TMetaClass meta = TMetaClass::Of<TBevel, TGraphicControl>("TBevel", [](TClassBuilder<TBevel>&) {});
  return meta;
}

const TMetaClass& TShape::StaticClass() {
  static const TMetaClass meta = TMetaClass::Of<TShape, TGraphicControl>("TShape", [](TClassBuilder<TShape>& b) {
    // Published with a getter alone: the objects belong to the shape and are edited in place, and
    // their OnChange repaints it.
    b.Object("Brush", &TShape::Brush);
    b.Object("Pen", &TShape::Pen);
  });
  return meta;
}

const TMetaClass& TCustomLabel::StaticClass() {
  static const TMetaClass meta =
      TMetaClass::Of<TCustomLabel, TGraphicControl>("TCustomLabel", [](TClassBuilder<TCustomLabel>& b) {
        b.Enum("Alignment", AlignmentType(), &TCustomLabel::Alignment, &TCustomLabel::SetAlignment)
            .Default(taLeftJustify);
        b.Boolean("AutoSize", &TCustomLabel::AutoSize, &TCustomLabel::SetAutoSize).Default(true);
        PublishCaption(b);
        b.Enum("Layout", TextLayoutType(), &TCustomLabel::Layout, &TCustomLabel::SetLayout).Default(tlTop);
        b.Boolean("ShowAccelChar", &TCustomLabel::ShowAccelChar, &TCustomLabel::SetShowAccelChar).Default(true);
        b.Boolean("Transparent", &TCustomLabel::Transparent, &TCustomLabel::SetTransparent).Default(false);
        b.Boolean("WordWrap", &TCustomLabel::WordWrap, &TCustomLabel::SetWordWrap).Default(false);
      });
  return meta;
}

const TMetaClass& TLabel::StaticClass() {
  static const TMetaClass meta = TMetaClass::Of<TLabel, TCustomLabel>("TLabel", [](TClassBuilder<TLabel>&) {});
  return meta;
}

const TMetaClass& TStaticText::StaticClass() {
  static const TMetaClass meta =
      TMetaClass::Of<TStaticText, TCustomControl>("TStaticText", [](TClassBuilder<TStaticText>& b) {
        PublishCaption(b);
      });
  return meta;
}

const TMetaClass& TButton::StaticClass() {
  static const TMetaClass meta = TMetaClass::Of<TButton, TButtonControl>("TButton", [](TClassBuilder<TButton>& b) {
    b.Boolean("Cancel", &TButton::Cancel, &TButton::SetCancel).Default(false);
    PublishCaption(b);
    b.Boolean("Default", &TButton::Default, &TButton::SetDefault).Default(false);
    b.Enum("ModalResult", ModalResultType(), &TButton::ModalResult, &TButton::SetModalResult).Default(mrNone);
  });
  return meta;
}

const TMetaClass& TCustomCheckBox::StaticClass() {
  static const TMetaClass meta =
      TMetaClass::Of<TCustomCheckBox, TButtonControl>("TCustomCheckBox", [](TClassBuilder<TCustomCheckBox>& b) {
        b.Boolean("AllowGrayed", &TCustomCheckBox::AllowGrayed, &TCustomCheckBox::SetAllowGrayed).Default(false);
        PublishCaption(b);
        b.Enum("State", CheckBoxStateType(), &TCustomCheckBox::State, &TCustomCheckBox::SetState)
            .Default(cbUnchecked);
      });
  return meta;
}

const TMetaClass& TCheckBox::StaticClass() {
  static const TMetaClass meta =
      TMetaClass::Of<TCheckBox, TCustomCheckBox>("TCheckBox", [](TClassBuilder<TCheckBox>&) {});
  return meta;
}

const TMetaClass& TCustomEdit::StaticClass() {
  static const TMetaClass meta =
      TMetaClass::Of<TCustomEdit, TWinControl>("TCustomEdit", [](TClassBuilder<TCustomEdit>& b) {
        b.Integer("MaxLength", &TCustomEdit::MaxLength, &TCustomEdit::SetMaxLength).Default(0);
        b.Boolean("ReadOnly", &TCustomEdit::ReadOnly, &TCustomEdit::SetReadOnly).Default(false);
        b.String("Text", &TCustomEdit::Text, &TCustomEdit::SetText);
      });
  return meta;
}

const TMetaClass& TEdit::StaticClass() {
  static const TMetaClass meta = TMetaClass::Of<TEdit, TCustomEdit>("TEdit", [](TClassBuilder<TEdit>&) {});
  return meta;
}

// ---------------------------------------------------------------------------

void TCustomMaskEdit::SetEditMask(const std::string& mask) {
  if (mask == editMask_) return;
  // Read before the mask is replaced, since Text() takes the value out of the shown text by the
  // old mask. Setting it again at the end lays the same value out in the new one, by which time
  // the new length limit must be in force or the old one could cut it.
  std::string text = Text();
  editMask_ = mask;
  mask_ = TEditMask(mask);
  // The places of the mask are the most the edit holds.
  SetMaxLength(IsMasked() ? mask_.Length() : 0);
  SetText(text);
}

void TCustomMaskEdit::SetEditText(const std::string& text) { TCustomEdit::SetText(text); }

// Text is the value as the mask gives it back, while EditText is what the edit shows, literals and
// blanks included. SetText goes the opposite way through EditTextOf.
std::string TCustomMaskEdit::Text() const {
  return IsMasked() ? mask_.TextOf(EditText()) : TCustomEdit::Text();
}

void TCustomMaskEdit::SetText(const std::string& text) {
  SetEditText(IsMasked() ? mask_.EditTextOf(text) : text);
}

void TCustomMaskEdit::Reset() {
  if (!Modified()) return;
  SetEditText(oldValue_);
  // Needed although SetText clears the flag: if the user typed something and blanked it again, the
  // text equals oldValue_ and SetText returns before reaching the flag.
  SetModified(false);
}

// Checks only what the user has changed; text set by code clears the modified flag and passes. On
// an invalid place it puts the caret there and throws, so DoExit ends before its inherited part.
void TCustomMaskEdit::ValidateEdit() {
  if (!IsMasked() || !Modified()) return;
  int place = mask_.FirstInvalid(EditText());
  if (place < 0) return;
  // Set before SetFocus, because taking the focus back runs DoEnter, which would otherwise record
  // the invalid text as the one Escape returns to.
  reEntering_ = true;
  if (CanFocus()) SetFocus();
  SetSelStart(place);
  throw EDBEditError("Invalid input value.  Use escape key to abandon changes");
}

// The way the user's edits reach the native widget, as whole texts already laid out by the mask.
// An unchanged text only moves the caret and leaves the modified flag alone.
void TCustomMaskEdit::UserEdit(const std::string& text, int caret) {
  auto* edit = NativeOf<QLineEdit>(this);
  QString q = qt::ToQString(text);
  if (q != edit->text()) {
    edit->setText(q);
    // setText clears the modified flag, and ValidateEdit, Reset and the Escape key depend on it,
    // so it is set again for a change by the user.
    edit->setModified(true);
  }
  edit->setCursorPosition(std::clamp(caret, 0, static_cast<int>(q.size())));
}

// Returns the shown text with the input places in [from, to) emptied and the literals kept; the
// widget is not touched. With "_" as the blank and "/" as a literal, "12/34" from 1 to 4 gives
// "1_/_4".
std::string TCustomMaskEdit::Blanked(int from, int to) const {
  std::string text = EditText();
  std::string blank = mask_.BlankText();
  // A shown text shorter than the mask is filled up with blanks and a longer one cut, so that
  // callers can index the places of the mask.
  text.resize(blank.size(), mask_.Blank());
  for (int i = std::max(0, from); i < to && i < mask_.Length(); ++i)
    if (!mask_.IsLiteral(i)) text[static_cast<std::size_t>(i)] = blank[static_cast<std::size_t>(i)];
  return text;
}

void TCustomMaskEdit::TypeChar(char c) {
  int start = SelStart(), length = SelLength();
  // A selection is emptied before the character is placed. Blanked(0, 0) empties nothing and is
  // called only to bring the text to the mask's length.
  std::string text = length > 0 ? Blanked(start, start + length) : Blanked(0, 0);
  // A literal typed where the mask shows it moves past it.
  if (mask_.IsLiteral(start) && text[static_cast<std::size_t>(start)] == c) {
    int next = mask_.NextInput(start + 1);
    UserEdit(text, next < 0 ? start + 1 : next);
    return;
  }
  // A caret on a literal moves on to the next input place: in "12/__" with the caret at 2, typing
  // 5 fills place 3 and gives "12/5_". A negative place means there is none left.
  int place = mask_.NextInput(start);
  if (place < 0 || !mask_.Accepts(place, c)) {
    // Refused: only the selection is gone.
    if (length > 0) UserEdit(text, start);
    return;
  }
  text[static_cast<std::size_t>(place)] = c;
  // The caret jumps over literals to the next place to fill; after the last one it stops just
  // behind the character typed.
  int next = mask_.NextInput(place + 1);
  UserEdit(text, next < 0 ? place + 1 : next);
}

void TCustomMaskEdit::KeyPress(char& key) {
  TCustomEdit::KeyPress(key);
  if (!IsMasked() || key == 0) return;
  // Control characters other than backspace are left to others. Without the cast, characters above
  // 127 would be negative where char is signed and would be taken for control characters.
  if (static_cast<unsigned char>(key) < ' ' && key != '\b') return;
  char c = key;
  // Every character is placed here, never by the native editing.
  key = 0;
  // Tested only after the key is cleared, so that a read-only edit swallows the character too.
  if (ReadOnly()) return;
  if (c != '\b') {
    TypeChar(c);
    return;
  }
  int start = SelStart(), length = SelLength();
  if (length > 0) {
    UserEdit(Blanked(start, start + length), start);
    return;
  }
  // Backspace skips literals: in "12/34" with the caret at 3, the search starts at 2, finds place
  // 1 and gives "1_/34" with the caret at 1. At the start there is no earlier place and nothing
  // happens.
  int place = mask_.PriorInput(start - 1);
  if (place >= 0) UserEdit(Blanked(place, place + 1), place);
}

void TCustomMaskEdit::KeyDown(std::uint16_t& key, TShiftState shift) {
  TCustomEdit::KeyDown(key, shift);
  if (!IsMasked() || key == 0 || (shift & ssAlt)) return;
  int start = SelStart(), length = SelLength();
  // Worked out before the plain Delete branch, since Shift+Delete means cut and would otherwise be
  // handled there as a deletion without a copy.
  bool cut = (key == 'X' && (shift & ssCtrl)) || (key == VK_DELETE && (shift & ssShift));
  if (cut) {
    // Cutting blanks the places; what follows keeps its places.
    if (length > 0) {
      CopyToClipboard();
      // A read-only edit still copies, but keeps its text.
      if (!ReadOnly()) UserEdit(Blanked(start, start + length), start);
    }
    key = 0;
  } else if (key == VK_DELETE && !(shift & ssCtrl)) {
    // Without a selection the one place at the caret is emptied. The caret stays and the rest does
    // not move up, as it would with the native deletion.
    if (!ReadOnly()) UserEdit(Blanked(start, start + std::max(1, length)), start);
    key = 0;
  } else if (key == 'Z' && (shift & ssCtrl)) {
    // The native undo would restore texts that do not fit the places.
    key = 0;
  } else if (key == VK_ESCAPE && shift == 0 && Modified()) {
    // Escape is used up only when there is a change to abandon; otherwise the key is passed on
    // unchanged.
    Reset();
    key = 0;
  }
}

void TCustomMaskEdit::DoEnter() {
  // Coming back after a refused exit keeps the text held on entry.
  if (reEntering_) {
    reEntering_ = false;
    // Calls TWinControl's version directly, leaving out TCustomEdit's, whose select-all would hide
    // the invalid place the user is sent back to.
    TWinControl::DoEnter();
    return;
  }
  // What Reset returns to: the shown text, literals included, as it was when the edit was entered.
  oldValue_ = EditText();
  TCustomEdit::DoEnter();
}

void TCustomMaskEdit::DoExit() {
  // Comes before the inherited part, so a refused exit does not run it.
  if (IsMasked()) ValidateEdit();
  TCustomEdit::DoExit();
}

const TMetaClass& TCustomMaskEdit::StaticClass() {
  static const TMetaClass meta =
      TMetaClass::Of<TCustomMaskEdit, TCustomEdit>("TCustomMaskEdit", [](TClassBuilder<TCustomMaskEdit>& b) {
        b.String("EditMask", &TCustomMaskEdit::EditMask, &TCustomMaskEdit::SetEditMask);
      });
  return meta;
}

const TMetaClass& TMaskEdit::StaticClass() {
  static const TMetaClass meta =
      TMetaClass::Of<TMaskEdit, TCustomMaskEdit>("TMaskEdit", [](TClassBuilder<TMaskEdit>&) {});
  return meta;
}

const TMetaClass& TProgressBar::StaticClass() {
  static const TMetaClass meta =
      TMetaClass::Of<TProgressBar, TWinControl>("TProgressBar", [](TClassBuilder<TProgressBar>& b) {
        b.Integer("Max", &TProgressBar::Max, &TProgressBar::SetMax).Default(100);
        b.Integer("Min", &TProgressBar::Min, &TProgressBar::SetMin).Default(0);
        b.Integer("Position", &TProgressBar::Position, &TProgressBar::SetPosition).Default(0);
        b.Integer("Step", &TProgressBar::Step, &TProgressBar::SetStep).Default(10);
      });
  return meta;
}

}  // namespace qx::platform
