// The list box: text items, one of them chosen. As a pop-up
// (TWinControl::SetPopup) it is the drop-down list of an editor or a
// combo box.
#pragma once

#include <string>
#include <vector>

#include "platform/ui/controls.h"

namespace qx::platform {

class TCustomListBox : public TWinControl {
 public:
  explicit TCustomListBox(TComponent* owner);

  const std::vector<std::string>& Items() const { return items_; }
  void SetItems(const std::vector<std::string>& items);
  void AddItem(const std::string& item);
  void Clear() { SetItems({}); }
  int Count() const { return static_cast<int>(items_.size()); }
  // -1: none. From code: no OnClick.
  int ItemIndex() const { return itemIndex_; }
  void SetItemIndex(int index);
  // Items kept in the code page's collation order.
  bool Sorted() const { return sorted_; }
  void SetSorted(bool on);
  // Height of one row in pixels.
  int ItemHeight() const;
  void SetItemHeight(int height);
  // The first row shown.
  int TopIndex() const;
  void SetTopIndex(int index);
  // The item under a client point; -1 when none (or, unless existing,
  // the count when the point is below the last item).
  int ItemAtPos(TPoint p, bool existing) const;
  TRect ItemRect(int index) const;

  // The user's choice (a click, the arrow keys) changes ItemIndex and
  // fires OnClick.
  QX_PUBLISHED();

 protected:
  friend class TListBoxAccess;
  unsigned DialogCodes() const override { return dlgcWantArrows; }
  void KeyDown(std::uint16_t& key, TShiftState shift) override;
  void FontChanged() override;
  void ColorChanged() override;

 private:
  void Refill();
  void UserChoice(int index);
  std::vector<std::string> items_;
  int itemIndex_ = -1;
  bool sorted_ = false;
  int itemHeight_ = 13;
  bool updating_ = false;
};

class TListBox : public TCustomListBox {
 public:
  explicit TListBox(TComponent* owner) : TCustomListBox(owner) {}
  QX_PUBLISHED();
};

using TCloseUpEvent = TEvent<void(TObject* Sender, bool Accept)>;

// The drop-down list of an editor: a pop-up list box that ends itself.
// Enter, F4, Alt+Up, Alt+Down and a mouse release on an item close it
// accepting the item; Esc and losing the focus (a press outside) close it
// without. Choosing an
// item by the arrows or a press only moves the choice.
class TPopupListBox : public TCustomListBox {
 public:
  explicit TPopupListBox(TComponent* owner);
  // Fired once per drop-down when the list ends.
  TCloseUpEvent OnCloseUp;
  QX_PUBLISHED();

 protected:
  unsigned DialogCodes() const override { return dlgcWantArrows | dlgcWantAllKeys; }
  void KeyDown(std::uint16_t& key, TShiftState shift) override;
  void MouseUp(TMouseButton button, TShiftState shift, int x, int y) override;
  void DoEnter() override;
  void DoExit() override;
  virtual void CloseUp(bool accept);

 private:
  bool open_ = false;
};

}  // namespace qx::platform
