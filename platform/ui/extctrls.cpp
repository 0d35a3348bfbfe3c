/*
 * Implements common form controls in two ways. The group box, memo, combo box and date picker wrap
 * a Qt widget: setters push state into it, and for the latter three Qt signals return through
 * Guarded() into Change() and its relatives. While code itself alters the text, items or date,
 * settingText_ or updating_ is raised so that the resulting signals are not taken for the user's
 * doing. The speed button, control bar, status bar, splitter, animations and image draw themselves
 * in Paint() and ask for it with Invalidate(). The labeled edit drives a separate label, which
 * Place() keeps beside it.
 */
#include "platform/ui/extctrls.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QCoreApplication>
#include <QGroupBox>
#include <QKeyEvent>
#include <QWheelEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QStyledItemDelegate>
#include <QStylePainter>
#include <QTextBlock>

#include <algorithm>
#include <cmath>

#include "platform/ui/actions.h"
#include "platform/ui/forms.h"
#include "platform/ui/qt/canvas.h"
#include "platform/ui/qt/convert.h"
#include "platform/ui/qt/host.h"

namespace qx::platform {

// ---------------------------------------------------------------------------

TGroupBox::TGroupBox(TComponent* owner) : TWinControl(owner) {
  // The native widget is made and handed to the host here; NativeOf() later finds it again for
  // TextChanged().
  SetHost(std::make_unique<TControlHost>(this, new QxHost<QGroupBox>(this), 0));
  SetColor(clBtnFace);
  SetBounds(0, 0, 185, 105);
}

void TGroupBox::TextChanged() { NativeOf<QGroupBox>(this)->setTitle(qt::ToQString(Caption())); }

// Gives the area left for child controls. With a font 16 pixels high, a box of 185 by 105 leaves 2
// to 183 across and 16 to 103 down.
void TGroupBox::AdjustClientRect(TRect& r) const {
  // Below the caption, inside the frame.
  int caption = QFontMetrics(qt::ToQFont(*Font())).height();
  r = Rect(r.Left + 2, r.Top + caption, r.Right - 2, r.Bottom - 2);
}

// ---------------------------------------------------------------------------

TSpeedButton::TSpeedButton(TComponent* owner) : TGraphicControl(owner), glyph_(std::make_unique<TBitmap>()) {
  // Changing the glyph in place reaches GlyphChanged() this way and repaints the button without a
  // setter call.
  glyph_->OnChange = TNotifyEvent(this, &TSpeedButton::GlyphChanged);
  SetBounds(0, 0, 23, 22);
}

TSpeedButton::~TSpeedButton() = default;

void TSpeedButton::GlyphChanged(TObject*) { Invalidate(); }

void TSpeedButton::SetFlat(bool on) {
  flat_ = on;
  Invalidate();
}

// Buttons with the same parent and the same nonzero group index act as a set in which pressing one
// releases the others. There is no group object: each call searches the parent's controls.
void TSpeedButton::SetDown(bool on) {
  // A button outside a group cannot stay down, so the request turns into a release.
  if (groupIndex_ == 0) on = false;
  if (on == down_) return;
  if (!on && !allowAllUp_ && groupIndex_ != 0) {
    // The last button of a group stays down unless the group allows none.
    bool otherDown = false;
    if (Parent())
      for (int i = 0; i < Parent()->ControlCount(); ++i)
        if (auto* b = dynamic_cast<TSpeedButton*>(Parent()->Controls(i)); b && b != this && b->groupIndex_ == groupIndex_ && b->down_)
          otherDown = true;
    // The release is refused, also when there is no parent to search, because no other button of
    // the group was found down.
    if (!otherDown) return;
  }
  down_ = on;
  if (on && Parent())
    for (int i = 0; i < Parent()->ControlCount(); ++i)
      if (auto* b = dynamic_cast<TSpeedButton*>(Parent()->Controls(i)); b && b != this && b->groupIndex_ == groupIndex_) {
        // Written straight to the field; calling SetDown(false) would search the parent's controls
        // again for each button of the group.
        b->down_ = false;
        b->Invalidate();
      }
  Invalidate();
}

// Takes group and checked state from the action. With checkDefaults set, a group index already
// given and a button already down are kept.
void TSpeedButton::ActionChange(TBasicAction* action, bool checkDefaults) {
  TGraphicControl::ActionChange(action, checkDefaults);
  auto* a = dynamic_cast<TCustomAction*>(action);
  if (!a) return;
  // The group comes first because SetDown() turns a press into a release while the group index is
  // 0.
  if (!checkDefaults || groupIndex_ == 0) SetGroupIndex(a->GroupIndex());
  if (!checkDefaults || !down_) {
    // The action's checking decides, whatever the group would keep.
    bool allowAllUp = allowAllUp_;
    allowAllUp_ = true;
    SetDown(a->Checked());
    allowAllUp_ = allowAllUp;
  }
}

void TSpeedButton::Click() {
  // With AllowAllUp a click toggles; without it a click always presses, so a button already down
  // stays down. The state is settled before the base's Click(), which therefore runs with the new
  // one.
  if (groupIndex_ != 0) SetDown(!down_ || !allowAllUp_ ? true : false);
  TGraphicControl::Click();
}

void TSpeedButton::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
  // pressed_ is only the look while the mouse button is held; the lasting state is down_, which
  // Click() changes.
  if (button == TMouseButton::mbLeft && Enabled()) {
    pressed_ = true;
    Invalidate();
  }
  TGraphicControl::MouseDown(button, shift, x, y);
}

void TSpeedButton::MouseUp(TMouseButton button, TShiftState shift, int x, int y) {
  // Enabled() is not asked here, so a button disabled while held down still loses its pressed
  // look.
  if (button == TMouseButton::mbLeft) {
    pressed_ = false;
    Invalidate();
  }
  TGraphicControl::MouseUp(button, shift, x, y);
}

void TSpeedButton::MouseEnter() {
  TGraphicControl::MouseEnter();
  // Only a flat button changes with the mouse over it: Paint() gives it an edge then.
  if (flat_) Invalidate();
}

void TSpeedButton::MouseLeave() {
  TGraphicControl::MouseLeave();
  if (flat_) Invalidate();
}

void TSpeedButton::Paint() {
  TCanvas& c = *Canvas();
  TRect r = ClientRect();
  c.Brush()->SetStyle(bsSolid);
  c.Brush()->SetColor(clBtnFace);
  c.FillRect(r);
  // Held and down look alike: a sunken edge, with glyph and text moved one pixel right and down.
  bool sunken = pressed_ || down_;
  if (sunken)
    c.DrawEdge(r, EDGE_SUNKEN, BF_RECT);
  else if (!flat_ || MouseInside())
    c.DrawEdge(r, flat_ ? static_cast<unsigned>(BDR_RAISEDINNER) : static_cast<unsigned>(EDGE_RAISED), BF_RECT);
  int shift = sunken ? 1 : 0;
  int glyphWidth = glyph_->Empty() ? 0 : glyph_->Width();
  int textWidth = Caption().empty() ? 0 : c.TextWidth(Caption());
  // The gap applies only between a glyph and a text. On a button 80 wide with a glyph of 16 and a
  // text of 40, the glyph starts at 10 and the text at 30.
  int gap = glyphWidth && textWidth ? 4 : 0;
  int x = (Width() - glyphWidth - gap - textWidth) / 2 + shift;
  if (glyphWidth) {
    // Transparency is set on a local copy, so the bitmap the program assigned is not altered by
    // painting.
    TBitmap shown;
    shown.Assign(*glyph_);
    shown.SetTransparent(true);
    c.Draw(x, (Height() - glyph_->Height()) / 2 + shift, shown);
  }
  if (textWidth) {
    c.Font()->Assign(*Font());
    if (!Enabled()) c.Font()->SetColor(clGrayText);
    // A clear brush keeps the text from filling its background over the face already drawn.
    c.Brush()->SetStyle(bsClear);
    TRect t = Rect(x + glyphWidth + gap, shift, Width(), Height() + shift);
    c.TextRect(t, Caption(), tfLeft | tfVerticalCenter | tfSingleLine);
  }
}

// ---------------------------------------------------------------------------

namespace {

// The wheel turned over the memo's text arrives at its viewport, which the
// host does not see: the control's wheel hook is asked from here first, and
// only a wheel it leaves scrolls the text.
class TMemoViewportWheel : public QObject {
 public:
  // The viewport is the filter's Qt parent, so the filter is deleted together with the widget it
  // watches.
  TMemoViewportWheel(TControl* control, QWidget* viewport) : QObject(viewport), control_(control), viewport_(viewport) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    // A control already being destroyed is not called; the event goes on to Qt.
    if (watched != viewport_ || event->type() != QEvent::Wheel || control_->Destroying()) return false;
    auto* we = static_cast<QWheelEvent*>(event);
    // The position arrives in viewport coordinates and is converted to the memo's own.
    const QPoint p = viewport_->mapToParent(we->position().toPoint());
    bool handled = false;
    Guarded([&] {
      handled = TControlAccess::MouseWheel(control_, qt::ShiftOf(we->modifiers(), we->buttons()), we->angleDelta().y(),
                                           {p.x(), p.y()});
    });
    // True stops the event here; false lets the viewport scroll the text with it.
    return handled;
  }

