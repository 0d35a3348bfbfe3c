// Containers and bars: the scroll box, the page control with its tab
// sheets, and the tool bar with its buttons.
//
// A scroll box moves its children when it scrolls: a child's Left and Top
// are always where it stands in the visible area, as with any other parent,
// so code that places a child below the last one adds to the last one's Top
// (which already counts the scrolling).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/controls.h"

namespace qx::platform {

class TScrollingWinControl;
class TScrollBarsImpl;
class TImageList;
class TPopupMenu;
class TMenuItem;

// One scroll bar of a scrolling control: the range of the contents, the
// position within it and the step of one line.
class TControlScrollBar : public TPersistent {
 public:
  TControlScrollBar(TScrollingWinControl* control, TScrollBarKind kind) : control_(control), kind_(kind) {}
  TScrollBarKind Kind() const { return kind_; }
  // Kept within 0 .. Range less the visible extent; 0 while the bar is not
  // shown.
  int Position() const { return position_; }
  void SetPosition(int position);
  // The extent of the contents; with AutoScroll it follows the children.
  int Range() const { return range_; }
  void SetRange(int range);
  int Increment() const { return increment_; }
  void SetIncrement(int increment) { increment_ = std::max(1, increment); }
  bool Visible() const { return visible_; }
  void SetVisible(bool on);
  // Shown now: visible, and the contents do not fit.
  bool IsScrollBarVisible() const { return shown_; }
  // The largest position.
  int MaxPosition() const { return std::max(0, range_ - visibleExtent_); }
  QX_PUBLISHED();

 private:
  friend class TScrollingWinControl;
  TScrollingWinControl* control_;
  TScrollBarKind kind_;
  int position_ = 0;
  int range_ = 0;
  int increment_ = 8;
  bool visible_ = true;
  bool shown_ = false;
  int visibleExtent_ = 0;
};

class TScrollingWinControl : public TWinControl {
 public:
  explicit TScrollingWinControl(TComponent* owner);
  ~TScrollingWinControl() override;
  TControlScrollBar* HorzScrollBar() const { return horz_.get(); }
  TControlScrollBar* VertScrollBar() const { return vert_.get(); }
  // The ranges follow the extent of the children.
  bool AutoScroll() const { return autoScroll_; }
  void SetAutoScroll(bool on);
  // Scrolls so that the control (a child or one inside a child) is in view.
  void ScrollInView(TControl* control);
  // Without the scroll bars shown.
  TRect ClientRect() const override;
  void ControlBoundsChanged(TControl* control) override;
  QX_PUBLISHED();

 protected:
  friend class TControlScrollBar;
  friend class TScrollBarsImpl;
  void AlignControls(TRect& r) override;
  void ColorChanged() override;
  // Recomputes the ranges (AutoScroll), which bars show, and the positions.
  void UpdateScrollBars();

 private:
  void ScrollTo(TControlScrollBar& bar, int position);
  std::unique_ptr<TControlScrollBar> horz_;
  std::unique_ptr<TControlScrollBar> vert_;
  std::unique_ptr<TScrollBarsImpl> bars_;
  bool autoScroll_ = true;
  bool updating_ = false;
};

class TScrollBox : public TScrollingWinControl {
 public:
  explicit TScrollBox(TComponent* owner);
  QX_PUBLISHED();
};

// A piece of a form made on its own (its controls and handlers) and placed
// on forms as one control.
class TCustomFrame : public TScrollingWinControl {
 public:
  explicit TCustomFrame(TComponent* owner);
  QX_PUBLISHED();
};

class TFrame : public TCustomFrame {
 public:
  explicit TFrame(TComponent* owner) : TCustomFrame(owner) {}
  QX_PUBLISHED();
};

// ---------------------------------------------------------------------------
// Page control

class TPageControl;

// One page of a page control; only the active page is visible.
class TTabSheet : public TWinControl {
 public:
  explicit TTabSheet(TComponent* owner);
  ~TTabSheet() override;
  void BeforeDestruction() override;
  TPageControl* PageControl() const { return pageControl_; }
  void SetPageControl(TPageControl* pageControl);
  // The place among the pages.
  int PageIndex() const;
  void SetPageIndex(int index);
  // A page without a visible tab cannot be chosen by the user.
  bool TabVisible() const { return tabVisible_; }
  void SetTabVisible(bool on);
  // The place among the visible tabs (-1 without one).
  int TabIndex() const;
  int ImageIndex() const { return imageIndex_; }
  void SetImageIndex(int index) { imageIndex_ = index; }
  void SetParent(TWinControl* parent) override;

