/*
 * Builds three kinds of container on Qt widgets: controls that scroll their children, a page
 * control that shows one tab sheet at a time, and a tool bar that lays out and paints its buttons.
 * Each control holds its own state and pushes it to the Qt side: UpdateScrollBars works out ranges
 * and visibility and then syncs the bars, and UpdateTabs rewrites the QTabBar from the page list.
 * Input comes back the other way, through ScrollTo, UserChoice and the tool button's mouse
 * methods. Layout runs in the AlignControls overrides, and the flags updating_ and laying_ keep
 * changes made by the code from being taken for new input or starting the work again.
 */
#include "platform/ui/comctrls.h"

#include <QApplication>
#include <QFontMetrics>
#include <QTabBar>

#include <algorithm>

#include "platform/ui/actions.h"
#include "platform/ui/forms.h"
#include "platform/ui/graphics.h"
#include "platform/ui/menus.h"
#include "platform/ui/qt/convert.h"
#include "platform/ui/qt/host.h"
#include "platform/ui/services.h"

namespace qx::platform {

namespace {

using QxPlain = QxHost<QWidget>;

}  // namespace

// ---------------------------------------------------------------------------
// Scrolling

// The toolkit's scroll bars of a scrolling control; moving one scrolls the
// control.
class TScrollBarsImpl {
 public:
  // The vertical callback comes first and the horizontal second, the same order in which Sync
  // hands the bars to Show. Both go through ScrollTo, so a dragged bar is clamped like a position
  // set by code.
  explicit TScrollBarsImpl(TScrollingWinControl* control)
      : control_(control),
        bars_(WidgetOf(control), [control](int v) { control->ScrollTo(*control->VertScrollBar(), v); },
              [control](int v) { control->ScrollTo(*control->HorzScrollBar(), v); }) {}

  // Places the bars over the area (the client area with the bars) and
  // shows their ranges and positions.
  void Sync(const TRect& full, int extent) {
    auto bar = [](const TControlScrollBar& info, int page) {
      return TEdgeScrollBars::Bar{info.IsScrollBarVisible(), 0, info.MaxPosition(), page, info.Increment(), info.Position()};
    };
    const TControlScrollBar& h = *control_->HorzScrollBar();
    const TControlScrollBar& v = *control_->VertScrollBar();
    // Where both bars show, each gives up the corner strip the other one covers. With an area 100
    // high and an extent of 17, the vertical bar's page is 83 when the horizontal bar shows, else
    // 100.
    int pageV = full.Height() - (h.IsScrollBarVisible() ? extent : 0);
    int pageH = full.Width() - (v.IsScrollBarVisible() ? extent : 0);
    bars_.Show(full, extent, bar(v, pageV), bar(h, pageH));
  }

