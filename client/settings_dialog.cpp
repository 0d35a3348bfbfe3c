/*
 * Builds and runs the settings dialog, whose two pages keep their values in different ways. On the
 * common page the controls themselves hold the pending values: FormCreate fills them from section
 * Settings of the parameter list, and CommonApplyButtonClick writes them back after checking the
 * markup. On the connection page the edits are bound to fields of the data module's SettingsTable
 * and share one post button, whose hooks check the typed texts, add the proxy kind and close the
 * dialog. Both pages cancel through one handler. ShowSettingsDialog runs the dialog modally and
 * tells its caller whether the price display option was clicked.
 */
#include "client/settings_dialog.h"

#include <cstdint>
#include <exception>
#include <memory>

#include "client/common_routines.h"
#include "client/data_module.h"
#include "client/main_window.h"
#include "client/modal_form.h"
#include "client/params_list.h"
#include "client/prices.h"
#include "client/table_routines.h"
#include "client/window_texts.h"
#include "foundation/format.h"
#include "platform/application.h"
#include "platform/codepage.h"
#include "platform/ui/dialogs.h"
#include "client/ansi_literal.h"

namespace qx::client {

using namespace platform;
using controls::TQXDWCheckBox;
using controls::TQXDWLabeledEdit;
using controls::TQXDWPostButton;

namespace {

// The buttons at the foot of a page are placed from its right edge: 344 - 2 * 90 - 14 puts Apply
// at 150, ending at 240, and 344 - 90 - 8 puts Cancel at 246, ending at 336. That leaves 6 pixels
// between them and 8 at the edge.
constexpr int kPageWidth = 344;
constexpr int kButtonWidth = 90;
constexpr int kButtonHeight = 25;
constexpr int kEditHeight = 21;

// A null hint leaves the button's hint unset, as the two Change buttons do; name and caption must
// be given. The size is the same for all buttons made here, so callers choose only the position.
TButton* NewButton(TComponent* owner, TWinControl* parent, const char* name, const char* caption, const char* hint,
                   int left, int top) {
  auto* button = new TButton(owner);
  button->SetName(name);
  button->SetParent(parent);
  button->SetBounds(left, top, kButtonWidth, kButtonHeight);
  button->SetCaption(A(caption));
  if (hint) button->SetHint(A(hint));
  return button;
}

// The panel's own caption is blank because the sample text comes from a separate label, whose
// colour can then change by itself. It spans 8 to 234, which leaves 10 pixels before the Change
// button at 244.
TPanel* SamplePanel(TComponent* owner, TWinControl* parent, const char* name, int top) {
  auto* panel = new TPanel(owner);
  panel->SetName(name);
  panel->SetParent(parent);
  panel->SetCaption("");
  panel->SetBevelOuter(bvLowered);
  panel->SetBounds(8, top, 226, kButtonHeight);
  return panel;
}

// The label is transparent so that the sample colour behind it shows through. The caption must be
// set before the bounds, since the centring reads the width the text gave the label: on a panel
// 226 wide, a label 60 wide starts at 83.
TLabel* SampleLabel(TComponent* owner, TPanel* panel, const char* name, const char* caption) {
  auto* label = new TLabel(owner);
  label->SetName(name);
  label->SetParent(panel);
  label->SetTransparent(true);
  label->SetCaption(A(caption));
  // Sized to its text, centred on the panel.
  label->SetBounds((panel->Width() - label->Width()) / 2, (panel->Height() - label->Height()) / 2, label->Width(),
                   label->Height());
  return label;
}

// An integer setting of section Settings, or fallback when it is missing
// or no integer.
TColor SettingColor(const char* name, TColor fallback) {
  // There may be no parameter list at all, which counts like a missing setting. FormCreate passes
  // the control's present colour as the fallback, so an absent setting leaves the control as it
  // was built.
  TParamsList* params = Params();
  return params ? static_cast<TColor>(params->ReadCheckedInteger("Settings", name, fallback)) : fallback;
}

// A Boolean setting of section Settings; False when missing or unreadable.
bool SettingBoolean(const char* name) {
  TParamsList* params = Params();
  if (!params) return false;
  // A missing value is sorted out before the conversion, so that the handler below is left with
  // values that exist but cannot be read as a Boolean. Neither case stops the dialog from opening.
  const TVariant value = params->ReadValue("Settings", name);
  if (value.IsEmptyOrNull()) return false;
  try {
    return value.ToBoolean();
  } catch (const std::exception&) {
    return false;
  }
}

// The markup as typed: an optional sign and digits, blanks around them
// allowed, within the percentages the prices accept.
bool ParseMarkup(const std::string& typed, std::int64_t& value) {
  // For " -15 " the trimmed text is "-15": the sign sets negative and moves i to 1, the digits
  // build n as 1 and then 15, and value becomes -15 before the range test. Blanks inside the
  // number are refused, because the loop accepts digits only.
  const std::string text = TrimText(typed);
  std::size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  // Refuses both an empty text and a sign with no digits after it; without this test the loop
  // would not run and either would pass as 0.
  if (i == text.size()) return false;
  std::int64_t n = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    n = n * 10 + (text[i] - '0');
    // Testing after each digit also keeps n small, so a long run of digits cannot overflow it.
    // Leading zeros do no harm: "007" gives 7.
    if (n > static_cast<std::int64_t>(kMaxAddPercent) + 100) return false;  // far out of range already
  }
  // The result is stored before the range is tested, so value may hold a number out of range when
  // the function returns false. Callers must use it only after true.
  value = negative ? -n : n;
  return value >= kMinAddPercent && value <= kMaxAddPercent;
}

// The ports a settings record can hold: every TCP port; an empty field is
// no port.
constexpr long kMinPort = 1;
constexpr long kMaxPort = 65535;

// A port as typed: empty (no port), or a number from kMinPort to kMaxPort.
bool ValidPortText(const std::string& typed) {
  // Unlike the markup, a port takes no sign. "65535" passes, while "0" and "65536" get through the
  // digit loop and fail the range test at the end.
  const std::string text = TrimText(typed);
  if (text.empty()) return true;
  // At most five digits keep n at 99999 or less, which fits a long of any width. The limit counts
  // leading zeros too: "00080" is port 80, but "000080" is refused.
  if (text.size() > 5) return false;
  long n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + (c - '0');
  }
  return n >= kMinPort && n <= kMaxPort;
}

}  // namespace