 private:
  TControl* control_;
  QWidget* viewport_;
};

}  // namespace

TCustomMemo::TCustomMemo(TComponent* owner) : TWinControl(owner) {
  auto* memo = new QxHost<QPlainTextEdit>(this);
  memo->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  SetHost(std::make_unique<TControlHost>(this, memo, hfFocusable | hfTextInput));
  memo->viewport()->installEventFilter(new TMemoViewportWheel(this, memo->viewport()));
  // SetText() reports its change itself, so the signal is passed on only when the text changed in
  // another way, such as by typing or pasting.
  QObject::connect(memo, &QPlainTextEdit::textChanged, memo, [this] {
    if (!settingText_) Guarded([this] { Change(); });
  });
  SetColor(clWindow);
  SetTabStop(true);
  SetBounds(0, 0, 185, 89);
  SetScrollBars(ssNone);
}

// Each bar is either permanently shown or permanently hidden. A hidden bar does not stop the text
// from scrolling by cursor movement.
void TCustomMemo::SetScrollBars(TScrollStyle style) {
  scrollBars_ = style;
  auto* memo = NativeOf<QPlainTextEdit>(this);
  const bool horizontal = style == ssHorizontal || style == ssBoth;
  const bool vertical = style == ssVertical || style == ssBoth;
  memo->setHorizontalScrollBarPolicy(horizontal ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
  memo->setVerticalScrollBarPolicy(vertical ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
}

void TCustomMemo::PostKeyDown(std::uint16_t key) {
  int qtKey = 0;
  switch (key) {
    case VK_UP: qtKey = Qt::Key_Up; break;
    case VK_DOWN: qtKey = Qt::Key_Down; break;
    case VK_LEFT: qtKey = Qt::Key_Left; break;
    case VK_RIGHT: qtKey = Qt::Key_Right; break;
    case VK_HOME: qtKey = Qt::Key_Home; break;
    case VK_END: qtKey = Qt::Key_End; break;
    case VK_PRIOR: qtKey = Qt::Key_PageUp; break;
    case VK_NEXT: qtKey = Qt::Key_PageDown; break;
    // Only the navigation keys above are passed on; for any other key nothing is posted.
    default: return;
  }
  // Queued on the widget: a memo destroyed first takes the event with it.
  QCoreApplication::postEvent(NativeOf<QPlainTextEdit>(this), new QKeyEvent(QEvent::KeyPress, qtKey, Qt::NoModifier));
}

// Lines are separated by a single line feed in the widget and by CR LF for the program, so "a" and
// "b" on two lines read as four characters.
std::string TCustomMemo::Text() const {
  QString text = NativeOf<QPlainTextEdit>(this)->toPlainText();
  text.replace("\n", "\r\n");
  return qt::FromQString(text);
}

void TCustomMemo::SetText(const std::string& text) {
  QString q = qt::ToQString(text);
  q.replace("\r\n", "\n");
  // setPlainText() emits textChanged; with the flag up that signal is ignored, and the Change()
  // below reports the assignment once, even if the text is the same as before.
  settingText_ = true;
  NativeOf<QPlainTextEdit>(this)->setPlainText(q);
  settingText_ = false;
  Change();
}

std::vector<std::string> TCustomMemo::Lines() const {
  std::vector<std::string> lines;
  QTextDocument* doc = NativeOf<QPlainTextEdit>(this)->document();
  // An empty Qt document still has one empty block; without this test an empty memo would give one
  // empty line instead of none.
  if (doc->isEmpty()) return lines;
  for (QTextBlock b = doc->begin(); b.isValid(); b = b.next()) lines.push_back(qt::FromQString(b.text()));
  return lines;
}

void TCustomMemo::SetLines(const std::vector<std::string>& lines) {
  std::string text;
  // The break goes before every line but the first, so the text does not end with one that would
  // show as an extra empty line.
  for (std::size_t i = 0; i < lines.size(); ++i) text += (i ? "\r\n" : "") + lines[i];
  SetText(text);
}

void TCustomMemo::SetReadOnly(bool on) {
  readOnly_ = on;
  NativeOf<QPlainTextEdit>(this)->setReadOnly(on);
}

void TCustomMemo::SetWordWrap(bool on) {
  wordWrap_ = on;
  NativeOf<QPlainTextEdit>(this)->setLineWrapMode(on ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
}

unsigned TCustomMemo::DialogCodes() const {
  // WantReturns adds the claim to all keys; without it the memo asks only for arrows and
  // characters.
  return dlgcWantArrows | dlgcWantChars | (wantReturns_ ? static_cast<unsigned>(dlgcWantAllKeys) : 0u);
}

// Filters a character before it reaches the widget; setting key to 0 drops it. The base goes
// first, so a key it has already cleared needs no further check.
void TCustomMemo::KeyPress(char& key) {
  TWinControl::KeyPress(key);
  if (key == 0 || key == '\b') return;
  // Ctrl with a letter and Esc are commands (copy, select all), not typing.
  if (static_cast<unsigned char>(key) < ' ' && key != '\r' && key != '\n' && key != '\t') return;
  if (readOnly_) {
    key = 0;
    return;
  }
  // A limit of 0 means none. The length is that of Text(), in which a line break counts as two.
  // With a selection the character is let through, since typing replaces the selected text.
  if (maxLength_ > 0 && static_cast<int>(Text().size()) >= maxLength_ &&
      !NativeOf<QPlainTextEdit>(this)->textCursor().hasSelection())
    key = 0;
}

// Sends the pasted characters other than line breaks through DoKeyPress(), so a filter on typed
// keys applies to pasted text too. Carriage returns are dropped because the widget breaks lines at
// the line feed alone.
void TCustomMemo::PasteFromClipboard() {
  if (readOnly_) return;
  std::string kept;
  for (char c : Clipboard().AsText()) {
    if (c == '\r') continue;
    if (c != '\n' && !DoKeyPress(c)) continue;
    if (c == '\b') continue;
    kept += c;
  }
  if (maxLength_ > 0) {
    // With a limit of 10 and 7 bytes present there is room for 3; what is longer is cut off at the
    // end.
    int room = maxLength_ - static_cast<int>(Text().size());
    if (room <= 0) return;
    if (static_cast<int>(kept.size()) > room) kept.resize(static_cast<std::size_t>(room));
  }
  NativeOf<QPlainTextEdit>(this)->insertPlainText(qt::ToQString(kept));
}

void TCustomMemo::Change() { OnChange(this); }

void TCustomMemo::ColorChanged() {
  QWidget* w = WidgetOf(this);
  // There may be no widget to colour yet; then nothing is done.
  if (!w) return;
  QPalette p = w->palette();
  // Base is the background of the text area in a Qt palette and Text the colour of the letters.
  p.setColor(QPalette::Base, qt::ToQColor(Color()));
  p.setColor(QPalette::Text, qt::ToQColor(Font()->Color()));
  w->setPalette(p);
  TWinControl::ColorChanged();
}

void TCustomMemo::FontChanged() {
  TWinControl::FontChanged();
  // The font's colour is part of the palette set in ColorChanged(), so a new font has to go
  // through it as well.
  ColorChanged();
}

// ---------------------------------------------------------------------------

class TComboAccess {
 public:
  static void UserChoice(TCustomComboBox* c, int index) { c->UserChoice(index); }
  static void UserEdited(TCustomComboBox* c, const std::string& text) { c->UserEdited(text); }
  // Lends Qt's painter to the control's canvas for a single item. Font and brush are set first, so
  // a drawing handler starts from the right colours; the painter is detached afterwards because it
  // is valid only during the paint call.
  static void DrawItem(TCustomComboBox* c, QPainter* painter, int index, const QRect& rect, TOwnerDrawState state) {
    TCanvasImpl& canvas = c->canvas_->Impl();
    canvas.Attach(painter);
    c->canvas_->Font()->Assign(*c->Font());
    c->canvas_->Brush()->SetStyle(bsSolid);
    c->canvas_->Brush()->SetColor((state & odSelected) ? clHighlight : c->Color());
    if (state & odSelected) c->canvas_->Font()->SetColor(clHighlightText);
    Guarded([&] { c->DrawItem(index, qt::FromQRect(rect), state); });
    canvas.Detach();
  }
  static int ItemHeight(TCustomComboBox* c, int index) {
    int height = c->itemHeight_;
    // Only the variable style asks for each item. The fixed height goes in as the starting value
    // and stands if nothing changes it.
    if (c->style_ == csOwnerDrawVariable) Guarded([&] { c->MeasureItem(index, height); });
    // A height of 0 or less from the program becomes 1, so the row keeps a valid size.
    return std::max(1, height);
  }
};

namespace {

// The list's items and the closed box of an owner-drawn combo box go to
// the control's DrawItem.
class TOwnerDrawDelegate : public QStyledItemDelegate {
 public:
  TOwnerDrawDelegate(TCustomComboBox* combo, QObject* parent) : QStyledItemDelegate(parent), combo_(combo) {}
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    // The delegate is installed for all styles and asks for the style at each paint, so changing
    // it needs no new delegate.
    if (!combo_->OwnerDrawn()) return QStyledItemDelegate::paint(painter, option, index);
    TOwnerDrawState state = 0;
    if (option.state & QStyle::State_Selected) state |= odSelected;
    if (option.state & QStyle::State_HasFocus) state |= odFocused;
    if (!(option.state & QStyle::State_Enabled)) state |= odDisabled;
    TComboAccess::DrawItem(combo_, painter, index.row(), option.rect, state);
  }
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    // Only the height is the control's; the width stays as Qt measured it from the item's text.
    if (combo_->OwnerDrawn()) size.setHeight(TComboAccess::ItemHeight(combo_, index.row()));
    return size;
  }

 private:
  TCustomComboBox* combo_;
};

class TComboWidget : public QComboBox {
 public:
  explicit TComboWidget(TCustomComboBox* combo) : combo_(combo) {}

 protected:
  void paintEvent(QPaintEvent* e) override {
    if (!combo_->OwnerDrawn()) return QComboBox::paintEvent(e);
    // The frame and the button as the style draws them, the chosen item
    // by the control.
    QStylePainter painter(this);
    QStyleOptionComboBox option;
    initStyleOption(&option);
    // The text is removed from the option so that the style does not draw it where the control is
    // about to draw the item.
    option.currentText.clear();
    painter.drawComplexControl(QStyle::CC_ComboBox, option);
    QRect field = style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
    TOwnerDrawState state = odComboBoxEdit;
    // The closed box with the focus counts as selected, which makes DrawItem() use the highlight
    // colours.
    if (hasFocus()) state |= odSelected | odFocused;
    if (!isEnabled()) state |= odDisabled;
    // With nothing chosen the row is -1, which the default drawing answers by filling the
    // background alone.
    TComboAccess::DrawItem(combo_, &painter, currentIndex(), field, state);
  }

 private:
  TCustomComboBox* combo_;
};

}  // namespace

TCustomComboBox::TCustomComboBox(TComponent* owner) : TWinControl(owner), canvas_(std::make_unique<TCanvas>()) {
  auto* combo = new QxHost<TComboWidget>(this, this);
  combo->setEditable(true);
  // Without this, Enter in the edit field could add the typed text to the widget's list, which
  // would then no longer match items_.
  combo->setInsertPolicy(QComboBox::NoInsert);
  combo->setItemDelegate(new TOwnerDrawDelegate(this, combo));
  SetHost(std::make_unique<TControlHost>(this, combo, hfFocusable | hfTextInput));
  // With updating_ down, the move came from the widget, and UserChoice() asks whether it is
  // allowed. Moves made by the setters stop at the flag.
  QObject::connect(combo, &QComboBox::currentIndexChanged, combo, [this](int index) {
    if (!updating_) Guarded([&] { TComboAccess::UserChoice(this, index); });
  });
  QObject::connect(combo, &QComboBox::editTextChanged, combo, [this] {
    if (!updating_ && style_ != csDropDownList && !OwnerDrawn()) Guarded([this] { Change(); });
  });
  SetStyle(csDropDown);
  SetColor(clWindow);
  SetTabStop(true);
  SetBounds(0, 0, 145, 21);
}

TCustomComboBox::~TCustomComboBox() = default;

void TCustomComboBox::SetStyle(TComboBoxStyle style) {
  style_ = style;
  updating_ = true;
  auto* combo = NativeOf<QComboBox>(this);
  // A line edit exists only for the two styles with free text; the list style and the owner-drawn
  // ones do without.
  combo->setEditable(style == csDropDown || style == csSimple);
  if (combo->isEditable()) {
    // Completion is ours (AutoComplete); the line edit reports the user's
    // typing only.
    combo->setCompleter(nullptr);
    // An already editable box keeps its line edit when the style is set again, so the earlier
    // connection is removed first; otherwise each keystroke would be handled twice.
    QObject::disconnect(combo->lineEdit(), &QLineEdit::textEdited, combo, nullptr);
    QObject::connect(combo->lineEdit(), &QLineEdit::textEdited, combo, [this](const QString& text) {
      if (!updating_) Guarded([&] { TComboAccess::UserEdited(this, qt::FromQString(text)); });
    });
  }
  updating_ = false;
  combo->update();
}

void TCustomComboBox::SetItemHeight(int height) {
  if (height < 1 || height == itemHeight_) return;
  itemHeight_ = height;
  // The list keeps the row sizes it has measured; laying it out again makes it ask the delegate
  // for the new height.
  NativeOf<QComboBox>(this)->view()->doItemsLayout();
}

void TCustomComboBox::DrawItem(int index, const TRect& rect, TOwnerDrawState state) {
  // A handler takes over the drawing completely; the default below fills the rectangle with the
  // brush prepared by the caller and writes the item's text.
  if (OnDrawItem) {
    OnDrawItem(this, index, rect, state);
    return;
  }
  TCanvas& c = *Canvas();
  c.FillRect(rect);
  if (index >= 0 && index < static_cast<int>(items_.size()))
    c.TextRect(rect, rect.Left + 2, rect.Top + 1, items_[static_cast<std::size_t>(index)]);
}

// The handler gets height by reference; without one the value passed in stays.
void TCustomComboBox::MeasureItem(int index, int& height) { OnMeasureItem(this, index, height); }

void TCustomComboBox::KeyPress(char& key) {
  TWinControl::KeyPress(key);
  bool printable = key != 0 && static_cast<unsigned char>(key) >= ' ';
  // Remembered until UserEdited(), which runs after the widget has taken the character. A key the
  // base has cleared does not count as typing.
  typing_ = printable;
  if (printable && autoDropDown_ && !DroppedDown()) SetDroppedDown(true);
}

// Completes typed text to the first item that begins with it, ignoring case. For "be" and the
// items "Alpha" and "Beta", the field shows "Beta" with "ta" selected, so the next character
// replaces the part that was added.
void TCustomComboBox::UserEdited(const std::string& text) {
  // Only a typed character completes: after a deletion or a paste the user
  // wants what is there.
  bool typed = typing_;
  // Used up at once, so a later deletion or paste is not taken for typing.
  typing_ = false;
  if (!autoComplete_ || !typed || text.empty()) return;
  auto* combo = NativeOf<QComboBox>(this);
  QString prefix = qt::ToQString(text);
  for (int i = 0; i < static_cast<int>(items_.size()); ++i) {
    QString item = qt::ToQString(items_[static_cast<std::size_t>(i)]);
    if (!item.startsWith(prefix, Qt::CaseInsensitive)) continue;
    // If the change is refused the typed text stays as it is, and no later item that might also
    // match is tried.
    if (i != itemIndex_ && !CanChangeIndex(i)) return;
    // Index and text are changed by code here, so the signals they raise must not reach
    // UserChoice() or Change().
    updating_ = true;
    itemIndex_ = i;
    combo->setCurrentIndex(i);
    combo->lineEdit()->setText(item);
    combo->lineEdit()->setSelection(static_cast<int>(prefix.size()), static_cast<int>(item.size() - prefix.size()));
    updating_ = false;
    return;
  }
}

void TCustomComboBox::Refill() {
  auto* combo = NativeOf<QComboBox>(this);
  // clear() and the first added item move the widget's current index by themselves. The flag hides
  // that, and itemIndex_ is put back when the list is full.
  updating_ = true;
  combo->clear();
  for (const std::string& item : items_) combo->addItem(qt::ToQString(item));
  combo->setCurrentIndex(itemIndex_);
  updating_ = false;
}

void TCustomComboBox::SetItems(const std::vector<std::string>& items) {
  items_ = items;
  // The choice is kept by position; if the new list is too short for it, nothing is chosen.
  if (itemIndex_ >= static_cast<int>(items_.size())) itemIndex_ = -1;
  Refill();
}

void TCustomComboBox::AddItem(const std::string& item) {
  items_.push_back(item);
  updating_ = true;
  NativeOf<QComboBox>(this)->addItem(qt::ToQString(item));
  // Adding to an empty QComboBox makes the first item current, so the previous index, possibly -1,
  // is set again.
  NativeOf<QComboBox>(this)->setCurrentIndex(itemIndex_);
  updating_ = false;
}

void TCustomComboBox::SetItemIndex(int index) {
  // An index outside the list means no choice rather than an error. Setting it from code raises
  // neither Change() nor Select().
  if (index < -1 || index >= static_cast<int>(items_.size())) index = -1;
  itemIndex_ = index;
  updating_ = true;
  NativeOf<QComboBox>(this)->setCurrentIndex(index);
  updating_ = false;
}

std::string TCustomComboBox::Text() const {
  auto* combo = NativeOf<QComboBox>(this);
  return qt::FromQString(combo->isEditable() ? combo->currentText() : combo->currentText());
}

void TCustomComboBox::SetText(const std::string& text) {
  auto* combo = NativeOf<QComboBox>(this);
  // An exact, case-sensitive match chooses that item, the first one if there are duplicates. Other
  // text is shown only by an editable box, with no item chosen; elsewhere it is ignored.
  auto it = std::find(items_.begin(), items_.end(), text);
  updating_ = true;
  if (it != items_.end()) {
    itemIndex_ = static_cast<int>(it - items_.begin());
    combo->setCurrentIndex(itemIndex_);
  } else if (combo->isEditable()) {
    itemIndex_ = -1;
    combo->setCurrentIndex(-1);
    // Comes after the index is reset, because setting the index to -1 empties the edit field.
    combo->setEditText(qt::ToQString(text));
  }
  updating_ = false;
}

void TCustomComboBox::SelectAll() {
  auto* combo = NativeOf<QComboBox>(this);
  if (combo->isEditable() && combo->lineEdit()) combo->lineEdit()->selectAll();
}

void TCustomComboBox::SetDropDownCount(int count) {
  // At least one row is shown, whatever count is given.
  dropDownCount_ = std::max(1, count);
  NativeOf<QComboBox>(this)->setMaxVisibleItems(dropDownCount_);
}

bool TCustomComboBox::DroppedDown() const { return NativeOf<QComboBox>(this)->view()->isVisible(); }

void TCustomComboBox::SetDroppedDown(bool on) {
  if (on)
    NativeOf<QComboBox>(this)->showPopup();
  else
    NativeOf<QComboBox>(this)->hidePopup();
}

bool TCustomComboBox::CanChangeIndex(int newIndex) {
  // Stays true if no handler objects, so changes are allowed by default.
  bool allow = true;
  OnChanging(this, newIndex, allow);
  return allow;
}

void TCustomComboBox::UserChoice(int index) {
  // The widget moved back to the index already recorded, so there is nothing to ask or report.
  if (index == itemIndex_) return;
  if (!CanChangeIndex(index)) {
    // Refused: the list shows the old choice again; nothing changed.
    updating_ = true;
    NativeOf<QComboBox>(this)->setCurrentIndex(itemIndex_);
    updating_ = false;
    return;
  }
  // By this time the widget shows the new item; the field is brought in line before the events, so
  // handlers read the new ItemIndex.
  itemIndex_ = index;
  Change();
  Select();
}

void TCustomComboBox::Change() { OnChange(this); }
void TCustomComboBox::Select() { OnSelect(this); }

// ---------------------------------------------------------------------------

TControlBar::TControlBar(TComponent* owner) : TCustomControl(owner) {
  SetColor(clBtnFace);
  SetBounds(0, 0, 100, 50);
}

void TControlBar::SetRowSize(int size) {
  // Controls are made 4 pixels lower than their row, so the minimum of 8 keeps that height
  // positive.
  rowSize_ = std::max(8, size);
  Realign();
  Invalidate();
}

// Arranges the visible controls in rows as bands. Each goes to the row nearest its current top,
// keeps its left edge if there is room and is pushed right if the band before it is in the way.
void TControlBar::AlignControls(TRect& r) {
  std::vector<TControl*> bands;
  for (int i = 0; i < ControlCount(); ++i)
    if (Controls(i)->Visible()) bands.push_back(Controls(i));
  // With rows of 26, a control 14 pixels down gives 25 / 26 = 0 and stays in the first row, while
  // one at 15 gives 1. A control placed at 28 for the second row gives 39 / 26 = 1, so arranging
  // again does not move it.
  auto row = [&](const TControl* c) { return std::max(0, (c->Top() - r.Top + rowSize_ / 2 - 2) / rowSize_); };
  // Left to right within a row, since each position depends on the band before it. The sort ends
  // before anything is moved, as row() reads the current tops.
  std::stable_sort(bands.begin(), bands.end(), [&](const TControl* a, const TControl* b) {
    return std::pair(row(a), a->Left()) < std::pair(row(b), b->Left());
  });
  int currentRow = -1;
  int nextLeft = r.Left;
  for (TControl* c : bands) {
    int band = row(c);
    // A new row starts again at the left edge.
    if (band != currentRow) {
      currentRow = band;
      nextLeft = r.Left;
    }
    int left = std::max(c->Left(), nextLeft + kGripWidth);
    int top = r.Top + band * rowSize_ + 2;
    // The height is limited so that 2 pixels stay free above and below: 22 in a row of 26.
    PlaceControl(c, left, top, c->Width(), std::min(c->Height(), rowSize_ - 4));
    nextLeft = left + c->Width() + 2;
  }
}

// A control moved or resized by the program is put back into a row, and its neighbours make way.
void TControlBar::ControlBoundsChanged(TControl* /*control*/) { Realign(); }

// Reverses the offsets of AlignControls(): the grip lies to the left of the control, with 2 pixels
// above it and to its right. Both methods have to change together.
TRect TControlBar::BandRect(const TControl* control) const {
  return Rect(control->Left() - kGripWidth, control->Top() - 2, control->Left() + control->Width() + 2,
              control->Top() - 2 + rowSize_);
}

void TControlBar::Paint() {
  TCanvas& c = *Canvas();
  c.Brush()->SetStyle(bsSolid);
  c.Brush()->SetColor(Color());
  c.FillRect(ClientRect());
  for (int i = 0; i < ControlCount(); ++i) {
    TControl* control = Controls(i);
    if (!control->Visible()) continue;
    TRect band = BandRect(control);
    c.DrawEdge(band, BDR_RAISEDINNER, BF_RECT);
    // The grip: two raised lines down the band's left end.
    for (int x : {band.Left + 2, band.Left + 5}) {
      TRect grip = Rect(x, band.Top + 2, x + 3, band.Bottom - 2);
      c.DrawEdge(grip, BDR_RAISEDINNER, BF_RECT);
    }
  }
}

// ---------------------------------------------------------------------------

class TPickerAccess {
 public:
  static void FromWidget(TDateTimePicker* p) { p->FromWidget(); }
};

namespace {

QDateTime ToQDateTime(TDateTime value) {
  TDateParts p = DecodeDateTime(value);
  return QDateTime(QDate(p.Year, p.Month, p.Day), QTime(p.Hour, p.Minute, p.Second, p.MilliSecond));
}

}  // namespace

TDateTimePicker::TDateTimePicker(TComponent* owner) : TWinControl(owner) {
  auto* edit = new QxHost<QDateTimeEdit>(this);
  edit->setCalendarPopup(true);
  SetHost(std::make_unique<TControlHost>(this, edit, hfFocusable));
  // Only edits made in the widget reach FromWidget(); Show() raises the flag while it sets format
  // and value.
  QObject::connect(edit, &QDateTimeEdit::dateTimeChanged, edit, [this] {
    if (!updating_) Guarded([this] { TPickerAccess::FromWidget(this); });
  });
  SetTabStop(true);
  SetBounds(0, 0, 186, 21);
  // Dates are whole days and times fractions of a day, so rounding down leaves today at midnight.
  // The value is set before SetKind(), which shows it.
  value_ = std::floor(platform::Now());
  SetKind(dtkDate);
}

// Brings the widget in line with the fields; the setters change a field and then call it.
void TDateTimePicker::Show() {
  auto* edit = NativeOf<QDateTimeEdit>(this);
  updating_ = true;
  // The locale's formats, in the toolkit's pattern letters.
  QString format = kind_ == dtkDate ? QStringLiteral("dd.MM.yyyy") : QStringLiteral("H:mm:ss");
  edit->setDisplayFormat(format);
  edit->setCalendarPopup(kind_ == dtkDate);
  edit->setDateTime(ToQDateTime(value_));
  // With the check box option on, an unchecked picker keeps its value but cannot be edited.
  edit->setEnabled(Enabled() && (!showCheckbox_ || checked_));
  updating_ = false;
}

void TDateTimePicker::FromWidget() {
  QDateTime d = NativeOf<QDateTimeEdit>(this)->dateTime();
  TDateTime v = 0;
  // If the widget's date and time cannot be encoded, the old value is kept and no change is
  // reported.
  if (!TryEncodeDateTime(d.date().year(), d.date().month(), d.date().day(), d.time().hour(), d.time().minute(),
                         d.time().second(), d.time().msec(), v))
    return;
  // Redisplaying the same moment is not a change, so OnChange stays silent.
  if (v == value_) return;
  value_ = v;
  Change();
}

void TDateTimePicker::SetKind(TDateTimeKind kind) {
  kind_ = kind;
  Show();
}

void TDateTimePicker::SetDateTime(TDateTime value) {
  if (value == value_) return;
  value_ = value;
  Show();
}

// For 45000.75 the date is 45000 and the time 0.75, or 18:00.
TDateTime TDateTimePicker::Date() const { return std::floor(value_); }
TDateTime TDateTimePicker::Time() const { return value_ - std::floor(value_); }
// Replacing one half keeps the other: SetTime(1.25) on 45000.75 gives 45000.25, because the day in
// the argument is dropped.
void TDateTimePicker::SetDate(TDateTime date) { SetDateTime(std::floor(date) + Time()); }
void TDateTimePicker::SetTime(TDateTime time) { SetDateTime(Date() + (time - std::floor(time))); }

void TDateTimePicker::SetShowCheckbox(bool on) {
  showCheckbox_ = on;
  Show();
}

void TDateTimePicker::SetChecked(bool on) {
  if (on == checked_) return;
  checked_ = on;
  Show();
  // A new check state is reported even when set by the program, unlike a new date in
  // SetDateTime().
  Change();
}

void TDateTimePicker::Change() { OnChange(this); }

void TDateTimePicker::SelectFirstField() {
  if (CanFocus()) SetFocus();
  auto* edit = NativeOf<QDateTimeEdit>(this);
  // Typing a whole field moves the editor on to the next one: without this
  // a day typed after a refused date would go into the month.
  edit->setCurrentSectionIndex(0);
  // Selecting the field as well makes the next digit replace it.
  edit->setSelectedSection(edit->sectionAt(0));
}

// ---------------------------------------------------------------------------

void TStatusPanel::SetText(const std::string& text) {
  text_ = text;
  Changed(false);
}

void TStatusPanel::SetWidth(int width) {
  width_ = std::max(0, width);
  // The width shifts the panels to the right of this one, so the change is reported with true,
  // where the text and alignment setters pass false.
  Changed(true);
}

void TStatusPanel::SetAlignment(TAlignment alignment) {
  alignment_ = alignment;
  Changed(false);
}

namespace {

class TStatusPanels : public TCollection {
 public:
  explicit TStatusPanels(TStatusBar* bar) : TCollection(ItemClassOf<TStatusPanel>(), bar), bar_(bar) {
    SetPropName("Panels");
  }

 protected:
  // The bar measures its panels anew at each paint, so repainting is enough for any change.
  void Update(TCollectionItem*) override { bar_->Invalidate(); }

 private:
  TStatusBar* bar_;
};

}  // namespace

TStatusBar::TStatusBar(TComponent* owner) : TCustomControl(owner), panels_(std::make_unique<TStatusPanels>(this)) {
  SetColor(clBtnFace);
  SetBounds(0, 0, 200, 19);
  SetAlign(alBottom);
}

TStatusBar::~TStatusBar() = default;

void TStatusBar::SetSimplePanel(bool on) {
  simplePanel_ = on;
  Invalidate();
}

void TStatusBar::SetSimpleText(const std::string& text) {
  simpleText_ = text;
  Invalidate();
}

// Adds up the widths to the left. The last panel runs to the bar's right edge: with widths 50, 80
// and 50 in a bar of 300, the third covers 130 to 300.
TRect TStatusBar::PanelRect(int index) const {
  int x = 0;
  for (int i = 0; i < index; ++i) x += Panel(i)->Width();
  int right = index == panels_->Count() - 1 ? Width() : x + Panel(index)->Width();
  // When the panels before it already exceed the bar, the last one becomes an empty rectangle
  // instead of one with a negative width.
  return Rect(x, 0, std::max(x, right), Height());
}

void TStatusBar::Paint() {
  TCanvas& c = *Canvas();
  c.Brush()->SetStyle(bsSolid);
  c.Brush()->SetColor(Color());
  c.FillRect(ClientRect());
  c.Font()->Assign(*Font());
  auto part = [&](TRect r, const std::string& text, TAlignment alignment) {
    c.DrawEdge(r, BDR_SUNKENOUTER, BF_RECT);
    // Clear for the text, so the panel's background is not filled again; made solid afterwards to
    // leave the brush as it was found.
    c.Brush()->SetStyle(bsClear);
    TRect t = r.Inflate(-2, 0);
    c.TextRect(t, text, AlignmentTextFlags(alignment) | tfVerticalCenter | tfSingleLine | tfNoPrefix | tfEndEllipsis);
    c.Brush()->SetStyle(bsSolid);
  };
  // A bar without panels shows the simple text even if SimplePanel is off.
  if (simplePanel_ || panels_->Count() == 0) {
    part(ClientRect(), simpleText_, taLeftJustify);
    return;
  }
  for (int i = 0; i < panels_->Count(); ++i) part(PanelRect(i), Panel(i)->Text(), Panel(i)->Alignment());
}

// ---------------------------------------------------------------------------

TSplitter::TSplitter(TComponent* owner) : TGraphicControl(owner) {
  SetAlign(alLeft);
  SetBounds(0, 0, 3, 100);
  SetCursor(crHSplit);
}

// The neighbour is not stored but found from the current layout. A splitter aligned left at 120
// resizes a visible control aligned left that ends exactly at 120; a gap of one pixel and nothing
// is found.
TControl* TSplitter::ResizedControl() const {
  TWinControl* parent = Parent();
  if (!parent) return nullptr;
  // The control aligned the same way that ends where the splitter starts.
  for (int i = 0; i < parent->ControlCount(); ++i) {
    TControl* c = parent->Controls(i);
    if (c == this || c->Align() != Align() || !c->Visible()) continue;
    switch (Align()) {
      case alLeft:
        if (c->Left() + c->Width() == Left()) return c;
        break;
      case alRight:
        if (c->Left() == Left() + Width()) return c;
        break;
      case alTop:
        if (c->Top() + c->Height() == Top()) return c;
        break;
      case alBottom:
        if (c->Top() == Top() + Height()) return c;
        break;
      default: break;
    }
  }
  return nullptr;
}

void TSplitter::Paint() {
  TCanvas& c = *Canvas();
  c.Brush()->SetStyle(bsSolid);
  c.Brush()->SetColor(clBtnFace);
  c.FillRect(ClientRect());
}

void TSplitter::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
  TGraphicControl::MouseDown(button, shift, x, y);
  TControl* target = ResizedControl();
  if (button != TMouseButton::mbLeft || !target) return;
  dragging_ = true;
  // Kept in screen coordinates, because the splitter moves under the mouse during the drag and its
  // own coordinates move with it.
  start_ = ClientToScreen({x, y});
  startSize_ = Align() == alLeft || Align() == alRight ? target->Width() : target->Height();
}

