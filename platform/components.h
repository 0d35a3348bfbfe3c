// The component model the forms, controls and data components stand on:
// persistent objects, components with an owner and a name, free
// notification, the loading protocol, method-pointer events, collections and
// the registry of forms and data modules that streams refer to by name.
//
// Ownership and destruction. A component is owned by at most one other
// component, which destroys it; owned components are destroyed last to
// first. Destruction is two-phase, so that code which must see the whole
// object runs while it is whole: `delete` (or Free) first calls the virtual
// BeforeDestruction, which tells every component that asked for a free
// notification, destroys the owned components and leaves the owner (whose
// siblings hear "component removed"), and only then runs the destructors.
// A class that needs its owned components or its own overrides during
// teardown does that work in BeforeDestruction, before calling the base.
//
// `delete` is the only place that knows the whole object before any
// destructor has run, which is why the teardown hangs on TPersistent's
// destroying operator delete rather than on a destructor: a destructor runs
// after the more derived parts are gone. A component with automatic storage
// (a local dialog, a member) is never deleted, so its destructors start the
// teardown instead: every class that overrides BeforeDestruction calls
// Teardown() first in its destructor, and the most derived one to do so runs
// it while its own state (its child list, its pages, its handlers) is still
// there; the bases find it done. A class of the program's own that overrides
// BeforeDestruction, or whose OnDestroy handler reads its members, does the
// same when it may live as a local.
//
// Nothing here knows a toolkit: the widget layer (platform/ui/) builds on it.
#pragma once

#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/conversion_error.h"
#include "platform/object.h"

namespace qx::platform {

class TMetaClass;

// Raised for a bad or duplicate component name, a bad collection index and
// an impossible assignment.
class EComponentError : public Exception {
 public:
  using Exception::Exception;
};
class EListError : public Exception {
 public:
  using Exception::Exception;
};

// ---------------------------------------------------------------------------
// Events: an object and one of its member functions, so that a handler can
// be compared with another ("is this handler assigned, is it this one") and
// with its code alone ("the same routine on any object").

template <class Signature>
class TEvent;

template <class R, class... Args>
class TEvent<R(Args...)> {
 public:
  TEvent() = default;
  TEvent(std::nullptr_t) {}  // NOLINT: reads as "no handler"
  template <class C, class M>
  TEvent(C* object, R (M::*method)(Args...)) : data_(static_cast<M*>(object)) {
    static_assert(std::is_base_of_v<M, C>, "the method belongs to the object's class");
    using Method = R (M::*)(Args...);
    static_assert(sizeof(Method) <= sizeof(code_), "member pointer fits the event");
    std::memcpy(code_, &method, sizeof(Method));
    invoke_ = &Invoke<M>;
  }

  bool Assigned() const { return invoke_ != nullptr; }
  explicit operator bool() const { return Assigned(); }
  // Calls the handler; an unassigned event does nothing (and gives R{}).
  R operator()(Args... args) const {
    if (!invoke_) {
      if constexpr (std::is_void_v<R>)
        return;
      else
        return R{};
    }
    return invoke_(*this, std::forward<Args>(args)...);
  }
  // The object the handler runs on.
  void* Data() const { return data_; }
  // Same object and same routine.
  bool operator==(const TEvent& other) const { return data_ == other.data_ && SameCode(other); }
  bool operator!=(const TEvent& other) const { return !(*this == other); }
  // Same routine, on whatever object.
  bool SameCode(const TEvent& other) const {
    return invoke_ == other.invoke_ && std::memcmp(code_, other.code_, sizeof(code_)) == 0;
  }

 private:
  struct Probe {
    void f();
  };
  template <class M>
  static R Invoke(const TEvent& e, Args... args) {
    R (M::*method)(Args...);
    std::memcpy(&method, e.code_, sizeof(method));
    return (static_cast<M*>(e.data_)->*method)(std::forward<Args>(args)...);
  }

