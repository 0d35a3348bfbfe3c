// The progress window of the application-server client: a caption, one line
// of text, a two-level progress bar and a button that asks the running call
// to stop. The window manager cannot close it (its close action is none):
// only its owner hides it when the call is over, so a call never loses the
// window that reports it.
#pragma once

#include "components/double_progress_bar.h"
#include "platform/ui/forms.h"
#include "platform/ui/stdctrls.h"

namespace qx::components {

class TQXClientForm : public platform::TForm {
 public:
  explicit TQXClientForm(platform::TComponent* owner);

  platform::TPanel* Panel1 = nullptr;
  platform::TShape* Shape1 = nullptr;
  platform::TStaticText* MessageText = nullptr;
  TQXDoubleProgressBar* ProgressBar = nullptr;
  platform::TPanel* Panel2 = nullptr;
  platform::TShape* Shape2 = nullptr;
  platform::TButton* TerminateButton = nullptr;

  // Set by the stop button (its default handler); the call that shows the
  // form clears it when it starts and reads it at each progress step.
  bool StopRequested() const { return stopRequested_; }
  void SetStopRequested(bool on) { stopRequested_ = on; }

  void FormClose(platform::TObject* sender, platform::TCloseAction& action);
  void TerminateButtonClick(platform::TObject* sender);

 private:
  bool stopRequested_ = false;
};

}  // namespace qx::components