// The constructor only creates and wires the controls; their values come later, in FormCreate. The
// data module may be null: the connection page is then built with edits bound to no field.
TFSettings::TFSettings(TComponent* owner, TFDM* dm) : TForm(owner), dm_(dm) {
  SetName("FSettings");
  SetCaption(A(texts::kSettingsCaption));
  SetFormBorderStyle(bsDialog);
  SetBorderIcons(biSystemMenu);
  SetPosition(poMainFormCenter);
  Font()->SetName("Tahoma");
  Font()->SetHeight(-11);
  SetClientSize(kPageWidth + 8, 366);

  StatusBar = new TStatusBar(this);
  StatusBar->SetName("StatusBar");
  StatusBar->SetParent(this);
  StatusBar->SetAlign(alBottom);
  StatusBar->SetSimplePanel(true);
  StatusBar->SetAutoHint(true);

  PageControl = new TPageControl(this);
  PageControl->SetName("PageControl");
  PageControl->SetParent(this);
  PageControl->SetAlign(alClient);
  PageControl->SetStyle(tsFlatButtons);

  // Both sheets must exist before the page builders run, since each builder uses its sheet as the
  // parent of what it creates.
  CommonTabSheet = new TTabSheet(this);
  CommonTabSheet->SetName("CommonTabSheet");
  CommonTabSheet->SetPageControl(PageControl);
  CommonTabSheet->SetCaption(A(texts::kSettingsCommonPage));
  ConnectTabSheet = new TTabSheet(this);
  ConnectTabSheet->SetName("ConnectTabSheet");
  ConnectTabSheet->SetPageControl(PageControl);
  ConnectTabSheet->SetCaption(A(texts::kSettingsConnectPage));

  BuildCommonPage();
  BuildConnectPage();

  // FormCreate reads and fills controls of both pages, so it must not run before both builders
  // have finished.
  OnCreate = TNotifyEvent(this, &TFSettings::FormCreate);
  OnDestroy = TNotifyEvent(this, &TFSettings::FormDestroy);
}

