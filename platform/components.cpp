/*
 * Implements the ownership tree of components, the loading phase, ordered collections and the
 * registry of global roots. An owner deletes its components, and each insertion or removal travels
 * down the tree through Notification; FreeNotification links components outside that tree so that
 * they hear of each other's end. Deletion runs BeforeDestruction first, while the object is whole,
 * and the destructors repeat the teardown for objects that were not deleted that way. A loader
 * marks components as loading until EndLoading calls Loaded on them. Collections number their
 * items and merge changes between BeginUpdate and EndUpdate into one Update.
 */
#include "platform/components.h"

#include <algorithm>

#include "platform/codepage.h"

namespace qx::platform {

namespace {

template <class T>
void Erase(std::vector<T*>& list, T* item) {
  list.erase(std::remove(list.begin(), list.end(), item), list.end());
}

}  // namespace

// ---------------------------------------------------------------------------

void* TPersistent::operator new(std::size_t size) { return ::operator new(size); }

// A delete expression picks the destroying overload below; this plain form frees the memory when a
// constructor throws inside a new expression.
void TPersistent::operator delete(void* memory) { ::operator delete(memory); }

// With a destroying delete the language leaves destruction to this function. That lets
// BeforeDestruction run before any destructor has stripped the derived parts. The memory address
// must be taken before the destructor, because dynamic_cast needs a living object.
void TPersistent::operator delete(TPersistent* p, std::destroying_delete_t) {
  p->BeforeDestruction();
  // The complete object, for a pointer to a base subobject.
  void* memory = dynamic_cast<void*>(p);
  p->~TPersistent();
  ::operator delete(memory);
}

// The default hands the copy to the source, so a pair of classes can be supported from either
// side: the target overrides Assign or the source overrides AssignTo. If neither does, AssignTo
// throws.
void TPersistent::Assign(const TPersistent& source) { source.AssignTo(*this); }

void TPersistent::AssignTo(TPersistent& dest) const {
  throw EConvertError("Cannot assign a " + ClassName() + " to a " + dest.ClassName());
}

std::string TPersistent::GetNamePath() const {
  std::string path;
  if (TPersistent* owner = GetOwner()) path = owner->GetNamePath();
  return path.empty() ? ClassName() : path;
}

// ASCII only, whatever the ANSI page: "Edit1" and "_x" pass, while "1Edit", an empty name or one
// with a Cyrillic letter fails.
bool IsValidIdent(std::string_view name) {
  auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; };
  if (name.empty() || !letter(name[0])) return false;
  return std::all_of(name.begin() + 1, name.end(), [&](char c) { return letter(c) || (c >= '0' && c <= '9'); });
}

// ---------------------------------------------------------------------------

TComponent::TComponent(TComponent* owner) {
  // Runs inside the base constructor, so the owner's Notification handlers see a plain TComponent
  // with no name yet, not the derived class.
  if (owner) owner->InsertComponent(this);
}

// A local or a member of a class that overrides nothing reaches here with
// the teardown still to do.
TComponent::~TComponent() { Teardown(); }

void TComponent::BeforeDestruction() {
  // Teardown can be reached from delete and again from a destructor; the second entry must do
  // nothing.
  if (teardownStarted_) return;
  teardownStarted_ = true;
  // Marked before anyone is notified, so handlers can already test Destroying. It may be set
  // already, by an owner or by TDataModule.
  if (!Destroying()) MarkDestroying();
  // Everyone who asked hears of the removal while this object is whole.
  while (!freeNotifies_.empty()) {
    // Both ends of the link are cut before the call, and the list is read afresh each round, so a
    // handler may add or drop links freely.
    TComponent* other = freeNotifies_.back();
    freeNotifies_.pop_back();
    Erase(other->freeNotifies_, this);
    other->Notification(this, TOperation::opRemove);
  }
  DestroyComponents();
  if (owner_) owner_->RemoveComponent(this);
  // Without this the loader would later call Loaded on, or clear flags in, a destroyed component.
  if (loader_) loader_->Forget(this);
  loader_ = nullptr;
}

