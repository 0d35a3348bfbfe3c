// The window-level routines of the common client routines: recolouring,
// the grid row object and the most-recently-used combo boxes.
#include <algorithm>

#include "client/common_routines.h"
#include "controls/data_grid.h"
#include "platform/codepage.h"
#include "platform/ui/action_bars.h"
#include "platform/ui/comctrls.h"
#include "platform/ui/db_grids.h"
#include "platform/ui/extctrls.h"
#include "platform/ui/forms.h"
#include "platform/ui/grids.h"
#include "platform/ui/stdctrls.h"

namespace qx::client {

using platform::ColorToRGB;

namespace {

// The recolouring proper: match is the reference's colour (through
// ColorToRGB) taken before anything was recoloured.
void RecolorMatching(TColor match, platform::TComponent* component, bool keepGridBackground, bool force,
                     TColor color) {
  if (!component) return;
  auto recolor = [&](TColor current, auto set) {
    if (force || ColorToRGB(current) == match) set();
  };
  using namespace platform;
  if (auto* c = dynamic_cast<TCustomPanel*>(component)) {
    recolor(c->Color(), [&] { c->SetColor(color); });
  } else if (auto* c = dynamic_cast<TStatusBar*>(component)) {
    recolor(c->Color(), [&] { c->SetColor(color); });
  } else if (auto* c = dynamic_cast<TDBGrid*>(component)) {
    recolor(c->FixedColor(), [&] { c->SetFixedColor(color); });
  } else if (auto* c = dynamic_cast<TStringGrid*>(component)) {
    recolor(c->FixedColor(), [&] { c->SetFixedColor(color); });
  } else if (auto* c = dynamic_cast<TToolBar*>(component)) {  // action tool bars too
    recolor(c->Color(), [&] { c->SetColor(color); });
  } else if (auto* c = dynamic_cast<controls::TQXCustomGrid*>(component)) {
    // The titles and, unless the caller keeps it, the empty area below the
    // rows follow the fixed colour: both change together or not at all.
    recolor(c->FixedColor(), [&] {
      c->SetFixedColor(color);
      if (!keepGridBackground) c->SetBackgroundColor(color);
    });
  } else if (auto* c = dynamic_cast<TShape*>(component)) {
    recolor(c->Brush()->Color(), [&] { c->Brush()->SetColor(color); });
  } else if (auto* c = dynamic_cast<TControlBar*>(component)) {
    recolor(c->Color(), [&] { c->SetColor(color); });
  } else if (auto* c = dynamic_cast<TActionMainMenuBar*>(component)) {
    recolor(c->Color(), [&] { c->SetColor(color); });
  } else if (auto* c = dynamic_cast<TCustomFrame*>(component)) {
    recolor(c->Color(), [&] { c->SetColor(color); });
  } else if (auto* c = dynamic_cast<TCustomActionBarColorMap*>(component)) {
    recolor(c->Color(), [&] { c->SetColor(color); });
  }
  for (TComponent* owned : component->Components()) RecolorMatching(match, owned, keepGridBackground, force, color);
}

void RecolorControlMatching(TColor match, platform::TControl* control, TColor color, bool keepGridBackground,
                            bool force, std::uint8_t charset) {
  control->Font()->SetCharset(charset);
  if (match == ColorToRGB(control->Color())) control->SetColor(color);
  RecolorMatching(match, control, keepGridBackground, force, color);
}

}  // namespace

void RecolorForm(platform::TCustomForm* form, TColor color, std::uint8_t charset, bool force) {
  if (!form) return;
  // What had the form's colour is matched against the colour it had before
  // this call: the form itself may take the new one first.
  const TColor match = ColorToRGB(form->Color());
  form->Font()->SetCharset(charset);
  if (platform::GetSysColor(4 /* COLOR_MENU */) == match) form->SetColor(color);
  RecolorControlMatching(match, form, color, false, force, charset);
}

void RecolorControl(platform::TControl* reference, platform::TControl* control, TColor color, bool keepGridBackground,
                    bool force, std::uint8_t charset) {
  if (!reference || !control) return;
  RecolorControlMatching(ColorToRGB(reference->Color()), control, color, keepGridBackground, force, charset);
}

void RecolorComponents(platform::TControl* reference, platform::TComponent* component, bool keepGridBackground,
                       bool force, TColor color) {
  if (!reference) return;
  RecolorMatching(ColorToRGB(reference->Color()), component, keepGridBackground, force, color);
}

namespace {

void FillGridObject(TDWGridObject* object, int mode, std::string_view text, bool highlight, std::int32_t kind) {
  if (!object) return;
  if (mode == 2) {
    object->Colour = platform::clWindowText;
    object->Bold = false;
    object->Highlight = false;
  } else if (mode == 3) {
    object->Colour = KindColor(kind);
    object->Bold = !text.empty();
    object->Highlight = highlight;
  }
}

// Modes 0 and 1 make and free the row's object; the others fill it. The
// grid hands its row objects over as its own base class, the client's
// routines as the grid object itself.
template <class Object>
void UpdateGridObject(Object*& object, int mode, std::string_view text, bool highlight, std::int32_t kind) {
  switch (mode) {
    case 0:
      delete object;
      object = new TDWGridObject();
      break;
    case 1:
      delete object;
      object = nullptr;
      break;
    default:
      FillGridObject(dynamic_cast<TDWGridObject*>(object), mode, text, highlight, kind);
      break;
  }
}

}  // namespace

void UpdateDWGridObject(TDWGridObject*& object, int mode, std::string_view text, bool highlight, std::int32_t kind) {
  UpdateGridObject(object, mode, text, highlight, kind);
}

void UpdateDWGridObject(platform::TObject*& object, int mode, std::string_view text, bool highlight,
                        std::int32_t kind) {
  UpdateGridObject(object, mode, text, highlight, kind);
}

std::string FillMRUCombo(platform::TCustomComboBox* box, const std::vector<std::string>& list) {
  for (const std::string& s : list) box->AddItem(s);
  if (!list.empty()) box->SetItemIndex(0);
  return box->Text();
}

void StoreMRUCombo(platform::TCustomComboBox* box, std::vector<std::string>& list) { list = box->Items(); }

void AddToMRUCombo(platform::TCustomComboBox* box) {
  std::vector<std::string> items = box->Items();
  if (static_cast<int>(items.size()) >= kMRUComboItems) items.pop_back();
  const std::string text = box->Text();
  const std::string key = platform::AnsiUpperCase(text);
  const auto same = std::find_if(items.begin(), items.end(),
                                 [&](const std::string& item) { return platform::AnsiUpperCase(item) == key; });
  if (same != items.end()) items.erase(same);
  items.insert(items.begin(), text);
  box->SetItems(items);
  box->SetText(text);
}

}  // namespace qx::client