 private:
  TScrollingWinControl* control_;
  TEdgeScrollBars bars_;
};

void TControlScrollBar::SetPosition(int position) { control_->ScrollTo(*this, position); }

// A negative range counts as 0. With AutoScroll on, the value does not last: UpdateScrollBars
// replaces it at once with the extent of the children.
void TControlScrollBar::SetRange(int range) {
  range_ = std::max(0, range);
  control_->UpdateScrollBars();
}

void TControlScrollBar::SetVisible(bool on) {
  visible_ = on;
  control_->Realign();
}

TScrollingWinControl::TScrollingWinControl(TComponent* owner)
    : TWinControl(owner),
      horz_(std::make_unique<TControlScrollBar>(this, TScrollBarKind::sbHorizontal)),
      vert_(std::make_unique<TControlScrollBar>(this, TScrollBarKind::sbVertical)) {
  // The host must be set before the bars are made, since TScrollBarsImpl asks for the control's
  // widget in its constructor.
  SetHost(std::make_unique<TControlHost>(this, new QxPlain(this), 0));
  bars_ = std::make_unique<TScrollBarsImpl>(this);
  FillBackground(this);
}

TScrollingWinControl::~TScrollingWinControl() = default;

void TScrollingWinControl::SetAutoScroll(bool on) {
  autoScroll_ = on;
  Realign();
}

// The inherited client area less the strips of the bars that show, never narrower or lower than
// nothing. Code that decides about the bars must use TWinControl::ClientRect instead, or a bar
// that already shows would shrink the area it is judged by.
TRect TScrollingWinControl::ClientRect() const {
  TRect r = TWinControl::ClientRect();
  int extent = GetSystemMetrics(SM_CXVSCROLL);
  if (vert_->shown_) r.Right = std::max(r.Left, r.Right - extent);
  if (horz_->shown_) r.Bottom = std::max(r.Top, r.Bottom - extent);
  return r;
}

// The bars are settled first because ClientRect depends on which of them show. The rectangle
// passed in is replaced, so the children are aligned in the area left beside the bars.
void TScrollingWinControl::AlignControls(TRect& r) {
  UpdateScrollBars();
  r = ClientRect();
  AdjustClientRect(r);
  TWinControl::AlignControls(r);
}

void TScrollingWinControl::ControlBoundsChanged(TControl* control) {
  if (control->Parent() == this) UpdateScrollBars();
}

void TScrollingWinControl::ColorChanged() {
  TWinControl::ColorChanged();
  FillBackground(this);
}

// Works out the ranges, then which bars show, then the positions, and last syncs the toolkit's
// bars. The order matters: ScrollTo reads shown_ and MaxPosition, so both must be up to date
// before it is called. A call that arrives during the measuring returns at once.
void TScrollingWinControl::UpdateScrollBars() {
  if (updating_) return;
  updating_ = true;
  TRect full = TWinControl::ClientRect();
  if (autoScroll_) {
    // The contents reach as far as the farthest child, counted from the
    // unscrolled origin.
    int right = 0, bottom = 0;
    // Aligned children are left out, because their size follows the client area and says nothing
    // about the contents. Adding the position undoes the scrolling: a child at Left -30, 100 wide,
    // with the position at 50, reaches to 120.
    for (int i = 0; i < ControlCount(); ++i) {
      TControl* c = Controls(i);
      if (!c->Visible() || c->Align() != alNone) continue;
      right = std::max(right, c->Left() + c->Width() + horz_->position_);
      bottom = std::max(bottom, c->Top() + c->Height() + vert_->position_);
    }
    horz_->range_ = right;
    vert_->range_ = bottom;
  }
  int extent = GetSystemMetrics(SM_CXVSCROLL);
  // Each bar takes room from the other, so the vertical one may have to be judged twice. Take an
  // area of 100 by 100, an extent of 17 and contents 110 wide and 90 high: 90 fits in 100, so v
  // starts false; 110 does not fit, so h is true; now only 83 of height is left, and v becomes
  // true as well.
  bool v = vert_->visible_ && vert_->range_ > full.Height();
  bool h = horz_->visible_ && horz_->range_ > full.Width() - (v ? extent : 0);
  if (h && !v) v = vert_->visible_ && vert_->range_ > full.Height() - extent;
  vert_->shown_ = v;
  horz_->shown_ = h;
  vert_->visibleExtent_ = full.Height() - (h ? extent : 0);
  horz_->visibleExtent_ = full.Width() - (v ? extent : 0);
  updating_ = false;
  // Positions back within the new limits.
  ScrollTo(*horz_, horz_->position_);
  ScrollTo(*vert_, vert_->position_);
  // Needed even after the two calls above, since ScrollTo returns early when the position stays
  // the same, while the range or the visibility may have changed.
  bars_->Sync(full, extent);
}

// The one place where a position changes. The position is held between 0 and the bar's maximum,
// and at 0 when the bar does not show, so contents that fit again return to their origin.
void TScrollingWinControl::ScrollTo(TControlScrollBar& bar, int position) {
  position = std::clamp(position, 0, bar.shown_ ? bar.MaxPosition() : 0);
  // Old less new, because the children move against the scrolling: going from 10 to 30 gives -20,
  // which shifts them 20 to the left or up.
  int delta = bar.position_ - position;
  if (delta == 0) return;
  // Stored before the children move, so that code reached from ScrollBy already sees the new
  // position.
  bar.position_ = position;
  if (bar.kind_ == TScrollBarKind::sbHorizontal)
    ScrollBy(delta, 0);
  else
    ScrollBy(0, delta);
  if (!updating_) bars_->Sync(TWinControl::ClientRect(), GetSystemMetrics(SM_CXVSCROLL));
}

// Scrolls just far enough to show a control at any depth inside this one. Null, this control
// itself and controls outside it are ignored. The rectangle is carried up from parent to parent
// until it is in this control's coordinates.
void TScrollingWinControl::ScrollInView(TControl* control) {
  if (!control || !ContainsControl(control) || control == this) return;
  TRect r = control->BoundsRect();
  for (TWinControl* p = control->Parent(); p && p != this; p = p->Parent()) r = r.Offset(p->Left(), p->Top());
  TRect client = ClientRect();
  // A control that starts before the edge is brought to the edge. One that ends beyond it moves in
  // by its far side, but never so far that its near side is lost: from 150 to 180 in a view of 100
  // scrolls by 80, while from 20 to 200 scrolls by only 20.
  auto bring = [&](TControlScrollBar& bar, int low, int high, int extent) {
    if (low < 0)
      ScrollTo(bar, bar.position_ + low);
    else if (high > extent)
      ScrollTo(bar, bar.position_ + std::min(low, high - extent));
  };
  bring(*horz_, r.Left, r.Right, client.Width());
  bring(*vert_, r.Top, r.Bottom, client.Height());
}

TScrollBox::TScrollBox(TComponent* owner) : TScrollingWinControl(owner) {
  SetColor(clBtnFace);
  SetBorderStyle(bsSingle);
  SetBounds(0, 0, 185, 41);
}

TCustomFrame::TCustomFrame(TComponent* owner) : TScrollingWinControl(owner) {
  SetColor(clBtnFace);
  SetBounds(0, 0, 320, 240);
}

// The description is a local static, built on the first call and shared by the later ones. The
// other StaticClass methods below work the same way.
const TMetaClass& TControlScrollBar::StaticClass() {
  static const TMetaClass meta =
      TMetaClass::Of<TControlScrollBar, TPersistent>("TControlScrollBar", [](TClassBuilder<TControlScrollBar>& b) {
        b.Integer("Increment", &TControlScrollBar::Increment, &TControlScrollBar::SetIncrement).Default(8);
        b.Integer("Position", &TControlScrollBar::Position, &TControlScrollBar::SetPosition).Default(0);
        b.Integer("Range", &TControlScrollBar::Range, &TControlScrollBar::SetRange).Default(0);
        b.Boolean("Visible", &TControlScrollBar::Visible, &TControlScrollBar::SetVisible).Default(true);
      });
  return meta;
}

const TMetaClass& TScrollingWinControl::StaticClass() {
  static const TMetaClass meta = TMetaClass::Of<TScrollingWinControl, TWinControl>(
      "TScrollingWinControl", [](TClassBuilder<TScrollingWinControl>& b) {
        b.Boolean("AutoScroll", &TScrollingWinControl::AutoScroll, &TScrollingWinControl::SetAutoScroll).Default(true);
        b.Object("HorzScrollBar", &TScrollingWinControl::HorzScrollBar);
        b.Object("VertScrollBar", &TScrollingWinControl::VertScrollBar);
      });
  return meta;
}

const TMetaClass& TScrollBox::StaticClass() {
  static const TMetaClass meta =
      TMetaClass::Of<TScrollBox, TScrollingWinControl>("TScrollBox", [](TClassBuilder<TScrollBox>&) {});
  return meta;
}

const TMetaClass& TCustomFrame::StaticClass() {
  static const TMetaClass meta =
      TMetaClass::Of<TCustomFrame, TScrollingWinControl>("TCustomFrame", [](TClassBuilder<TCustomFrame>&) {});
  return meta;
}

const TMetaClass& TFrame::StaticClass() {
  static const TMetaClass meta = TMetaClass::Of<TFrame, TCustomFrame>("TFrame", [](TClassBuilder<TFrame>&) {});
  return meta;
}

// ---------------------------------------------------------------------------
// Page control

// The tab bar's choices reach the page control as the user's.
class TPageAccess {
 public:
  static void Chosen(TPageControl* pc, int tabIndex) { pc->UserChoice(tabIndex); }
  static bool Updating(const TPageControl* pc) { return pc->updating_; }
};

TTabSheet::TTabSheet(TComponent* owner) : TWinControl(owner) {
  SetHost(std::make_unique<TControlHost>(this, new QxPlain(this), 0));
  SetColor(clBtnFace);
  // Only the active page shows.
  TControl::SetVisible(false);
}

TTabSheet::~TTabSheet() { Teardown(); }

// Marking the destruction first keeps VisibleChanged from firing OnShow or OnHide on a dying page.
// The page then leaves its page control, which may activate a neighbour, before the inherited
// teardown runs.
void TTabSheet::BeforeDestruction() {
  if (!Destroying()) MarkDestroying();
  if (pageControl_) pageControl_->RemovePage(this);
  pageControl_ = nullptr;
  TWinControl::BeforeDestruction();
}

// Moves the sheet from one page control to another, or out of any with nullptr; the new page goes
// last. It calls the inherited SetParent, because the sheet's own SetParent would lead back here.
void TTabSheet::SetPageControl(TPageControl* pageControl) {
  if (pageControl == pageControl_) return;
  if (pageControl_) pageControl_->RemovePage(this);
  // Must be set before InsertPage, which may activate the page: SetActivePage refuses a page whose
  // PageControl is another one.
  pageControl_ = pageControl;
  TWinControl::SetParent(pageControl);
  if (pageControl) pageControl->InsertPage(this, pageControl->PageCount());
}

// Keeps the parent and the page list in step. A page control as parent goes through
// SetPageControl; any other parent, nullptr included, first takes the sheet off its page control's
// list.
void TTabSheet::SetParent(TWinControl* parent) {
  if (auto* pc = dynamic_cast<TPageControl*>(parent)) {
    SetPageControl(pc);
    return;
  }
  if (pageControl_) {
    pageControl_->RemovePage(this);
    pageControl_ = nullptr;
  }
  TWinControl::SetParent(parent);
}

// The place among all pages, those with hidden tabs included; -1 without a page control. TabIndex
// counts only the visible tabs.
int TTabSheet::PageIndex() const {
  if (!pageControl_) return -1;
  auto& pages = pageControl_->pages_;
  return static_cast<int>(std::find(pages.begin(), pages.end(), this) - pages.begin());
}

void TTabSheet::SetPageIndex(int index) {
  if (!pageControl_) return;
  auto& pages = pageControl_->pages_;
  pages.erase(std::find(pages.begin(), pages.end(), this));
  // The limit is taken after the page has been removed, so the highest index means the last place.
  // With three pages, SetPageIndex(5) finds two left, becomes 2 and appends the page.
  index = std::clamp(index, 0, static_cast<int>(pages.size()));
  pages.insert(pages.begin() + index, this);
  pageControl_->UpdateTabs();
}

void TTabSheet::SetTabVisible(bool on) {
  if (on == tabVisible_) return;
  tabVisible_ = on;
  if (pageControl_) pageControl_->UpdateTabs();
}

// Counts the visible tabs before this page, which is the index the tab bar uses. With pages A, B
// and C and B's tab hidden, C has PageIndex 2 but TabIndex 1. PageForTab goes the other way.
int TTabSheet::TabIndex() const {
  if (!pageControl_ || !tabVisible_) return -1;
  int index = 0;
  for (TTabSheet* page : pageControl_->pages_) {
    if (page == this) return index;
    if (page->tabVisible_) ++index;
  }
  return -1;
}

void TTabSheet::TextChanged() {
  if (pageControl_) pageControl_->UpdateTabs();
}

void TTabSheet::ColorChanged() {
  TWinControl::ColorChanged();
  FillBackground(this);
}

// Only a page that is not being destroyed reports being shown or hidden. SetActivePage shows the
// new page before it hides the old one.
void TTabSheet::VisibleChanged() {
  if (Destroying()) return;
  if (Visible())
    OnShow(this);
  else
    OnHide(this);
}

TPageControl::TPageControl(TComponent* owner) : TWinControl(owner) {
  SetHost(std::make_unique<TControlHost>(this, new QxPlain(this), 0));
  auto* bar = new QTabBar(WidgetOf(this));
  // The bar takes no focus; the page control is the tab stop instead.
  bar->setFocusPolicy(Qt::NoFocus);
  bar->setExpanding(false);
  bar->setDrawBase(true);
  // QTabBar also emits currentChanged when code adds, removes or selects tabs, so changes made
  // inside UpdateTabs are filtered out by the flag. An index of -1 means that the bar has no
  // current tab, which is no choice either.
  QObject::connect(bar, &QTabBar::currentChanged, bar, [this](int index) {
    if (!TPageAccess::Updating(this) && index >= 0) Guarded([&] { TPageAccess::Chosen(this, index); });
  });
  SetColor(clBtnFace);
  FillBackground(this);
  SetTabStop(true);
  SetBounds(0, 0, 289, 193);
}

TPageControl::~TPageControl() { Teardown(); }

// Dropping the image list here also withdraws the free notification, so the list does not keep a
// reference to a control that is gone.
void TPageControl::BeforeDestruction() {
  if (!Destroying()) MarkDestroying();
  SetImages(nullptr);
  TWinControl::BeforeDestruction();
}

// An index equal to the page count appends; anything outside the range is pulled to the nearer
// end. While loading, no page is activated here.
void TPageControl::InsertPage(TTabSheet* page, int index) {
  index = std::clamp(index, 0, PageCount());
  pages_.insert(pages_.begin() + index, page);
  UpdateTabs();
  // A page control shows a page as soon as it has one.
  if (!activePage_ && !Loading()) SetActivePage(page);
}

// Does nothing for a page that is not on the list, so a second call is harmless. A page control
// that is itself being destroyed neither picks a new active page nor updates its tabs.
void TPageControl::RemovePage(TTabSheet* page) {
  auto it = std::find(pages_.begin(), pages_.end(), page);
  if (it == pages_.end()) return;
  int index = static_cast<int>(it - pages_.begin());
  pages_.erase(it);
  if (page == activePage_) {
    // Cleared before the successor is chosen, so SetActivePage has no old page to hide and leaves
    // the departing one alone. Of A, B and C, removing B at index 1 activates C, while removing C
    // at index 2 gives min(2, 1) and activates B.
    activePage_ = nullptr;
    // The page that took its place, or the one before it.
    if (!Destroying() && !pages_.empty())
      SetActivePage(pages_[static_cast<std::size_t>(std::min(index, PageCount() - 1))]);
  }
  if (!Destroying()) UpdateTabs();
}

// Switches pages without asking OnChanging or firing OnChange; those belong to UserChoice. Nullptr
// leaves no page active, and a page of another page control is ignored.
void TPageControl::SetActivePage(TTabSheet* page) {
  if (page && page->PageControl() != this) return;
  if (page == activePage_) return;
  TTabSheet* old = activePage_;
  TCustomForm* form = ParentForm();
  bool focusWasOnOld = false;
  if (old && form) {
    // The focus is usually on some control inside the page, so the search climbs from the focused
    // widget through its parents. It has to happen before the old page is hidden, because Qt takes
    // the focus away from a widget that disappears.
    QWidget* focus = QApplication::focusWidget();
    for (QWidget* w = focus; w; w = w->parentWidget())
      if (w == WidgetOf(old)) focusWasOnOld = true;
  }
  activePage_ = page;
  if (page) {
    // The page gets its bounds before it shows, and the old one is hidden only after that, so the
    // page control is not left bare in between.
    page->SetBounds(DisplayRect().Left, DisplayRect().Top, DisplayRect().Width(), DisplayRect().Height());
    page->SetVisible(true);
    page->BringToFront();
  }
  if (old) old->SetVisible(false);
  UpdateTabs();
  // The focus does not stay on a hidden page.
  if (focusWasOnOld) {
    // The focus goes to a control found on the new page if it can take it, else to the page
    // control itself.
    TWinControl* next = page ? page->FindNextControl(nullptr, true, true, false) : nullptr;
    if (next && next->CanFocus())
      next->SetFocus();
    else if (CanFocus())
      SetFocus();
  }
}

// An index out of range, such as -1, leaves no page active.
void TPageControl::SetActivePageIndex(int index) {
  SetActivePage(index >= 0 && index < PageCount() ? Pages(index) : nullptr);
}

// Counts tabIndex down over the visible tabs only. With A, a hidden B and C, index 1 drops to 0 at
// A, passes B and returns C. An index below 0 or beyond the last tab gives nullptr.
TTabSheet* TPageControl::PageForTab(int tabIndex) const {
  for (TTabSheet* page : pages_)
    if (page->TabVisible() && tabIndex-- == 0) return page;
  return nullptr;
}

// The path for a choice made with the mouse or the keyboard: OnChanging may refuse it, and
// OnChange fires after the switch. The tab bar has already moved its current tab when a click
// arrives here.
void TPageControl::UserChoice(int tabIndex) {
  TTabSheet* page = PageForTab(tabIndex);
  if (page && page != activePage_ && CanChange()) {
    SetActivePage(page);
    Change();
  }
  // A refused choice puts the tab back.
  UpdateTabs();
}

// Steps round the pages, past hidden tabs, to the next visible one. The last step comes back to
// the start, so a lone visible page ends the search without a change. A refusal by OnChanging also
// ends it; no further page is tried.
void TPageControl::SelectNextPage(bool forward) {
  int count = PageCount();
  if (count == 0) return;
  // Without an active page, the start is chosen so that the first step lands on the first page
  // going forward and on the last one going backward.
  int start = activePage_ ? activePage_->PageIndex() : (forward ? count - 1 : 0);
  for (int step = 1; step <= count; ++step) {
    // The remainder of a negative number is negative in C++, hence the added count. From page 0 of
    // 3, one step back gives (-1 + 3) % 3 = 2.
    TTabSheet* page = Pages(((start + (forward ? step : -step)) % count + count) % count);
    if (!page->TabVisible()) continue;
    if (page != activePage_) UserChoice(page->TabIndex());
    return;
  }
}

// Starts out as allowed, so a page control without an OnChanging handler lets each change through.
bool TPageControl::CanChange() {
  bool allow = true;
  OnChanging(this, allow);
  return allow;
}

void TPageControl::Change() { OnChange(this); }

void TPageControl::SetStyle(TTabStyle style) {
  style_ = style;
  auto* bar = WidgetOf(this)->findChild<QTabBar*>();
  // Button styles show the tabs without the frame under them.
  bar->setDrawBase(style == tsTabs);
  bar->setDocumentMode(style != tsTabs);
  // DisplayRect has other margins for the button styles, so the pages need new bounds.
  Realign();
}

// Asks the list to report when it is freed, so that Notification can clear the pointer. The old
// list is released first.
void TPageControl::SetImages(TImageList* images) {
  if (images_) images_->RemoveFreeNotification(this);
  images_ = images;
  if (images) images->FreeNotification(this);
}

// Makes the tab bar match the page list: tabs already there are reused and renamed in page order,
// missing ones are added and surplus ones are cut from the end. The flag keeps the signals this
// causes from reaching UserChoice.
void TPageControl::UpdateTabs() {
  auto* bar = WidgetOf(this)->findChild<QTabBar*>();
  updating_ = true;
  int visible = 0;
  for (TTabSheet* page : pages_) {
    if (!page->TabVisible()) continue;
    QString text = qt::ToQString(StripHotkey(page->Caption()));
    if (visible < bar->count())
      bar->setTabText(visible, text);
    else
      bar->addTab(text);
    ++visible;
  }
  while (bar->count() > visible) bar->removeTab(bar->count() - 1);
  bar->setCurrentIndex(activePage_ ? activePage_->TabIndex() : -1);
  updating_ = false;
  // The first tab to come or the last to go changes the height of the tab strip, and so the area
  // of the pages.
  Realign();
}

// Uses the bar's size hint rather than its geometry, so it is right before the bar has been laid
// out. A client area of 289 by 193 with tabs 24 high gives (4, 28) to (285, 189) for tsTabs; the
// other styles keep the full width and start at 27. A control too small for the margins gives an
// empty rectangle, not an inverted one.
TRect TPageControl::DisplayRect() const {
  TRect r = ClientRect();
  const auto* bar = WidgetOf(this)->findChild<QTabBar*>();
  int tabs = bar->count() > 0 ? bar->sizeHint().height() : 0;
  if (style_ == tsTabs) return Rect(r.Left + 4, r.Top + tabs + 4, std::max(r.Left + 4, r.Right - 4), std::max(r.Top + tabs + 4, r.Bottom - 4));
  return Rect(r.Left, r.Top + tabs + 3, r.Right, std::max(r.Top + tabs + 3, r.Bottom));
}

void TPageControl::AlignControls(TRect& r) {
  auto* bar = WidgetOf(this)->findChild<QTabBar*>();
  bar->setGeometry(0, 0, Width(), bar->count() > 0 ? bar->sizeHint().height() : 0);
  // The pages fill the display area; other children follow the usual rules.
  TRect display = DisplayRect();
  // Comparing first spares pages that are already in place a needless change of bounds.
  for (TTabSheet* page : pages_)
    if (page->BoundsRect() != display) page->SetBounds(display.Left, display.Top, display.Width(), display.Height());
  TWinControl::AlignControls(r);
}

// Ctrl+Tab goes forward and Ctrl+Shift+Tab backward; with Alt the key is left to others. The key
// counts as handled even when no other page could be shown.
bool TPageControl::DialogKeyWithin(std::uint16_t key, TShiftState shift) {
  if (key != VK_TAB || !(shift & ssCtrl) || (shift & ssAlt)) return false;
  SelectNextPage(!(shift & ssShift));
  return true;
}

void TPageControl::Notification(TComponent* component, TOperation operation) {
  TWinControl::Notification(component, operation);
  if (operation == TOperation::opRemove && component == images_) images_ = nullptr;
}

// The order comes from pages_, as the order of the child controls need not match it once
// SetActivePage has brought pages to the front. Only children owned by root are listed.
void TPageControl::GetChildren(std::vector<TComponent*>& children, TComponent* root) const {
  // Pages in page order, then anything else.
  for (TTabSheet* page : pages_)
    if (page->Owner() == root) children.push_back(page);
  // Sheets are skipped here, or they would be listed twice.
  for (int i = 0; i < ControlCount(); ++i)
    if (Controls(i)->Owner() == root && !dynamic_cast<TTabSheet*>(Controls(i))) children.push_back(Controls(i));
}

namespace {

const TEnumType& TabStyleType() {
  static const TEnumType type("TTabStyle", {"tsTabs", "tsButtons", "tsFlatButtons"});
  return type;
}

}  // namespace

const TMetaClass& TTabSheet::StaticClass() {
  static const TMetaClass meta = TMetaClass::Of<TTabSheet, TWinControl>("TTabSheet", [](TClassBuilder<TTabSheet>& b) {
    PublishCaption(b);
    b.Integer("ImageIndex", &TTabSheet::ImageIndex, &TTabSheet::SetImageIndex).Default(-1);
    b.Integer("PageIndex", &TTabSheet::PageIndex, &TTabSheet::SetPageIndex).StoredNever();
    b.Boolean("TabVisible", &TTabSheet::TabVisible, &TTabSheet::SetTabVisible).Default(true);
  });
  return meta;
}

const TMetaClass& TPageControl::StaticClass() {
  static const TMetaClass meta =
      TMetaClass::Of<TPageControl, TWinControl>("TPageControl", [](TClassBuilder<TPageControl>& b) {
        b.Component("ActivePage", &TPageControl::ActivePage, &TPageControl::SetActivePage);
        b.Component("Images", &TPageControl::Images, &TPageControl::SetImages);
        b.Enum("Style", TabStyleType(), &TPageControl::Style, &TPageControl::SetStyle).Default(tsTabs);
      });
  return meta;
}

// ---------------------------------------------------------------------------
// Tool bar

namespace {

// Room a drop-down button keeps for its arrow.
constexpr int kDropDownWidth = 14;

}  // namespace

TToolButton::TToolButton(TComponent* owner) : TGraphicControl(owner) { SetBounds(0, 0, 23, 22); }

TToolButton::~TToolButton() = default;

// Gives nullptr when the parent is not a tool bar, so callers have to check.
TToolBar* TToolButton::ToolBar() const { return dynamic_cast<TToolBar*>(Parent()); }

void TToolButton::Relayout() {
  if (TToolBar* bar = ToolBar()) bar->Realign();
  Invalidate();
}

// The narrow width is set only on the change from a button to a separator or divider. Going from
// one of these two to the other keeps the width, and so does loading. ButtonExtent takes a
// separator's width as it stands.
void TToolButton::SetStyle(TToolButtonStyle style) {
  if (style == style_) return;
  bool wasSeparator = IsSeparator();
  style_ = style;
  // A separator is narrow unless given a width of its own.
  if (IsSeparator() && !wasSeparator && !Loading()) SetWidth(8);
  Relayout();
}

void TToolButton::SetImageIndex(int index) {
  if (index == imageIndex_) return;
  imageIndex_ = index;
  Relayout();
}

void TToolButton::SetWrap(bool on) {
  wrap_ = on;
  Relayout();
}

// Finds the neighbours that release each other. The run ends at a tool button that is not a
// grouped check button: in A, B, separator, C, D the group of D is C and D. Other controls on the
// bar do not split a run, as Buttons passes over them. The result is empty for a button that is
// not grouped or not of the check style.
std::vector<TToolButton*> TToolButton::Group() const {
  std::vector<TToolButton*> group;
  TToolBar* bar = ToolBar();
  if (!bar || !grouped_ || style_ != tbsCheck) return group;
  // The run of grouped check buttons around this one.
  std::vector<TToolButton*> run;
  bool mine = false;
  for (int i = 0; i < bar->ButtonCount(); ++i) {
    TToolButton* b = bar->Buttons(i);
    if (b->grouped_ && b->style_ == tbsCheck) {
      run.push_back(b);
      mine = mine || b == this;
      continue;
    }
    if (mine) break;
    run.clear();
  }
  return mine ? run : group;
}

// Pressing a button releases the others of its group; releasing one touches no other. AllowAllUp
// is not looked at here but in Click, so code may leave a whole group up.
void TToolButton::SetDown(bool on) {
  if (on == down_) return;
  down_ = on;
  if (on)
    for (TToolButton* other : Group())
      if (other != this && other->down_) {
        // Written directly, since a released button has nothing to pass on to the group.
        other->down_ = false;
        other->Invalidate();
      }
  Invalidate();
}

void TToolButton::SetDropdownMenu(TPopupMenu* menu) {
  if (dropdownMenu_) dropdownMenu_->RemoveFreeNotification(this);
  dropdownMenu_ = menu;
  if (menu) menu->FreeNotification(this);
}

void TToolButton::SetMenuItem(TMenuItem* item) {
  if (menuItem_) menuItem_->RemoveFreeNotification(this);
  menuItem_ = item;
  if (item) {
    item->FreeNotification(this);
    // The item's values are copied once, when it is assigned. During loading they are not, so the
    // button's own loaded values stay.
    if (!Loading()) {
      SetCaption(item->Caption());
      SetHint(item->Hint());
      SetEnabled(item->Enabled());
      SetImageIndex(item->ImageIndex());
    }
  }
}

void TToolButton::Notification(TComponent* component, TOperation operation) {
  TGraphicControl::Notification(component, operation);
  if (operation != TOperation::opRemove) return;
  if (component == dropdownMenu_) dropdownMenu_ = nullptr;
  if (component == menuItem_) menuItem_ = nullptr;
}

// Opens the menu at the button's lower left corner, in screen coordinates. A drop-down menu takes
// precedence over the menu item; false means there was neither, or that the item opened nothing.
bool TToolButton::CheckMenuDropdown() {
  TPoint below = ClientToScreen({0, Height()});
  if (dropdownMenu_) {
    dropdownMenu_->SetPopupComponent(this);
    dropdownMenu_->Popup(below.X, below.Y);
    return true;
  }
  if (menuItem_) return PopupMenuItems(menuItem_, below.X, below.Y);
  return false;
}

// A check button changes its state before the inherited click, so a handler sees the new Down. A
// button that has to stay down still goes on to its click.
void TToolButton::Click() {
  if (style_ == tbsCheck) {
    // The last button down of a group stays down unless the group allows
    // none.
    bool lastOfGroup = down_ && grouped_ && !allowAllUp_;
    if (!lastOfGroup) SetDown(!down_);
  }
  if (IsSeparator()) return;
  // A button that only stands for a menu opens it.
  if (menuItem_ && !OnClick.Assigned() && !Action()) {
    CheckMenuDropdown();
    return;
  }
  TGraphicControl::Click();
}

void TToolButton::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
  if (button == TMouseButton::mbLeft && Enabled() && !IsSeparator()) {
    // The arrow takes the last 14 pixels: on a button 37 wide it begins at x = 23. This branch
    // leaves pressed_ unset, so the face does not sink while the menu is open.
    if (style_ == tbsDropDown && x >= Width() - kDropDownWidth) {
      TGraphicControl::MouseDown(button, shift, x, y);
      // The arrow opens the menu and is no click.
      if (Host()) Host()->leftDown = false;
      CheckMenuDropdown();
      return;
    }
    pressed_ = true;
    Invalidate();
  }
  TGraphicControl::MouseDown(button, shift, x, y);
}

