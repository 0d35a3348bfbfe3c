// TFMain: the client's main window. It owns the data client and the
// request executor that every window sends its requests through, the
// connection strip with the connect button and the information line, the
// status line with its animation, and the progress bar the data client
// advances during a long transfer. The package, line and basket areas and
// the window's other commands are built on top of this.
//
// The executor (client/request_executor.cpp): ExecuteRequest makes sure the
// data client is configured, connected and logged in, sends the request as
// "BufferedExec" of module "KOrder", retries once over a fresh connection
// and login, and applies what the answer's sheet "Common" carries. Only one
// request runs at a time: while one runs, user input is dropped (only
// painting and timers are handled), a second request from outside answers
// False without sending anything, and the window does not close.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "client/common_answer.h"
#include "client/deployment_settings.h"
#include "components/com_client.h"
#include "components/datetime_synchronizer.h"
#include "foundation/memory_book.h"
#include "foundation/utils.h"
#include "platform/ui/actions.h"
#include "platform/ui/extctrls.h"
#include "platform/ui/forms.h"
#include "platform/ui/services.h"
#include "platform/ui/stdctrls.h"

namespace qx::client {

class TFDM;

class TFMain : public platform::TForm {
 public:
  // dm: the data module (its settings record and tables); deployment: the
  // data client's own credentials, its connection hello and refusal value,
  // and the default server endpoints.
  TFMain(platform::TComponent* owner, TFDM* dm, const TDeploymentSettings& deployment);
  ~TFMain() override;
  void BeforeDestruction() override;

  // ---- components ----
  components::TQXComClient* Client = nullptr;
  platform::TActionList* ActionManager = nullptr;
  platform::TAction* MainConnectAction = nullptr;
  platform::TAction* MainGetAction = nullptr;
  platform::TPanel* TopPanel = nullptr;
  platform::TPanel* ButtonsPanel = nullptr;
  platform::TSpeedButton* ConnectSpeedButton = nullptr;
  platform::TPanel* Panel4 = nullptr;
  platform::TSpeedButton* InfoSpeedButton = nullptr;
  platform::TPanel* InfoPanel = nullptr;
  platform::TShape* MessageShape = nullptr;
  platform::TLabel* MessageLabel = nullptr;
  platform::TPanel* StatusPanel = nullptr;
  platform::TShape* StatusShape = nullptr;
  platform::TAnimate* StatusAnimate = nullptr;
  platform::TLabel* StatusLabel = nullptr;
  platform::TPanel* Panel1 = nullptr;
  platform::TProgressBar* ProgressBar = nullptr;
  platform::TTimer* ConnectTimer = nullptr;

  // ---- the connection, the answers, access flags ----
  std::unique_ptr<TQXMemoryBook> AnswerBook;
  std::unique_ptr<components::TQXDateTimeSynchronizer> ServerClock;
  std::int64_t ClientID = 0;
  bool Restricted = true;
  bool OrderLocked = true;
  bool BacklogLocked = true;
  bool SortByPrice = false;
  bool VersionChecked = false;
  bool VersionStopping = false;
  bool FirstAnswer = true;
  bool PriceDisplayChanged = false;

  // What the windows opened from here read: the data module's tables and
  // the installation's settings (the contact telephone, the site).
  TFDM* DataModule() const { return dm_; }
  const TDeploymentSettings& Deployment() const { return deployment_; }

  // ---- the executor ----
  // True when the remote call succeeded; the answer is then in AnswerBook.
  // Raises (platform::Exception) when the client cannot connect, the user
  // name or password is refused, the server's version is refused, or the
  // answer's "Common" sheet holds a cell of the wrong kind. While another
  // request runs it answers False and sends nothing.
  bool ExecuteRequest(const std::string& name, const TQXValues& values, const TQXMemoryBook* book = nullptr);
  // A request is under way (the window's input is dropped meanwhile).
  bool RequestRunning() const { return depth_ > 0; }

  void ConfigureClient();
  void ConnectAndLogin();
  bool CallBufferedExec(const TQXValues& values, const TQXMemoryBook* book);
  void LoadRates();
  void Disconnect();
  void UpdateActionStates();
  void SetInfoLine(const std::string& text, platform::TColor color);
  void SetClientName(const std::string& name);
  const std::string& ClientName() const { return clientName_; }
  platform::TDateTime GetServerDate() const;
  platform::TDateTime GetServerTime() const;
  // 0: busy (animation and "Выполнение запроса..."); 1: idle.
  void ShowBusy(int mode);
  void SetStatusText(const std::string& text);
  const std::string& GetMessageText() const { return messageText_; }
  void SetMessageText(const std::string& text);
  platform::TColor GetMessageColor() const;
  void SetMessageColor(platform::TColor color);

  // ---- handlers ----
  void FormShow(platform::TObject* sender);
  void FormCloseQuery(platform::TObject* sender, bool& canClose);
  void ConnectTimerTimer(platform::TObject* sender);
  void MainConnectActionExecute(platform::TObject* sender);
  void MainGetActionExecute(platform::TObject* sender);
  int ClientRPCError(const std::string& message, int code);
  void ClientRPCUpdate(bool& terminate, int step);

 private:
  enum class TAttempts { OneRetry, Single };
  // One request: the steps of ExecuteRequest, the call made once or with
  // one retry. The login and the rates a connection makes go through here
  // with Single, so a retry never retries inside itself.
  bool RunRequest(const std::string& name, const TQXValues& values, const TQXMemoryBook* book, TAttempts attempts);
  // The answer's sheet "Common" applied; false when there is none.
  bool ApplyCommon();
  void RefuseVersion();
  void ShowInformationBlocks(const std::vector<TInfoBlock>& blocks);
  void BuildComponents();
  std::string SettingText(const char* field) const;
  std::int64_t SettingInteger(const char* field) const;

  TFDM* dm_;
  TDeploymentSettings deployment_;
  std::string clientName_;
  std::string messageText_;
  int depth_ = 0;
  bool closeWhenDone_ = false;
  platform::TCursor savedCursor_ = platform::crDefault;
};

// The process's main window (none before the main routine makes it).
TFMain* FMain();
void SetFMain(TFMain* window);

}  // namespace qx::client
