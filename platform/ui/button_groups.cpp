/*
 * Two controls made of clickable buttons: one lays them out in a grid, the other stacks them under
 * captions that fold. Buttons are collection items; a change to them repaints the control through
 * their collection, and they find their control or category through that collection's owner.
 * Painting and hit testing use the same rectangle functions, so a click finds what was drawn. A
 * mouse click needs press and release over the same button, then runs the button's action or
 * handler and after it the control's own event.
 */
#include "platform/ui/button_groups.h"

#include <algorithm>

#include "platform/ui/actions.h"

namespace qx::platform {

namespace {

// Draws one button: a raised face (sunken while pressed), the chosen one
// in the highlight colour, its caption centred.
void PaintButton(TCanvas& c, TRect r, const std::string& caption, bool pressed, bool chosen, bool enabled) {
  c.Brush()->SetStyle(bsSolid);
  c.Brush()->SetColor(chosen ? clHighlight : clBtnFace);
  c.FillRect(r);
  // The edge lies inside r, so it has to come after the fill, which would cover it.
  c.DrawEdge(r, pressed ? EDGE_SUNKEN : EDGE_RAISED, BF_RECT);
  // With a clear brush the text goes over the face without a background box of its own.
  c.Brush()->SetStyle(bsClear);
  // Disabled wins over chosen: a chosen button in a disabled control has grey text on the
  // highlight colour.
  c.Font()->SetColor(!enabled ? clGrayText : chosen ? clHighlightText : clBtnText);
  c.TextRect(r, caption, tfCenter | tfVerticalCenter | tfSingleLine | tfEndEllipsis);
}

// The buttons of a collection hear of their control through it.
class TButtonItems : public TCollection {
 public:
  // Owner and control are the same object for a group's items and for the list of categories. For
  // the buttons in a category the owner is the category, while the control is the one that shows
  // it.
  TButtonItems(TItemClass itemClass, TPersistent* owner, TControl* control, std::string propName)
      : TCollection(itemClass, owner), owner_(owner), control_(control) {
    SetPropName(std::move(propName));
  }
  TPersistent* OwnerObject() const { return owner_; }

 protected:
  // The whole control is repainted whichever item changed, since adding or removing one moves
  // those after it.
  void Update(TCollectionItem*) override { Repaint(); }
  void Notify(TCollectionItem*, TCollectionNotification) override { Repaint(); }

