#include "client/main_window.h"

#include "client/data_module.h"
#include "client/message_windows.h"
#include "client/params_list.h"
#include "client/window_texts.h"
#include "platform/application.h"
#include "platform/codepage.h"

namespace qx::client {

using namespace platform;

namespace {

TFMain* g_mainWindow = nullptr;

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

TShape* BackgroundShape(TComponent* owner, TWinControl* parent, const char* name) {
  auto* shape = new TShape(owner);
  shape->SetName(name);
  shape->SetParent(parent);
  shape->SetAlign(alClient);
  shape->Pen()->SetStyle(psClear);
  return shape;
}

// A label that shows server text as it stands ("&" is no accelerator).
TLabel* LineLabel(TComponent* owner, TWinControl* parent, const char* name) {
  auto* label = new TLabel(owner);
  label->SetName(name);
  label->SetParent(parent);
  label->SetShowAccelChar(false);
  label->SetTransparent(true);
  label->SetAutoSize(false);
  label->SetLayout(tlCenter);
  label->SetAlign(alClient);
  label->Font()->SetStyle(fsBold);
  return label;
}

}  // namespace

TFMain* FMain() { return g_mainWindow; }
void SetFMain(TFMain* window) { g_mainWindow = window; }

TFMain::TFMain(TComponent* owner, TFDM* dm, const TDeploymentSettings& deployment)
    : TForm(owner), dm_(dm), deployment_(deployment) {
  SetName("FMain");
  BuildComponents();
  // What the window owns beside its components.
  ServerClock = std::make_unique<components::TQXDateTimeSynchronizer>();
  AnswerBook = std::make_unique<TQXMemoryBook>();
  AnswerBook->GetSheet(0);
  SetClientName("");
  if (TParamsList* params = Params()) {
    params->LoadFormSettings(this, kPlaceAll, false);
    params->ApplyButtonSizes(this);
  }
  UpdateActionStates();
  ConnectSpeedButton->SetWidth(30);
  if (!g_mainWindow) g_mainWindow = this;
}

TFMain::~TFMain() {
  if (g_mainWindow == this) g_mainWindow = nullptr;
}

void TFMain::BeforeDestruction() {
  if (TParamsList* params = Params()) params->StoreFormPlacement(this, kPlaceAll);
  AnswerBook.reset();
  // A data client that fails while it lets go keeps nothing from closing.
  try {
    if (Client && Client->Active()) Client->SetActive(false);
  } catch (const std::exception&) {
  }
  TForm::BeforeDestruction();
}

void TFMain::BuildComponents() {
  SetClientSize(808, 599);
  Constraints()->SetMinHeight(600);
  Constraints()->SetMinWidth(300);
  Font()->SetName("Tahoma");
  Font()->SetHeight(-11);
  OnShow = TNotifyEvent(this, &TFMain::FormShow);
  OnCloseQuery = TCloseQueryEvent(this, &TFMain::FormCloseQuery);

  Client = new components::TQXComClient(this);
  Client->SetName("Client");
  Client->SetServerName("LocalHost");
  Client->SetServerPort("4128");
  Client->SetSessionName("KOrder");
  Client->OnRPCError = components::TQXRPCClientErrorEvent(this, &TFMain::ClientRPCError);
  Client->OnRPCUpdate = components::TQXRPCClientUpdateEvent(this, &TFMain::ClientRPCUpdate);

  ActionManager = new TActionList(this);
  ActionManager->SetName("ActionManager");
  MainConnectAction = new TAction(this);
  MainConnectAction->SetName("MainConnectAction");
  MainConnectAction->SetActionList(ActionManager);
  MainConnectAction->SetHint(Utf8ToAnsi(texts::kConnectHint));
  MainConnectAction->SetAutoCheck(true);
  MainConnectAction->SetGroupIndex(1);
  MainConnectAction->OnExecute = TNotifyEvent(this, &TFMain::MainConnectActionExecute);
  MainGetAction = new TAction(this);
  MainGetAction->SetName("MainGetAction");
  MainGetAction->SetActionList(ActionManager);
  MainGetAction->SetCaption(Utf8ToAnsi(texts::kInfoCaption));
  MainGetAction->OnExecute = TNotifyEvent(this, &TFMain::MainGetActionExecute);

  ConnectTimer = new TTimer(this);
  ConnectTimer->SetName("ConnectTimer");
  ConnectTimer->SetEnabled(false);
  ConnectTimer->SetInterval(500);
  ConnectTimer->SetOnTimer(TNotifyEvent(this, &TFMain::ConnectTimerTimer));

  // The connection strip: the connect button and the information line.
  TopPanel = NewPanel(this, this, "TopPanel", alTop, 29);
  ButtonsPanel = NewPanel(this, TopPanel, "ButtonsPanel", alLeft, 126);
  ConnectSpeedButton = new TSpeedButton(this);
  ConnectSpeedButton->SetName("ConnectSpeedButton");
  ConnectSpeedButton->SetParent(ButtonsPanel);
  ConnectSpeedButton->SetAlign(alLeft);
  ConnectSpeedButton->SetFlat(true);
  ConnectSpeedButton->SetGroupIndex(1);
  ConnectSpeedButton->SetAllowAllUp(true);
  ConnectSpeedButton->SetAction(MainConnectAction);
  ConnectSpeedButton->SetShowHint(true);
  Panel4 = NewPanel(this, ButtonsPanel, "Panel4", alLeft, 3);
  InfoSpeedButton = new TSpeedButton(this);
  InfoSpeedButton->SetName("InfoSpeedButton");
  InfoSpeedButton->SetParent(ButtonsPanel);
  InfoSpeedButton->SetAlign(alClient);
  InfoSpeedButton->SetFlat(true);
  InfoSpeedButton->SetAction(MainGetAction);
  InfoSpeedButton->Font()->SetColor(clNavy);
  InfoSpeedButton->Font()->SetStyle(fsUnderline);
  InfoPanel = NewPanel(this, TopPanel, "InfoPanel", alClient, 0);
  MessageShape = BackgroundShape(this, InfoPanel, "MessageShape");
  MessageShape->Brush()->SetColor(clBtnFace);
  MessageLabel = LineLabel(this, InfoPanel, "MessageLabel");
  // One line, centred in the strip's height by its place.
  MessageLabel->SetAlign(alNone);
  MessageLabel->SetBounds(0, (TopPanel->Height() - 15) / 2, InfoPanel->Width(), 15);
  MessageLabel->SetAnchors(akLeft | akTop | akRight);

  // The progress bar and the status line, from the bottom up.
  Panel1 = NewPanel(this, this, "Panel1", alBottom, 19);
  ProgressBar = new TProgressBar(this);
  ProgressBar->SetName("ProgressBar");
  ProgressBar->SetParent(Panel1);
  ProgressBar->SetBounds(0, 2, 325, 17);
  ProgressBar->SetStep(1);
  StatusPanel = NewPanel(this, this, "StatusPanel", alBottom, 20);
  StatusPanel->Font()->SetStyle(fsBold);
  StatusShape = BackgroundShape(this, StatusPanel, "StatusShape");
  StatusShape->Brush()->SetColor(clBtnFace);
  StatusAnimate = new TAnimate(this);
  StatusAnimate->SetName("StatusAnimate");
  StatusAnimate->SetParent(StatusPanel);
  StatusAnimate->SetCommonAVI(aviFindComputer);
  StatusAnimate->SetBounds(2, 2, 16, 16);
  StatusAnimate->SetVisible(false);
  StatusLabel = new TLabel(this);
  StatusLabel->SetName("StatusLabel");
  StatusLabel->SetParent(StatusPanel);
  StatusLabel->SetShowAccelChar(false);
  StatusLabel->SetTransparent(true);
  StatusLabel->SetBounds(22, 3, 600, 14);
}

// ---------------------------------------------------------------------------
// Showing, closing and the connect command

void TFMain::FormShow(TObject* /*sender*/) { ConnectTimer->SetEnabled(true); }

void TFMain::FormCloseQuery(TObject* /*sender*/, bool& canClose) {
  // A request under way holds the window: closing it would pull the data
  // client and the answer book from under the call that uses them.
  if (depth_ > 0) canClose = false;
}

void TFMain::ConnectTimerTimer(TObject* /*sender*/) {
  ConnectTimer->SetEnabled(false);
  if (!SettingText("USR_NM").empty() && !SettingText("USR_PSW").empty()) MainConnectAction->Execute();
}

void TFMain::MainConnectActionExecute(TObject* /*sender*/) {
  // The action has checked itself already: checked means "connect".
  try {
    if (MainConnectAction->Checked())
      ExecuteRequest("Refresh", {});
    else
      Disconnect();
  } catch (...) {
    MainConnectAction->SetChecked(Client->Active());
    ConnectSpeedButton->SetDown(Client->Active());
    throw;
  }
  MainConnectAction->SetChecked(Client->Active());
  ConnectSpeedButton->SetDown(Client->Active());
}

void TFMain::MainGetActionExecute(TObject* /*sender*/) {
  if (!ExecuteRequest("GetCliInfo", {})) return;
  TQXMemorySheet* comp = AnswerBook->FindSheetByName("Comp");
  const TQXMemoryCell* cell = comp ? comp->Entry(0, 0) : nullptr;
  const std::string text = cell && cell->HasValue() ? cell->GetAsString() : std::string();
  if (!text.empty()) ShowInfoText(Utf8ToAnsi(texts::kInfoCaption), text, this);
}

// ---------------------------------------------------------------------------
// The caption, the status line and the information line

void TFMain::SetClientName(const std::string& name) {
  clientName_ = name;
  const std::string title = TApplication::Instance().Title();
  SetCaption(name.empty() ? title : title + Utf8ToAnsi(texts::kClientCaption) + name);
}

void TFMain::ShowBusy(int mode) {
  if (mode == 0) {
    StatusAnimate->SetVisible(true);
    StatusAnimate->SetActive(true);
    SetStatusText(Utf8ToAnsi(texts::kBusyStatus));
    Repaint();
  } else {
    SetStatusText("");
    StatusAnimate->SetActive(false);
    StatusAnimate->SetVisible(false);
  }
}

void TFMain::SetStatusText(const std::string& text) {
  StatusLabel->SetCaption(text);
  StatusPanel->Repaint();
}

void TFMain::SetMessageText(const std::string& text) {
  messageText_ = text;
  MessageLabel->SetCaption(" " + text);
}

TColor TFMain::GetMessageColor() const { return MessageShape->Brush()->Color(); }
void TFMain::SetMessageColor(TColor color) { MessageShape->Brush()->SetColor(color); }

TDateTime TFMain::GetServerDate() const { return ServerClock->GetDate(); }
TDateTime TFMain::GetServerTime() const { return ServerClock->GetTime(); }

// ---------------------------------------------------------------------------
// The data client's events

int TFMain::ClientRPCError(const std::string& message, int /*code*/) {
  return ShowMessageBox(message, Caption(), MB_OK | MB_ICONWARNING);
}

void TFMain::ClientRPCUpdate(bool& /*terminate*/, int step) {
  ProgressBar->StepBy(step);
  // The window repaints and its timers run; what the user does meanwhile
  // is dropped, so no second command starts inside this one.
  TApplication::Instance().ProcessMessagesWithoutInput();
}

// ---------------------------------------------------------------------------
// The settings record

std::string TFMain::SettingText(const char* field) const {
  if (!dm_ || !dm_->SettingsTable->Active()) return {};
  return dm_->Field(dm_->SettingsTable, field)->AsString();
}

std::int64_t TFMain::SettingInteger(const char* field) const {
  if (!dm_ || !dm_->SettingsTable->Active()) return 0;
  TQXCustomField* f = dm_->Field(dm_->SettingsTable, field);
  return f->IsEmpty() ? 0 : f->AsInteger();
}

}  // namespace qx::client