void TSplitter::MouseMove(TShiftState shift, int x, int y) {
  TGraphicControl::MouseMove(shift, x, y);
  if (!dragging_) return;
  // Looked up again at each move; if no control adjoins the splitter now, this move changes
  // nothing.
  TControl* target = ResizedControl();
  if (!target) return;
  TPoint now = ClientToScreen({x, y});
  int delta = 0;
  switch (Align()) {
    case alLeft: delta = now.X - start_.X; break;
    // A control at the right or bottom grows when the mouse moves towards the left or top, hence
    // the reversed sign. From a size of 120, 30 pixels to the right give 150 for alLeft and 90 for
    // alRight.
    case alRight: delta = start_.X - now.X; break;
    case alTop: delta = now.Y - start_.Y; break;
    case alBottom: delta = start_.Y - now.Y; break;
    default: return;
  }
  // Reckoned from the size at the start of the drag, not from the last step, so going below the
  // minimum and back does not put the edge out of step with the mouse.
  int size = std::max(minSize_, startSize_ + delta);
  if (Align() == alLeft || Align() == alRight)
    target->SetWidth(size);
  else
    target->SetHeight(size);
}

void TSplitter::MouseUp(TMouseButton button, TShiftState shift, int x, int y) {
  TGraphicControl::MouseUp(button, shift, x, y);
  if (dragging_ && button == TMouseButton::mbLeft) {
    dragging_ = false;
    // Reported once, when the button is released; the moves before it resize the control without
    // this event.
    OnMoved(this);
  }
}