  TNotifyEvent OnShow;
  TNotifyEvent OnHide;
  QX_PUBLISHED();

 protected:
  void TextChanged() override;
  void ColorChanged() override;
  void VisibleChanged() override;

 private:
  TPageControl* pageControl_ = nullptr;
  bool tabVisible_ = true;
  int imageIndex_ = -1;
};

enum TTabStyle : std::uint8_t { tsTabs, tsButtons, tsFlatButtons };
using TTabChangingEvent = TEvent<void(TObject* Sender, bool& AllowChange)>;

class TPageControl : public TWinControl {
 public:
  explicit TPageControl(TComponent* owner);
  ~TPageControl() override;
  void BeforeDestruction() override;

  int PageCount() const { return static_cast<int>(pages_.size()); }
  TTabSheet* Pages(int index) const { return pages_.at(static_cast<std::size_t>(index)); }
  TTabSheet* ActivePage() const { return activePage_; }
  // From code: no OnChanging, no OnChange.
  void SetActivePage(TTabSheet* page);
  int ActivePageIndex() const { return activePage_ ? activePage_->PageIndex() : -1; }
  void SetActivePageIndex(int index);
  // The next (or previous) page with a visible tab, wrapping; as the user's
  // choice (OnChanging may refuse it).
  void SelectNextPage(bool forward);
  // The page whose tab is at that place among the visible tabs.
  TTabSheet* PageForTab(int tabIndex) const;
  TTabStyle Style() const { return style_; }
  void SetStyle(TTabStyle style);
  TImageList* Images() const { return images_; }
  void SetImages(TImageList* images);
  // The area the pages fill.
  TRect DisplayRect() const;

  // The user's choice of a tab: OnChanging may refuse it; OnChange follows
  // the change.
  TTabChangingEvent OnChanging;
  TNotifyEvent OnChange;

  // Ctrl+Tab and Ctrl+Shift+Tab turn the pages while the focus is inside.
  bool DialogKeyWithin(std::uint16_t key, TShiftState shift) override;
  void Notification(TComponent* component, TOperation operation) override;
  void GetChildren(std::vector<TComponent*>& children, TComponent* root) const override;
  QX_PUBLISHED();

 protected:
  friend class TTabSheet;
  friend class TPageAccess;
  void AlignControls(TRect& r) override;
  virtual bool CanChange();
  virtual void Change();

 private:
  void InsertPage(TTabSheet* page, int index);
  void RemovePage(TTabSheet* page);
  void UserChoice(int tabIndex);
  void UpdateTabs();
  std::vector<TTabSheet*> pages_;
  TTabSheet* activePage_ = nullptr;
  TTabStyle style_ = tsTabs;
  TImageList* images_ = nullptr;
  bool updating_ = false;
};

// ---------------------------------------------------------------------------
// Tool bar

class TToolBar;

enum TToolButtonStyle : std::uint8_t { tbsButton, tbsCheck, tbsDropDown, tbsSeparator, tbsDivider };

// A button of a tool bar: an image of the bar's image list and, when the
// bar shows captions, its caption; a check button stays down; a drop-down
// button pops up its menu.
class TToolButton : public TGraphicControl {
 public:
  explicit TToolButton(TComponent* owner);
  ~TToolButton() override;
  TToolBar* ToolBar() const;
  TToolButtonStyle Style() const { return style_; }
  void SetStyle(TToolButtonStyle style);
  int ImageIndex() const { return imageIndex_; }
  void SetImageIndex(int index);
  bool Down() const { return down_; }
  void SetDown(bool on);
  // Check buttons of a group (adjacent, Grouped) are down one at a time.
  bool Grouped() const { return grouped_; }
  void SetGrouped(bool on) { grouped_ = on; }
  bool AllowAllUp() const { return allowAllUp_; }
  void SetAllowAllUp(bool on) { allowAllUp_ = on; }
  // Starts a new row of the bar.
  bool Wrap() const { return wrap_; }
  void SetWrap(bool on);
  TPopupMenu* DropdownMenu() const { return dropdownMenu_; }
  void SetDropdownMenu(TPopupMenu* menu);
  // Pops up the items of this menu item when clicked.
  TMenuItem* MenuItem() const { return menuItem_; }
  void SetMenuItem(TMenuItem* item);
  // Held by the mouse right now.
  bool Pressed() const { return pressed_; }
  bool IsSeparator() const { return style_ == tbsSeparator || style_ == tbsDivider; }