// Tests pressed_ and not the position, so the face comes up again even when the button is released
// elsewhere.
void TToolButton::MouseUp(TMouseButton button, TShiftState shift, int x, int y) {
  if (button == TMouseButton::mbLeft && pressed_) {
    pressed_ = false;
    Invalidate();
  }
  TGraphicControl::MouseUp(button, shift, x, y);
}

// On a flat bar the edge shows only under the mouse, so entering and leaving must repaint the
// button.
void TToolButton::MouseEnter() {
  TGraphicControl::MouseEnter();
  Invalidate();
}

void TToolButton::MouseLeave() {
  TGraphicControl::MouseLeave();
  Invalidate();
}

void TToolButton::TextChanged() { Relayout(); }

// With checkDefaults, the action fills in only what still has its starting value: an image index
// of -1, or a button that is up. Without it, the action's values replace the button's.
void TToolButton::ActionChange(TBasicAction* action, bool checkDefaults) {
  TGraphicControl::ActionChange(action, checkDefaults);
  if (auto* a = dynamic_cast<TCustomAction*>(action)) {
    if (!checkDefaults || imageIndex_ == -1) SetImageIndex(a->ImageIndex());
    if (!checkDefaults || !down_) SetDown(a->Checked());
  }
}

TColor TToolButton::FaceColor() const {
  TToolBar* bar = ToolBar();
  return bar ? bar->Color() : clBtnFace;
}