// ---------------------------------------------------------------------------

TBusyAnimation::TBusyAnimation(TComponent* owner) : TGraphicControl(owner) { SetBounds(0, 0, 80, 12); }

TBusyAnimation::~TBusyAnimation() { Teardown(); }

void TBusyAnimation::BeforeDestruction() {
  // The timer goes before the rest of the control, so no tick can reach an animation that is being
  // destroyed.
  timer_.reset();
  TGraphicControl::BeforeDestruction();
}

void TBusyAnimation::SetActive(bool on) {
  if (on == Active()) return;
  if (on) {
    // The timer stays once made: the animation may stop inside its tick.
    if (!timer_) {
      timer_ = std::make_unique<TTimer>(nullptr);
      timer_->SetOnTimer(TNotifyEvent(this, &TBusyAnimation::Tick));
    }
    // Each start begins at the first frame, which the derived animation may place elsewhere than
    // 0.
    frame_ = FirstFrame();
    timer_->SetInterval(interval_);
    timer_->SetEnabled(true);
    Invalidate();
    // Called last, with timer and frame already set, so that what it does is not overwritten here.
    Started();
    return;
  }
  timer_->SetEnabled(false);
  frame_ = FirstFrame();
  Invalidate();
  Stopped();
}

void TBusyAnimation::SetInterval(int ms) {
  // At least one millisecond. A running timer takes the new interval at once, otherwise it is
  // applied at the start.
  interval_ = std::max(1, ms);
  if (timer_) timer_->SetInterval(interval_);
}

