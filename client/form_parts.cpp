#include "client/form_parts.h"

namespace qx::client {

using namespace platform;

TPanel* NewPanel(TComponent* owner, TWinControl* parent, const char* name, TAlign align, int size) {
  auto* panel = new TPanel(owner);
  panel->SetName(name);
  panel->SetParent(parent);
  panel->SetCaption("");
  panel->SetBevelOuter(bvNone);
  panel->SetAlign(align);
  if (align == alLeft || align == alRight)
    panel->SetWidth(size);
  else if (align != alClient)
    panel->SetHeight(size);
  return panel;
}

}  // namespace qx::client
