/*
 * Keeps a vector of strings and one chosen index as the real state and mirrors both into a
 * QListWidget. Changes from code go through SetItems or SetItemIndex and reach the widget with
 * updating_ set, so that its selection signal is ignored. A selection made by the user comes back
 * by that signal to UserChoice, which stores the index and calls Click. The pop-up variant adds an
 * open state, entered with the focus and ended by CloseUp.
 */
#include "platform/ui/listbox.h"

#include <QListWidget>
#include <QMouseEvent>

#include <algorithm>

#include "platform/codepage.h"
#include "platform/ui/qt/convert.h"
#include "platform/ui/qt/host.h"

namespace qx::platform {

// The list widget's choices reach the control as the user's.
class TListBoxAccess {
 public:
  static void Chosen(TCustomListBox* box, int index) { box->UserChoice(index); }
  static bool Updating(const TCustomListBox* box) { return box->updating_; }
};

namespace {

// Mouse presses, moves and releases on the list's rows arrive at its
// viewport, which the host does not see: they reach the control's mouse
// hooks from here (in the list's coordinates) and then the list's own
// handling.
class TViewportMouse : public QObject {
 public:
  // The viewport is the filter's QObject parent, so the filter goes when the viewport does.
  TViewportMouse(TControl* control, QWidget* viewport) : QObject(viewport), control_(control), viewport_(viewport) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched != viewport_ || control_->Destroying()) return false;
    auto type = event->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease && type != QEvent::MouseMove)
      return false;
    auto* me = static_cast<QMouseEvent*>(event);
    QPoint p = viewport_->mapToParent(me->position().toPoint());
    TShiftState shift = qt::ShiftOf(me->modifiers(), me->buttons());
    TMouseButton button = ButtonOf(me->button());
    Guarded([&] {
      if (type == QEvent::MouseButtonPress)
        TControlAccess::MouseDown(control_, button, shift, p.x(), p.y());
      else if (type == QEvent::MouseButtonRelease)
        TControlAccess::MouseUp(control_, button, shift, p.x(), p.y());
      else
        TControlAccess::MouseMove(control_, shift, p.x(), p.y());
    });
    // False lets the list handle the event afterwards, so a press reaches the control's hook
    // before the selection moves.
    return false;
  }

 private:
  TControl* control_;
  QWidget* viewport_;
};

}  // namespace

TCustomListBox::TCustomListBox(TComponent* owner) : TWinControl(owner) {
  auto* list = new QxHost<QListWidget>(this);
  list->setUniformItemSizes(true);
  list->setSelectionMode(QAbstractItemView::SingleSelection);
  list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  SetHost(std::make_unique<TControlHost>(this, list, hfFocusable));
  list->viewport()->installEventFilter(new TViewportMouse(this, list->viewport()));
  // A choice is a selected row (the toolkit's focus alone makes a row
  // current without choosing it).
  QObject::connect(list, &QListWidget::itemSelectionChanged, list, [this, list] {
    if (TListBoxAccess::Updating(this)) return;
    QList<QListWidgetItem*> selected = list->selectedItems();
    int row = selected.isEmpty() ? -1 : list->row(selected.first());
    Guarded([&] { TListBoxAccess::Chosen(this, row); });
  });
  SetColor(clWindow);
  SetTabStop(true);
  SetBounds(0, 0, 121, 97);
  // Raises the initial row height of 13 to what the font needs; it works on the widget, so the
  // host must be set by now.
  FontChanged();
}

void TCustomListBox::Refill() {
  auto* list = NativeOf<QListWidget>(this);
  // clear() drops the selection. Without the flag that would arrive as a choice of -1 and
  // overwrite itemIndex_ before setCurrentRow could restore it.
  updating_ = true;
  list->clear();
  for (const std::string& item : items_) {
    auto* row = new QListWidgetItem(qt::ToQString(item), list);
    row->setSizeHint(QSize(0, itemHeight_));
  }
  list->setCurrentRow(itemIndex_);
  updating_ = false;
}

void TCustomListBox::SetItems(const std::vector<std::string>& items) {
  items_ = items;
  if (sorted_)
    std::stable_sort(items_.begin(), items_.end(),
                     [](const std::string& a, const std::string& b) { return CompareAnsiCollated(a, b, true) < 0; });
  // The choice is kept by position, not by text. When 5 items shrink to 3, a choice of 4 becomes
  // -1, with no Click.
  if (itemIndex_ >= Count()) itemIndex_ = -1;
  Refill();
}

void TCustomListBox::AddItem(const std::string& item) {
  std::vector<std::string> items = items_;
  items.push_back(item);
  SetItems(items);
}

void TCustomListBox::SetItemIndex(int index) {
  // With 3 items, 3 and -5 both end as -1, no choice.
  if (index < -1 || index >= Count()) index = -1;
  itemIndex_ = index;
  updating_ = true;
  auto* list = NativeOf<QListWidget>(this);
  list->setCurrentRow(index);
  if (index < 0) list->clearSelection();
  updating_ = false;
}

void TCustomListBox::UserChoice(int index) {
  if (index == itemIndex_) return;
  itemIndex_ = index;
  Click();
}

void TCustomListBox::KeyDown(std::uint16_t& key, TShiftState shift) {
  TWinControl::KeyDown(key, shift);
  // Without a choice the arrows start at the first item.
  if (itemIndex_ < 0 && Count() > 0 && (key == VK_DOWN || key == VK_UP) && !(shift & (ssShift | ssCtrl | ssAlt))) {
    // SetItemIndex is silent, so Click is called here by hand; key is zeroed as used up.
    SetItemIndex(0);
    Click();
    key = 0;
  }
}