void TToolButton::Paint() {
  TCanvas& c = *Canvas();
  TRect r = ClientRect();
  TToolBar* bar = ToolBar();
  c.Brush()->SetStyle(bsSolid);
  c.Brush()->SetColor(FaceColor());
  c.FillRect(r);
  if (IsSeparator()) {
    if (style_ == tbsDivider) {
      TRect line = Rect(r.Width() / 2 - 1, r.Top + 2, r.Width() / 2 + 1, r.Bottom - 2);
      c.DrawEdge(line, EDGE_ETCHED, BF_LEFT);
    }
    return;
  }
  bool flat = bar && bar->Flat();
  bool sunken = pressed_ || down_;
  TRect face = r;
  // The edge goes round the face only; the arrow's strip stays outside it.
  if (style_ == tbsDropDown) face.Right -= kDropDownWidth;
  if (sunken)
    c.DrawEdge(face, flat ? static_cast<unsigned>(BDR_SUNKENOUTER) : static_cast<unsigned>(EDGE_SUNKEN), BF_RECT);
  else if (!flat || (MouseInside() && Enabled()))
    c.DrawEdge(face, flat ? static_cast<unsigned>(BDR_RAISEDINNER) : static_cast<unsigned>(EDGE_RAISED), BF_RECT);
  // A sunken face moves its image and caption one pixel right and down.
  int shift = sunken ? 1 : 0;
  int faceWidth = Width() - (style_ == tbsDropDown ? kDropDownWidth : 0);
  TImageList* images = bar ? bar->Images() : nullptr;
  // The separate list for disabled buttons replaces the normal one when there is one. An index
  // outside the list in use leaves the button without an image.
  if (!Enabled() && bar && bar->DisabledImages()) images = bar->DisabledImages();
  bool hasImage = images && imageIndex_ >= 0 && imageIndex_ < images->Count();
  int imageWidth = hasImage ? images->Width() : 0;
  int imageHeight = hasImage ? images->Height() : 0;
  bool captions = bar && bar->ShowCaptions() && !Caption().empty();
  c.Font()->Assign(*Font());
  if (!Enabled()) c.Font()->SetColor(clGrayText);
  c.Brush()->SetStyle(bsClear);
  // Image and caption stand side by side and are centred as one block. On a face 80 wide, a 16
  // pixel image, the gap of 4 and 40 of text make 60, so the image starts at 10 and the text at
  // 30.
  if (bar && bar->List()) {
    int textWidth = captions ? c.TextWidth(StripHotkey(Caption())) : 0;
    int gap = hasImage && captions ? 4 : 0;
    int x = (faceWidth - imageWidth - gap - textWidth) / 2 + shift;
    if (hasImage)
      images->Draw(c, x, (Height() - imageHeight) / 2 + shift, imageIndex_, Enabled() || images == bar->DisabledImages());
    if (captions) {
      TRect t = Rect(x + imageWidth + gap, shift, faceWidth, Height() + shift);
      c.TextRect(t, Caption(), tfLeft | tfVerticalCenter | tfSingleLine);
    }
  } else {
    // The height of a fixed sample, with a tall and a descending letter, keeps captions of the
    // same font level from button to button, whatever letters they have.
    int textHeight = captions ? c.TextHeight("Wy") : 0;
    int top = (Height() - imageHeight - textHeight - (hasImage && captions ? 2 : 0)) / 2 + shift;
    if (hasImage)
      images->Draw(c, (faceWidth - imageWidth) / 2 + shift, top, imageIndex_, Enabled() || images == bar->DisabledImages());
    if (captions) {
      TRect t = Rect(shift, top + imageHeight + (hasImage ? 2 : 0), faceWidth + shift, Height());
      c.TextRect(t, Caption(), tfCenter | tfSingleLine);
    }
  }
  if (style_ == tbsDropDown) {
    // The arrow of the menu.
    c.Brush()->SetStyle(bsSolid);
    TColor arrow = Enabled() ? clBtnText : clGrayText;
    c.Brush()->SetColor(arrow);
    c.Pen()->SetColor(arrow);
    // The triangle is 6 wide and centred in the arrow's strip: on a button 37 wide it starts at 37
    // - 7 - 3 = 27 and its tip is at 30, the middle of 23 to 37.
    int x = Width() - kDropDownWidth / 2 - 3, y = Height() / 2 - 1;
    c.Polygon({{x, y}, {x + 6, y}, {x + 3, y + 3}});
  }
}