void TFSettings::BuildCommonPage() {
  TWinControl* page = CommonTabSheet;
  SelectedPanel = SamplePanel(this, page, "SelectedPanel", 12);
  // The shape fills the panel and its brush holds the chosen background colour, both as the sample
  // shown and as the value Apply stores. It is added before the label, whose transparent text lies
  // over it.
  SelectedShape = new TShape(this);
  SelectedShape->SetName("SelectedShape");
  SelectedShape->SetParent(SelectedPanel);
  SelectedShape->SetAlign(alClient);
  SelectedShape->Pen()->SetStyle(psClear);
  SelectedShape->SetHint(A(texts::kSettingsSelectedHint));
  SelectedLabel = SampleLabel(this, SelectedPanel, "SelectedLabel", texts::kSettingsSelected);
  // The label covers part of the shape, so both carry the same hint.
  SelectedLabel->SetHint(A(texts::kSettingsSelectedHint));
  SelectedButton = NewButton(this, page, "SelectedButton", texts::kSettingsChange, nullptr, 244, 12);
  SelectedButton->OnClick = TNotifyEvent(this, &TFSettings::SelectedButtonClick);

  // This sample has no shape behind it, because the setting is a text colour: the label's font
  // holds the pending value.
  WrongPanel = SamplePanel(this, page, "WrongPanel", 46);
  WrongLabel = SampleLabel(this, WrongPanel, "WrongLabel", texts::kSettingsWrong);
  WrongLabel->SetHint(A(texts::kSettingsWrongHint));
  WrongButton = NewButton(this, page, "WrongButton", texts::kSettingsChange, nullptr, 244, 46);
  WrongButton->OnClick = TNotifyEvent(this, &TFSettings::WrongButtonClick);

  AddPercentLabeledEdit = new TLabeledEdit(this);
  AddPercentLabeledEdit->SetName("AddPercentLabeledEdit");
  AddPercentLabeledEdit->SetParent(page);
  AddPercentLabeledEdit->SetBounds(8, 102, 80, kEditHeight);
  AddPercentLabeledEdit->EditLabel()->SetCaption(A(texts::kSettingsAddPercent));
  AddPercentLabeledEdit->SetHint(A(texts::kSettingsAddPercentHint));
  // The change handlers on this page use CommonApplyButton, which is created further down. No text
  // or check mark may be set on these controls before that button exists; FormCreate fills them
  // once everything is built.
  AddPercentLabeledEdit->OnChange = TNotifyEvent(this, &TFSettings::AddPercentLabeledEditChange);

  ShowCliPriceEURCheckBox = new TCheckBox(this);
  ShowCliPriceEURCheckBox->SetName("ShowCliPriceEURCheckBox");
  ShowCliPriceEURCheckBox->SetParent(page);
  ShowCliPriceEURCheckBox->SetBounds(8, 136, 326, 17);
  ShowCliPriceEURCheckBox->SetCaption(A(texts::kSettingsCliPriceEUR));
  ShowCliPriceEURCheckBox->SetHint(A(texts::kSettingsCliPriceEURHint));
  ShowCliPriceEURCheckBox->OnClick = TNotifyEvent(this, &TFSettings::ShowCliPriceEURCheckBoxClick);

  CommonApplyButton = NewButton(this, page, "CommonApplyButton", texts::kSettingsApply, texts::kSettingsApplyHint,
                                kPageWidth - 2 * kButtonWidth - 14, 276);
  // Stays disabled until a handler on this page reports a change. FormCreate disables it again
  // after filling the controls.
  CommonApplyButton->SetEnabled(false);
  CommonApplyButton->OnClick = TNotifyEvent(this, &TFSettings::CommonApplyButtonClick);
  CommonCancelButton = NewButton(this, page, "CommonCancelButton", texts::kSettingsCancel,
                                 texts::kSettingsCancelHint, kPageWidth - kButtonWidth - 8, 276);
  CommonCancelButton->SetCancel(true);
  // Shared with the connection page, so cancelling here also drops edits pending in the settings
  // record.
  CommonCancelButton->OnClick = TNotifyEvent(this, &TFSettings::ConnectCancelButtonClick);
}