  void* data_ = nullptr;
  R (*invoke_)(const TEvent&, Args...) = nullptr;
  alignas(void*) unsigned char code_[2 * sizeof(void (Probe::*)())] = {};
};

using TNotifyEvent = TEvent<void(TObject* Sender)>;

// ---------------------------------------------------------------------------

// An object that can copy itself from another and names itself in error
// texts. Deleting one runs BeforeDestruction first (see the top of the file).
class TPersistent : public TObject {
 public:
  TPersistent() = default;
  TPersistent(const TPersistent&) = default;
  TPersistent& operator=(const TPersistent&) = default;

  // Copies source into this object; raises EConvertError when neither side
  // knows how ("Cannot assign a TA to a TB").
  virtual void Assign(const TPersistent& source);
  // Dotted path that names the object in its root ("Grid.Columns[2]").
  virtual std::string GetNamePath() const;
  // The published properties of the object's class (for streaming).
  virtual const TMetaClass& ClassInfo() const;
  static const TMetaClass& StaticClass();

  // Runs before any destructor while the object is whole.
  virtual void BeforeDestruction() {}

  // delete runs BeforeDestruction, then the destructors, then frees. The
  // class allocates through its own operator new so that the pair matches;
  // the plain delete frees an object whose construction threw (the
  // destroying one must not run on an object that never existed).
  static void* operator new(std::size_t size);
  static void operator delete(void* memory);
  void operator delete(TPersistent* p, std::destroying_delete_t);

 protected:
  // Assign falls back to the source's AssignTo; the base raises.
  virtual void AssignTo(TPersistent& dest) const;
  // The object this one belongs to, for GetNamePath.
  virtual TPersistent* GetOwner() const { return nullptr; }
};

// Component state flags.
enum TComponentStateFlag : std::uint16_t {
  csLoading = 0x0001,
  csReading = 0x0002,
  csWriting = 0x0004,
  csDestroying = 0x0008,
  csDesigning = 0x0010,
  csUpdating = 0x0020,
  csFreeNotification = 0x0040,
};
using TComponentState = std::uint16_t;

enum class TOperation { opInsert, opRemove };

class TComponentLoader;

class TComponent : public TPersistent {
 public:
  explicit TComponent(TComponent* owner = nullptr);
  ~TComponent() override;
  TComponent(const TComponent&) = delete;
  TComponent& operator=(const TComponent&) = delete;

  // Same as delete.
  void Free() { delete this; }

  TComponent* Owner() const { return owner_; }
  const std::string& Name() const { return name_; }  // ANSI
  // Empty or an identifier (letters, digits, "_", not starting with a
  // digit) unique, without regard to case, among the owner's components.
  virtual void SetName(const std::string& name);
  std::intptr_t Tag() const { return tag_; }
  void SetTag(std::intptr_t tag) { tag_ = tag; }

  // Owned components in creation order.
  const std::vector<TComponent*>& Components() const { return components_; }
  int ComponentCount() const { return static_cast<int>(components_.size()); }
  TComponent* Component(int index) const;
  // Position in the owner's list; -1 without owner.
  int ComponentIndex() const;
  void SetComponentIndex(int index);
  // The owned component of that name (case-insensitive), or nullptr.
  TComponent* FindComponent(std::string_view name) const;

  // Takes component over from its current owner (if any).
  void InsertComponent(TComponent* component);
  // Gives up ownership; the component then has no owner.
  void RemoveComponent(TComponent* component);
  // Destroys the owned components, last to first.
  void DestroyComponents();

  // Asks to hear (through Notification with opRemove) when component is
  // destroyed; the request holds both ways.
  void FreeNotification(TComponent* component);
  void RemoveFreeNotification(TComponent* component);

  TComponentState ComponentState() const { return state_; }
  bool Loading() const { return (state_ & csLoading) != 0; }
  bool Destroying() const { return (state_ & csDestroying) != 0; }
  bool Designing() const { return (state_ & csDesigning) != 0; }

  // Called once loading ends (properties set); clears csLoading.
  virtual void Loaded();