// Marks the whole subtree. The recursion ends because InsertComponent refuses ownership loops.
void TComponent::MarkDestroying() {
  state_ |= csDestroying;
  for (TComponent* c : components_) c->MarkDestroying();
}

void TComponent::SetState(TComponentState flags, bool on) {
  if (on)
    state_ |= flags;
  else
    state_ &= static_cast<TComponentState>(~flags);
}

// Both checks come before the assignment, so a throw leaves the old name in place. An empty name
// is allowed.
void TComponent::SetName(const std::string& name) {
  if (name == name_) return;
  if (!name.empty() && !IsValidIdent(name)) throw EComponentError("'" + name + "' is not a valid component name");
  if (owner_)
    owner_->ValidateRename(this, name_, name);
  else
    ValidateRename(nullptr, name_, name);
  name_ = name;
}

void TComponent::ValidateRename(TComponent* component, const std::string& curName, const std::string& newName) {
  // A change of case alone, "edit1" to "Edit1", skips the search, as does clearing the name. A
  // null component, passed when there is no owner, has no siblings to clash with.
  if (component && !newName.empty() && !SameIdent(curName, newName) && component->owner_ == this) {
    TComponent* found = FindComponent(newName);
    if (found && found != component) throw EComponentError("A component named " + newName + " already exists");
  }
}

TComponent* TComponent::Component(int index) const {
  if (index < 0 || index >= ComponentCount())
    throw EListError("List index out of bounds (" + std::to_string(index) + ")");
  return components_[static_cast<std::size_t>(index)];
}

int TComponent::ComponentIndex() const {
  if (!owner_) return -1;
  auto& list = owner_->components_;
  return static_cast<int>(std::find(list.begin(), list.end(), this) - list.begin());
}

// The index is the final position, and out-of-range values are clamped. Moving A to 2 in A, B, C
// erases it first, leaving B, C, and then inserts it at the end.
void TComponent::SetComponentIndex(int index) {
  if (!owner_) return;
  auto& list = owner_->components_;
  int count = static_cast<int>(list.size());
  index = std::clamp(index, 0, count - 1);
  int current = ComponentIndex();
  if (current == index) return;
  list.erase(list.begin() + current);
  list.insert(list.begin() + index, this);
}

TComponent* TComponent::FindComponent(std::string_view name) const {
  // Unnamed components may be numerous, so an empty name must match none of them.
  if (name.empty()) return nullptr;
  for (TComponent* c : components_)
    if (SameIdent(c->name_, name)) return c;
  return nullptr;
}

// Everything that can refuse the component is tested before it leaves its old owner, so a refusal
// changes nothing.
void TComponent::InsertComponent(TComponent* component) {
  if (component->owner_ == this) return;
  // An owner that owned itself, directly or through its components, would
  // destroy and notify round the loop without end.
  for (const TComponent* up = this; up; up = up->owner_)
    if (up == component) throw EComponentError("A component cannot own itself or one of its owners");
  if (!component->name_.empty() && FindComponent(component->name_))
    throw EComponentError("A component named " + component->name_ + " already exists");
  if (component->owner_) component->owner_->RemoveComponent(component);
  Insert(component);
  // A component created for a root that is loading joins its loader.
  if (loader_ && loader_->Root() == this) loader_->Add(component);
  // Sent after linking, so the new component is among those that hear of its own insertion.
  Notification(component, TOperation::opInsert);
}

void TComponent::RemoveComponent(TComponent* component) {
  if (component->owner_ != this) return;
  // Sent before unlinking, so the departing component still hears it and its owner_ is still set.
  Notification(component, TOperation::opRemove);
  Remove(component);
}

void TComponent::Insert(TComponent* component) {
  components_.push_back(component);
  component->owner_ = this;
}