TToolBar::TToolBar(TComponent* owner) : TWinControl(owner) {
  SetHost(std::make_unique<TControlHost>(this, new QxPlain(this), 0));
  SetColor(clBtnFace);
  FillBackground(this);
  SetBounds(0, 0, 150, 29);
  SetAlign(alTop);
}

TToolBar::~TToolBar() = default;

int TToolBar::ButtonCount() const {
  int n = 0;
  for (int i = 0; i < ControlCount(); ++i)
    if (dynamic_cast<TToolButton*>(Controls(i))) ++n;
  return n;
}

// The index counts tool buttons only and passes over other controls on the bar. An index without a
// button, negative ones included, raises EListError. Each call walks the children from the start.
TToolButton* TToolBar::Buttons(int index) const {
  for (int i = 0; i < ControlCount(); ++i)
    if (auto* b = dynamic_cast<TToolButton*>(Controls(i)); b && index-- == 0) return b;
  throw EListError("List index out of bounds (" + std::to_string(index) + ")");
}

void TToolBar::SetButtonWidth(int width) {
  buttonWidth_ = std::max(0, width);
  Realign();
}

void TToolBar::SetButtonHeight(int height) {
  buttonHeight_ = std::max(0, height);
  Realign();
}

void TToolBar::SetIndent(int indent) {
  indent_ = std::max(0, indent);
  Realign();
}