  // Streaming: the components a stream writes inside this one, and the
  // component that contains this one when it is read back.
  virtual void GetChildren(std::vector<TComponent*>& children, TComponent* root) const;
  virtual TComponent* GetParentComponent() const { return nullptr; }
  virtual void SetParentComponent(TComponent* /*parent*/) {}

  std::string GetNamePath() const override { return name_; }
  const TMetaClass& ClassInfo() const override;
  static const TMetaClass& StaticClass();

  void BeforeDestruction() override;

  // Broadcast of insertions and removals; the base forwards to every owned
  // component and drops a free-notification link to a removed component.
  virtual void Notification(TComponent* component, TOperation operation);

 protected:
  // Raises when newName is taken among this component's owned components.
  virtual void ValidateRename(TComponent* component, const std::string& curName, const std::string& newName);
  // Marks this component and everything it owns as being destroyed.
  void MarkDestroying();
  // Starts the teardown from a destructor when delete has not (a local or a
  // member); see the top of the file.
  void Teardown() {
    if (!teardownStarted_) BeforeDestruction();
  }
  void SetState(TComponentState flags, bool on);

 private:
  friend class TComponentLoader;
  void Insert(TComponent* component);
  void Remove(TComponent* component);

  TComponent* owner_ = nullptr;
  std::string name_;
  std::intptr_t tag_ = 0;
  TComponentState state_ = 0;
  bool teardownStarted_ = false;
  std::vector<TComponent*> components_;
  std::vector<TComponent*> freeNotifies_;
  TComponentLoader* loader_ = nullptr;
};

// True for an ASCII identifier: a letter or "_" then letters, digits, "_".
bool IsValidIdent(std::string_view name);

// Creates an object and runs its AfterConstruction hook when it has one (a
// form's OnCreate fires there), destroying it again when that raises.
template <class T, class... Args>
T* Construct(Args&&... args) {
  T* object = new T(std::forward<Args>(args)...);
  if constexpr (requires { object->AfterConstruction(); }) {
    try {
      object->AfterConstruction();
    } catch (...) {
      delete object;
      throw;
    }
  }
  return object;
}

// The loading protocol of a root and its owned components: while a loader
// is active every component it covers carries csLoading (and csReading), so
// setters can tell that they run from a stream or a form's construction;
// components created with the root as owner meanwhile join. EndLoading
// clears csReading and calls Loaded on each, in the order they joined (the
// root first). A loader destroyed without EndLoading (construction failed)
// clears the flags without calling Loaded.
class TComponentLoader {
 public:
  // withOwned: the root's components join at once (a form built in code);
  // a stream reader adds only the components it reads.
  explicit TComponentLoader(TComponent* root, bool withOwned = true);
  ~TComponentLoader();
  TComponentLoader(const TComponentLoader&) = delete;
  TComponentLoader& operator=(const TComponentLoader&) = delete;

  void Add(TComponent* component);
  void EndLoading();
  TComponent* Root() const { return root_; }

 private:
  friend class TComponent;
  void Forget(TComponent* component);

  TComponent* root_;
  std::vector<TComponent*> loaded_;
  bool ended_ = false;
};

// ---------------------------------------------------------------------------
// Collections: ordered items owned by their collection.

class TCollection;

class TCollectionItem : public TPersistent {
 public:
  explicit TCollectionItem(TCollection* collection);
  ~TCollectionItem() override;
  TCollectionItem(const TCollectionItem&) = delete;
  TCollectionItem& operator=(const TCollectionItem&) = delete;

  TCollection* Collection() const { return collection_; }
  // Moves the item to another collection (nullptr: into none).
  void SetCollection(TCollection* collection);
  int Index() const;
  // Moves the item within its collection.
  virtual void SetIndex(int index);
  // Number unique within the collection, given when the item joins it.
  int ID() const { return id_; }
  virtual std::string DisplayName() const;
  std::string GetNamePath() const override;
  const TMetaClass& ClassInfo() const override;
  static const TMetaClass& StaticClass();
  void BeforeDestruction() override;