void TBusyAnimation::SetFrame(int frame) {
  frame_ = frame;
  Invalidate();
}

void TBusyAnimation::Tick(TObject*) {
  int next = frame_;
  // NextFrame() moves the number on and says whether to continue. The tick works on a copy, so the
  // field changes only through SetFrame(), which also repaints.
  if (NextFrame(next)) {
    SetFrame(next);
    return;
  }
  // The last frame stays in view.
  timer_->SetEnabled(false);
  // Unlike SetActive(false), an animation that ends by itself is not taken back to its first
  // frame.
  SetFrame(next);
  Stopped();
}

void TBusyAnimation::Paint() {
  TCanvas& c = *Canvas();
  // One dot per frame. With 8 frames in 80 by 12 the step is 10 and the dots are 8 wide, starting
  // at 1, 11, 21 and so on, 2 pixels from the top.
  int step = std::max(1, Width() / FrameCount());
  int size = std::max(2, std::min(step - 2, Height() - 2));
  c.Pen()->SetStyle(psClear);
  for (int i = 0; i < FrameCount(); ++i) {
    // A stopped animation shows all dots in the same colour.
    c.Brush()->SetColor(Active() && i == frame_ ? clHighlight : clBtnShadow);
    int x = i * step + (step - size) / 2;
    int y = (Height() - size) / 2;
    c.Ellipse(x, y, x + size + 1, y + size + 1);
  }
  // The canvas is left with a solid pen, since the dots were drawn without outline.
  c.Pen()->SetStyle(psSolid);
}