void TToolBar::SetShowCaptions(bool on) {
  showCaptions_ = on;
  Realign();
  for (int i = 0; i < ControlCount(); ++i) Controls(i)->Invalidate();
}

void TToolBar::SetList(bool on) {
  list_ = on;
  Realign();
  for (int i = 0; i < ControlCount(); ++i) Controls(i)->Invalidate();
}

void TToolBar::SetFlat(bool on) {
  flat_ = on;
  for (int i = 0; i < ControlCount(); ++i) Controls(i)->Invalidate();
}

void TToolBar::SetWrapable(bool on) {
  wrapable_ = on;
  Realign();
}

void TToolBar::SetImages(TImageList* images) {
  if (images_) images_->RemoveFreeNotification(this);
  images_ = images;
  if (images) images->FreeNotification(this);
  ImagesChanged(this);
}

void TToolBar::SetDisabledImages(TImageList* images) {
  if (disabledImages_) disabledImages_->RemoveFreeNotification(this);
  disabledImages_ = images;
  if (images) images->FreeNotification(this);
  ImagesChanged(this);
}

// The width of the images is part of ButtonExtent, so a new list may move the buttons as well as
// change their look.
void TToolBar::ImagesChanged(TObject*) {
  Realign();
  for (int i = 0; i < ControlCount(); ++i) Controls(i)->Invalidate();
}

