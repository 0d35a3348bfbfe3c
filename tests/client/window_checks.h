// What a user sees of a client window, checked from its widgets rather
// than from pixels: every visible label, button caption and grid title at
// its width shows its whole text, so do the figures (numbers, dates,
// amounts) in the grids' cells, and a dialog centred on its owner sits
// there. Free text that runs past its column (a description, a comment) is
// expected to be cut, as it would be in any grid.
#pragma once

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QRect>
#include <QWidget>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "child_process.h"
#include "controls/data_grid.h"
#include "controls/lookup_combo.h"
#include "platform/codepage.h"
#include "platform/ui/extctrls.h"
#include "platform/ui/forms.h"
#include "platform/ui/graphics.h"
#include "platform/ui/qt/host.h"
#include "platform/ui/stdctrls.h"

namespace qx::client::orders_test {

// The width a text takes in a font, as the controls measure it.
inline int TextWidthIn(const platform::TFont& font, const std::string& text) {
  platform::TBitmap probe(1, 1);
  probe.Canvas()->Font()->Assign(font);
  return probe.Canvas()->TextWidth(text);
}

// The height of a line of text in a font, as the controls measure it.
inline int TextHeightIn(const platform::TFont& font) {
  platform::TBitmap probe(1, 1);
  probe.Canvas()->Font()->Assign(font);
  return probe.Canvas()->TextHeight("\xC9Wy");
}

// A caption as drawn: "&x" shows x underlined, "&&" one ampersand.
inline std::string ShownCaption(const std::string& caption) {
  std::string out;
  for (std::size_t i = 0; i < caption.size(); ++i) {
    if (caption[i] == '&' && i + 1 < caption.size()) ++i;
    out += caption[i];
  }
  return out;
}

// Digits with the separators, signs and units figures are written with.
inline bool IsFigure(const std::string& text) {
  bool digit = false;
  for (unsigned char c : text) {
    if (c >= '0' && c <= '9') {
      digit = true;
      continue;
    }
    if (std::string_view(" ,.:-+%/\xA0").find(static_cast<char>(c)) == std::string_view::npos) return false;
  }
  return digit;
}

inline bool Shows(const platform::TControl* c) {
  for (; c; c = c->Parent())
    if (!c->Visible()) return false;
  return true;
}

// One line per text that its control cuts: "Control: "text" needs N, has M".
inline void CollectCutTexts(const platform::TControl* control, std::vector<std::string>& cut) {
  using namespace platform;
  auto report = [&](const TControl* c, const std::string& text, int needs, int has) {
    cut.push_back(c->Name() + ": \"" + AnsiToUtf8(text) + "\" needs " + std::to_string(needs) + ", has " +
                  std::to_string(has));
  };
  if (!Shows(control)) return;
  if (auto* label = dynamic_cast<const TCustomLabel*>(control)) {
    const std::string text = label->ShowAccelChar() ? ShownCaption(label->Caption()) : label->Caption();
    if (!label->WordWrap() && !text.empty() && text.find('\r') == std::string::npos &&
        text.find('\n') == std::string::npos) {
      const int needs = TextWidthIn(*label->Font(), text);
      if (needs > label->Width()) report(label, text, needs, label->Width());
    }
  } else if (auto* button = dynamic_cast<const TButton*>(control)) {
    const std::string text = ShownCaption(button->Caption());
    const int needs = TextWidthIn(*button->Font(), text) + 4;
    if (!text.empty() && needs > button->Width()) report(button, text, needs, button->Width());
  } else if (auto* speed = dynamic_cast<const TSpeedButton*>(control)) {
    const std::string text = ShownCaption(speed->Caption());
    const int needs = TextWidthIn(*speed->Font(), text) + 4;
    if (speed->Glyph()->Empty() && !text.empty() && needs > speed->Width()) report(speed, text, needs, speed->Width());
  } else if (auto* combo = dynamic_cast<const controls::TQXDWLookupComboBox*>(control)) {
    // The box draws its text 2 pixels in from the left and 2 down, inside
    // the client area less the button and a pixel's inset; its parent
    // shows the whole box.
    const TRect client = combo->ClientRect();
    const int room = client.Width() - combo->ButtonWidth() - 1;
    const int needs = TextWidthIn(*combo->Font(), combo->Text()) + 2;
    if (!combo->Text().empty() && needs > room) report(combo, combo->Text(), needs, room);
    const int line = TextHeightIn(*combo->Font());
    if (2 + line > client.Height() - 1)
      cut.push_back(combo->Name() + ": a line needs " + std::to_string(2 + line) + " pixels of height, has " +
                    std::to_string(client.Height() - 1));
    if (const TWinControl* parent = combo->Parent(); parent && combo->Top() + combo->Height() > parent->ClientHeight())
      cut.push_back(combo->Name() + ": its bottom at " + std::to_string(combo->Top() + combo->Height()) +
                    " passes its parent's " + std::to_string(parent->ClientHeight()));
  } else if (auto* grid = dynamic_cast<const controls::TQXCustomGrid*>(control)) {
    for (int i = 0; i < grid->Columns()->Count(); ++i) {
      const controls::TQXGridColumn* column = grid->Columns()->Items(i);
      if (!column->Visible() || column->Width() <= 0) continue;
      // Each title line as the title draws it, in the title's font: 4
      // pixels in, 1 kept free at the right.
      if (controls::HasOption(grid->Options(), controls::qgTitles))
        for (const std::string& line : column->Title()->Lines())
          if (const int needs = TextWidthIn(*column->Title()->Font(), line) + 5; !line.empty() && needs > column->Width())
            report(grid, line, needs, column->Width());
      for (int row = 0; row < grid->DataRowCount(); ++row) {
        if (grid->RowRecord(row).RecordNo <= 0) continue;
        const std::string& text = column->Text(row);
        if (!IsFigure(text)) continue;
        const int needs = TextWidthIn(*column->Font(), text) + 4;
        if (needs > column->Width()) report(grid, text, needs, column->Width());
      }
    }
  }
  if (auto* win = dynamic_cast<const TWinControl*>(control))
    for (int i = 0; i < win->ControlCount(); ++i) CollectCutTexts(win->Controls(i), cut);
}

inline std::vector<std::string> CutTexts(const platform::TCustomForm* form) {
  std::vector<std::string> cut;
  CollectCutTexts(form, cut);
  return cut;
}

// Where the form should be: centred on its owner (or the main form) for
// those rules, anywhere for the others; an empty text when it is there.
inline std::string MisplacedBy(const platform::TCustomForm* form) {
  using namespace platform;
  const TCustomForm* other = nullptr;
  if (form->Position() == poOwnerFormCenter) other = dynamic_cast<const TCustomForm*>(form->Owner());
  if (form->Position() == poMainFormCenter || (form->Position() == poOwnerFormCenter && !other))
    other = TApplication::Instance().MainForm();
  if (!other || other == form || !other->Visible()) return {};
  const int left = other->Left() + (other->Width() - form->Width()) / 2;
  const int top = other->Top() + (other->Height() - form->Height()) / 2;
  if (std::abs(form->Left() - left) <= 1 && std::abs(form->Top() - top) <= 1) return {};
  return form->Name() + " at " + std::to_string(form->Left()) + "," + std::to_string(form->Top()) +
         ", centred on " + other->Name() + " would be " + std::to_string(left) + "," + std::to_string(top);
}

// How many colours a picture has (up to a few): a window drawn whole has
// more than one.
inline int ColourCount(const QImage& image) {
  std::set<QRgb> seen;
  for (int y = 0; y < image.height() && seen.size() < 4; y += 3)
    for (int x = 0; x < image.width() && seen.size() < 4; x += 3) seen.insert(image.pixel(x, y) & 0xFFFFFF);
  return static_cast<int>(seen.size());
}

// The row a line of text stands on in a part of a picture: the lowest row
// whose ink (pixels far from the part's most common colour) is at least a
// third of the fullest row's, so that the few pixels of descenders ("р",
// "д") do not count; -1 for a part without ink.
inline int InkBaseline(const QImage& picture, const QRect& part) {
  std::map<QRgb, int> counts;
  for (int y = part.top(); y <= part.bottom(); ++y)
    for (int x = part.left(); x <= part.right(); ++x) ++counts[picture.pixel(x, y) & 0xFFFFFF];
  QRgb background = 0;
  int most = -1;
  for (const auto& [colour, n] : counts)
    if (n > most) background = colour, most = n;
  std::vector<int> ink;
  for (int y = part.top(); y <= part.bottom(); ++y) {
    int n = 0;
    for (int x = part.left(); x <= part.right(); ++x) {
      const QRgb p = picture.pixel(x, y);
      const int far = std::max({std::abs(qRed(p) - qRed(background)), std::abs(qGreen(p) - qGreen(background)),
                                std::abs(qBlue(p) - qBlue(background))});
      n += far > 96;
    }
    ink.push_back(n);
  }
  const int fullest = ink.empty() ? 0 : *std::max_element(ink.begin(), ink.end());
  if (fullest == 0) return -1;
  for (int row = static_cast<int>(ink.size()) - 1; row >= 0; --row)
    if (ink[static_cast<std::size_t>(row)] * 3 >= fullest) return part.top() + row;
  return -1;
}

// What the window manager lets the user do with a window (the atoms of
// _NET_WM_ALLOWED_ACTIONS) and the functions the window asks for in its
// Motif hints; empty without a window manager or a display server.
struct WindowOffers {
  std::string Allowed;
  unsigned long MotifFunctions = 0;
  bool HasMotifFunctions = false;
};
inline WindowOffers OffersOf(QWidget* window) {
  WindowOffers offers;
  if (QGuiApplication::platformName() != QLatin1String("xcb")) return offers;
  const auto r = qx::test::RunCommand("xprop -id " + std::to_string(window->winId()) +
                                  " _NET_WM_ALLOWED_ACTIONS _MOTIF_WM_HINTS");
  for (std::size_t at = 0, end; at < r.Output.size(); at = end + 1) {
    end = r.Output.find('\n', at);
    if (end == std::string::npos) end = r.Output.size();
    const std::string line = r.Output.substr(at, end - at);
    if (line.rfind("_NET_WM_ALLOWED_ACTIONS(ATOM) = ", 0) == 0) offers.Allowed = line;
    // "_MOTIF_WM_HINTS(_MOTIF_WM_HINTS) = flags, functions, decorations, ..."
    if (line.rfind("_MOTIF_WM_HINTS(", 0) == 0)
      if (auto eq = line.find("= "); eq != std::string::npos) {
        const unsigned long flags = std::strtoul(line.c_str() + eq + 2, nullptr, 0);
        if (auto comma = line.find(", ", eq); comma != std::string::npos && (flags & 1)) {
          offers.MotifFunctions = std::strtoul(line.c_str() + comma + 2, nullptr, 0);
          offers.HasMotifFunctions = true;
        }
      }
  }
  return offers;
}

// A fixed dialog asks every window manager for no minimize and no
// maximize button (Motif functions 8 and 16) and keeps its size, so that
// one that manages it offers neither maximizing nor resizing.
inline void CheckFixedDialogOffers(const platform::TCustomForm* form) {
  if (form->FormBorderStyle() != platform::bsDialog) return;
  const WindowOffers offers = OffersOf(platform::WidgetOf(form));
  if (offers.HasMotifFunctions) {
    EXPECT_EQ(offers.MotifFunctions & 0x18u, 0u) << form->Name();
  }
  EXPECT_EQ(offers.Allowed.find("MAXIMIZE"), std::string::npos) << form->Name() << ": " << offers.Allowed;
  EXPECT_EQ(offers.Allowed.find("_NET_WM_ACTION_RESIZE"), std::string::npos) << form->Name() << ": " << offers.Allowed;
}

}  // namespace qx::client::orders_test