// ---------------------------------------------------------------------------

namespace {

const TEnumType& ComboStyleType() {
  static const TEnumType type("TComboBoxStyle",
                              {"csDropDown", "csSimple", "csDropDownList", "csOwnerDrawFixed", "csOwnerDrawVariable"});
  return type;
}

const TEnumType& DateTimeKindType() {
  static const TEnumType type("TDateTimeKind", {"dtkDate", "dtkTime"});
  return type;
}


}  // namespace

const TMetaClass& TGroupBox::StaticClass() {
  static const TMetaClass meta =
      TMetaClass::Of<TGroupBox, TWinControl>("TGroupBox", [](TClassBuilder<TGroupBox>& b) { PublishCaption(b); });
  return meta;
}

const TMetaClass& TSpeedButton::StaticClass() {
  static const TMetaClass meta =
      TMetaClass::Of<TSpeedButton, TGraphicControl>("TSpeedButton", [](TClassBuilder<TSpeedButton>& b) {
        b.Boolean("AllowAllUp", &TSpeedButton::AllowAllUp, &TSpeedButton::SetAllowAllUp).Default(false);
        PublishCaption(b);
        b.Boolean("Down", &TSpeedButton::Down, &TSpeedButton::SetDown).Default(false);
        b.Boolean("Flat", &TSpeedButton::Flat, &TSpeedButton::SetFlat).Default(false);
        b.Integer("GroupIndex", &TSpeedButton::GroupIndex, &TSpeedButton::SetGroupIndex).Default(0);
      });
  return meta;
}

const TMetaClass& TCustomMemo::StaticClass() {
  static const TMetaClass meta =
      TMetaClass::Of<TCustomMemo, TWinControl>("TCustomMemo", [](TClassBuilder<TCustomMemo>& b) {
        b.Integer("MaxLength", &TCustomMemo::MaxLength, &TCustomMemo::SetMaxLength).Default(0);
        b.Boolean("ReadOnly", &TCustomMemo::ReadOnly, &TCustomMemo::SetReadOnly).Default(false);
        b.Boolean("WantReturns", &TCustomMemo::WantReturns, &TCustomMemo::SetWantReturns).Default(true);
        b.Boolean("WordWrap", &TCustomMemo::WordWrap, &TCustomMemo::SetWordWrap).Default(true);
        b.Strings("Lines", &TCustomMemo::Lines, &TCustomMemo::SetLines);
      });
  return meta;
}

const TMetaClass& TMemo::StaticClass() {
  static const TMetaClass meta = TMetaClass::Of<TMemo, TCustomMemo>("TMemo", [](TClassBuilder<TMemo>&) {});
  return meta;
}

const TMetaClass& TCustomComboBox::StaticClass() {
  static const TMetaClass meta =
      TMetaClass::Of<TCustomComboBox, TWinControl>("TCustomComboBox", [](TClassBuilder<TCustomComboBox>& b) {
        b.Boolean("AutoComplete", &TCustomComboBox::AutoComplete, &TCustomComboBox::SetAutoComplete).Default(true);
        b.Boolean("AutoDropDown", &TCustomComboBox::AutoDropDown, &TCustomComboBox::SetAutoDropDown).Default(false);
        b.Integer("DropDownCount", &TCustomComboBox::DropDownCount, &TCustomComboBox::SetDropDownCount).Default(8);
        b.Integer("ItemHeight", &TCustomComboBox::ItemHeight, &TCustomComboBox::SetItemHeight).Default(16);
        b.Enum("Style", ComboStyleType(), &TCustomComboBox::Style, &TCustomComboBox::SetStyle).Default(csDropDown);
      });
  return meta;
}

const TMetaClass& TComboBox::StaticClass() {
  static const TMetaClass meta =
      TMetaClass::Of<TComboBox, TCustomComboBox>("TComboBox", [](TClassBuilder<TComboBox>& b) {
        // Not on the base: an extended combo box's items follow its ItemsEx.
        b.Strings("Items", &TComboBox::Items, &TComboBox::SetItems);
      });
  return meta;
}

const TMetaClass& TDateTimePicker::StaticClass() {
  static const TMetaClass meta =
      TMetaClass::Of<TDateTimePicker, TWinControl>("TDateTimePicker", [](TClassBuilder<TDateTimePicker>& b) {
        b.Enum("Kind", DateTimeKindType(), &TDateTimePicker::Kind, &TDateTimePicker::SetKind).Default(dtkDate);
        b.Boolean("ShowCheckbox", &TDateTimePicker::ShowCheckbox, &TDateTimePicker::SetShowCheckbox).Default(false);
        b.Boolean("Checked", &TDateTimePicker::Checked, &TDateTimePicker::SetChecked).Default(true);
      });
  return meta;
}

const TMetaClass& TControlBar::StaticClass() {
  static const TMetaClass meta =
      TMetaClass::Of<TControlBar, TCustomControl>("TControlBar", [](TClassBuilder<TControlBar>& b) {
        b.Integer("RowSize", &TControlBar::RowSize, &TControlBar::SetRowSize).Default(26);
      });
  return meta;
}

const TMetaClass& TStatusPanel::StaticClass() {
  static const TMetaClass meta =
      TMetaClass::Of<TStatusPanel, TCollectionItem>("TStatusPanel", [](TClassBuilder<TStatusPanel>& b) {
        b.String("Text", &TStatusPanel::Text, &TStatusPanel::SetText);
        b.Integer("Width", &TStatusPanel::Width, &TStatusPanel::SetWidth).Default(50);
      });
  return meta;
}

const TMetaClass& TStatusBar::StaticClass() {
  static const TMetaClass meta =
      TMetaClass::Of<TStatusBar, TCustomControl>("TStatusBar", [](TClassBuilder<TStatusBar>& b) {
        b.Object("Panels", &TStatusBar::Panels);
        b.Boolean("AutoHint", &TStatusBar::AutoHint, &TStatusBar::SetAutoHint).Default(false);
        b.Boolean("SimplePanel", &TStatusBar::SimplePanel, &TStatusBar::SetSimplePanel).Default(false);
        b.String("SimpleText", &TStatusBar::SimpleText, &TStatusBar::SetSimpleText);
      });
  return meta;
}