 protected:
  // Tells the collection that this item (or, allItems, every item) changed.
  void Changed(bool allItems);
  TPersistent* GetOwner() const override;

 private:
  friend class TCollection;
  TCollection* collection_ = nullptr;
  int id_ = 0;
};

enum class TCollectionNotification { cnAdded, cnExtracting, cnDeleting };

class TCollection : public TPersistent {
 public:
  // The class of the items: how to make one in a collection, and its
  // published properties (a stream checks item properties against them
  // before it creates any item).
  struct TItemClass {
    TCollectionItem* (*create)(TCollection*);
    const TMetaClass& (*info)();
  };
  template <class T>
  static TItemClass ItemClassOf() {
    return {[](TCollection* c) -> TCollectionItem* { return new T(c); }, &T::StaticClass};
  }

  explicit TCollection(TItemClass itemClass, TPersistent* owner = nullptr);
  ~TCollection() override;
  TCollection(const TCollection&) = delete;
  TCollection& operator=(const TCollection&) = delete;

  int Count() const { return static_cast<int>(items_.size()); }
  // Raises EListError for an index outside the list.
  TCollectionItem* Items(int index) const;
  TCollectionItem* Add();
  TCollectionItem* Insert(int index);
  // Destroys the item at index.
  void Delete(int index);
  void Clear();
  TCollectionItem* FindItemID(int id) const;
  int NextID() const { return nextId_; }

  // Changes inside an update are reported once, by EndUpdate.
  void BeginUpdate();
  void EndUpdate();
  int UpdateCount() const { return updateCount_; }

  // Copies the other collection's items (cleared first, inside an update).
  void Assign(const TPersistent& source) override;
  std::string GetNamePath() const override;
  const TMetaClass& ClassInfo() const override;
  static const TMetaClass& StaticClass();
  const TMetaClass& ItemClassInfo() const { return itemClass_.info(); }
  // The name of the property that holds this collection in its owner
  // ("Columns"), for name paths; empty until the owner sets it.
  const std::string& PropName() const { return propName_; }
  void SetPropName(std::string name) { propName_ = std::move(name); }

 protected:
  // item changed; nullptr: the collection as a whole changed.
  virtual void Update(TCollectionItem* /*item*/) {}
  virtual void Notify(TCollectionItem* /*item*/, TCollectionNotification /*action*/) {}
  void Changed();
  TPersistent* GetOwner() const override { return owner_; }

 private:
  friend class TCollectionItem;
  void InsertItem(TCollectionItem* item);
  void RemoveItem(TCollectionItem* item, TCollectionNotification action);
  void MoveItem(TCollectionItem* item, int index);
  void ItemChanged(TCollectionItem* item);

  TItemClass itemClass_;
  TPersistent* owner_;
  std::string propName_;
  std::vector<TCollectionItem*> items_;
  int nextId_ = 0;
  int updateCount_ = 0;
  bool pendingChange_ = false;
};

// ---------------------------------------------------------------------------
// Roots that streams and other forms refer to by name: the application's
// forms and data modules register themselves here while they exist.

void RegisterGlobalComponent(TComponent* root);
void UnregisterGlobalComponent(TComponent* root);
// The registered root of that name (case-insensitive), or nullptr.
TComponent* FindGlobalComponent(std::string_view name);
const std::vector<TComponent*>& GlobalComponents();

// A non-visual root for data components: registered by name while it
// exists; OnCreate fires after construction (through Construct) and
// OnDestroy before its components are destroyed.
class TDataModule : public TComponent {
 public:
  explicit TDataModule(TComponent* owner = nullptr);
  ~TDataModule() override;

  TNotifyEvent OnCreate;
  TNotifyEvent OnDestroy;

  virtual void AfterConstruction();
  void BeforeDestruction() override;
  const TMetaClass& ClassInfo() const override;
  static const TMetaClass& StaticClass();
};

}  // namespace qx::platform