 private:
  void Repaint() {
    // Null for a category whose collection does not belong to a TCategoryButtons; there is then
    // nothing to repaint.
    if (control_) control_->Invalidate();
  }
  TPersistent* owner_;
  TControl* control_;
};

// What holds the item's collection: the control, or the category.
template <class T>
T* CollectionOwner(const TCollectionItem& item) {
  // Null when the item is in no collection, in one of another class, or in one whose owner is not
  // a T. Callers must be ready for that.
  auto* items = dynamic_cast<TButtonItems*>(item.Collection());
  return items ? dynamic_cast<T*>(items->OwnerObject()) : nullptr;
}

// Forgets the action in every button of the collection that refers to it.
void ForgetAction(TCollection& items, TComponent* action) {
  // The cast is unchecked, so only collections of buttons may be passed, not the list of
  // categories.
  for (int i = 0; i < items.Count(); ++i) {
    auto* item = static_cast<TBaseButtonItem*>(items.Items(i));
    if (item->Action() == action) item->SetAction(nullptr);
  }
}

}  // namespace

// ---------------------------------------------------------------------------

void TBaseButtonItem::SetCaption(const std::string& caption) {
  caption_ = caption;
  Changed(false);
}

void TBaseButtonItem::SetAction(TBasicAction* action) {
  if (action_ == action) return;
  action_ = action;
  // The item is no component, so its control asks to be told when the action goes. The control's
  // Notification then clears the pointer through ForgetAction. An item without a control registers
  // nothing.
  if (action_)
    if (TComponent* control = ButtonControl()) action_->FreeNotification(control);
  Changed(false);
}

// The button's own caption comes first, then the action's, even if that is empty. Only a
// TCustomAction has a caption to give; with a plain TBasicAction or none the inherited name is
// used. Painting draws this text.
std::string TBaseButtonItem::DisplayName() const {
  if (!caption_.empty()) return caption_;
  if (auto* action = dynamic_cast<TCustomAction*>(action_)) return action->Caption();
  return TCollectionItem::DisplayName();
}

// With an action set, OnClick is not raised, even when Execute returns false, as it does for a
// disabled TCustomAction.
void TBaseButtonItem::Click() {
  if (action_)
    action_->Execute();
  else
    OnClick(this);
}

TComponent* TGrpButtonItem::ButtonControl() const { return CollectionOwner<TComponent>(*this); }

TButtonGroup* TGrpButtonItem::Group() const { return CollectionOwner<TButtonGroup>(*this); }

// ---------------------------------------------------------------------------

TButtonGroup::TButtonGroup(TComponent* owner)
    : TCustomControl(owner),
      items_(std::make_unique<TButtonItems>(TCollection::ItemClassOf<TGrpButtonItem>(), this, this, "Items")) {
  SetColor(clBtnFace);
  SetTabStop(true);
  SetBounds(0, 0, 100, 100);
}

// The collection keeps a plain pointer to this control, so it goes first, while the base class is
// still whole. From then on items_ is null, which Notification tests.
TButtonGroup::~TButtonGroup() { items_.reset(); }

TGrpButtonItem* TButtonGroup::AddItem(const std::string& caption) {
  // The cast holds because the constructor made items_ with TGrpButtonItem as its item class.
  auto* item = static_cast<TGrpButtonItem*>(items_->Add());
  item->SetCaption(caption);
  return item;
}

void TButtonGroup::SetButtonWidth(int width) {
  // Zero and negative widths become 1, so a button keeps some extent.
  buttonWidth_ = std::max(1, width);
  Invalidate();
}

void TButtonGroup::SetButtonHeight(int height) {
  buttonHeight_ = std::max(1, height);
  Invalidate();
}

void TButtonGroup::SetFullSize(bool on) {
  fullSize_ = on;
  Invalidate();
}

void TButtonGroup::SetItemIndex(int index) {
  // An index outside the items means no choice: with three items 2 is kept, while 3 becomes -1.
  itemIndex_ = index >= 0 && index < items_->Count() ? index : -1;
  Invalidate();
}

TRect TButtonGroup::ItemRect(int index) const {
  if (index < 0 || index >= items_->Count()) return {};
  int width = fullSize_ ? ClientWidth() : buttonWidth_;
  // With a client width of 100 and buttons 24 by 24, four fit in a row, and item 5 lands in column
  // 1, row 1, at (24, 24). With FullSize the width is 100, one fits, and item 5 is at (0, 120).
  // The inner max avoids dividing by a client width of 0; the outer one keeps perRow from being 0
  // when a button is wider than the control.
  int perRow = std::max(1, ClientWidth() / std::max(1, width));
  return Bounds(index % perRow * width, index / perRow * buttonHeight_, width, buttonHeight_);
}

int TButtonGroup::IndexOfButtonAt(int x, int y) const {
  // Space beside or below the buttons belongs to none: four buttons of 24 end at x = 96, so x = 97
  // gives -1.
  for (int i = 0; i < items_->Count(); ++i)
    if (ItemRect(i).Contains(TPoint{x, y})) return i;
  return -1;
}

void TButtonGroup::Paint() {
  TCanvas& c = *Canvas();
  c.Brush()->SetStyle(bsSolid);
  c.Brush()->SetColor(Color());
  c.FillRect(ClientRect());
  c.Font()->Assign(*Font());
  for (int i = 0; i < items_->Count(); ++i)
    PaintButton(c, ItemRect(i), Item(i)->DisplayName(), i == pressed_, i == itemIndex_, Enabled());
  // Drawn after the buttons so that it lies on top, and 3 pixels in from each side, which turns 24
  // by 24 into 18 by 18.
  if (Focused() && itemIndex_ >= 0) {
    TRect r = ItemRect(itemIndex_).Inflate(-3, -3);
    c.DrawFocusRect(r);
  }
}

void TButtonGroup::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
  TCustomControl::MouseDown(button, shift, x, y);
  if (button != TMouseButton::mbLeft) return;
  if (CanFocus() && !Focused()) SetFocus();
  // -1 when the press missed the buttons; the release then clicks nothing.
  pressed_ = IndexOfButtonAt(x, y);
  Invalidate();
}

