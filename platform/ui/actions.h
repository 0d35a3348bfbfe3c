// Actions: commands with a caption, hint, shortcut, enabling and checking
// that menu items, buttons and tool buttons show; the controls linked to an
// action follow its changes and execute it when clicked. An action list
// holds the actions of a form and answers the form's shortcuts.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/class_info.h"
#include "platform/components.h"
#include "platform/ui/types.h"

namespace qx::platform {

class TControl;
class TMenuItem;
class TCustomActionList;
class TImageList;

using TActionEvent = TEvent<void(TObject* Action, bool& Handled)>;

// What an action and the menu items that show commands have in common:
// caption, hint, enabling, visibility, checking within a group, shortcut
// and image. Each change is reported through PropertiesChanged.
class TCommandProperties {
 public:
  TCommandProperties(const TCommandProperties&) = delete;
  TCommandProperties& operator=(const TCommandProperties&) = delete;

  const std::string& Caption() const { return caption_; }
  void SetCaption(const std::string& caption) { Set(caption_, caption); }
  const std::string& Hint() const { return hint_; }
  void SetHint(const std::string& hint) { Set(hint_, hint); }
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool enabled) { Set(enabled_, enabled); }
  bool Visible() const { return visible_; }
  void SetVisible(bool visible) { Set(visible_, visible); }
  bool Checked() const { return checked_; }
  // Checking one of a group unchecks the others of its group.
  void SetChecked(bool checked);
  int GroupIndex() const { return groupIndex_; }
  void SetGroupIndex(int index) { groupIndex_ = index; }
  bool AutoCheck() const { return autoCheck_; }
  void SetAutoCheck(bool on) { autoCheck_ = on; }
  TShortCut ShortCut() const { return shortCut_; }
  void SetShortCut(TShortCut shortCut) { Set(shortCut_, shortCut); }
  int ImageIndex() const { return imageIndex_; }
  void SetImageIndex(int index) { Set(imageIndex_, index); }

 protected:
  TCommandProperties() = default;
  virtual ~TCommandProperties() = default;
  virtual void PropertiesChanged() = 0;
  // Unchecks the others of this one's group (each kind has its own).
  virtual void UncheckGroup() {}
  // Takes what an action shows (not its group or AutoCheck), then reports
  // one change.
  void ShowCommand(const TCommandProperties& source);
  // Unchecks without a report (the caller reports once for the group).
  void ClearChecked() { checked_ = false; }

  // Publishes the properties for a class that has them.
  template <class C>
  static void Publish(TClassBuilder<C>& b) {
    using P = TCommandProperties;
    b.Boolean("AutoCheck", &P::AutoCheck, &P::SetAutoCheck).Default(false);
    b.String("Caption", &P::Caption, &P::SetCaption);
    b.Boolean("Checked", &P::Checked, &P::SetChecked).Default(false);
    b.Boolean("Enabled", &P::Enabled, &P::SetEnabled).Default(true);
    b.Integer("GroupIndex", &P::GroupIndex, &P::SetGroupIndex).Default(0);
    b.String("Hint", &P::Hint, &P::SetHint);
    b.Integer("ImageIndex", &P::ImageIndex, &P::SetImageIndex).Default(-1);
    b.Integer("ShortCut", &P::ShortCut, &P::SetShortCut).Default(0);
    b.Boolean("Visible", &P::Visible, &P::SetVisible).Default(true);
  }

 private:
  template <class T>
  void Set(T& field, const T& value) {
    if (field == value) return;
    field = value;
    PropertiesChanged();
  }
  std::string caption_;
  std::string hint_;
  bool enabled_ = true;
  bool visible_ = true;
  bool checked_ = false;
  int groupIndex_ = 0;
  bool autoCheck_ = false;
  TShortCut shortCut_ = 0;
  int imageIndex_ = -1;
};

class TBasicAction : public TComponent {
 public:
  explicit TBasicAction(TComponent* owner);
  ~TBasicAction() override;
  void BeforeDestruction() override;

  TNotifyEvent OnExecute;
  TNotifyEvent OnUpdate;

  // Runs the action; true when something handled it.
  virtual bool Execute();
  // Lets OnUpdate set the action's state; true when handled.
  virtual bool Update();

  // An action made for targets (a data source's first or last, say) acts
  // on the control that has the focus, one of its parents or its form
  // when no handler of its own runs: whether it acts on that target, and
  // acting on it or taking its state from it.
  virtual bool HandlesTarget(TObject* target);
  virtual void ExecuteTarget(TObject* target);
  virtual void UpdateTarget(TObject* target);

  // Clients follow the action: it tells them of every change.
  void RegisterClient(TObject* client, void (*changed)(TObject* client, TBasicAction* action));
  void UnregisterClient(TObject* client);

 protected:
  void Change();

 private:
  struct Client {
    TObject* client;
    void (*changed)(TObject*, TBasicAction*);
  };
  std::vector<Client> clients_;
};

class TCustomAction : public TBasicAction, public TCommandProperties {
 public:
  explicit TCustomAction(TComponent* owner);
  ~TCustomAction() override;
  void BeforeDestruction() override;

  TCustomActionList* ActionList() const { return actionList_; }
  void SetActionList(TCustomActionList* list);
  const std::string& Category() const { return category_; }
  void SetCategory(const std::string& c) { category_ = c; }

  // Nothing (false) while disabled; AutoCheck toggles Checked first. The
  // list's OnExecute, else the action's own, else a target.
  bool Execute() override;
  // The list's OnUpdate, else the action's own, else a target.
  bool Update() override;
  QX_PUBLISHED();

 protected:
  void PropertiesChanged() override { Change(); }
  // The group: actions of the same list with the same GroupIndex above 0.
  void UncheckGroup() override;

 private:
  TCustomActionList* actionList_ = nullptr;
  std::string category_;
};

class TAction : public TCustomAction {
 public:
  explicit TAction(TComponent* owner) : TCustomAction(owner) {}
  QX_PUBLISHED();
};

class TCustomActionList : public TComponent {
 public:
  explicit TCustomActionList(TComponent* owner);
  ~TCustomActionList() override;
  void BeforeDestruction() override;

  int ActionCount() const { return static_cast<int>(actions_.size()); }
  TCustomAction* Actions(int index) const { return actions_.at(static_cast<std::size_t>(index)); }
  TImageList* Images() const { return images_; }
  void SetImages(TImageList* images);

  // Executes the enabled action with that shortcut; true when one ran.
  bool IsShortCut(std::uint16_t key, TShiftState shift);
  // Updates every action (the application does it when idle).
  void UpdateActions();

  TActionEvent OnExecute;
  TActionEvent OnUpdate;

  void Notification(TComponent* component, TOperation operation) override;
  QX_PUBLISHED();

 private:
  friend class TCustomAction;
  std::vector<TCustomAction*> actions_;
  TImageList* images_ = nullptr;
};

class TActionList : public TCustomActionList {
 public:
  explicit TActionList(TComponent* owner) : TCustomActionList(owner) {}
  QX_PUBLISHED();
};

// The tie between a control or menu item and its action.
class TActionLink {
 public:
  TActionLink(TControl* control, TBasicAction* action);
  TActionLink(TMenuItem* item, TBasicAction* action);
  ~TActionLink();
  TActionLink(const TActionLink&) = delete;
  TActionLink& operator=(const TActionLink&) = delete;
  TBasicAction* Action() const { return action_; }

 private:
  static void Changed(TObject* client, TBasicAction* action);
  TObject* client_;
  TBasicAction* action_;
};

}  // namespace qx::platform
