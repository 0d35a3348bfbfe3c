// Push buttons bound to a data source, and the post button that writes the
// changed field-bound controls of its form in one go.
//
// A data button follows its source's notification codes: the start of an
// edit or an append enables it again (to the value last assigned), the
// codes that end or replace an edit (controls enabled, refreshed, deleted,
// cancelled, posted with a key change, scrolled) disable it. It acts only
// while the source is open and its controls are enabled.
//
// The post button collects, in the form's component order, every edit,
// lookup combo box, memo, check box, date picker and combo box that names
// it as its PostButton and was changed by the user, stores them all and
// posts once, inside a table transaction when the table asks for one. The
// source's linked controls are held for the whole write and released on
// every path, a refused value included, so that every control shows what
// the record holds afterwards and no notification level is left lowered.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "components/data_source.h"
#include "platform/ui/stdctrls.h"

namespace qx::controls {

using components::TQXComDataSource;
using platform::TComponent;

// A data button's veto: clearing CanAction makes the click do nothing.
using TQXButtonCanActionProc = platform::TEvent<void(TObject* Sender, bool& CanAction)>;

class TQXButton : public platform::TButton {
 public:
  explicit TQXButton(TComponent* owner);
  void BeforeDestruction() override;

  TQXComDataSource* DataSource() const { return dataSource_; }
  void SetDataSource(TQXComDataSource* source);
  // Remembers the value; the source's codes enable the button again only
  // up to it.
  void SetEnabled(bool enabled) override;
  bool EnabledValue() const { return enabledValue_; }

  // Follows the code the source is delivering (nothing while it is closed).
  virtual void DataSourceNotify();
  // True unless CanActionProc refuses.
  virtual bool CanAction();
  // What the button makes of the source's state when it is first painted;
  // nothing here.
  virtual void UpdateState() {}

  // When CanClick answers True: DoAction, then the button's own click
  // (OnClick, the modal result to the form); otherwise nothing.
  void Click() override;

  TQXButtonCanActionProc CanActionProc;

  void Notification(TComponent* component, platform::TOperation operation) override;
  QX_PUBLISHED();

 protected:
  // Not while designing; a source that is open, its controls enabled, and
  // CanAction.
  virtual bool CanClick();
  virtual void DoAction() = 0;
  void VisibleChanged() override;
  void NativePainting() override;
  // Enables or disables the button without remembering the value.
  void ShowEnabled(bool enabled) { platform::TButton::SetEnabled(enabled); }

 private:
  void LinkNotify(TComponent*);
  TQXComDataSource* dataSource_ = nullptr;
  bool firstPaint_ = true;
  bool notifying_ = false;
  bool enabledValue_ = true;
};

class TQXDWPostButton : public TQXButton {
 public:
  explicit TQXDWPostButton(TComponent* owner);

  // OnBeforePost, when assigned.
  virtual void DoBeforePost();
  // While the source is open: enabled (up to the value last assigned) when
  // it is editing or inserting, else disabled.
  void UpdateState() override;
  // The data button's click; the button is disabled afterwards whether or
  // not the click acted, and whether or not the write succeeded.
  void Click() override;

  // The controls collected for the click under way; empty between clicks.
  const std::vector<TComponent*>& CollectedControls() const { return controls_; }

  platform::TNotifyEvent OnBeforePost;
  QX_PUBLISHED();

 protected:
  // Also needs a form to collect the controls from.
  bool CanClick() override;
  // Collects the changed controls bound to this button and writes them
  // with one post; with none and no OnBeforePost, posts an edit under way.
  void DoAction() override;

 private:
  // The collected controls' stores, in order, then one post.
  void PostAll();
  // Releases the held notifications (every linked control shows the
  // record again); runs on every path of the write. After a failure it
  // first puts the record back in edit with the user's changes.
  void AfterPostAll(bool failed);
  // After a failed write that the rollback took away with the edit it
  // began: the record is edited again and every collected control but the
  // refused one stored again, so that one wrong value never throws away the
  // rest of the user's input.
  void RestoreEdit();
  void Collect(platform::TCustomForm* form);

  std::vector<TComponent*> controls_;
  std::vector<std::function<void()>> stores_;
  std::int32_t savedControlsLevel_ = 0;
  // Whether PostAll lowered the controls level, so that only a level this
  // click took is given back.
  bool controlsHeld_ = false;
  // The collected control whose store is under way (the refused one after a
  // failure); -1 outside the stores.
  int refused_ = -1;
};

}  // namespace qx::controls