// Creates an edit bound to one column of the settings table and registers it with the page's post
// button. Without a data module the edit has no field, and ConnectApplyCanAction passes over it.
TQXDWLabeledEdit* TFSettings::DataEdit(TWinControl* parent, const char* name, const char* caption, const char* hint,
                                       const char* field, int left, int top, int width) {
  auto* edit = new TQXDWLabeledEdit(this);
  edit->SetName(name);
  edit->SetParent(parent);
  edit->SetLabelPosition(lpLeft);
  edit->SetBounds(left, top, width, kEditHeight);
  edit->EditLabel()->SetCaption(A(caption));
  edit->SetHint(A(hint));
  if (dm_) edit->SetField(dm_->Field(dm_->SettingsTable, field));
  edit->SetPostButton(ConnectApplyDWPostButton);
  return edit;
}

void TFSettings::BuildConnectPage() {
  TWinControl* page = ConnectTabSheet;
  // The post button comes first: every data edit registers with it.
  ConnectApplyDWPostButton = new TQXDWPostButton(this);
  ConnectApplyDWPostButton->SetName("ConnectApplyDWPostButton");
  ConnectApplyDWPostButton->SetParent(page);
  ConnectApplyDWPostButton->SetBounds(kPageWidth - 2 * kButtonWidth - 14, 276, kButtonWidth, kButtonHeight);
  ConnectApplyDWPostButton->SetCaption(A(texts::kSettingsApply));
  ConnectApplyDWPostButton->SetHint(A(texts::kSettingsApplyHint));
  ConnectApplyDWPostButton->SetDefault(false);
  if (dm_) ConnectApplyDWPostButton->SetDataSource(dm_->SettingsTable);
  // The hooks divide the work: CanActionProc can refuse the action while the user's texts are
  // still in the edits, OnBeforePost adds the proxy kind, which no bound control supplies, and
  // OnClick closes the dialog and logs in again if needed.
  ConnectApplyDWPostButton->CanActionProc =
      controls::TQXButtonCanActionProc(this, &TFSettings::ConnectApplyCanAction);
  ConnectApplyDWPostButton->OnBeforePost = TNotifyEvent(this, &TFSettings::ConnectApplyBeforePost);
  ConnectApplyDWPostButton->OnClick = TNotifyEvent(this, &TFSettings::ConnectApplyDWPostButtonClick);

  ServerDWLabeledEdit = DataEdit(page, "ServerDWLabeledEdit", texts::kSettingsServer1, texts::kSettingsServer1Hint,
                                 "SVR_NM", 96, 10, 138);
  PortDWLabeledEdit = DataEdit(page, "PortDWLabeledEdit", texts::kSettingsPort1, texts::kSettingsPort1Hint, "SVR_PRT",
                               286, 10, 50);
  Server2LabeledEdit = DataEdit(page, "Server2LabeledEdit", texts::kSettingsServer2, texts::kSettingsServer2Hint,
                                "SVR_NM1", 96, 38, 138);
  Port2LabeledEdit = DataEdit(page, "Port2LabeledEdit", texts::kSettingsPort2, texts::kSettingsPort2Hint, "SVR_PRT1",
                              286, 38, 50);
  UserDWLabeledEdit = DataEdit(page, "UserDWLabeledEdit", texts::kSettingsUser, texts::kSettingsUserHint, "USR_NM",
                               96, 66, 138);
  UserDWLabeledEdit->OnChange = TNotifyEvent(this, &TFSettings::UserDWLabeledEditChange);
  PasswordDWLabeledEdit = DataEdit(page, "PasswordDWLabeledEdit", texts::kSettingsPassword,
                                   texts::kSettingsPasswordHint, "USR_PSW", 96, 94, 138);
  PasswordDWLabeledEdit->SetPasswordChar('*');
  PasswordDWLabeledEdit->OnChange = TNotifyEvent(this, &TFSettings::PasswordDWLabeledEditChange);
  // Ports are the user's to choose only where the settings allow it.
  for (TQXDWLabeledEdit* port : {PortDWLabeledEdit, Port2LabeledEdit}) {
    // Both calls are undone in FormCreate when CustomPorts is true. The proxy port is not in this
    // list and stays open to the user.
    port->SetEnabled(false);
    port->SetReadOnly(true);
  }

  ProxyGroupBox = new TGroupBox(this);
  ProxyGroupBox->SetName("ProxyGroupBox");
  ProxyGroupBox->SetParent(page);
  ProxyGroupBox->SetBounds(8, 124, kPageWidth - 16, 144);
  ProxyGroupBox->SetCaption(A(texts::kSettingsProxyGroup));
  TWinControl* box = ProxyGroupBox;

  ProxyTypeLabel = new TLabel(this);
  ProxyTypeLabel->SetName("ProxyTypeLabel");
  ProxyTypeLabel->SetParent(box);
  ProxyTypeLabel->SetCaption(A(texts::kSettingsProxyType));
  ProxyTypeLabel->SetBounds(12, 24, 60, 13);
  // A plain combo box, not bound to a field: FormCreate selects the item from PRX_TP and
  // ConnectApplyBeforePost writes the index back.
  ProxyTypeComboBox = new TComboBox(this);
  ProxyTypeComboBox->SetName("ProxyTypeComboBox");
  ProxyTypeComboBox->SetParent(box);
  ProxyTypeComboBox->SetStyle(csDropDownList);
  ProxyTypeComboBox->SetBounds(76, 20, 150, kEditHeight);
  ProxyTypeComboBox->OnChange = TNotifyEvent(this, &TFSettings::ProxyTypeComboBoxChange);
  ProxyTypeLabel->SetFocusControl(ProxyTypeComboBox);

  ProxyServerDWLabeledEdit = DataEdit(box, "ProxyServerDWLabeledEdit", texts::kSettingsProxyServer,
                                      texts::kSettingsProxyServerHint, "PRX_NM", 76, 48, 150);
  ProxyPortDWLabeledEdit = DataEdit(box, "ProxyPortDWLabeledEdit", texts::kSettingsProxyPort,
                                    texts::kSettingsProxyPortHint, "PRX_PRT", 270, 48, 50);
  ProxyAuthDWCheckBox = new TQXDWCheckBox(this);
  ProxyAuthDWCheckBox->SetName("ProxyAuthDWCheckBox");
  ProxyAuthDWCheckBox->SetParent(box);
  ProxyAuthDWCheckBox->SetBounds(76, 74, 240, 17);
  ProxyAuthDWCheckBox->SetCaption(A(texts::kSettingsProxyAuth));
  // The check box is of another type than DataEdit makes, so its binding and its registration with
  // the post button are repeated here by hand.
  if (dm_) ProxyAuthDWCheckBox->SetField(dm_->Field(dm_->SettingsTable, "PRX_AUTH"));
  ProxyAuthDWCheckBox->SetPostButton(ConnectApplyDWPostButton);
  ProxyUserDWLabeledEdit = DataEdit(box, "ProxyUserDWLabeledEdit", texts::kSettingsProxyUser,
                                    texts::kSettingsProxyUserHint, "PRX_USR", 76, 94, 150);
  ProxyPasswDWLabeledEdit = DataEdit(box, "ProxyPasswDWLabeledEdit", texts::kSettingsProxyPassword,
                                     texts::kSettingsProxyPasswordHint, "PRX_PSW", 76, 118, 150);
  ProxyPasswDWLabeledEdit->SetPasswordChar('*');

  ConnectCancelButton = NewButton(this, page, "ConnectCancelButton", texts::kSettingsCancel,
                                  texts::kSettingsCancelHint, kPageWidth - kButtonWidth - 8, 276);
  // Each page has its own Cancel button, but both run the same handler, so the outcome does not
  // depend on the page shown.
  ConnectCancelButton->SetCancel(true);
  ConnectCancelButton->OnClick = TNotifyEvent(this, &TFSettings::ConnectCancelButtonClick);
}

