// TFMain: the client's main window. It owns the data client and the
// request executor that every window sends its requests through, the
// connection strip with the connect button and the information line, the
// status line with its animation, and the progress bar the data client
// advances during a long transfer; the command bar with the window
// commands and the exports; the open order packages, the current package's
// lines and the basket, each with its tool bar, navigator and grid.
//
// The basket and the packages (client/basket.cpp): lines come from stock
// (the part search in choice mode) or from suppliers' offers (the order
// window); reserving sends the chosen lines to the server, which puts them
// into the current package and answers which it took. The answer is matched
// to the basket on the line's full identifiers, and an offer whose
// identifier does not fit the request's 32-bit column is refused before
// anything is sent rather than sent cut.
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
#include "client/exports.h"
#include "client/order_windows.h"
#include "client/part_search.h"
#include "client/reserve_exchange.h"
#include "components/com_client.h"
#include "components/datetime_synchronizer.h"
#include "foundation/memory_book.h"
#include "foundation/utils.h"
#include "controls/data_grid.h"
#include "controls/navigator.h"
#include "platform/ui/action_bars.h"
#include "platform/ui/actions.h"
#include "platform/ui/comctrls.h"
#include "platform/ui/dialogs.h"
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
  platform::TActionManager* ActionManager = nullptr;
  platform::TXPColorMap* XPColorMap = nullptr;
  platform::TActionToolBar* ActionToolBar = nullptr;
  platform::TAction* MainConnectAction = nullptr;
  platform::TAction* MainGetAction = nullptr;
  platform::TAction* HelpAboutAction = nullptr;
  platform::TAction* SettingsAction = nullptr;
  platform::TAction* SearchAction = nullptr;
  platform::TAction* OrderAction = nullptr;
  platform::TAction* HistoryAction = nullptr;
  platform::TAction* OrderStateAction = nullptr;
  platform::TAction* NewArrAction = nullptr;
  platform::TAction* MeetingHistoryAction = nullptr;
  platform::TAction* AdditionSpecPropositionAction = nullptr;
  platform::TAction* PriceExportAction = nullptr;
  platform::TAction* PresenceExportAction = nullptr;
  platform::TAction* OSKitAddAction = nullptr;
  platform::TAction* OSKitDeleteAction = nullptr;
  platform::TAction* OSKitCommentAction = nullptr;
  platform::TAction* OSKitDeliveryAction = nullptr;
  platform::TAction* OSKitMeetingAction = nullptr;
  platform::TAction* OSDetailDeleteAction = nullptr;
  platform::TAction* OSDetailSumAction = nullptr;
  platform::TAction* BasketAddPresAction = nullptr;
  platform::TAction* BasketAddOrdAction = nullptr;
  platform::TAction* BasketDeleteAction = nullptr;
  platform::TAction* BasketSumAction = nullptr;
  platform::TAction* BasketQueryAction = nullptr;
  platform::TAction* BasketBacklogAction = nullptr;
  platform::TAction* BasketBacklogAllAction = nullptr;
  platform::TAction* BasketBacklogSelAction = nullptr;
  platform::TPopupActionBar* BasketBacklogPopupActionBar = nullptr;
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
  // The message windows' 32 x 32 icons: 0 error, 1 information.
  platform::TImageList* IconImageList = nullptr;
  platform::TTimer* ConnectTimer = nullptr;
  platform::TTimer* MsgTimer = nullptr;
  platform::TSaveDialog* SaveDialog = nullptr;
  platform::TBevel* Bevel1 = nullptr;
  platform::TStatusBar* StatusBar = nullptr;
  // The packages.
  platform::TPanel* OSKitPanel = nullptr;
  platform::TToolBar* OSKitToolBar = nullptr;
  controls::TQXDWNavigator* OSKitDWNavigator = nullptr;
  controls::TQXDWGrid* OSKitDWGrid = nullptr;
  platform::TSplitter* Splitter1 = nullptr;
  // The current package's lines.
  platform::TPanel* OSDetailPanel = nullptr;
  platform::TToolBar* OSDetailToolBar = nullptr;
  controls::TQXDWNavigator* OSDetailDWNavigator = nullptr;
  controls::TQXDWGrid* OSDetailDWGrid = nullptr;
  platform::TSplitter* Splitter = nullptr;
  // The basket with its notice strip.
  platform::TPanel* BasketPanel = nullptr;
  platform::TPanel* MsgPanel = nullptr;
  platform::TShape* MsgShape = nullptr;
  platform::TLabel* MsgLabel = nullptr;
  platform::TToolBar* BasketToolBar = nullptr;
  controls::TQXDWNavigator* BasketDWNavigator = nullptr;
  controls::TQXDWGrid* BasketDWGrid = nullptr;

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

  // ---- packages and the notice strip ----
  std::int32_t CurrentKitID = 0;
  bool TrackKitRows = true;
  bool CtrlDown = false;
  platform::TColor NoticeBackColor = platform::clBtnFace;
  platform::TColor NoticeTextColor = platform::clWindowText;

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

  // ---- packages and the basket (client/basket.cpp) ----
  // Reloads the package list (operation 0 list, -1 add, 1 delete, 2 comment).
  void ExecuteActiveKits(const std::string& caption, std::int32_t operation, std::int32_t kitId,
                         const std::string& text);
  // Reloads the current package's lines (operation 0 list, 1 remove the
  // lines of the book).
  void ExecuteActiveDetail(const std::string& caption, std::int32_t operation, const TQXMemoryBook* book,
                           std::int32_t recNo);
  // The number of the current package's lines; with show, their sums in a box.
  std::int32_t SumPackageLines(bool show);
  bool IsPackageLocked();
  bool IsPackageExpired();
  // Warns with the action's caption and answers false when there is no
  // package, it is locked, or it is expired (then with message).
  bool CheckPackageChangeable(platform::TCustomAction* action, const std::string& message);
  void ShowNotice(const std::string& text, platform::TColor background, platform::TColor textColor);
  // Puts a chosen position into the basket, or focuses the line that holds
  // it already (with a warning).
  void AddStockLine(const TChosenPosition& chosen);
  void AddOfferLine(const TChosenOffer& chosen);
  // Loads an answer sheet into a table by field names, in column order. A
  // sheet the answer does not hold leaves the table as it was; answers
  // whether the sheet was there.
  bool LoadAnswerSheet(components::TQXComTable* table, const char* sheet, const std::vector<const char*>& fields);
  // The exports' view of this window.
  TExportHost ExportHost();

  // ---- handlers ----
  void FormShow(platform::TObject* sender);
  void FormCloseQuery(platform::TObject* sender, bool& canClose);
  void ConnectTimerTimer(platform::TObject* sender);
  void MainConnectActionExecute(platform::TObject* sender);
  void MainGetActionExecute(platform::TObject* sender);
  int ClientRPCError(const std::string& message, int code);
  void ClientRPCUpdate(bool& terminate, int step);
  void SettingsActionExecute(platform::TObject* sender);
  void HelpAboutActionExecute(platform::TObject* sender);
  void SearchActionExecute(platform::TObject* sender);
  void OrderActionExecute(platform::TObject* sender);
  void HistoryActionExecute(platform::TObject* sender);
  void OrderStateActionExecute(platform::TObject* sender);
  void NewArrActionExecute(platform::TObject* sender);
  void MeetingHistoryActionExecute(platform::TObject* sender);
  void AdditionSpecPropositionActionExecute(platform::TObject* sender);
  void PriceExportActionExecute(platform::TObject* sender);
  void PresenceExportActionExecute(platform::TObject* sender);
  void MsgTimerTimer(platform::TObject* sender);
  void BasketAddPresActionExecute(platform::TObject* sender);
  void BasketAddOrdActionExecute(platform::TObject* sender);
  void BasketDeleteActionExecute(platform::TObject* sender);
  void BasketSumActionExecute(platform::TObject* sender);
  void BasketQueryActionExecute(platform::TObject* sender);
  void BasketBacklogActionExecute(platform::TObject* sender);
  void BasketBacklogAllActionExecute(platform::TObject* sender);
  void BasketBacklogSelActionExecute(platform::TObject* sender);
  void OSKitAddActionExecute(platform::TObject* sender);
  void OSKitDeleteActionExecute(platform::TObject* sender);
  void OSKitCommentActionExecute(platform::TObject* sender);
  void OSKitDeliveryActionExecute(platform::TObject* sender);
  void OSKitMeetingActionExecute(platform::TObject* sender);
  void OSDetailDeleteActionExecute(platform::TObject* sender);
  void OSDetailSumActionExecute(platform::TObject* sender);
  void OSKitDWNavigatorCanActionProc(platform::TObject* sender, controls::TQXNavigateType button, bool& canAction);
  void OSKitDWNavigatorClick(platform::TObject* sender, controls::TQXNavigateType button);
  void OSDetailDWNavigatorCanActionProc(platform::TObject* sender, controls::TQXNavigateType button,
                                        bool& canAction);
  void OSKitDWGridActivateRecord(platform::TObject* sender);
  void OSKitDWGridDblClick(platform::TObject* sender);
  void OSKitDWGridKeyDown(platform::TObject* sender, std::uint16_t& key, platform::TShiftState shift);
  void OSKitDWGridKeyPress(platform::TObject* sender, char& key);
  void BasketDWGridUpdateObject(platform::TObject* sender, platform::TObject*& object,
                                controls::TQXControlUpdateObjectMode mode);
  void BasketDWGridDrawColumnCell(platform::TObject* sender, const platform::TRect& rect, int dataIndex,
                                  controls::TQXGridColumn* column, platform::TGridDrawState state,
                                  platform::TObject* object);
  void OSKitDWGridUpdateObject(platform::TObject* sender, platform::TObject*& object,
                               controls::TQXControlUpdateObjectMode mode);
  void OSKitDWGridDrawColumnCell(platform::TObject* sender, const platform::TRect& rect, int dataIndex,
                                 controls::TQXGridColumn* column, platform::TGridDrawState state,
                                 platform::TObject* object);
  void BasketDWGridColumns0NeedData(platform::TObject* sender, controls::TQXGridColumn* column, std::string& value,
                                    platform::TObject* object);
  void BasketDWGridColumns1NeedData(platform::TObject* sender, controls::TQXGridColumn* column, std::string& value,
                                    platform::TObject* object);
  void OSDetailDWGridColumns0NeedData(platform::TObject* sender, controls::TQXGridColumn* column,
                                      std::string& value, platform::TObject* object);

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
  // The controls whose sizes and columns the layout file keeps.
  std::vector<platform::TControl*> LayoutControls() const;
  void BuildCommands();
  void BuildAreas();
  void BuildColumns();
  // Asks the command's hint followed by "?" (Yes/No, the command's caption).
  bool AskAction(platform::TCustomAction* action, const char* caption = nullptr);
  void WarnAction(platform::TCustomAction* action, const std::string& text);
  void WarnCaption(const std::string& caption, const std::string& text);
  // The basket's selected lines as record numbers in ascending order, or
  // the current line alone (then added to the selection).
  std::vector<std::int64_t> SelectedOrCurrent(controls::TQXDWGrid* grid, components::TQXComTable* table);
  // A field component of the data module.
  components::TQXCustomField* F(components::TQXComTable* table, const char* field) const;
  // The basket line with this stock identifier and offer, through ID_PRC.
  bool FindBasketLine(std::int32_t id, std::int64_t prcId);
  // The reserve exchange over the data module, sending through
  // ExecuteRequest under the operation window.
  TReserveExchange ReserveExchange();
  // Sends a reserve request that an earlier run or a failed call left
  // unfinished, and reports its answer; false when one waits still (the
  // call failed).
  bool FinishPendingReserve();
  // Tells the user what the reserve's answer did: the refusal, the lines
  // over the limit, the lines no answer row names, or the notice.
  void ReportReserve(const TReserveRequest& request, const TReserveResult& result, bool resent);
  // The order end the user picks for stock lines; false when cancelled.
  bool AskOrderEndDate(platform::TDateTime& date);
  // The lines' sums shown in the box captioned "Сумма".
  void ShowSums(std::int64_t count, std::int64_t quantity, platform::TCurrencyValue sale,
                platform::TCurrencyValue purchase);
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
