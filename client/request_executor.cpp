// The main window's request executor: every request of the client goes
// through TFMain::ExecuteRequest (see client/main_window.h).
#include <exception>
#include <iostream>

#include "client/common_answer.h"
#include "client/common_routines.h"
#include "client/data_module.h"
#include "client/main_window.h"
#include "client/message_windows.h"
#include "client/params_list.h"
#include "client/request_attempts.h"
#include "client/request_rules.h"
#include "client/window_texts.h"
#include "foundation/value_conversions.h"
#include "network/frame_coding.h"
#include "platform/abort_error.h"
#include "platform/codepage.h"

namespace qx::client {

using namespace platform;

namespace {

constexpr const char* kModule = "KOrder";
constexpr const char* kProcedure = "BufferedExec";

}  // namespace

bool TFMain::ExecuteRequest(const std::string& name, const TQXValues& values, const TQXMemoryBook* book) {
  // One request at a time: a command that reaches here while another runs
  // (a timer, a modal window opened meanwhile) sends nothing.
  if (depth_ > 0) return false;
  return RunRequest(name, values, book, TAttempts::OneRetry);
}

bool TFMain::RunRequest(const std::string& name, const TQXValues& values, const TQXMemoryBook* book,
                        TAttempts attempts) {
  const bool outermost = depth_ == 0;
  ++depth_;
  if (outermost) {
    savedCursor_ = TScreen::Instance().Cursor();
    TScreen::Instance().SetCursor(crHourGlass);
    ShowBusy(0);
  }
  // Everything stays locked unless this answer says otherwise.
  Restricted = OrderLocked = BacklogLocked = true;

  bool result = false;
  auto finish = [&] {
    --depth_;
    // A failed call leaves the client disconnected or unsure: everything is
    // locked, whatever the nested login's answer said before it failed.
    if (!result) Restricted = OrderLocked = BacklogLocked = true;
    if (dm_) {
      const char* tag = SortByPrice ? "RI_SP" : "RI_A";
      dm_->SRefsTable->SetIndexName(tag);
      dm_->SIDRefsTable->SetIndexName(tag);
    }
    if (!outermost) return;
    ShowBusy(1);
    TScreen::Instance().SetCursor(savedCursor_);
    ConnectSpeedButton->SetDown(Client->Active());
    MainConnectAction->SetChecked(Client->Active());
    UpdateActionStates();
    // Input that queued up while the call blocked was aimed at a screen the
    // answer has changed: it is dropped, not delivered now.
    TApplication::Instance().ProcessMessagesWithoutInput();
    if (closeWhenDone_) {
      closeWhenDone_ = false;
      Close();
    }
  };

  try {
    ConfigureClient();
    TQXValues params{TVariant::Int64(ClientID), TVariant(UpperTrim(name))};
    params.insert(params.end(), values.begin(), values.end());
    TQXMemoryBook empty;
    if (!book) {
      empty.GetSheet(0);
      book = &empty;
    }
    if (attempts == TAttempts::OneRetry) {
      result = CallBufferedExec(params, book);
    } else {
      if (!Client->Active()) ConnectAndLogin();
      try {
        result = Client->RemoteCallBook(kModule, kProcedure, params, AnswerBook.get(), book, "");
      } catch (const EAbort&) {
        throw;
      } catch (const Exception&) {
        Client->SetActive(false);
        throw;
      }
      if (!result) Client->SetActive(false);
    }
    if (result) result = ApplyCommon();
  } catch (...) {
    finish();
    throw;
  }
  finish();
  return result;
}

bool TFMain::CallBufferedExec(const TQXValues& values, const TQXMemoryBook* book) {
  TRequestSteps steps;
  steps.IsActive = [this] { return Client->Active(); };
  steps.ConnectAndLogin = [this] { ConnectAndLogin(); };
  steps.Call = [&] {
    try {
      return Client->RemoteCallBook(kModule, kProcedure, values, AnswerBook.get(), book, "");
    } catch (const EAbort&) {
      throw;
    } catch (const Exception& e) {
      // The data client's own text goes to the log whether or not the
      // retry mends the failure; the user is told only of a request that
      // failed.
      std::cerr << "qxorders: " << AnsiToUtf8(e.what()) << std::endl;
      throw;
    }
  };
  steps.Deactivate = [this] {
    // The connection is gone or unusable; letting go of it must not fail
    // the request a second time.
    try {
      Client->SetActive(false);
    } catch (const Exception&) {
    }
  };
  steps.ReportFailure = [this](const std::string& text) { ClientRPCError(text, 0); };
  steps.SetTerminateOnError = [this](bool on) { Client->SetTerminateOnError(on); };
  return CallWithOneRetry(steps);
}

void TFMain::ConfigureClient() {
  Client->SetTerminateOnError(false);
  if (Client->Active()) return;
  Client->SetServerName(SettingText("SVR_NM"));
  Client->SetServerPort(SettingText("SVR_PRT"));
  std::vector<std::string> servers;
  const std::string second = SettingText("SVR_NM1"), secondPort = SettingText("SVR_PRT1");
  if (!second.empty() && !secondPort.empty()) servers.push_back(second + ":" + secondPort);
  for (const std::string& endpoint : deployment_.Endpoints) servers.push_back(endpoint);
  Client->SetServers(servers);
  TQXHello hello{};
  if (!ParseHello(deployment_.Hello, hello)) throw Exception(Utf8ToAnsi(texts::kBadHello));
  Client->NetClient().SetHello(hello);
  Client->NetClient().SetRefusalValue(deployment_.RefusalValue);
  Client->SetUserName(deployment_.DataClientUser);
  Client->SetPassword(deployment_.DataClientPassword);
  const std::int64_t proxyType = SettingInteger("PRX_TP");
  if (proxyType < qptTransparent || proxyType > qptHTTP) throw Exception(Utf8ToAnsi(texts::kBadProxyType));
  Client->SetProxyType(static_cast<TQXProxyType>(proxyType));
  bool proxyAuthentication = false;
  if (dm_ && dm_->SettingsTable->Active()) {
    TQXCustomField* auth = dm_->Field(dm_->SettingsTable, "PRX_AUTH");
    proxyAuthentication = !auth->IsEmpty() && auth->AsVariant().ToBoolean();
  }
  Client->SetProxyAuthentication(proxyAuthentication);
  Client->SetProxyName(SettingText("PRX_NM"));
  Client->SetProxyPort(SettingText("PRX_PRT"));
  Client->SetProxyUser(SettingText("PRX_USR"));
  Client->SetProxyPassword(SettingText("PRX_PSW"));
  ConnectAndLogin();
}

void TFMain::ConnectAndLogin() {
  const bool wasActive = Client->Active();
  try {
    Client->SetActive(true);
  } catch (const EAbort&) {
    throw;
  } catch (const Exception&) {
    const bool stopping = VersionStopping;
    VersionStopping = false;
    if (!stopping) throw Exception(Utf8ToAnsi(texts::kNoConnection));
  }
  VersionStopping = false;
  if (Client->Active() && !wasActive) {
    ClientID = 0;
    // One plain call: a login that retried could recurse through the
    // reconnection it would need.
    if (RunRequest("USERLOGIN", {TVariant(SettingText("USR_NM")), TVariant(SettingText("USR_PSW"))}, nullptr,
                   TAttempts::Single))
      ClientID = LoginClientID(*AnswerBook);
    if (ClientID <= 0) throw Exception(Utf8ToAnsi(texts::kBadLogin));
  }
  if (Client->Active()) LoadRates();
}

void TFMain::LoadRates() {
  if (!RunRequest("GetRate", {}, nullptr, TAttempts::Single) || !dm_) return;
  TQXComTable* settings = dm_->SettingsTable;
  TQXComTable* rates = dm_->RateTable;
  // The settings record's rate look-ups see the new rates once it opens
  // again, also when loading them failed.
  settings->Close();
  try {
    LoadAnswerSheet(rates, "Rate", {"ID", "NAME", "VALUE", "INDEX"});
  } catch (...) {
    settings->Open();
    throw;
  }
  settings->Open();
}

bool TFMain::ApplyCommon() {
  TCommonAnswer common;
  // An answer without its "Common" sheet is no answer of the orders
  // server: the request fails rather than act on cells that are not there.
  if (!common.Read(*AnswerBook)) return false;
  Restricted = common.Restricted;
  if (!VersionChecked) {
    switch (CheckServerVersion(common.Version)) {
      case TVersionVerdict::Refused: RefuseVersion(); break;
      case TVersionVerdict::Notice:
        ShowFormattedMessage(kMessageInformation, Utf8ToAnsi(texts::kInfoCaption),
                             Utf8ToAnsi(Restricted ? texts::kNewVersionRestricted : texts::kNewVersion), this,
                             IconImageList);
        break;
      case TVersionVerdict::Same: break;
    }
    VersionChecked = true;
  }
  OrderLocked = common.OrderLocked;
  BacklogLocked = common.BacklogLocked;
  if (TParamsList* params = Params()) {
    params->WriteValue("Settings", "Site", TVariant(common.Site));
    params->WriteValue("Settings", "Rate", TVariant::Double(common.Rate));
    params->WriteValue("Settings", "DispDelMin", TVariant::SmallInt(common.DispDelMin));
    params->WriteValue("Settings", "DetCntMax", TVariant::SmallInt(common.DetCntMax));
  }
  SortByPrice = common.SortByPrice;
  ServerClock->SetServerNow(common.ServerNow);
  SetClientName(common.ClientName);
  const TInfoLine line = ComposeInfoLine(common.Message, common.MessageColor, GetMessageColor(), common.HasPayment,
                                         ServerClock->GetDate(), common.PaymentDate);
  SetInfoLine(line.Text, line.Color);
  if (!Restricted && FirstAnswer) {
    ShowInformationBlocks(common.Blocks);
    FirstAnswer = false;
  }
  return true;
}

void TFMain::RefuseVersion() {
  closeWhenDone_ = true;
  if (TParamsList* params = Params()) params->ResetLayouts();
  VersionStopping = true;
  // The connect command with its button raised disconnects.
  MainConnectAction->SetChecked(false);
  ConnectSpeedButton->SetDown(false);
  MainConnectActionExecute(this);
  const std::string text = MakeUpdateMessage(Utf8ToAnsi(texts::kVersionRefused));
  ShowFormattedMessage(kMessageError, Utf8ToAnsi(texts::kErrorCaption), text, this, IconImageList);
  throw Exception(text);
}

void TFMain::ShowInformationBlocks(const std::vector<TInfoBlock>& blocks) {
  std::unique_ptr<TFFomattedInfo> window(Construct<TFFomattedInfo>(this));
  for (const TInfoBlock& block : blocks) window->AddBlock(block.Title, block.Subtitle, block.Text);
  if (window->BlockCount() > 0) {
    ShowBusy(1);
    window->ShowModal();
    Repaint();
  }
}

void TFMain::Disconnect() {
  Client->SetActive(false);
  FirstAnswer = true;
  Restricted = OrderLocked = BacklogLocked = true;
  UpdateActionStates();
}

void TFMain::UpdateActionStates() {
  const bool open = !Restricted;
  for (TAction* action : {HistoryAction, OrderStateAction, NewArrAction, MainGetAction, MeetingHistoryAction,
                          OSKitAddAction, OSKitDeleteAction, OSKitCommentAction, OSKitDeliveryAction,
                          OSKitMeetingAction, OSDetailDeleteAction, OSDetailSumAction})
    action->SetEnabled(open);
  for (TControl* control : std::initializer_list<TControl*>{OSKitToolBar, OSKitDWNavigator, OSKitDWGrid,
                                                            OSDetailToolBar, OSDetailDWNavigator, OSDetailDWGrid})
    control->SetEnabled(open);
  BasketAddOrdAction->SetEnabled(!OrderLocked);
  const bool reserve = open && !BacklogLocked;
  for (TAction* action : {BasketBacklogAction, BasketBacklogAllAction, BasketBacklogSelAction})
    action->SetEnabled(reserve);
}

void TFMain::SetInfoLine(const std::string& text, TColor color) {
  double rate = 0;
  if (const TParamsList* params = Params()) {
    try {
      rate = params->ReadValue("Settings", "Rate").ToDouble();
    } catch (const std::exception&) {
      rate = 0;  // a rate that is no number shows as 0 rather than stop the answer
    }
  }
  SetMessageText(InfoLabelText(rate, text).substr(1));
  SetMessageColor(color);
}

}  // namespace qx::client