void TButtonGroup::MouseUp(TMouseButton button, TShiftState shift, int x, int y) {
  // The press is ended before the click is run, so a handler that causes a repaint no longer finds
  // the button sunken. Letting go of any mouse button ends it.
  int pressed = pressed_;
  pressed_ = -1;
  Invalidate();
  // A button runs when the mouse is let go over the button it went down on.
  if (button == TMouseButton::mbLeft && pressed >= 0 && IndexOfButtonAt(x, y) == pressed) ButtonClicked(pressed);
  TCustomControl::MouseUp(button, shift, x, y);
}

void TButtonGroup::KeyDown(std::uint16_t& key, TShiftState shift) {
  TCustomControl::KeyDown(key, shift);
  int count = items_->Count();
  if (count == 0) return;
  switch (key) {
    case VK_LEFT:
    // The arrows move the choice by one item without clicking it, and up and down do not skip a
    // row. From -1 both directions reach item 0: max(0, -2) and min(count - 1, 0). At the ends the
    // choice stays put.
    case VK_UP: SetItemIndex(std::max(0, itemIndex_ - 1)); break;
    case VK_RIGHT:
    case VK_DOWN: SetItemIndex(std::min(count - 1, itemIndex_ + 1)); break;
    case VK_SPACE:
      if (itemIndex_ >= 0) ButtonClicked(itemIndex_);
      break;
    default: return;
  }
  // Marks the key as used. This includes a space with nothing chosen; keys not listed above keep
  // their value.
  key = 0;
}

void TButtonGroup::ButtonClicked(int index) {
  // The choice is made first, so both the item's handler and the control's event read the new
  // ItemIndex.
  SetItemIndex(index);
  Item(index)->Click();
  OnButtonClicked(this, index);
}

void TButtonGroup::Notification(TComponent* component, TOperation operation) {
  TCustomControl::Notification(component, operation);
  if (operation == TOperation::opRemove && items_) ForgetAction(*items_, component);
}

// ---------------------------------------------------------------------------

TButtonCategory* TButtonItem::Category() const { return CollectionOwner<TButtonCategory>(*this); }

// Takes two steps, from the button to its category and from there to the control; null when either
// is missing.
TComponent* TButtonItem::ButtonControl() const {
  TButtonCategory* category = Category();
  return category ? category->Buttons() : nullptr;
}

TButtonCategory::TButtonCategory(TCollection* collection) : TCollectionItem(collection) {
  // Buttons() reads the collection that the base constructor was given, so it can be asked only
  // now. The control found here stays with the items for good.
  TCategoryButtons* buttons = Buttons();
  items_ = std::make_unique<TButtonItems>(TCollection::ItemClassOf<TButtonItem>(), this,
                                          static_cast<TControl*>(buttons), "Items");
}

TButtonCategory::~TButtonCategory() { items_.reset(); }

TCategoryButtons* TButtonCategory::Buttons() const { return CollectionOwner<TCategoryButtons>(*this); }

void TButtonCategory::SetCaption(const std::string& caption) {
  caption_ = caption;
  Changed(false);
}

void TButtonCategory::SetColor(TColor color) {
  color_ = color;
  Changed(false);
}

void TButtonCategory::SetCollapsed(bool on) {
  collapsed_ = on;
  Changed(false);
}

TButtonItem* TButtonCategory::AddItem(const std::string& caption) {
  auto* item = static_cast<TButtonItem*>(items_->Add());
  item->SetCaption(caption);
  return item;
}

TCategoryButtons::TCategoryButtons(TComponent* owner)
    : TCustomControl(owner),
      categories_(
          std::make_unique<TButtonItems>(TCollection::ItemClassOf<TButtonCategory>(), this, this, "Categories")) {
  SetColor(clWindow);
  SetTabStop(true);
  SetBounds(0, 0, 140, 180);
}

TCategoryButtons::~TCategoryButtons() { categories_.reset(); }

TButtonCategory* TCategoryButtons::AddCategory(const std::string& caption) {
  auto* category = static_cast<TButtonCategory*>(categories_->Add());
  category->SetCaption(caption);
  return category;
}

void TCategoryButtons::SetButtonHeight(int height) {
  buttonHeight_ = std::max(1, height);
  Invalidate();
}

// Measured with the font the canvas holds at the moment, so the font must be right before any
// rectangle is asked for.
int TCategoryButtons::CaptionHeight() const { return Canvas()->TextHeight("Wg") + 6; }

