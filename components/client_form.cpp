/*
 * Builds a fixed-size progress window entirely in code and records the user's wish to stop. The
 * constructor creates the controls, with the form as owner of them all, then sets cursors,
 * captions and handlers. Clicking the button only raises a flag, which the running call has to
 * poll.
 */
#include "components/client_form.h"

namespace qx::components {

using namespace platform;

namespace {

// The owner frees the shape while the parent only hosts it, so callers must not delete the
// returned pointer. The clear pen leaves the fill without an outline.
TShape* FaceShape(TComponent* owner, TWinControl* parent, const char* name) {
  auto* shape = new TShape(owner);
  shape->SetName(name);
  shape->SetParent(parent);
  shape->SetAlign(alClient);
  shape->Brush()->SetColor(clBtnFace);
  shape->Pen()->SetStyle(psClear);
  return shape;
}

TPanel* BarePanel(TComponent* owner, TWinControl* parent, const char* name, TAlign align) {
  auto* panel = new TPanel(owner);
  panel->SetName(name);
  panel->SetParent(parent);
  panel->SetAlign(align);
  panel->SetBevelOuter(bvNone);
  panel->SetCaption("");
  return panel;
}

}  // namespace

TQXClientForm::TQXClientForm(TComponent* owner) : TForm(owner) {
  SetName("QXClientForm");
  SetFormBorderStyle(bsSingle);
  SetBorderIcons(biSystemMenu | biMinimize);
  SetPosition(poOwnerFormCenter);
  Font()->SetName("Tahoma");
  Font()->SetHeight(-11);
  SetClientSize(491, 163);

  Panel2 = BarePanel(this, this, "Panel2", alBottom);
  Panel2->SetHeight(54);
  Shape2 = FaceShape(this, Panel2, "Shape2");
  TerminateButton = new TButton(this);
  TerminateButton->SetName("TerminateButton");
  TerminateButton->SetParent(Panel2);
  TerminateButton->SetBounds(395, 12, 81, 29);
  TerminateButton->SetAnchors(akRight | akBottom);
  TerminateButton->OnClick = TNotifyEvent(this, &TQXClientForm::TerminateButtonClick);

  ProgressBar = new TQXDoubleProgressBar(this);
  ProgressBar->SetName("ProgressBar");
  ProgressBar->SetParent(this);
  ProgressBar->SetAlign(alBottom);
  ProgressBar->SetHeight(8);

  // Takes the height the two bottom-aligned controls leave: 163 - 54 - 8 = 101.
  Panel1 = BarePanel(this, this, "Panel1", alClient);
  Shape1 = FaceShape(this, Panel1, "Shape1");
  MessageText = new TStaticText(this);
  MessageText->SetName("MessageText");
  MessageText->SetParent(Panel1);
  MessageText->SetBounds(36, 36, 425, 37);
  MessageText->Font()->SetName("MS Sans Serif");

  // The hourglass over every part: the form is up only while a call runs.
  SetCursor(crHourGlass);
  // Must follow the creation of the controls: the list goes by owner, not parent, so it also
  // reaches those nested in the panels.
  for (TComponent* c : Components())
    if (auto* control = dynamic_cast<TControl*>(c)) control->SetCursor(crHourGlass);

  SetCaption("Operation");
  MessageText->SetCaption("Executng...");
  TerminateButton->SetCaption("&Terminate");
  SetActiveControl(TerminateButton);
  OnClose = TCloseEvent(this, &TQXClientForm::FormClose);
}

// Overwrites whatever action came in, so a Close() from code is refused too.
void TQXClientForm::FormClose(TObject*, TCloseAction& action) { action = caNone; }

// Repeated clicks change nothing, and the flag stays up until SetStopRequested(false).
void TQXClientForm::TerminateButtonClick(TObject*) { stopRequested_ = true; }

}  // namespace qx::components