void TCustomListBox::SetSorted(bool on) {
  sorted_ = on;
  // Turning sorting off leaves the items in their sorted order, as the earlier order is not
  // stored.
  SetItems(items_);
}

int TCustomListBox::ItemHeight() const { return itemHeight_; }

void TCustomListBox::SetItemHeight(int height) {
  itemHeight_ = std::max(1, height);
  Refill();
}

int TCustomListBox::TopIndex() const {
  auto* list = NativeOf<QListWidget>(this);
  // Probes a point just inside the viewport's corner; an empty list has no item there and gives 0.
  QListWidgetItem* top = list->itemAt(1, 1);
  return top ? list->row(top) : 0;
}

void TCustomListBox::SetTopIndex(int index) {
  auto* list = NativeOf<QListWidget>(this);
  if (index >= 0 && index < Count()) list->scrollToItem(list->item(index), QAbstractItemView::PositionAtTop);
}

int TCustomListBox::ItemAtPos(TPoint p, bool existing) const {
  auto* list = NativeOf<QListWidget>(this);
  // Client points count from the list's corner, itemAt from the viewport's: with the viewport at
  // (1, 1), client point (5, 5) is looked up as (4, 4).
  QListWidgetItem* item = list->itemAt(QPoint(p.X, p.Y) - list->viewport()->pos());
  if (item) return list->row(item);
  return existing ? -1 : Count();
}

TRect TCustomListBox::ItemRect(int index) const {
  auto* list = NativeOf<QListWidget>(this);
  if (index < 0 || index >= Count()) return {};
  return qt::FromQRect(list->visualItemRect(list->item(index))).Offset(list->viewport()->x(), list->viewport()->y());
}

// The larger value wins: with a font 16 pixels high, a row height of 13 becomes 16 while 20 stays.
void TCustomListBox::FontChanged() {
  TWinControl::FontChanged();
  // Rows as high as the font needs.
  SetItemHeight(std::max(itemHeight_, WidgetOf(this)->fontMetrics().height()));
}

void TCustomListBox::ColorChanged() {
  QWidget* w = WidgetOf(this);
  QPalette p = w->palette();
  p.setColor(QPalette::Base, qt::ToQColor(Color()));
  w->setPalette(p);
  TWinControl::ColorChanged();
}

TPopupListBox::TPopupListBox(TComponent* owner) : TCustomListBox(owner) {
  SetPopup(true);
  SetTabStop(false);
}

void TPopupListBox::DoEnter() {
  open_ = true;
  TCustomListBox::DoEnter();
}

void TPopupListBox::KeyDown(std::uint16_t& key, TShiftState shift) {
  // The inherited handler may use up a plain Up or Down to choose the first item; key is then 0
  // and nothing below matches.
  TCustomListBox::KeyDown(key, shift);
  bool plain = !(shift & (ssShift | ssCtrl | ssAlt));
  // The keys that drop a list down also close it, keeping the choice.
  bool toggle = (key == VK_F4 && plain) || ((key == VK_UP || key == VK_DOWN) && (shift & ssAlt) && !(shift & ssCtrl));
  if (((key == VK_RETURN || key == VK_ESCAPE) && plain) || toggle) {
    // accept has to be read before key is cleared, or Esc would count as accepting.
    bool accept = key != VK_ESCAPE;
    key = 0;
    CloseUp(accept);
  }
}

void TPopupListBox::MouseUp(TMouseButton button, TShiftState shift, int x, int y) {
  TCustomListBox::MouseUp(button, shift, x, y);
  // A release on empty space gives -1 and leaves the list open.
  if (button == TMouseButton::mbLeft && ItemAtPos({x, y}, true) >= 0) CloseUp(true);
}

void TPopupListBox::DoExit() {
  TCustomListBox::DoExit();
  CloseUp(false);
}

void TPopupListBox::CloseUp(bool accept) {
  if (!open_) return;
  // Cleared before the event: if the handler takes the focus away, DoExit calls CloseUp again and
  // returns at the test above, so an accepted close is not followed by a cancelled one.
  open_ = false;
  OnCloseUp(this, accept);
}

const TMetaClass& TCustomListBox::StaticClass() {
  static const TMetaClass meta =
      TMetaClass::Of<TCustomListBox, TWinControl>("TCustomListBox", [](TClassBuilder<TCustomListBox>& b) {
        b.Integer("ItemHeight", &TCustomListBox::ItemHeight, &TCustomListBox::SetItemHeight).Default(13);
        b.Strings("Items", &TCustomListBox::Items, &TCustomListBox::SetItems);
        b.Boolean("Sorted", &TCustomListBox::Sorted, &TCustomListBox::SetSorted).Default(false);
      });
  return meta;
}

const TMetaClass& TListBox::StaticClass() {
  static const TMetaClass meta = TMetaClass::Of<TListBox, TCustomListBox>("TListBox", [](TClassBuilder<TListBox>&) {});
  return meta;
}

const TMetaClass& TPopupListBox::StaticClass() {
  static const TMetaClass meta =
      TMetaClass::Of<TPopupListBox, TCustomListBox>("TPopupListBox", [](TClassBuilder<TPopupListBox>&) {});
  return meta;
}

}  // namespace qx::platform
