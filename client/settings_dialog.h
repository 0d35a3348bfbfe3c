// TFSettings: the settings dialog. Page "Общие" edits the user's display
// preferences in section Settings of the settings store (selection and
// warning colours, the markup percentage, the euro price display); page
// "Соединение" edits the one record of the local settings table (servers,
// user, proxy) through data edits bound to its fields and written in one
// go by the post button.
//
// Input is checked before anything is written: a markup that is not an
// integer within the range the prices accept, a text longer than its field
// holds and a port that is no port number are refused with a message, and
// what the user typed stays in the dialog to be corrected. The passwords
// are shown masked and live only in the settings record (the local
// database's scrambled table), never in the settings file.
//
// After the connection page was applied with a changed user name or
// password while the main window is connected, the main window connects
// and logs in again with the new credentials.
#pragma once

#include <string>

#include "controls/choice_controls.h"
#include "controls/data_controls.h"
#include "controls/post_button.h"
#include "platform/ui/comctrls.h"
#include "platform/ui/extctrls.h"
#include "platform/ui/forms.h"
#include "platform/ui/stdctrls.h"

namespace qx::client {

class TFDM;
class TFMain;

// The proxy kinds in the order of the proxy combo box; an item's index is
// the number stored in PRX_TP (the data client's proxy type).
inline constexpr int kProxyKindCount = 6;

class TFSettings : public platform::TForm {
 public:
  // owner: the main window (the re-login after a change of credentials
  // needs it; any other owner gets no re-login); dm: the data module with
  // the open settings table.
  TFSettings(platform::TComponent* owner, TFDM* dm);

  platform::TPageControl* PageControl = nullptr;
  platform::TStatusBar* StatusBar = nullptr;

  // ---- page "Общие" ----
  platform::TTabSheet* CommonTabSheet = nullptr;
  platform::TPanel* SelectedPanel = nullptr;
  platform::TShape* SelectedShape = nullptr;
  platform::TLabel* SelectedLabel = nullptr;
  platform::TButton* SelectedButton = nullptr;
  platform::TPanel* WrongPanel = nullptr;
  platform::TLabel* WrongLabel = nullptr;
  platform::TButton* WrongButton = nullptr;
  platform::TLabeledEdit* AddPercentLabeledEdit = nullptr;
  platform::TCheckBox* ShowCliPriceEURCheckBox = nullptr;
  platform::TButton* CommonApplyButton = nullptr;
  platform::TButton* CommonCancelButton = nullptr;

  // ---- page "Соединение" ----
  platform::TTabSheet* ConnectTabSheet = nullptr;
  controls::TQXDWLabeledEdit* ServerDWLabeledEdit = nullptr;
  controls::TQXDWLabeledEdit* PortDWLabeledEdit = nullptr;
  controls::TQXDWLabeledEdit* Server2LabeledEdit = nullptr;
  controls::TQXDWLabeledEdit* Port2LabeledEdit = nullptr;
  controls::TQXDWLabeledEdit* UserDWLabeledEdit = nullptr;
  controls::TQXDWLabeledEdit* PasswordDWLabeledEdit = nullptr;
  platform::TGroupBox* ProxyGroupBox = nullptr;
  platform::TLabel* ProxyTypeLabel = nullptr;
  platform::TComboBox* ProxyTypeComboBox = nullptr;
  controls::TQXDWLabeledEdit* ProxyServerDWLabeledEdit = nullptr;
  controls::TQXDWLabeledEdit* ProxyPortDWLabeledEdit = nullptr;
  controls::TQXDWCheckBox* ProxyAuthDWCheckBox = nullptr;
  controls::TQXDWLabeledEdit* ProxyUserDWLabeledEdit = nullptr;
  controls::TQXDWLabeledEdit* ProxyPasswDWLabeledEdit = nullptr;
  controls::TQXDWPostButton* ConnectApplyDWPostButton = nullptr;
  platform::TButton* ConnectCancelButton = nullptr;

  // The user clicked the euro price display check box (even back to its
  // first state).
  bool PriceDisplayTouched = false;
  // The user changed the user name or the password.
  bool LoginChanged = false;

  // ---- handlers ----
  void FormCreate(platform::TObject* sender);
  void FormDestroy(platform::TObject* sender);
  void SelectedButtonClick(platform::TObject* sender);
  void WrongButtonClick(platform::TObject* sender);
  void AddPercentLabeledEditChange(platform::TObject* sender);
  void ShowCliPriceEURCheckBoxClick(platform::TObject* sender);
  void CommonApplyButtonClick(platform::TObject* sender);
  void ConnectCancelButtonClick(platform::TObject* sender);
  void ProxyTypeComboBoxChange(platform::TObject* sender);
  void ConnectApplyDWPostButtonClick(platform::TObject* sender);
  void UserDWLabeledEditChange(platform::TObject* sender);
  void PasswordDWLabeledEditChange(platform::TObject* sender);

 private:
  void BuildCommonPage();
  void BuildConnectPage();
  controls::TQXDWLabeledEdit* DataEdit(platform::TWinControl* parent, const char* name, const char* caption,
                                       const char* hint, const char* field, int left, int top, int width);
  // The post button's veto: the connection edits' texts checked before
  // anything is stored.
  void ConnectApplyCanAction(platform::TObject* sender, bool& canAction);
  // Writes PRX_TP inside the post.
  void ConnectApplyBeforePost(platform::TObject* sender);
  // Shows a refusal and puts the focus on the control to correct.
  void Refuse(platform::TWinControl* control, const std::string& message);
  void Relogin();

  TFDM* dm_;
};

// Shows the settings dialog modally, owned by the main window. changed is
// cleared first, then set when the dialog closed with OK after the euro
// price display check box was clicked (the main window passes its
// PriceDisplayChanged flag).
void ShowSettingsDialog(bool& changed, TFMain* owner, TFDM* dm);

}  // namespace qx::client