const TMetaClass& TSplitter::StaticClass() {
  static const TMetaClass meta = TMetaClass::Of<TSplitter, TGraphicControl>(
      "TSplitter", [](TClassBuilder<TSplitter>& b) { b.Integer("MinSize", &TSplitter::MinSize, &TSplitter::SetMinSize).Default(30); });
  return meta;
}

const TMetaClass& TBusyAnimation::StaticClass() {
  static const TMetaClass meta =
      TMetaClass::Of<TBusyAnimation, TGraphicControl>("TBusyAnimation", [](TClassBuilder<TBusyAnimation>& b) {
        b.Boolean("Active", &TBusyAnimation::Active, &TBusyAnimation::SetActive).Default(false);
        b.Integer("Interval", &TBusyAnimation::Interval, &TBusyAnimation::SetInterval).Default(100);
      });
  return meta;
}

// ---------------------------------------------------------------------------
// Animation control

namespace {

enum class TAviFamily { none, search, transfer, discard };

// What a clip needs here: which drawing Paint() uses, how many frames a pass has, and the natural
// size that AutoSize applies.
struct TAviKind {
  TAviFamily family;
  int frames;
  int width;
  int height;
};

// Several clips share one drawing, so kinds of search look alike. The empty kind has 0 frames,
// which Play() refuses.
TAviKind KindOf(TCommonAVI avi) {
  switch (avi) {
    case aviFindFolder:
    case aviFindFile:
    case aviFindComputer: return {TAviFamily::search, 16, 16, 16};
    case aviCopyFiles:
    case aviCopyFile: return {TAviFamily::transfer, 32, 272, 60};
    case aviRecycleFile:
    case aviEmptyRecycle:
    case aviDeleteFile: return {TAviFamily::discard, 24, 48, 50};
    case aviNone: break;
  }
  return {TAviFamily::none, 0, 0, 0};
}

const TEnumType& CommonAVIType() {
  static const TEnumType type("TCommonAVI", {"aviNone", "aviFindFolder", "aviFindFile", "aviFindComputer", "aviCopyFiles",
                                             "aviCopyFile", "aviRecycleFile", "aviEmptyRecycle", "aviDeleteFile"});
  return type;
}

// A folder of the transfer animation.
void DrawFolder(TCanvas& c, int x, int y, int w, int h) {
  c.Brush()->SetColor(0x40C0F0);
  c.Pen()->SetColor(0x207090);
  // The body takes the lower four fifths and the tab the left half above it. At a height of 30 the
  // body starts at 6 and the tab ends at 7: they overlap by a pixel so that the outlines join.
  c.Rectangle(x, y + h / 5, x + w, y + h);
  c.Rectangle(x, y, x + w / 2, y + h / 5 + 1);
}

// A sheet of paper with a few lines of text.
void DrawSheet(TCanvas& c, int x, int y, int w, int h) {
  c.Brush()->SetColor(clWhite);
  c.Pen()->SetColor(clBlack);
  c.Rectangle(x, y, x + w, y + h);
  // A line every 3 pixels, with some paper left below the last: a sheet 20 high gets lines at 3,
  // 6, 9, 12 and 15.
  for (int line = y + 3; line + 2 < y + h; line += 3) {
    c.MoveTo(x + 2, line);
    c.LineTo(x + w - 2, line);
  }
}

}  // namespace

TAnimate::TAnimate(TComponent* owner) : TBusyAnimation(owner) {
  SetBounds(0, 0, 100, 80);
  SetInterval(60);
}

void TAnimate::SetCommonAVI(TCommonAVI avi) {
  // Stopped before the clip changes, so no tick counts frames of the old clip against the new one.
  Stop();
  commonAVI_ = avi;
  TAviKind kind = KindOf(avi);
  if (autoSize_ && kind.family != TAviFamily::none) SetBounds(Left(), Top(), kind.width, kind.height);
  // Comes last because FirstFrame() is limited by the frame count of the clip just set.
  SetFrame(FirstFrame());
}

int TAnimate::FrameCount() const { return KindOf(commonAVI_).frames; }

void TAnimate::SetStartFrame(int frame) {
  // StartFrame and StopFrame count from 1, the frames drawn from 0; FirstFrame() and LastFrame()
  // convert.
  startFrame_ = std::max(1, frame);
  // A running animation is not interrupted; it uses the new start at its next pass.
  if (!Active()) SetFrame(FirstFrame());
}

// 0 stands for the last frame of the clip.
void TAnimate::SetStopFrame(int frame) { stopFrame_ = std::max(0, frame); }

void TAnimate::SetAutoSize(bool on) {
  autoSize_ = on;
  TAviKind kind = KindOf(commonAVI_);
  if (on && kind.family != TAviFamily::none) SetBounds(Left(), Top(), kind.width, kind.height);
}

int TAnimate::LastFrame() const {
  int last = FrameCount() - 1;
  if (last <= 0) return 0;
  // With 32 frames, a stop at 10 gives frame 9. If the start is at 20, the result is raised to 19,
  // so the pass is that single frame instead of running backwards.
  return stopFrame_ == 0 ? last : std::clamp(stopFrame_ - 1, FirstFrame(), last);
}

// The inner max keeps the upper bound at 0 for a clip without frames, since std::clamp needs
// bounds in order.
int TAnimate::FirstFrame() const { return std::clamp(startFrame_ - 1, 0, std::max(0, FrameCount() - 1)); }

void TAnimate::Play(int fromFrame, int toFrame, int count) {
  // Checked before anything is touched, so a refused call leaves the settings as they were.
  if (FrameCount() == 0) throw EInvalidOperation("Cannot open AVI");
  // Stopping first lets SetStartFrame() go to the new start. The count of finished passes is
  // cleared before the timer runs again.
  Stop();
  SetStartFrame(fromFrame);
  SetStopFrame(toFrame);
  SetRepetitions(count);
  played_ = 0;
  SetActive(true);
}

void TAnimate::Reset() {
  Stop();
  SetFrame(FirstFrame());
}

bool TAnimate::NextFrame(int& frame) {
  // Advances within the pass; at its end it either starts over or finishes.
  if (frame < LastFrame()) {
    ++frame;
    return true;
  }
  // One pass is over.
  ++played_;
  // 0 repeats without end. With 2 repetitions the first end goes back to the start and the second
  // returns false with frame unchanged, so Tick() leaves the last picture in view.
  if (repetitions_ != 0 && played_ >= repetitions_) return false;
  frame = FirstFrame();
  return true;
}

void TAnimate::Paint() {
  TCanvas& c = *Canvas();
  // Filled in the parent's colour, so the drawing seems to lie directly on the parent.
  c.Brush()->SetColor(Parent() ? Parent()->Color() : clBtnFace);
  c.FillRect(ClientRect());
  TAviKind kind = KindOf(commonAVI_);
  if (kind.family == TAviFamily::none) return;
  int w = Width(), h = Height();
  // Progress through the clip from 0 to 1: of 32 frames the last is 31 / 31. A clip with one frame
  // stays at 0, which avoids dividing by zero.
  double t = kind.frames > 1 ? static_cast<double>(Frame()) / (kind.frames - 1) : 0;
  c.Pen()->SetStyle(psSolid);
  switch (kind.family) {
    case TAviFamily::search: {
      // The lens goes round once per pass.
      double angle = 2 * 3.14159265358979 * Frame() / kind.frames;
      // The angle above is divided by the full frame count, so the last frame stops one step short
      // of the first and the loop shows no double picture. At 16 by 16 the radius is 4 and the
      // first centre lies at 10, 8.
      int r = std::max(2, std::min(w, h) / 4);
      int cx = w / 2 + static_cast<int>(std::lround(std::cos(angle) * (w / 2 - r - 1) / 2));
      int cy = h / 2 + static_cast<int>(std::lround(std::sin(angle) * (h / 2 - r - 1) / 2));
      c.Brush()->SetColor(0xF0E0C0);
      c.Pen()->SetColor(clNavy);
      c.Ellipse(cx - r, cy - r, cx + r + 1, cy + r + 1);
      c.MoveTo(cx + r - 1, cy + r - 1);
      // The handle points to the lower right and is cut at the control's edge.
      c.LineTo(std::min(w - 1, cx + 2 * r), std::min(h - 1, cy + 2 * r));
      break;
    }
    case TAviFamily::transfer: {
      int folderW = std::max(8, w / 7), folderH = std::max(8, h / 2);
      int top = h - folderH - 2;
      DrawFolder(c, 2, top, folderW, folderH);
      DrawFolder(c, w - folderW - 2, top, folderW, folderH);
      // The sheet flies on an arc from the left folder to the right one.
      int sheetW = std::max(6, folderW / 2), sheetH = std::max(8, folderH * 2 / 3);
      // The sheet is centred on each folder. At 272 by 60 the folders are 38 wide, and the sheet
      // travels from 11 to 241.
      int x0 = 2 + folderW / 4, x1 = w - folderW - 2 + folderW / 4;
      int x = x0 + static_cast<int>(std::lround((x1 - x0) * t));
      // The sine is 0 at both ends and 1 halfway, so the sheet starts and lands at the folders'
      // top and would reach 2 pixels from the control's edge at the middle.
      int y = top - static_cast<int>(std::lround(std::sin(t * 3.14159265358979) * (top - 2)));
      DrawSheet(c, x, y, sheetW, sheetH);
      break;
    }
    case TAviFamily::discard: {
      int binW = w / 2, binH = h / 2;
      int bx = (w - binW) / 2, by = h - binH - 1;
      int sheetW = std::max(6, binW / 2), sheetH = std::max(8, binH * 2 / 3);
      // The sheet falls into the bin, whose front hides it.
      int y = static_cast<int>(std::lround((by + binH / 2 - sheetH / 2) * t));
      // Drawn before the bin, which then covers it. At 48 by 50 the sheet ends at 28 to 44, within
      // the bin's 24 to 49.
      DrawSheet(c, (w - sheetW) / 2, y, sheetW, sheetH);
      c.Brush()->SetColor(clSilver);
      c.Pen()->SetColor(clGray);
      c.Rectangle(bx, by, bx + binW, by + binH);
      break;
    }
    case TAviFamily::none: break;
  }
}