// Loads the stored values into the finished controls. Filling them can fire their change events,
// so the common page's Apply button and PriceDisplayTouched are reset after that, not only at the
// start.
void TFSettings::FormCreate(TObject*) {
  PriceDisplayTouched = false;
  LoginChanged = false;
  if (TParamsList* params = Params()) params->LoadFormSettings(this, kPlacePosition, false);

  SelectedShape->Brush()->SetColor(SettingColor("SelColor", SelectedShape->Brush()->Color()));
  // Only the background of this sample can be chosen here. The text colour is looked up to make
  // the sample lifelike and is never written back.
  SelectedLabel->Font()->SetColor(KindColor(1));
  WrongLabel->Font()->SetColor(SettingColor("WrnColor", WrongLabel->Font()->Color()));

  // The cast to a whole number makes to_string give just digits and perhaps a minus, the form
  // ParseMarkup accepts when the user applies without touching the field.
  AddPercentLabeledEdit->SetText(std::to_string(static_cast<std::int64_t>(SettingsAddPercent())));
  ShowCliPriceEURCheckBox->SetChecked(SettingBoolean("CliPriceEUR"));
  if (SettingBoolean("CustomPorts")) {
    for (TQXDWLabeledEdit* port : {PortDWLabeledEdit, Port2LabeledEdit}) {
      port->SetEnabled(true);
      port->SetReadOnly(false);
    }
  }

  // What the values put in above made their change events do is no
  // change of the user's.
  PageControl->SetActivePage(CommonTabSheet);
  CommonApplyButton->SetEnabled(false);
  PriceDisplayTouched = false;

  // The position of an item is the number stored in PRX_TP, so reordering the list of kinds would
  // change the meaning of records already stored.
  for (const char* kind : texts::kSettingsProxyKinds) ProxyTypeComboBox->AddItem(A(kind));
  // Starts with nothing chosen; this remains so when the table is closed, the field is empty or
  // its number is outside the list.
  ProxyTypeComboBox->SetItemIndex(-1);
  if (dm_ && dm_->SettingsTable->Active()) {
    TQXCustomField* type = dm_->Field(dm_->SettingsTable, "PRX_TP");
    if (!type->IsEmpty()) {
      const std::int64_t number = type->AsInteger();
      // The range is tested on the 64-bit number before it is narrowed to int, so a large stored
      // value cannot turn into a valid index.
      if (number >= 0 && number < kProxyKindCount) ProxyTypeComboBox->SetItemIndex(static_cast<int>(number));
    }
  }
}

