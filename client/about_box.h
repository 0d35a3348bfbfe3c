// The about box: the program's picture, product, application name,
// version, copyright line and two links (mail and site), all from the
// version block compiled into the program (platform::ProgramVersion). The
// window lays itself out around its picture when it is created.
#pragma once

#include <string>

#include "platform/ui/extctrls.h"
#include "platform/ui/forms.h"
#include "platform/ui/stdctrls.h"

namespace qx::client {

class TFAbout : public platform::TForm {
 public:
  // restricted: the main window's restricted flag; the product line is
  // hidden while it is set, and the other lines keep their places. eMail
  // and site: the deployment's, shown where the version block leaves
  // its own empty.
  explicit TFAbout(platform::TComponent* owner, bool restricted = false, std::string eMail = {},
                   std::string site = {});

  platform::TPanel* Panel = nullptr;
  platform::TImage* Image = nullptr;
  platform::TBevel* TopBevel = nullptr;
  platform::TLabel* ProductLabel = nullptr;
  platform::TLabel* ApplicationLabel = nullptr;
  platform::TLabel* VersionLabel = nullptr;
  platform::TBevel* BottomBevel = nullptr;
  platform::TLabel* CopyrightLabel = nullptr;
  platform::TLabel* EMailLabel = nullptr;
  platform::TLabel* MailToLabel = nullptr;
  platform::TLabel* HttpNameLabel = nullptr;
  platform::TLabel* HTTPLabel = nullptr;
  platform::TPanel* ButtonPanel = nullptr;
  platform::TButton* Button = nullptr;

  void FormCreate(platform::TObject* sender);
  void HTTPLabelClick(platform::TObject* sender);
  void MailToLabelClick(platform::TObject* sender);

 private:
  void LayOut();
  bool restricted_;
  std::string eMail_;
  std::string site_;
};

}  // namespace qx::client