const TMetaClass& TAnimate::StaticClass() {
  static const TMetaClass meta = TMetaClass::Of<TAnimate, TBusyAnimation>("TAnimate", [](TClassBuilder<TAnimate>& b) {
    b.Boolean("AutoSize", &TAnimate::AutoSize, &TAnimate::SetAutoSize).Default(true);
    b.Enum("CommonAVI", CommonAVIType(), &TAnimate::CommonAVI, &TAnimate::SetCommonAVI).Default(aviNone);
    b.Integer("Repetitions", &TAnimate::Repetitions, &TAnimate::SetRepetitions).Default(0);
    b.Integer("StartFrame", &TAnimate::StartFrame, &TAnimate::SetStartFrame).Default(1);
    b.Integer("StopFrame", &TAnimate::StopFrame, &TAnimate::SetStopFrame).Default(0);
  });
  return meta;
}

// ---------------------------------------------------------------------------

TBoundLabel::TBoundLabel(TWinControl* control) : TCustomLabel(control), control_(control) {
  SetFocusControl(control);
}

void TBoundLabel::SetPlacement(TLabelPosition position, int spacing) {
  position_ = position;
  spacing_ = spacing;
  Place();
}

void TBoundLabel::Place() {
  // SetBounds() below can lead to Resize(), which calls Place() again; the flag ends that loop.
  if (placing_) return;
  placing_ = true;
  TRect c = control_->BoundsRect();
  int left = c.Left, top = c.Top;
  switch (position_) {
    // For an edit at 100, a label 13 high and a spacing of 3, the label goes to 84.
    case lpAbove: top = c.Top - Height() - spacing_; break;
    case lpBelow: top = c.Bottom + spacing_; break;
    case lpLeft:
      left = c.Left - Width() - spacing_;
      // Centred on the edit's height: a label of 13 beside an edit of 21 starts 4 pixels lower.
      top = c.Top + (c.Height() - Height()) / 2;
      break;
    case lpRight:
      left = c.Right + spacing_;
      top = c.Top + (c.Height() - Height()) / 2;
      break;
  }
  SetBounds(left, top, Width(), Height());
  placing_ = false;
}

void TBoundLabel::Resize() {
  TCustomLabel::Resize();
  // The position above and to the left depends on the label's own size, so a longer caption or a
  // larger font has to place it anew.
  Place();
}

TCustomLabeledEdit::TCustomLabeledEdit(TComponent* owner) : TCustomEdit(owner), label_(new TBoundLabel(this)) {
  // Asks to hear when the label is freed, so that Notification() can clear label_; the methods
  // that use it test it for null.
  label_->FreeNotification(this);
  label_->Place();
}

TCustomLabeledEdit::~TCustomLabeledEdit() { Teardown(); }

void TCustomLabeledEdit::BeforeDestruction() {
  // Withdrawn while the label is known to exist, before the base begins taking the edit apart.
  if (label_) label_->RemoveFreeNotification(this);
  TCustomEdit::BeforeDestruction();
}

void TCustomLabeledEdit::SetLabelPosition(TLabelPosition position) {
  if (label_) label_->SetPlacement(position, label_->Spacing());
}

void TCustomLabeledEdit::SetLabelSpacing(int spacing) {
  if (label_) label_->SetPlacement(label_->Position(), spacing);
}

void TCustomLabeledEdit::SetBounds(int left, int top, int width, int height) {
  // The base goes first, because Place() reads the edit's new bounds.
  TCustomEdit::SetBounds(left, top, width, height);
  if (label_) label_->Place();
}

void TCustomLabeledEdit::SetParent(TWinControl* parent) {
  TCustomEdit::SetParent(parent);
  if (label_) {
    // The label lies outside the edit, so it has to be a child of the same parent and move along
    // with it.
    label_->SetParent(parent);
    label_->SetVisible(Visible());
    label_->Place();
  }
}

void TCustomLabeledEdit::VisibleChanged() {
  TCustomEdit::VisibleChanged();
  // As a sibling, the label does not follow the edit's visibility by itself.
  if (label_) label_->SetVisible(Visible());
}

void TCustomLabeledEdit::EnabledChanged() {
  TCustomEdit::EnabledChanged();
  if (label_) label_->SetEnabled(Enabled());
}

void TCustomLabeledEdit::Notification(TComponent* component, TOperation operation) {
  TCustomEdit::Notification(component, operation);
  // The parent may take the label before the edit goes.
  if (operation == TOperation::opRemove && component == label_) label_ = nullptr;
}

const TEnumType& LabelPositionType() {
  static const TEnumType type("TLabelPosition", {"lpAbove", "lpBelow", "lpLeft", "lpRight"});
  return type;
}

const TMetaClass& TBoundLabel::StaticClass() {
  static const TMetaClass meta =
      TMetaClass::Of<TBoundLabel, TCustomLabel>("TBoundLabel", [](TClassBuilder<TBoundLabel>& b) { PublishCaption(b); });
  return meta;
}

const TMetaClass& TCustomLabeledEdit::StaticClass() {
  static const TMetaClass meta =
      TMetaClass::Of<TCustomLabeledEdit, TCustomEdit>("TCustomLabeledEdit", [](TClassBuilder<TCustomLabeledEdit>& b) {
        b.Object("EditLabel", &TCustomLabeledEdit::EditLabel);
        b.Enum("LabelPosition", LabelPositionType(), &TCustomLabeledEdit::LabelPosition,
               &TCustomLabeledEdit::SetLabelPosition)
            .Default(lpAbove);
        b.Integer("LabelSpacing", &TCustomLabeledEdit::LabelSpacing, &TCustomLabeledEdit::SetLabelSpacing).Default(3);
      });
  return meta;
}

const TMetaClass& TLabeledEdit::StaticClass() {
  static const TMetaClass meta =
      TMetaClass::Of<TLabeledEdit, TCustomLabeledEdit>("TLabeledEdit", [](TClassBuilder<TLabeledEdit>&) {});
  return meta;
}

// ---------------------------------------------------------------------------

TImage::TImage(TComponent* owner) : TGraphicControl(owner), picture_(std::make_unique<TBitmap>()) {
  SetBounds(0, 0, 105, 105);
  // Drawing into the bitmap or loading it reaches PictureChanged() this way, so the control
  // resizes and repaints without a setter.
  picture_->OnChange = TNotifyEvent(this, &TImage::PictureChanged);
}

TImage::~TImage() = default;

void TImage::SetAutoSize(bool on) {
  autoSize_ = on;
  // The sender is not used, so the same method applies the size at once when the option is turned
  // on.
  PictureChanged(nullptr);
}

void TImage::SetStretch(bool on) {
  stretch_ = on;
  Invalidate();
}

void TImage::PictureChanged(TObject*) {
  // An empty picture leaves the bounds alone; otherwise the control would shrink to nothing.
  if (autoSize_ && !picture_->Empty()) SetBounds(Left(), Top(), picture_->Width(), picture_->Height());
  Invalidate();
}

void TImage::Paint() {
  if (picture_->Empty()) return;
  if (stretch_)
    Canvas()->StretchDraw(ClientRect(), *picture_);
  else
    Canvas()->Draw(0, 0, *picture_);
}

const TMetaClass& TImage::StaticClass() {
  static const TMetaClass meta = TMetaClass::Of<TImage, TGraphicControl>("TImage", [](TClassBuilder<TImage>& b) {
    b.Boolean("AutoSize", &TImage::AutoSize, &TImage::SetAutoSize).Default(false);
    b.Boolean("Stretch", &TImage::Stretch, &TImage::SetStretch).Default(false);
  });
  return meta;
}

}  // namespace qx::platform

