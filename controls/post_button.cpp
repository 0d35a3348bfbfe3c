/*
 * Keeps push buttons in step with a data source and lets one of them write a form's changed
 * controls with a single post. Notifications enter through LinkNotify and end in ShowEnabled,
 * while a click passes CanClick, DoAction and then the base class's click. The post button's
 * DoAction gathers one store function per changed control, PostAll runs them, and AfterPostAll
 * ends the write, replaying stores through RestoreEdit after a failure.
 */
#include "controls/post_button.h"

#include "components/fields.h"
#include "components/table.h"
#include "controls/choice_controls.h"
#include "controls/data_controls.h"
#include "controls/lookup_combo.h"
#include "platform/class_info.h"
#include "platform/ui/forms.h"
#include "tables/storage/data_array.h"

namespace qx::controls {

using namespace platform;

namespace {

bool SourceEditing(TQXComDataSource* source) {
  const std::uint8_t state = source->State();
  return state == qdsEdit || state == qdsInsert;
}

}  // namespace

// ---------------------------------------------------------------------------
// TQXButton

TQXButton::TQXButton(TComponent* owner) : TButton(owner) {}

void TQXButton::BeforeDestruction() {
  // Unlinks while the object is still whole, since unlinking can end in a virtual DataSourceNotify
  // call; with no source left that call returns at once.
  SetDataSource(nullptr);
  TButton::BeforeDestruction();
}

void TQXButton::SetDataSource(TQXComDataSource* source) {
  if (source == dataSource_) return;
  RelinkDataSource(this, dataSource_, source, &TQXButton::LinkNotify);
  if (!Loading()) DataSourceNotify();
}

void TQXButton::SetEnabled(bool enabled) {
  enabledValue_ = enabled;
  TButton::SetEnabled(enabled);
}

void TQXButton::Notification(TComponent* component, TOperation operation) {
  TButton::Notification(component, operation);
  if (operation == TOperation::opRemove && component == dataSource_) SetDataSource(nullptr);
}

void TQXButton::LinkNotify(TComponent*) {
  // The flag keeps a notification raised inside DataSourceNotify from entering it again. A hidden
  // button ignores the source, and VisibleChanged catches up when it is shown.
  if (Visible() && !notifying_) WithFlag(notifying_, [this] { DataSourceNotify(); });
}

void TQXButton::DataSourceNotify() {
  if (!components::IsDataSourceActive(dataSource_)) return;
  switch (dataSource_->NotifyCode()) {
    case components::qncAppended:
    case components::qncEditStarted:
      ShowEnabled(enabledValue_);
      break;
    case components::qncControlsEnabled:
    case components::qncRefreshed:
    case components::qncDeleted:
    case components::qncCancelled:
    case components::qncKeyPosted:
    case components::qncScrolled:
      ShowEnabled(false);
      break;
    default:
      break;
  }
}

bool TQXButton::CanAction() {
  bool can = true;
  if (CanActionProc) CanActionProc(this, can);
  return can;
}

bool TQXButton::CanClick() {
  if (Designing() || !components::IsDataSourceActive(dataSource_)) return false;
  // The veto is asked last, so CanActionProc runs only for an open source whose controls are
  // enabled.
  return dataSource_->ControlsEnabled() && CanAction();
}

void TQXButton::Click() {
  if (!CanClick()) return;
  // If the action throws, the base click is not reached, so neither OnClick nor the modal result
  // follows a failed write.
  DoAction();
  TButton::Click();
}

void TQXButton::VisibleChanged() {
  TButton::VisibleChanged();
  if (Visible()) DataSourceNotify();
}

void TQXButton::NativePainting() {
  if (!firstPaint_ || Designing()) return;
  // Cleared before UpdateState, whose change of the enabled state can ask for another paint.
  firstPaint_ = false;
  UpdateState();
}

// ---------------------------------------------------------------------------
// TQXDWPostButton

TQXDWPostButton::TQXDWPostButton(TComponent* owner) : TQXButton(owner) {
  SetCaption("&Apply");
  SetHint("Apply changes");
  SetDefault(true);
  SetModalResult(mrOk);
}

void TQXDWPostButton::DoBeforePost() {
  if (OnBeforePost) OnBeforePost(this);
}

void TQXDWPostButton::UpdateState() {
  TQXComDataSource* source = DataSource();
  if (!components::IsDataSourceActive(source)) return;
  ShowEnabled(SourceEditing(source) ? EnabledValue() : false);
}

bool TQXDWPostButton::CanClick() { return TQXButton::CanClick() && ParentForm() != nullptr; }

void TQXDWPostButton::Click() {
  try {
    TQXButton::Click();
  } catch (...) {
    SetEnabled(false);
    throw;
  }
  SetEnabled(false);
}

void TQXDWPostButton::Collect(TCustomForm* form) {
  controls_.clear();
  stores_.clear();
  // Keeps both lists in step, so index i means the same control in each; refused_ relies on that.
  // The stores hold bare pointers and must not outlive the write.
  auto take = [this](TComponent* control, std::function<void()> store) {
    controls_.push_back(control);
    stores_.push_back(std::move(store));
  };
  // The kinds in the order they are told apart; a labelled edit is an edit.
  for (TComponent* component : form->Components()) {
    if (auto* edit = dynamic_cast<TQXDWEdit*>(component)) {
      if (edit->PostButton() == this && edit->Modified()) take(edit, [edit] { edit->StoreText(); });
    } else if (auto* lookup = dynamic_cast<TQXDWLookupComboBox*>(component)) {
      if (lookup->PostButton() == this && lookup->Modified()) take(lookup, [lookup] { lookup->StorePending(true); });
    } else if (auto* memo = dynamic_cast<TQXDWMemo*>(component)) {
      if (memo->PostButton() == this && memo->Modified()) take(memo, [memo] { memo->StoreText(); });
    } else if (auto* box = dynamic_cast<TQXDWCheckBox*>(component)) {
      if (box->PostButton() == this && box->Modified()) take(box, [box] { box->StoreValue(); });
    } else if (auto* picker = dynamic_cast<TQXDWDateTimePicker*>(component)) {
      if (picker->PostButton() == this && picker->Modified()) take(picker, [picker] { picker->StoreValue(); });
    } else if (auto* combo = dynamic_cast<TQXDWComboBox*>(component)) {
      if (combo->PostButton() == this && combo->Modified()) take(combo, [combo] { combo->StoreValue(); });
    }
  }
}

void TQXDWPostButton::DoAction() {
  TQXComDataSource* source = DataSource();
  Collect(ParentForm());
  // A handler alone is enough to start the write, because it may change fields itself before the
  // post.
  if (!controls_.empty() || OnBeforePost) {
    // Stays true unless PostAll runs to its end, so a throw from a store, the handler or the post
    // counts as a failure.
    bool failed = true;
    components::ExecuteInTransaction(
        source, true,
        [&] {
          PostAll();
          failed = false;
        },
        nullptr, [&] { AfterPostAll(failed); });
  } else if (SourceEditing(source)) {
    source->Post();
  }
}

void TQXDWPostButton::PostAll() {
  TQXComDataSource* source = DataSource();
  // The level is saved and flagged ahead of the steps below, so AfterPostAll can give it back
  // whichever of them fails.
  savedControlsLevel_ = source->DisableControls(true);
  controlsHeld_ = true;
  components::StartEditing(*source);
  for (std::size_t i = 0; i < stores_.size(); ++i) {
    // Set before the store runs, so a throw leaves its index behind. If the second of three stores
    // refuses, refused_ stays 1 and RestoreEdit replays 0 and 2.
    refused_ = static_cast<int>(i);
    stores_[i]();
  }
  // From here a failure belongs to no single control, so RestoreEdit would replay every store.
  refused_ = -1;
  DoBeforePost();
  source->Post();
}

void TQXDWPostButton::RestoreEdit() {
  TQXComDataSource* source = DataSource();
  if (!components::IsDataSourceActive(source) || SourceEditing(source)) return;
  components::StartEditing(*source);
  for (std::size_t i = 0; i < stores_.size(); ++i) {
    if (static_cast<int>(i) == refused_) continue;
    try {
      stores_[i]();
    } catch (...) {
      // A value refused now leaves its field as it was; the rest still
      // count, and the error the user sees is the first one.
    }
  }
}

void TQXDWPostButton::AfterPostAll(bool failed) {
  if (failed && controlsHeld_) {
    // Must come before the lists are emptied, since it runs the stores again. Its own error is
    // dropped so that the cleanup below is reached.
    try {
      RestoreEdit();
    } catch (...) {
    }
  }
  refused_ = -1;
  controls_.clear();
  stores_.clear();
  if (!controlsHeld_) return;
  controlsHeld_ = false;
  // Released last, so the linked controls show the restored edit. The link may have been cleared
  // during the write, hence the test.
  if (TQXComDataSource* source = DataSource()) source->EnableControls(savedControlsLevel_);
}

// ---------------------------------------------------------------------------
// Form streaming

const TMetaClass& TQXButton::StaticClass() {
  static const TMetaClass meta = TMetaClass::Of<TQXButton, TButton>("TQXButton", [](TClassBuilder<TQXButton>&) {});
  return meta;
}

const TMetaClass& TQXDWPostButton::StaticClass() {
  static const TMetaClass meta =
      TMetaClass::Of<TQXDWPostButton, TQXButton>("TQXDWPostButton", [](TClassBuilder<TQXDWPostButton>& b) {
        using P = TQXDWPostButton;
        b.Component("DataSource", &P::DataSource, &P::SetDataSource);
        // The defaults stated here and for ModalResult must match what the constructor sets.
        b.Boolean("Default", &P::Default, &P::SetDefault).Default(1);
        b.Enum("ModalResult", ModalResultType(), &P::ModalResult, &P::SetModalResult).Default(mrOk);
        b.Event("CanActionProc", "TQXButtonCanActionProc", &P::CanActionProc);
        b.Event("OnBeforePost", "TNotifyEvent", &P::OnBeforePost);
      });
  return meta;
}

}  // namespace qx::controls