void TComponent::Remove(TComponent* component) {
  Erase(components_, component);
  component->owner_ = nullptr;
}

void TComponent::DestroyComponents() {
  while (!components_.empty()) {
    TComponent* last = components_.back();
    // The siblings hear of the removal before the component goes.
    RemoveComponent(last);
    // RemoveComponent has already cleared owner_, so the component's own teardown does not notify
    // this owner a second time.
    delete last;
  }
}

// The link is mutual, so whichever side dies first tells the other. The calls bounce between the
// two until each finds the other in its list, which ends the recursion.
void TComponent::FreeNotification(TComponent* component) {
  if (!component || component == this) return;
  if (std::find(freeNotifies_.begin(), freeNotifies_.end(), component) == freeNotifies_.end()) {
    freeNotifies_.push_back(component);
    component->FreeNotification(this);
  }
  state_ |= csFreeNotification;
}

void TComponent::RemoveFreeNotification(TComponent* component) {
  if (!component) return;
  Erase(freeNotifies_, component);
  Erase(component->freeNotifies_, this);
}

void TComponent::Notification(TComponent* component, TOperation operation) {
  // Drops the mutual link first, so neither side keeps a pointer to the other after the removal.
  if (operation == TOperation::opRemove && component) RemoveFreeNotification(component);
  // A handler may destroy components of ours: walk a copy and skip the
  // ones that left meanwhile.
  std::vector<TComponent*> owned = components_;
  for (auto it = owned.rbegin(); it != owned.rend(); ++it) {
    if (std::find(components_.begin(), components_.end(), *it) == components_.end()) continue;
    (*it)->Notification(component, operation);
  }
}

// EndLoading relies on this to clear csLoading, so an override must call it or the component stays
// in the loading state.
void TComponent::Loaded() { state_ &= static_cast<TComponentState>(~csLoading); }

void TComponent::GetChildren(std::vector<TComponent*>& /*children*/, TComponent* /*root*/) const {}

// ---------------------------------------------------------------------------

TComponentLoader::TComponentLoader(TComponent* root, bool withOwned) : root_(root) {
  Add(root_);
  if (withOwned)
    for (TComponent* c : root_->components_) Add(c);
}

// If EndLoading never ran, for example after an exception, the flags are cleared here without
// calling Loaded.
TComponentLoader::~TComponentLoader() {
  for (TComponent* c : loaded_) {
    if (!c) continue;
    if (!ended_) c->SetState(csLoading | csReading, false);
    c->loader_ = nullptr;
  }
}

void TComponentLoader::Add(TComponent* component) {
  // A component belongs to one loader at a time, and the first to claim it keeps it.
  if (ended_ || component->loader_) return;
  component->loader_ = this;
  component->SetState(csLoading | csReading, true);
  loaded_.push_back(component);
}

void TComponentLoader::Forget(TComponent* component) {
  // The entry is blanked, not erased, so the positions EndLoading is walking do not shift.
  std::replace(loaded_.begin(), loaded_.end(), component, static_cast<TComponent*>(nullptr));
  if (component == root_) root_ = nullptr;
}

void TComponentLoader::EndLoading() {
  if (ended_) return;
  // Set first, so that components created inside a Loaded call cannot join the list being walked.
  ended_ = true;
  // csReading is cleared on all of them before the first Loaded call, so no Loaded sees a
  // neighbour still marked as reading. The Loading test below skips components whose Loaded has
  // already run.
  for (TComponent* c : loaded_)
    if (c) c->SetState(csReading, false);
  // Loaded may destroy components of the list; they forget themselves
  // (their entry becomes null), so walk by index.
  for (std::size_t i = 0; i < loaded_.size(); ++i)
    if (TComponent* c = loaded_[i]; c && c->Loading()) c->Loaded();
}

// ---------------------------------------------------------------------------

