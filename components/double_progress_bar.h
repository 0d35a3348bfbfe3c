// A two-level progress bar: the completed items as a bar, and the progress
// within the current item as a row of small blocks over it.
#pragma once

#include <cstdint>

#include "platform/ui/stdctrls.h"

namespace qx::components {

using platform::TColor;
using platform::TComponent;

enum TQXPositionShapeType : std::uint8_t { qpsRectangle, qpsRoundRect, qpsEllipse };

class TQXDoubleProgressBar : public platform::TCustomPanel {
 public:
  explicit TQXDoubleProgressBar(TComponent* owner);

  // Number of items (values of 0 or less become 1); setting it does not
  // repaint.
  int Count() const { return count_; }
  void SetCount(int count);
  // Completed items; may equal Count (the item bar is then full).
  int Item() const { return item_; }
  void SetItem(int item);
  // Items NextItem adds.
  int Delta() const { return delta_; }
  void SetDelta(int delta) { delta_ = delta; }
  TColor ItemColor() const { return itemColor_; }
  void SetItemColor(TColor color);
  // Position range of one item (values of 0 or less become 1); setting it
  // does not repaint.
  int Max() const { return max_; }
  void SetMax(int max);
  // Progress within the current item; going past Max wraps it and (with
  // AutoUpdate) advances the item.
  int Position() const { return position_; }
  void SetPosition(int position);
  // Stored only: the bar's own operations do not read it.
  int Step() const { return step_; }
  void SetStep(int step) { step_ = step; }
  TColor PositionColor() const { return positionColor_; }
  void SetPositionColor(TColor color);
  TQXPositionShapeType PositionShape() const { return positionShape_; }
  void SetPositionShape(TQXPositionShapeType shape);
  bool AutoUpdate() const { return autoUpdate_; }
  void SetAutoUpdate(bool on) { autoUpdate_ = on; }

  // Sets the lock and answers the previous value; unlocking repaints.
  bool LockUpdate(bool locked);
  bool Locked() const { return locked_; }
  // Item and Position back to 0.
  void Reset();
  void StepBy(int n) { SetPosition(position_ + n); }
  void NextItem() { ItemBy(delta_); }
  void ItemBy(int n) { SetItem(item_ + n); }

  // The widths last drawn.
  int ItemPixels() const { return itemPixels_; }
  int PositionPixels() const { return positionPixels_; }
  // Value's share of total in pixels of the inner width, rounded to the
  // nearest (halves to even).
  int Scale(int value, int total) const;

  QX_PUBLISHED();

 protected:
  void Paint() override;

 private:
  int count_ = 1;
  int item_ = 0;
  int delta_ = 1;
  TColor itemColor_ = platform::clActiveCaption;
  int max_ = 100;
  int position_ = 0;
  int step_ = 1;
  TColor positionColor_ = platform::clInactiveCaption;
  TQXPositionShapeType positionShape_ = qpsRectangle;
  bool autoUpdate_ = true;
  int itemPixels_ = 0;
  int positionPixels_ = 0;
  bool locked_ = false;
};

}  // namespace qx::components