// Captions and buttons top to bottom: each category's caption, then, unless
// it is collapsed, its buttons one to a row.
TRect TCategoryButtons::CategoryRect(const TButtonCategory* category) const {
  // With captions 20 high and buttons 24 high, an open first category with three buttons takes 20
  // + 72, so the second caption starts at y = 92; with the first collapsed it starts at 20. A
  // category that is not in this control gives an empty rectangle.
  int y = 0;
  for (int i = 0; i < categories_->Count(); ++i) {
    TButtonCategory* c = Category(i);
    if (c == category) return Bounds(0, y, ClientWidth(), CaptionHeight());
    y += CaptionHeight() + (c->Collapsed() ? 0 : c->Items()->Count() * buttonHeight_);
  }
  return {};
}

TRect TCategoryButtons::ButtonRect(const TButtonItem* button) const {
  TButtonCategory* category = button ? button->Category() : nullptr;
  // A button has no place while its category is folded shut, and none without a category.
  if (!category || category->Collapsed()) return {};
  TRect caption = CategoryRect(category);
  if (caption.IsEmpty()) return {};
  // Below a caption ending at y = 20, the button with index 2 and height 24 starts at 20 + 48 =
  // 68.
  return Bounds(0, caption.Bottom + button->Index() * buttonHeight_, ClientWidth(), buttonHeight_);
}

bool TCategoryButtons::HitTest(int x, int y, TButtonCategory*& category, TButtonItem*& button) const {
  // Both results are cleared first, so a miss leaves them null. True with a null button means that
  // the caption was hit.
  category = nullptr;
  button = nullptr;
  TPoint p{x, y};
  for (int i = 0; i < categories_->Count(); ++i) {
    TButtonCategory* c = Category(i);
    if (CategoryRect(c).Contains(p)) {
      category = c;
      return true;
    }
    for (int j = 0; !c->Collapsed() && j < c->Items()->Count(); ++j)
      if (ButtonRect(c->Item(j)).Contains(p)) {
        category = c;
        button = c->Item(j);
        return true;
      }
  }
  return false;
}

void TCategoryButtons::Paint() {
  TCanvas& c = *Canvas();
  c.Brush()->SetStyle(bsSolid);
  c.Brush()->SetColor(Color());
  c.FillRect(ClientRect());
  c.Font()->Assign(*Font());
  for (int i = 0; i < categories_->Count(); ++i) {
    TButtonCategory* category = Category(i);
    TRect r = CategoryRect(category);
    c.Brush()->SetStyle(bsSolid);
    // clNone stands for no colour of its own, and the caption then takes the button face colour.
    c.Brush()->SetColor(category->Color() == clNone ? clBtnFace : category->Color());
    c.FillRect(r);
    c.Font()->SetColor(clBtnText);
    c.Font()->SetStyle(c.Font()->Style() | fsBold);
    c.Brush()->SetStyle(bsClear);
    // A sign tells whether the category folds open or shut.
    TRect text = r;
    text.Left += 4;
    c.TextRect(text, (category->Collapsed() ? "+ " : "- ") + category->Caption(), tfVerticalCenter | tfSingleLine);
    // Takes back the bold style and the caption's colour. Left bold, the font would also change
    // the caption height measured for the rectangles that follow.
    c.Font()->Assign(*Font());
    for (int j = 0; !category->Collapsed() && j < category->Items()->Count(); ++j) {
      TButtonItem* item = category->Item(j);
      // No button is drawn as chosen here; the control only shows which one is held down.
      PaintButton(c, ButtonRect(item), item->DisplayName(), item == pressed_, false, Enabled());
    }
  }
}

void TCategoryButtons::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
  TCustomControl::MouseDown(button, shift, x, y);
  if (button != TMouseButton::mbLeft) return;
  if (CanFocus() && !Focused()) SetFocus();
  TButtonCategory* category = nullptr;
  TButtonItem* item = nullptr;
  if (!HitTest(x, y, category, item)) return;
  // A hit without a button is a caption. It folds or unfolds on the press itself, without waiting
  // for the release.
  if (!item) {
    category->SetCollapsed(!category->Collapsed());
    return;
  }
  pressed_ = item;
  Invalidate();
}