TCollectionItem::TCollectionItem(TCollection* collection) { SetCollection(collection); }

// After a delete expression BeforeDestruction has already detached the item, so this acts only for
// items destroyed in other ways.
TCollectionItem::~TCollectionItem() {
  if (collection_) collection_->RemoveItem(this, TCollectionNotification::cnExtracting);
}

void TCollectionItem::BeforeDestruction() {
  if (collection_) collection_->RemoveItem(this, TCollectionNotification::cnExtracting);
}

// Leaves the old collection before joining the new one, which gives the item a fresh id. Null just
// detaches it.
void TCollectionItem::SetCollection(TCollection* collection) {
  if (collection == collection_) return;
  if (collection_) collection_->RemoveItem(this, TCollectionNotification::cnExtracting);
  if (collection) collection->InsertItem(this);
}

int TCollectionItem::Index() const {
  if (!collection_) return -1;
  auto& items = collection_->items_;
  return static_cast<int>(std::find(items.begin(), items.end(), this) - items.begin());
}

void TCollectionItem::SetIndex(int index) {
  if (collection_) collection_->MoveItem(this, index);
}

std::string TCollectionItem::DisplayName() const { return ClassName(); }

// For the third item of a collection whose path is "Grid1.Columns" this gives "Grid1.Columns[2]".
std::string TCollectionItem::GetNamePath() const {
  if (!collection_) return ClassName();
  return collection_->GetNamePath() + "[" + std::to_string(Index()) + "]";
}

void TCollectionItem::Changed(bool allItems) {
  if (collection_) collection_->ItemChanged(allItems ? nullptr : this);
}

TPersistent* TCollectionItem::GetOwner() const { return collection_; }

TCollection::TCollection(TItemClass itemClass, TPersistent* owner) : itemClass_(itemClass), owner_(owner) {}

TCollection::~TCollection() {
  // Keeps Update from being called while the collection is going away. Each item is unlinked
  // before its deletion, so it does not call back into RemoveItem.
  ++updateCount_;
  while (!items_.empty()) {
    TCollectionItem* last = items_.back();
    items_.pop_back();
    last->collection_ = nullptr;
    delete last;
  }
}

TCollectionItem* TCollection::Items(int index) const {
  if (index < 0 || index >= Count()) throw EListError("List index out of bounds (" + std::to_string(index) + ")");
  return items_[static_cast<std::size_t>(index)];
}

TCollectionItem* TCollection::Add() {
  // The factory's constructor joins the item to this collection.
  return itemClass_.create(this);
}

// The item joins at the end and then moves, so Notify sees it in last place. Outside a BeginUpdate
// block this can mean two Update calls.
TCollectionItem* TCollection::Insert(int index) {
  TCollectionItem* item = Add();
  item->SetIndex(index);
  return item;
}

void TCollection::Delete(int index) {
  TCollectionItem* item = Items(index);
  // Notify runs twice for a deletion: here with cnDeleting, then with cnExtracting when the dying
  // item removes itself.
  Notify(item, TCollectionNotification::cnDeleting);
  delete item;
}