void TToolBar::Notification(TComponent* component, TOperation operation) {
  TWinControl::Notification(component, operation);
  if (operation != TOperation::opRemove) return;
  if (component == images_) images_ = nullptr;
  if (component == disabledImages_) disabledImages_ = nullptr;
}

// AlignControls moves the children itself, and without the flag each move would start another
// layout.
void TToolBar::ControlBoundsChanged(TControl* control) {
  if (!laying_ && control->Parent() == this) Realign();
}

void TToolBar::ColorChanged() {
  TWinControl::ColorChanged();
  FillBackground(this);
}

// The width a button needs in the row. With an image of 16 and a text of 40, the list layout needs
// 16 + 4 + 40 + 8 = 68, and the stacked one max(16, 40) + 8 = 48. ButtonWidth is the least width,
// and a drop-down button gets its arrow's strip on top. Separators keep their own width.
int TToolBar::ButtonExtent(const TToolButton* button) const {
  if (button->IsSeparator()) return button->Width();
  int imageWidth = images_ ? images_->Width() : 0;
  int textWidth = 0;
  if (showCaptions_ && !button->Caption().empty())
    textWidth = QFontMetrics(qt::ToQFont(*button->Font())).horizontalAdvance(qt::ToQString(StripHotkey(button->Caption())));
  int need = list_ ? imageWidth + (imageWidth && textWidth ? 4 : 0) + textWidth + 8 : std::max(imageWidth, textWidth) + 8;
  // Without a caption the button takes ButtonWidth as it is, even if the image is wider.
  if (!textWidth) need = 0;
  int width = std::max(buttonWidth_, need);
  if (button->Style() == tbsDropDown) width += kDropDownWidth;
  return width;
}

