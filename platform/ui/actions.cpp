/*
 * Runs commands and keeps whatever shows them in step. A changed property of an action ends in
 * Change, which calls back the clients that action links have registered. Executing a
 * TCustomAction updates it first, then tries the list's handler, the action's own handler and last
 * a target found from the focus, stopping at the first that takes it. An action and its list point
 * at each other, and SetActionList is where both sides are changed together.
 */
#include "platform/ui/actions.h"

#include <algorithm>

#include "platform/ui/controls.h"
#include "platform/ui/forms.h"
#include "platform/ui/graphics.h"
#include "platform/ui/menus.h"

namespace qx::platform {

void TCommandProperties::SetChecked(bool checked) {
  if (checked == checked_) return;
  checked_ = checked;
  // checked_ is already set here, so clients told that the others were unchecked find this one
  // checked. This one's own report comes last.
  if (checked) UncheckGroup();
  PropertiesChanged();
}

// Writing the fields directly also bypasses UncheckGroup, so others in the receiver's group keep
// their checks.
void TCommandProperties::ShowCommand(const TCommandProperties& source) {
  caption_ = source.caption_;
  hint_ = source.hint_;
  enabled_ = source.enabled_;
  visible_ = source.visible_;
  checked_ = source.checked_;
  shortCut_ = source.shortCut_;
  imageIndex_ = source.imageIndex_;
  PropertiesChanged();
}

TBasicAction::TBasicAction(TComponent* owner) : TComponent(owner) {}

TBasicAction::~TBasicAction() { Teardown(); }

void TBasicAction::BeforeDestruction() {
  TComponent::BeforeDestruction();
  clients_.clear();
}

// An assigned handler counts as having handled the action whatever it did, which keeps
// TCustomAction from going on to targets.
bool TBasicAction::Execute() {
  if (!OnExecute.Assigned()) return false;
  OnExecute(this);
  return true;
}

bool TBasicAction::Update() {
  if (!OnUpdate.Assigned()) return false;
  OnUpdate(this);
  return true;
}

bool TBasicAction::HandlesTarget(TObject*) { return false; }
void TBasicAction::ExecuteTarget(TObject*) {}
void TBasicAction::UpdateTarget(TObject*) {}

namespace {

// Offers the action to the control that has the focus, its parents and its
// form in turn (the active form when nothing has the focus), then to the
// main form; true when one of them was its target.
bool OfferToTargets(TBasicAction* action, bool execute) {
  // Collected innermost first: for a focused edit in a panel on a form that is edit, panel, form.
  std::vector<TObject*> targets;
  TControl* focused = TScreen::Instance().ActiveControl();
  for (TControl* c = focused; c; c = c->Parent()) targets.push_back(c);
  if (!focused)
    if (TCustomForm* form = TScreen::Instance().ActiveForm()) targets.push_back(form);
  // The main form may already be in the chain or be the active form; the search keeps it from
  // being asked twice.
  if (TCustomForm* main = TApplication::Instance().MainForm())
    if (std::find(targets.begin(), targets.end(), main) == targets.end()) targets.push_back(main);
  for (TObject* target : targets) {
    if (!action->HandlesTarget(target)) continue;
    if (execute)
      action->ExecuteTarget(target);
    else
      action->UpdateTarget(target);
    return true;
  }
  return false;
}

}  // namespace

void TBasicAction::RegisterClient(TObject* client, void (*changed)(TObject*, TBasicAction*)) {
  // Registering again replaces the earlier callback, so a client has one entry and is told once
  // per change.
  UnregisterClient(client);
  clients_.push_back({client, changed});
}

void TBasicAction::UnregisterClient(TObject* client) {
  clients_.erase(std::remove_if(clients_.begin(), clients_.end(), [&](const Client& c) { return c.client == client; }),
                 clients_.end());
}

void TBasicAction::Change() {
  // A client may go while being told: walk a copy.
  std::vector<Client> clients = clients_;
  // The live list is searched before each call. If A's callback unregisters B, the copy still
  // holds B, but B is passed over and C is told next. A client registered meanwhile waits for the
  // next change.
  for (const Client& c : clients)
    if (std::any_of(clients_.begin(), clients_.end(), [&](const Client& k) { return k.client == c.client; }))
      c.changed(c.client, this);
}

// ---------------------------------------------------------------------------

TCustomAction::TCustomAction(TComponent* owner) : TBasicAction(owner) {
  if (auto* list = dynamic_cast<TCustomActionList*>(owner)) SetActionList(list);
}

TCustomAction::~TCustomAction() { Teardown(); }

void TCustomAction::BeforeDestruction() {
  // The list holds plain pointers, so the action must leave it before it is gone.
  SetActionList(nullptr);
  TBasicAction::BeforeDestruction();
}

void TCustomAction::SetActionList(TCustomActionList* list) {
  // Setting the same list again keeps the action's place in it and adds no second entry.
  if (list == actionList_) return;
  if (actionList_) {
    auto& a = actionList_->actions_;
    a.erase(std::remove(a.begin(), a.end(), this), a.end());
    actionList_->RemoveFreeNotification(this);
  }
  actionList_ = list;
  if (list) {
    list->actions_.push_back(this);
    list->FreeNotification(this);
  }
}

// SetChecked(false) never calls UncheckGroup, so this does not recurse. Members that are already
// unchecked return early and report nothing.
void TCustomAction::UncheckGroup() {
  if (GroupIndex() <= 0 || !actionList_) return;
  for (TCustomAction* other : actionList_->actions_)
    if (other != this && other->GroupIndex() == GroupIndex()) other->SetChecked(false);
}

bool TCustomAction::Update() {
  if (actionList_) {
    bool handled = false;
    actionList_->OnUpdate(this, handled);
    if (handled) return true;
  }
  return TBasicAction::Update() || OfferToTargets(this, false);
}

bool TCustomAction::Execute() {
  // Update comes before the Enabled test so that an update handler can enable or disable the
  // action for this very call.
  Update();
  if (!Enabled()) return false;
  // Handlers run after the toggle and so read the new state. Executing a checked action unchecks
  // it, which can leave its group with none checked.
  if (AutoCheck()) SetChecked(!Checked());
  if (actionList_) {
    bool handled = false;
    actionList_->OnExecute(this, handled);
    if (handled) return true;
  }
  return TBasicAction::Execute() || OfferToTargets(this, true);
}

const TMetaClass& TCustomAction::StaticClass() {
  // TBasicAction publishes nothing, so TComponent is named as the parent here.
  static const TMetaClass meta = TMetaClass::Of<TCustomAction, TComponent>("TCustomAction", [](auto& b) {
    b.String("Category", &TCustomAction::Category, &TCustomAction::SetCategory);
    Publish(b);
  });
  return meta;
}

const TMetaClass& TAction::StaticClass() {
  static const TMetaClass meta = TMetaClass::Of<TAction, TCustomAction>("TAction", [](auto&) {});
  return meta;
}

// ---------------------------------------------------------------------------

TCustomActionList::TCustomActionList(TComponent* owner) : TComponent(owner) {}

TCustomActionList::~TCustomActionList() { Teardown(); }

// SetActionList erases the action from actions_, so each pass shortens the vector until it is
// empty; an iterator over it would be invalidated.
void TCustomActionList::BeforeDestruction() {
  while (!actions_.empty()) actions_.back()->SetActionList(nullptr);
  TComponent::BeforeDestruction();
}

void TCustomActionList::SetImages(TImageList* images) {
  if (images_) images_->RemoveFreeNotification(this);
  images_ = images;
  if (images) images->FreeNotification(this);
}

bool TCustomActionList::IsShortCut(std::uint16_t key, TShiftState shift) {
  TShortCut wanted = ShortCut(key, shift);
  // Zero is also the ShortCut of an action that has none; without this test it would match all of
  // those.
  if (!wanted) return false;
  std::vector<TCustomAction*> actions = actions_;
  for (TCustomAction* a : actions) {
    if (a->ShortCut() != wanted) continue;
    // Brings Enabled up to date before it is read. A disabled match is passed over, so a later
    // action with the same shortcut can still answer.
    a->Update();
    if (!a->Enabled()) continue;
    // The first enabled match decides: its result is returned even when false.
    return a->Execute();
  }
  return false;
}

void TCustomActionList::UpdateActions() {
  // An update handler may take actions off the list, so a copy is walked and a pointer is looked
  // up in the live list before it is used.
  std::vector<TCustomAction*> actions = actions_;
  for (TCustomAction* a : actions)
    if (std::find(actions_.begin(), actions_.end(), a) != actions_.end()) a->Update();
}

void TCustomActionList::Notification(TComponent* component, TOperation operation) {
  TComponent::Notification(component, operation);
  if (operation != TOperation::opRemove) return;
  if (component == images_) images_ = nullptr;
  if (auto* a = dynamic_cast<TCustomAction*>(component); a && a->ActionList() == this) a->SetActionList(nullptr);
}

const TMetaClass& TCustomActionList::StaticClass() {
  static const TMetaClass meta = TMetaClass::Of<TCustomActionList, TComponent>("TCustomActionList", [](auto& b) {
    b.Component("Images", &TCustomActionList::Images, &TCustomActionList::SetImages);
  });
  return meta;
}

const TMetaClass& TActionList::StaticClass() {
  static const TMetaClass meta = TMetaClass::Of<TActionList, TCustomActionList>("TActionList", [](auto&) {});
  return meta;
}

// ---------------------------------------------------------------------------

TActionLink::TActionLink(TControl* control, TBasicAction* action) : client_(control), action_(action) {
  // The registration brings property changes and the free notification concerns the action's end;
  // the destructor takes both back.
  action->RegisterClient(control, &TActionLink::Changed);
  action->FreeNotification(control);
}

TActionLink::TActionLink(TMenuItem* item, TBasicAction* action) : client_(item), action_(action) {
  action->RegisterClient(item, &TActionLink::Changed);
  action->FreeNotification(item);
}

TActionLink::~TActionLink() {
  // The action is used here, so it must outlive the link: whoever holds the link has to drop it
  // before the action is gone.
  action_->UnregisterClient(client_);
  if (auto* c = dynamic_cast<TComponent*>(client_)) action_->RemoveFreeNotification(c);
}

void TActionLink::Changed(TObject* client, TBasicAction* action) {
  if (auto* control = dynamic_cast<TControl*>(client))
    control->ActionChange(action, false);
  else if (auto* item = dynamic_cast<TMenuItem*>(client))
    item->ActionChange(action);
}

}  // namespace qx::platform