void TFSettings::FormDestroy(TObject*) {
  if (TParamsList* params = Params()) params->StoreFormPlacement(this, kPlacePosition);
}

// The picked colour lives only in the shape's brush until Apply writes it, so Cancel needs no undo
// for it. Leaving the colour dialog without a choice changes nothing and does not enable Apply.
void TFSettings::SelectedButtonClick(TObject*) {
  TColorDialog dialog(this);
  dialog.SetColor(SelectedShape->Brush()->Color());
  if (!dialog.Execute()) return;
  SelectedShape->Brush()->SetColor(dialog.Color());
  CommonApplyButton->SetEnabled(true);
}

void TFSettings::WrongButtonClick(TObject*) {
  TColorDialog dialog(this);
  dialog.SetColor(WrongLabel->Font()->Color());
  if (!dialog.Execute()) return;
  WrongLabel->Font()->SetColor(dialog.Color());
  CommonApplyButton->SetEnabled(true);
}

void TFSettings::AddPercentLabeledEditChange(TObject*) { CommonApplyButton->SetEnabled(true); }

void TFSettings::ShowCliPriceEURCheckBoxClick(TObject*) {
  CommonApplyButton->SetEnabled(true);
  // Records that the box was clicked, not that its value differs: a second click that restores the
  // old state still leaves this true.
  PriceDisplayTouched = true;
}