// The update block turns the separate removals into one Update. EndUpdate must also run on a
// throw, or the collection would stay silent from then on.
void TCollection::Clear() {
  if (items_.empty()) return;
  BeginUpdate();
  try {
    while (!items_.empty()) Delete(Count() - 1);
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

TCollectionItem* TCollection::FindItemID(int id) const {
  for (TCollectionItem* item : items_)
    if (item->id_ == id) return item;
  return nullptr;
}

void TCollection::BeginUpdate() { ++updateCount_; }

void TCollection::EndUpdate() {
  if (updateCount_ > 0) --updateCount_;
  if (updateCount_ == 0 && pendingChange_) {
    // Cleared before the call, so a change made inside Update is not lost.
    pendingChange_ = false;
    Update(nullptr);
  }
}

void TCollection::Changed() {
  if (updateCount_ == 0)
    Update(nullptr);
  else
    pendingChange_ = true;
}

// Inside an update block the identity of the item is dropped, and the closing Update reports a
// change to the whole collection.
void TCollection::ItemChanged(TCollectionItem* item) {
  if (updateCount_ == 0)
    Update(item);
  else
    pendingChange_ = true;
}

// List, back pointer and id are set before Notify, so a handler can use all three. When the item
// joins from its constructor, its derived part does not exist yet.
void TCollection::InsertItem(TCollectionItem* item) {
  items_.push_back(item);
  item->collection_ = this;
  item->id_ = nextId_++;
  Notify(item, TCollectionNotification::cnAdded);
  Changed();
}

void TCollection::RemoveItem(TCollectionItem* item, TCollectionNotification action) {
  auto it = std::find(items_.begin(), items_.end(), item);
  // An item that is not in the list is ignored, which makes repeated removal harmless.
  if (it == items_.end()) return;
  Notify(item, action);
  // Notify may have moved items: look again.
  items_.erase(std::find(items_.begin(), items_.end(), item));
  item->collection_ = nullptr;
  Changed();
}

void TCollection::MoveItem(TCollectionItem* item, int index) {
  int current = item->Index();
  index = std::clamp(index, 0, Count() - 1);
  if (current < 0 || current == index) return;
  items_.erase(items_.begin() + current);
  items_.insert(items_.begin() + index, item);
  Changed();
}

void TCollection::Assign(const TPersistent& source) {
  auto* other = dynamic_cast<const TCollection*>(&source);
  if (!other) {
    TPersistent::Assign(source);
    return;
  }
  // Clear would otherwise empty the source before it was copied.
  if (other == this) return;
  BeginUpdate();
  try {
    Clear();
    // If an item fails to assign, the old items are gone and those copied so far remain.
    for (TCollectionItem* item : other->items_) Add()->Assign(*item);
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

std::string TCollection::GetNamePath() const {
  if (!owner_ || propName_.empty()) return ClassName();
  std::string ownerPath = owner_->GetNamePath();
  return ownerPath.empty() ? propName_ : ownerPath + "." + propName_;
}

// ---------------------------------------------------------------------------

namespace {
// Does not own the roots: each must be unregistered before it dies. The static is created on first
// use, so registration works during static initialisation too.
std::vector<TComponent*>& Globals() {
  static std::vector<TComponent*> roots;
  return roots;
}
}  // namespace

void RegisterGlobalComponent(TComponent* root) {
  auto& roots = Globals();
  if (std::find(roots.begin(), roots.end(), root) == roots.end()) roots.push_back(root);
}

void UnregisterGlobalComponent(TComponent* root) { Erase(Globals(), root); }

// The earliest registered root wins if several share a name.
TComponent* FindGlobalComponent(std::string_view name) {
  if (name.empty()) return nullptr;
  for (TComponent* root : Globals())
    if (SameIdent(root->Name(), name)) return root;
  return nullptr;
}

// A live reference: creating or destroying a data module changes the list under a caller that is
// iterating over it.
const std::vector<TComponent*>& GlobalComponents() { return Globals(); }

TDataModule::TDataModule(TComponent* owner) : TComponent(owner) { RegisterGlobalComponent(this); }

TDataModule::~TDataModule() {
  Teardown();
  UnregisterGlobalComponent(this);
}

void TDataModule::AfterConstruction() { OnCreate(this); }

void TDataModule::BeforeDestruction() {
  if (!Destroying()) {
    // Comes before OnDestroy, so the handler sees the flag set while the module's components still
    // exist.
    MarkDestroying();
    OnDestroy(this);
  }
  // Taken out of the registry before its components go, so a lookup cannot find a module that is
  // half dismantled. The destructor repeats this without effect.
  UnregisterGlobalComponent(this);
  TComponent::BeforeDestruction();
}

}  // namespace qx::platform
