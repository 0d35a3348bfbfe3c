/*
 * Draws two levels of progress in one panel and keeps their counters. SetPosition moves the inner
 * counter, wraps it at its limit and can push the outer one through NextItem, which lands in
 * SetItem. Both setters compare the pixel width from Scale with the last one and ask for a repaint
 * only when it changes. The lock flag is shared: nested operations take it through LockUpdate and
 * put the previous value back, so a change of both levels paints once.
 */
#include "components/double_progress_bar.h"

#include <cmath>

#include "platform/ui/services.h"

namespace qx::components {

using namespace platform;

TQXDoubleProgressBar::TQXDoubleProgressBar(TComponent* owner) : TCustomPanel(owner) {
  SetBevelOuter(bvLowered);
  SetBevelInner(bvNone);
  SetBevelWidth(1);
  SetBorderWidth(0);
  SetColor(clBtnFace);
  SetBounds(Left(), Top(), 150, GetSystemMetrics(SM_CYVSCROLL));
  SetTabStop(false);
  Reset();
}

// The inner width leaves out the bevel on both sides. At the constructor's width of 150 and bevel
// of 1 it is 148, so 25 of 100 gives 37 pixels. Total must not be 0; SetCount and SetMax see to
// that for count_ and max_.
int TQXDoubleProgressBar::Scale(int value, int total) const {
  double share = static_cast<double>(value) * 100.0 / static_cast<double>(total);
  double pixels = share * static_cast<double>(Width() - 2 * BevelWidth()) / 100.0;
  // The default rounding mode rounds halves to even.
  return static_cast<int>(std::nearbyint(pixels));
}

bool TQXDoubleProgressBar::LockUpdate(bool locked) {
  bool previous = locked_;
  locked_ = locked;
  if (!locked_) Invalidate();
  return previous;
}

void TQXDoubleProgressBar::Reset() {
  bool previous = LockUpdate(true);
  SetItem(0);
  // Zero is below max_, which is at least 1, so this cannot advance the item just cleared.
  SetPosition(0);
  LockUpdate(previous);
}

void TQXDoubleProgressBar::SetCount(int count) { count_ = count <= 0 ? 1 : count; }

void TQXDoubleProgressBar::SetMax(int max) { max_ = max <= 0 ? 1 : max; }

void TQXDoubleProgressBar::SetPosition(int value) {
  if (value == position_) return;
  position_ = value;
  // Reaching Max exactly finishes only the last item, so that the item bar can fill; earlier items
  // stay at Max until the next step. With Max 100, 110 becomes position 10 and one advance.
  bool advance = value > max_ || (value == max_ && item_ == count_ - 1);
  if (value > max_) position_ = value % max_;
  int pixels = Scale(position_, max_);
  if (pixels == positionPixels_) return;
  positionPixels_ = pixels;
  bool previous = LockUpdate(true);
  if (autoUpdate_ && advance) NextItem();
  LockUpdate(previous);
}

void TQXDoubleProgressBar::SetItem(int value) {
  if (value == item_) return;
  item_ = value;
  // Count itself is kept and means a full bar; with Count 5, 6 becomes 1.
  if (value > count_) item_ = value % count_;
  int pixels = Scale(item_, count_);
  if (pixels == itemPixels_) return;
  itemPixels_ = pixels;
  if (!locked_) Invalidate();
}

void TQXDoubleProgressBar::SetItemColor(TColor color) {
  itemColor_ = color;
  if (!locked_) Invalidate();
}

void TQXDoubleProgressBar::SetPositionColor(TColor color) {
  positionColor_ = color;
  if (!locked_) Invalidate();
}

void TQXDoubleProgressBar::SetPositionShape(TQXPositionShapeType shape) {
  positionShape_ = shape;
  if (!locked_) Invalidate();
}

void TQXDoubleProgressBar::Paint() {
  TCustomPanel::Paint();
  TCanvas& c = *Canvas();
  TColor savedBrush = c.Brush()->Color();
  TPenStyle savedPen = c.Pen()->Style();
  int bw = BevelWidth();
  c.Brush()->SetStyle(bsSolid);
  c.Brush()->SetColor(Color());
  c.Pen()->SetStyle(psClear);
  c.Rectangle(bw, bw, Width(), Height());
  c.Brush()->SetColor(itemColor_);
  c.Rectangle(bw, bw, bw + Scale(item_, count_), Height());
  c.Brush()->SetColor(positionColor_);
  int limit = Scale(position_, max_);
  for (int i = 0;; ++i) {
    int x = 8 * i + 2;
    // Blocks sit 8 pixels apart and only whole ones are drawn: with a bevel of 1 their right edges
    // are 10, 18, 26 and 34, so a limit of 37 shows four.
    if (x + bw + 7 > limit) break;
    int left = x + bw, top = bw + 1, right = x + bw + 7, bottom = Height() - 1;
    switch (positionShape_) {
      case qpsRectangle: c.Rectangle(left, top, right, bottom); break;
      case qpsRoundRect: c.RoundRect(left, top, right, bottom, 3, 3); break;
      case qpsEllipse: c.Ellipse(left, top, right, bottom); break;
    }
  }
  c.Brush()->SetColor(savedBrush);
  c.Pen()->SetStyle(savedPen);
}

namespace {

const TEnumType& PositionShapeType() {
  static const TEnumType type("TQXPositionShapeType", {"qpsRectangle", "qpsRoundRect", "qpsEllipse"});
  return type;
}

}  // namespace

const TMetaClass& TQXDoubleProgressBar::StaticClass() {
  static const TMetaClass meta = TMetaClass::Of<TQXDoubleProgressBar, TCustomPanel>(
      "TQXDoubleProgressBar", [](TClassBuilder<TQXDoubleProgressBar>& b) {
        using B = TQXDoubleProgressBar;
        b.Integer("Count", &B::Count, &B::SetCount).Default(1);
        b.Integer("Item", &B::Item, &B::SetItem).Default(0);
        b.Integer("Delta", &B::Delta, &B::SetDelta).Default(1);
        b.Integer("ItemColor", &B::ItemColor, &B::SetItemColor).Idents(ColorIdents()).Default(clActiveCaption);
        b.Integer("Max", &B::Max, &B::SetMax).Default(100);
        b.Integer("Position", &B::Position, &B::SetPosition).Default(0);
        b.Integer("Step", &B::Step, &B::SetStep).Default(1);
        b.Integer("PositionColor", &B::PositionColor, &B::SetPositionColor)
            .Idents(ColorIdents())
            .Default(clInactiveCaption);
        b.Enum("PositionShape", PositionShapeType(), &B::PositionShape, &B::SetPositionShape).Default(qpsRectangle);
        b.Boolean("AutoUpdate", &B::AutoUpdate, &B::SetAutoUpdate).Default(true);
      });
  return meta;
}

}  // namespace qx::components