void TCategoryButtons::MouseUp(TMouseButton button, TShiftState shift, int x, int y) {
  TButtonItem* pressed = pressed_;
  pressed_ = nullptr;
  Invalidate();
  TButtonCategory* category = nullptr;
  TButtonItem* item = nullptr;
  // Over a caption HitTest succeeds with a null item, which differs from pressed, so letting go
  // there clicks nothing.
  if (button == TMouseButton::mbLeft && pressed && HitTest(x, y, category, item) && item == pressed)
    ButtonClicked(pressed);
  TCustomControl::MouseUp(button, shift, x, y);
}

void TCategoryButtons::ButtonClicked(TButtonItem* button) {
  button->Click();
  OnButtonClicked(this, button);
}

void TCategoryButtons::Notification(TComponent* component, TOperation operation) {
  TCustomControl::Notification(component, operation);
  if (operation != TOperation::opRemove || !categories_) return;
  // Buttons in several categories may share one action, so all of them are searched.
  for (int i = 0; i < categories_->Count(); ++i) ForgetAction(*Category(i)->Items(), component);
}

// ---------------------------------------------------------------------------

const TMetaClass& TBaseButtonItem::StaticClass() {
  static const TMetaClass meta =
      TMetaClass::Of<TBaseButtonItem, TCollectionItem>("TBaseButtonItem", [](TClassBuilder<TBaseButtonItem>& b) {
        b.Component("Action", &TBaseButtonItem::Action, &TBaseButtonItem::SetAction);
        b.String("Caption", &TBaseButtonItem::Caption, &TBaseButtonItem::SetCaption);
        b.String("Hint", &TBaseButtonItem::Hint, &TBaseButtonItem::SetHint);
        b.Integer("ImageIndex", &TBaseButtonItem::ImageIndex, &TBaseButtonItem::SetImageIndex).Default(-1);
      });
  return meta;
}

const TMetaClass& TGrpButtonItem::StaticClass() {
  static const TMetaClass meta =
      TMetaClass::Of<TGrpButtonItem, TBaseButtonItem>("TGrpButtonItem", [](TClassBuilder<TGrpButtonItem>&) {});
  return meta;
}

const TMetaClass& TButtonGroup::StaticClass() {
  static const TMetaClass meta =
      TMetaClass::Of<TButtonGroup, TCustomControl>("TButtonGroup", [](TClassBuilder<TButtonGroup>& b) {
        b.Integer("ButtonHeight", &TButtonGroup::ButtonHeight, &TButtonGroup::SetButtonHeight).Default(24);
        b.Integer("ButtonWidth", &TButtonGroup::ButtonWidth, &TButtonGroup::SetButtonWidth).Default(24);
        b.Boolean("FullSize", &TButtonGroup::FullSize, &TButtonGroup::SetFullSize).Default(false);
        b.Integer("ItemIndex", &TButtonGroup::ItemIndex, &TButtonGroup::SetItemIndex).Default(-1);
        // Published with a getter alone: the group makes its collection itself and no other can be
        // put in its place.
        b.Object("Items", &TButtonGroup::Items);
      });
  return meta;
}

const TMetaClass& TButtonItem::StaticClass() {
  static const TMetaClass meta =
      TMetaClass::Of<TButtonItem, TBaseButtonItem>("TButtonItem", [](TClassBuilder<TButtonItem>&) {});
  return meta;
}

const TMetaClass& TButtonCategory::StaticClass() {
  static const TMetaClass meta =
      TMetaClass::Of<TButtonCategory, TCollectionItem>("TButtonCategory", [](TClassBuilder<TButtonCategory>& b) {
        b.String("Caption", &TButtonCategory::Caption, &TButtonCategory::SetCaption);
        // The default, clNone, is the value for which Paint falls back to the button face colour.
        b.Integer("Color", &TButtonCategory::Color, &TButtonCategory::SetColor).Idents(ColorIdents()).Default(clNone);
        b.Boolean("Collapsed", &TButtonCategory::Collapsed, &TButtonCategory::SetCollapsed).Default(false);
        b.Object("Items", &TButtonCategory::Items);
      });
  return meta;
}

const TMetaClass& TCategoryButtons::StaticClass() {
  static const TMetaClass meta =
      TMetaClass::Of<TCategoryButtons, TCustomControl>("TCategoryButtons", [](TClassBuilder<TCategoryButtons>& b) {
        b.Integer("ButtonHeight", &TCategoryButtons::ButtonHeight, &TCategoryButtons::SetButtonHeight).Default(24);
        b.Object("Categories", &TCategoryButtons::Categories);
      });
  return meta;
}

}  // namespace qx::platform