// Measures in the font of the first button that is not a separator, or in the bar's own font when
// there is none. Gives -1 when no captions stand beside the images, as there is then no line to
// match.
int TToolBar::CaptionBaseline() const {
  if (!showCaptions_ || !list_) return -1;
  // The captions are drawn in the buttons' font, centred in their height.
  const TFont* font = Font();
  for (int i = 0; i < ControlCount(); ++i)
    if (auto* button = dynamic_cast<TToolButton*>(Controls(i)); button && !button->IsSeparator()) {
      font = button->Font();
      break;
    }
  // A bitmap of one pixel supplies a canvas to measure with, apart from painting.
  TBitmap probe(1, 1);
  probe.Canvas()->Font()->Assign(*font);
  return probe.Canvas()->CentredBaseline(buttonHeight_);
}

// Places the visible children from left to right in rows, in the order of the child list. The
// tallest control of a row sets where the next row starts, and ButtonHeight is the least height of
// a row.
void TToolBar::AlignControls(TRect& r) {
  laying_ = true;
  try {
    int x = indent_, y = r.Top;
    int rows = 1;
    int rowHeight = buttonHeight_;
    // The captions' line is measured at most once per layout, and only if some control has a line
    // of text; -1 then means that there is none.
    int captionLine = -2;  // not measured yet
    for (int i = 0; i < ControlCount(); ++i) {
      TControl* c = Controls(i);
      if (!c->Visible()) continue;
      auto* button = dynamic_cast<TToolButton*>(c);
      int w = button ? ButtonExtent(button) : c->Width();
      int h = button ? buttonHeight_ : c->Height();
      // With no indent and a right edge of 60, buttons 23 wide stand at 0 and 23; the third would
      // reach 69 and starts a new row. The test against the indent keeps a control wider than the
      // bar from leaving an empty row before it.
      if (wrapable_ && x > indent_ && x + w > r.Right) {
        x = indent_;
        y += rowHeight;
        rowHeight = buttonHeight_;
        ++rows;
      }
      // A control lower than the buttons (a combo box, an edit) stands on
      // the middle of their row; one with a line of text beside captions
      // stands where its text is on the captions' line.
      int top = y + (button ? 0 : std::max(0, (buttonHeight_ - h) / 2));
      // A negative TextBaseline means that the control has no line to match. With the captions'
      // line at 15 and the control's own at 12, it stands 3 below the top of the row; it is never
      // raised above that top.
      if (const int own = button ? -1 : c->TextBaseline(); own >= 0) {
        if (captionLine == -2) captionLine = CaptionBaseline();
        if (captionLine >= 0) top = y + std::max(0, captionLine - own);
      }
      PlaceControl(c, x, top, w, h);
      rowHeight = std::max(rowHeight, h);
      x += w;
      if (button && button->Wrap()) {
        x = indent_;
        y += rowHeight;
        rowHeight = buttonHeight_;
        ++rows;
      }
    }
    rowCount_ = rows;
  } catch (...) {
    // The flag has to drop on an error too, or ControlBoundsChanged would ignore later changes.
    laying_ = false;
    throw;
  }
  laying_ = false;
}

namespace {

const TEnumType& ToolButtonStyleType() {
  static const TEnumType type("TToolButtonStyle", {"tbsButton", "tbsCheck", "tbsDropDown", "tbsSeparator", "tbsDivider"});
  return type;
}

}  // namespace

const TMetaClass& TToolButton::StaticClass() {
  static const TMetaClass meta =
      TMetaClass::Of<TToolButton, TGraphicControl>("TToolButton", [](TClassBuilder<TToolButton>& b) {
        b.Boolean("AllowAllUp", &TToolButton::AllowAllUp, &TToolButton::SetAllowAllUp).Default(false);
        PublishCaption(b);
        b.Boolean("Down", &TToolButton::Down, &TToolButton::SetDown).Default(false);
        b.Component("DropdownMenu", &TToolButton::DropdownMenu, &TToolButton::SetDropdownMenu);
        b.Boolean("Grouped", &TToolButton::Grouped, &TToolButton::SetGrouped).Default(false);
        b.Integer("ImageIndex", &TToolButton::ImageIndex, &TToolButton::SetImageIndex).Default(-1);
        b.Component("MenuItem", &TToolButton::MenuItem, &TToolButton::SetMenuItem);
        b.Enum("Style", ToolButtonStyleType(), &TToolButton::Style, &TToolButton::SetStyle).Default(tbsButton);
        b.Boolean("Wrap", &TToolButton::Wrap, &TToolButton::SetWrap).Default(false);
      });
  return meta;
}

const TMetaClass& TToolBar::StaticClass() {
  static const TMetaClass meta = TMetaClass::Of<TToolBar, TWinControl>("TToolBar", [](TClassBuilder<TToolBar>& b) {
    b.Integer("ButtonHeight", &TToolBar::ButtonHeight, &TToolBar::SetButtonHeight).Default(22);
    b.Integer("ButtonWidth", &TToolBar::ButtonWidth, &TToolBar::SetButtonWidth).Default(23);
    b.Component("DisabledImages", &TToolBar::DisabledImages, &TToolBar::SetDisabledImages);
    b.Boolean("Flat", &TToolBar::Flat, &TToolBar::SetFlat).Default(false);
    b.Component("Images", &TToolBar::Images, &TToolBar::SetImages);
    b.Integer("Indent", &TToolBar::Indent, &TToolBar::SetIndent).Default(0);
    b.Boolean("List", &TToolBar::List, &TToolBar::SetList).Default(false);
    b.Boolean("ShowCaptions", &TToolBar::ShowCaptions, &TToolBar::SetShowCaptions).Default(false);
    b.Boolean("Wrapable", &TToolBar::Wrapable, &TToolBar::SetWrapable).Default(true);
  });
  return meta;
}

}  // namespace qx::platform