// The page is switched first, because a control on a hidden page cannot take the focus. The markup
// edit is the one control refused on the common page; any other belongs to the connection page.
// The focus moves after the message box has closed, and only if the control can take it.
void TFSettings::Refuse(TWinControl* control, const std::string& message) {
  PageControl->SetActivePage(control == AddPercentLabeledEdit ? CommonTabSheet : ConnectTabSheet);
  Application::Instance().MessageBox(message, Caption(), MB_OK | MB_ICONWARNING);
  if (control->CanFocus()) control->SetFocus();
}

void TFSettings::CommonApplyButtonClick(TObject*) {
  // The markup is checked before anything is written, so that a refused
  // markup leaves every setting as it was and the dialog open with the
  // user's text to correct.
  std::int64_t markup = 0;
  if (!ParseMarkup(AddPercentLabeledEdit->Text(), markup)) {
    Refuse(AddPercentLabeledEdit,
           Format(A(texts::kSettingsBadMarkup), {static_cast<int>(kMinAddPercent), static_cast<int>(kMaxAddPercent)}));
    return;
  }
  if (TParamsList* params = Params()) {
    // The names and types must match what FormCreate reads back: the colours as integers,
    // CliPriceEUR as a Boolean.
    params->WriteValue("Settings", "SelColor", TVariant::Integer(SelectedShape->Brush()->Color()));
    params->WriteValue("Settings", "AddPercent", TVariant::Int64(markup));
    params->WriteValue("Settings", "WrnColor", TVariant::Integer(WrongLabel->Font()->Color()));
    params->WriteValue("Settings", "CliPriceEUR", TVariant::Boolean(ShowCliPriceEURCheckBox->Checked()));
  }
  SetModalResult(mrOk);
}

void TFSettings::ConnectCancelButtonClick(TObject*) {
  // The bound edits may have left changes pending in the record, and closing the dialog alone
  // would not take them back.
  if (dm_) CancelOrRefresh(dm_->SettingsTable);
  SetModalResult(mrCancel);
}

// The combo box is not registered with the post button, so a change of the proxy kind has to
// enable it here.
void TFSettings::ProxyTypeComboBoxChange(TObject*) { ConnectApplyDWPostButton->SetEnabled(true); }