  // Check buttons toggle; drop-down buttons with a menu and no handler pop
  // it up; then the action or OnClick.
  void Click() override;
  // Pops up the drop-down menu (or the menu item's items) under the button;
  // false when there is none.
  bool CheckMenuDropdown();
  void Notification(TComponent* component, TOperation operation) override;
  QX_PUBLISHED();

 protected:
  void Paint() override;
  void MouseDown(TMouseButton button, TShiftState shift, int x, int y) override;
  void MouseUp(TMouseButton button, TShiftState shift, int x, int y) override;
  void MouseEnter() override;
  void MouseLeave() override;
  void TextChanged() override;
  void ActionChange(TBasicAction* action, bool checkDefaults) override;
  // The colour the button's face is filled with: the bar's.
  virtual TColor FaceColor() const;

 private:
  // The buttons of this one's group on the bar.
  std::vector<TToolButton*> Group() const;
  void Relayout();
  TToolButtonStyle style_ = tbsButton;
  int imageIndex_ = -1;
  bool down_ = false;
  bool grouped_ = false;
  bool allowAllUp_ = false;
  bool wrap_ = false;
  bool pressed_ = false;
  TPopupMenu* dropdownMenu_ = nullptr;
  TMenuItem* menuItem_ = nullptr;
};

// A row of buttons and other controls laid out from left to right: buttons
// take ButtonWidth (wider when their caption needs it) and ButtonHeight,
// separators their own width, other controls keep their size; a control
// that does not fit starts a new row when the bar wraps.
class TToolBar : public TWinControl {
 public:
  explicit TToolBar(TComponent* owner);
  ~TToolBar() override;

  int ButtonCount() const;
  TToolButton* Buttons(int index) const;
  int ButtonWidth() const { return buttonWidth_; }
  void SetButtonWidth(int width);
  int ButtonHeight() const { return buttonHeight_; }
  void SetButtonHeight(int height);
  // Room left of the first control.
  int Indent() const { return indent_; }
  void SetIndent(int indent);
  bool ShowCaptions() const { return showCaptions_; }
  void SetShowCaptions(bool on);
  // Captions beside the images (true) or under them.
  bool List() const { return list_; }
  void SetList(bool on);
  bool Flat() const { return flat_; }
  void SetFlat(bool on);
  bool Wrapable() const { return wrapable_; }
  void SetWrapable(bool on);
  TImageList* Images() const { return images_; }
  void SetImages(TImageList* images);
  TImageList* DisabledImages() const { return disabledImages_; }
  void SetDisabledImages(TImageList* images);
  // The number of rows the last layout needed.
  int RowCount() const { return rowCount_; }
  // The width a button needs for its image and caption.
  int ButtonExtent(const TToolButton* button) const;
  // The row, from a button's top, its caption stands on when captions are
  // shown beside the images; -1 otherwise.
  int CaptionBaseline() const;

  void Notification(TComponent* component, TOperation operation) override;
  void ControlBoundsChanged(TControl* control) override;
  QX_PUBLISHED();

 protected:
  void AlignControls(TRect& r) override;
  void ColorChanged() override;

 private:
  void ImagesChanged(TObject* sender);
  int buttonWidth_ = 23;
  int buttonHeight_ = 22;
  int indent_ = 0;
  bool showCaptions_ = false;
  bool list_ = false;
  bool flat_ = false;
  bool wrapable_ = true;
  TImageList* images_ = nullptr;
  TImageList* disabledImages_ = nullptr;
  int rowCount_ = 1;
  bool laying_ = false;
};

}  // namespace qx::platform