void TFSettings::ConnectApplyCanAction(TObject*, bool& canAction) {
  // The fields would refuse these texts only after the user's input had
  // been replaced by the record's values, or cut them to their length
  // without a word: each is checked here first, while nothing is stored.
  for (TQXDWLabeledEdit* edit : {ServerDWLabeledEdit, PortDWLabeledEdit, Server2LabeledEdit, Port2LabeledEdit,
                                 UserDWLabeledEdit, PasswordDWLabeledEdit, ProxyServerDWLabeledEdit,
                                 ProxyPortDWLabeledEdit, ProxyUserDWLabeledEdit, ProxyPasswDWLabeledEdit}) {
    // Only what the user typed is judged. A text that came from the record unchanged is passed
    // over, so an old value cannot block saving another field.
    if (!edit->Modified() || !edit->Field()) continue;
    const std::string text = edit->Text();
    const bool port = edit == PortDWLabeledEdit || edit == Port2LabeledEdit || edit == ProxyPortDWLabeledEdit;
    if (port) {
      // A good port moves on to the next edit without the length test below. An empty one counts
      // as good, so a port can be removed.
      if (ValidPortText(text)) continue;
      // The edit's hint serves as the field's name in the message, so rewording a hint also
      // rewords this text.
      Refuse(edit, Format(A(texts::kSettingsBadPort), {edit->Hint(), kMinPort, kMaxPort}));
    } else {
      const int length = edit->Field()->MaxLength();
      // A length of zero or less is taken as no limit. The size counts bytes: with a limit of 20,
      // a text of 20 bytes passes and one of 21 is refused.
      if (length <= 0 || static_cast<int>(text.size()) <= length) continue;
      Refuse(edit, Format(A(texts::kSettingsTooLong), {edit->Hint(), length}));
    }
    // The first bad edit ends the check, so the user gets one message and the focus stays on that
    // edit. canAction is only ever lowered here; when all texts pass it keeps the value the caller
    // gave it.
    canAction = false;
    return;
  }
}

void TFSettings::ConnectApplyBeforePost(TObject*) {
  // No item chosen (a stored kind this dialog does not know) keeps the
  // stored kind.
  if (dm_ && ProxyTypeComboBox->ItemIndex() >= 0)
    dm_->Field(dm_->SettingsTable, "PRX_TP")->SetAsInteger(ProxyTypeComboBox->ItemIndex());
}

void TFSettings::ConnectApplyDWPostButtonClick(TObject*) {
  // Set before Relogin, so the dialog already counts as accepted while the connect command runs.
  SetModalResult(mrOk);
  // LoginChanged is set by the user name and password edits alone; a changed server, port or proxy
  // does not start a new login from here.
  if (LoginChanged) Relogin();
}

void TFSettings::Relogin() {
  // The main window is reached through the dialog's owner, so a dialog with another owner, or
  // none, never logs in again. A connect button that is not down means there is no connection to
  // renew.
  auto* main = dynamic_cast<TFMain*>(Owner());
  if (!main || !main->ConnectSpeedButton->Down()) return;
  // The connect command with its button raised connects afresh: the data
  // client is configured again from the record and logs in with the new
  // user name and password. A failure is the connect command's to report.
  main->Client->SetActive(false);
  // Button and action are both reset before Execute, since the command decides from that state
  // what to do.
  main->ConnectSpeedButton->SetDown(false);
  main->MainConnectAction->SetChecked(false);
  main->MainConnectAction->Execute();
}

void TFSettings::UserDWLabeledEditChange(TObject*) {
  // A change event from an edit that is not marked as modified does not count as a new login.
  if (UserDWLabeledEdit->Modified()) LoginChanged = true;
}

void TFSettings::PasswordDWLabeledEditChange(TObject*) {
  if (PasswordDWLabeledEdit->Modified()) LoginChanged = true;
}

void ShowSettingsDialog(bool& changed, TFMain* owner, TFDM* dm) {
  // Cleared first, so the caller reads false after a cancel and also if building or showing the
  // dialog raises.
  changed = false;
  std::unique_ptr<TFSettings> dialog(Construct<TFSettings>(owner, dm));
  // The flag is read while the dialog still exists and only after it was accepted: a click on the
  // price option followed by Cancel reports no change.
  if (dialog->ShowModal() == mrOk) changed = dialog->PriceDisplayTouched;
}

}  // namespace qx::client
