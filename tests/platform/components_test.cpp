/*
 * Exercises the component layer: ownership, names, notifications, loading, events, collections,
 * published properties, data modules, fonts and colours. TProbe writes the hooks it receives to a
 * journal that several probes share, so the expected lists fix the order across objects; tests
 * clear it to drop what set-up wrote. TDemoItem and TSample describe their properties in
 * StaticClass, and generic code reaches TSample through that description. A component with an
 * owner is deleted by that owner, so tests delete only roots and components they want to see
 * leave.
 */
#include "platform/components.h"

#include <gtest/gtest.h>

#include <any>
#include <string>
#include <vector>

#include "platform/class_info.h"
#include "platform/colors.h"
#include "platform/font.h"

namespace qx::platform {
namespace {

// A component that records what happens to it in a shared journal.
class TProbe : public TComponent {
 public:
  // The base constructor receives the owner before SetName runs, so an insertion notice sent from
  // there can't carry the name yet. The broadcast test inserts probes that are already named.
  TProbe(TComponent* owner, std::string name, std::vector<std::string>* journal)
      : TComponent(owner), journal_(journal) {
    SetName(name);
  }
  ~TProbe() override { Log("destroy " + Name()); }
  // A probe skips notices about itself, so the journal shows only what it hears of others. On
  // removal it drops a matching partner, which would otherwise point to a destroyed object.
  void Notification(TComponent* c, TOperation op) override {
    TComponent::Notification(c, op);
    if (c != this) Log(Name() + (op == TOperation::opInsert ? " +" : " -") + c->Name());
    if (op == TOperation::opRemove && c == partner) partner = nullptr;
  }
  void Loaded() override {
    TComponent::Loaded();
    Log("loaded " + Name());
    // Deleting another component from inside Loaded puts the loader to the test, as it may still
    // have that component on its waiting list.
    if (victim) {
      delete victim;
      victim = nullptr;
    }
  }
  void BeforeDestruction() override {
    // The whole object and everything it owns are still there.
    Log("before " + Name() + " owns " + std::to_string(ComponentCount()));
    TComponent::BeforeDestruction();
  }
  void Log(const std::string& line) {
    if (journal_) journal_->push_back(line);
  }

  TComponent* partner = nullptr;
  TComponent* victim = nullptr;

 private:
  // Not owned, and it may be null, in which case Log does nothing. The vector has to outlive the
  // probes, because their destructors still write to it.
  std::vector<std::string>* journal_;
};

// Keeps the lines that begin with the prefix, in their original order. rfind with position 0 can
// match only at the start of the line.
std::vector<std::string> Starting(const std::vector<std::string>& log, const std::string& prefix) {
  std::vector<std::string> out;
  for (const auto& line : log)
    if (line.rfind(prefix, 0) == 0) out.push_back(line);
  return out;
}

TEST(Components, OwnedComponentsAreDestroyedLastToFirstAfterTheOwnersHook) {
  std::vector<std::string> log;
  auto* root = new TProbe(nullptr, "Root", &log);
  new TProbe(root, "A", &log);
  new TProbe(root, "B", &log);
  new TProbe(root, "C", &log);
  ASSERT_EQ(root->ComponentCount(), 3);
  EXPECT_EQ(root->Component(1)->Name(), "B");
  EXPECT_EQ(root->Component(2)->ComponentIndex(), 2);
  log.clear();
  delete root;
  ASSERT_FALSE(log.empty());
  // The hook still counts three components, so it runs before the owner begins to delete them.
  EXPECT_EQ(log.front(), "before Root owns 3");
  EXPECT_EQ(Starting(log, "destroy"),
            (std::vector<std::string>{"destroy C", "destroy B", "destroy A", "destroy Root"}));
  // The remaining siblings hear of each removal.
  EXPECT_EQ(Starting(log, "A -"), (std::vector<std::string>{"A -C", "A -B"}));
}

TEST(Components, NamesAreIdentifiersUniqueAmongSiblings) {
  TComponent root;
  auto* a = new TComponent(&root);
  auto* b = new TComponent(&root);
  a->SetName("Grid");
  // Sibling names are compared without regard to case, so "GRID" clashes with "Grid". The refused
  // component keeps the name it had, here none.
  EXPECT_THROW(b->SetName("GRID"), EComponentError);
  EXPECT_TRUE(b->Name().empty());
  // In turn: a leading digit, a blank, a hyphen, and letters outside the Latin alphabet.
  for (const char* bad : {"1Grid", "Gr id", "Grid-1", "Сетка"}) EXPECT_THROW(b->SetName(bad), EComponentError) << bad;
  b->SetName("Grid_2");
  a->SetName("GRID");  // the same component may change the case of its own name
  EXPECT_EQ(root.FindComponent("grid"), a);
  EXPECT_EQ(root.FindComponent("grid_2"), b);
  EXPECT_EQ(root.FindComponent(""), nullptr);
  // The same name under another owner is fine; moving it into a clash is not.
  TComponent other;
  auto* c = new TComponent(&other);
  c->SetName("Grid");
  // c brings the name "Grid" to a root that already has "GRID". The refusal comes before c leaves
  // its old owner, so other still owns it and deletes it.
  EXPECT_THROW(root.InsertComponent(c), EComponentError);
  EXPECT_EQ(c->Owner(), &other);
  // An empty name is allowed and gives up the old one, which can then no longer be found.
  b->SetName("");
  EXPECT_EQ(root.FindComponent("Grid_2"), nullptr);
}

TEST(Components, AnOwnershipCycleIsRefused) {
  TComponent a;
  auto* b = new TComponent(&a);
  auto* c = new TComponent(b);
  // Itself, its owner, its owner's owner: each would close a loop.
  for (TComponent* owned : {c, b, &a}) {
    EXPECT_THROW(c->InsertComponent(owned), EComponentError);
  }
  EXPECT_THROW(a.InsertComponent(&a), EComponentError);
  // Nothing moved.
  EXPECT_EQ(a.Owner(), nullptr);
  EXPECT_EQ(b->Owner(), &a);
  EXPECT_EQ(c->Owner(), b);
  EXPECT_EQ(c->ComponentCount(), 0);
  // Taking a component from another branch is still fine.
  auto* d = new TComponent(&a);
  // Inserting a component that already has an owner moves it: a lets go of d and c takes it over.
  // Deleting a's tree then frees d through b and c.
  c->InsertComponent(d);
  EXPECT_EQ(d->Owner(), c);
}

TEST(Components, FreeNotificationHoldsBothWaysAndEndsWithEitherSide) {
  std::vector<std::string> log;
  auto* grid = new TProbe(nullptr, "Grid", &log);
  auto* field = new TProbe(nullptr, "Field", &log);
  grid->partner = field;
  field->partner = grid;
  // One call links both components. Deleting the field tells the grid, which clears its partner;
  // the second half makes the same call but deletes the caller, and there the other side is told.
  grid->FreeNotification(field);
  delete field;
  EXPECT_EQ(grid->partner, nullptr);
  EXPECT_NE(std::find(log.begin(), log.end(), "Grid -Field"), log.end());

  // The other direction: the field hears of the grid.
  auto* field2 = new TProbe(nullptr, "Field2", &log);
  field2->partner = grid;
  grid->FreeNotification(field2);
  delete grid;
  EXPECT_EQ(field2->partner, nullptr);
  // A dropped link sends nothing more.
  auto* other = new TProbe(nullptr, "Other", &log);
  other->FreeNotification(field2);
  other->RemoveFreeNotification(field2);
  log.clear();
  delete other;
  // Once the link is removed, only the component's own two hooks appear, with no line from Field2.
  EXPECT_EQ(log, (std::vector<std::string>{"before Other owns 0", "destroy Other"}));
  delete field2;
}

TEST(Components, OwnerBroadcastsInsertionAndRemovalToTheSiblings) {
  std::vector<std::string> log;
  TProbe root(nullptr, "Form", &log);
  auto* a = new TProbe(nullptr, "A", &log);
  auto* b = new TProbe(nullptr, "B", &log);
  root.InsertComponent(a);
  root.InsertComponent(b);
  // The siblings hear of an arrival first and the owner last. B does hear of its own insertion if
  // told, but the probe leaves that out of the journal.
  EXPECT_EQ(log, (std::vector<std::string>{"Form +A", "A +B", "Form +B"}));
  log.clear();
  a->partner = b;
  delete b;
  EXPECT_EQ(a->partner, nullptr);
  // The removal notices fall between BeforeDestruction and the destructor body. B is still whole
  // when A and Form hear of it, so its name can be read.
  EXPECT_EQ(log, (std::vector<std::string>{"before B owns 0", "A -B", "Form -B", "destroy B"}));
}

TEST(Components, LoadingCallsLoadedOnceInCreationOrder) {
  std::vector<std::string> log;
  auto* root = new TProbe(nullptr, "Form", &log);
  auto* a = new TProbe(root, "A", &log);
  {
    // The loader puts the root and the components it already owns into the loading state.
    TComponentLoader loader(root);
    EXPECT_TRUE(root->Loading());
    EXPECT_TRUE(a->ComponentState() & csReading);
    // Created for the root while it loads: joins the loader.
    auto* b = new TProbe(root, "B", &log);
    auto* c = new TProbe(root, "C", &log);
    EXPECT_TRUE(b->Loading());
    // A Loaded that destroys a component still waiting for its own.
    a->victim = c;
    log.clear();
    // Loaded runs for Form and then A, which deletes C before its turn. The loader has to forget C
    // and go on, so B follows and no line for C appears.
    loader.EndLoading();
    EXPECT_FALSE(b->Loading());
    EXPECT_FALSE(b->ComponentState() & csReading);
  }
  EXPECT_EQ(Starting(log, "loaded"), (std::vector<std::string>{"loaded Form", "loaded A", "loaded B"}));
  // After loading, new components do not load.
  auto* d = new TProbe(root, "D", &log);
  EXPECT_FALSE(d->Loading());
  delete root;
}

TEST(Components, AbandonedLoadingClearsTheFlagsWithoutLoaded) {
  std::vector<std::string> log;
  TProbe root(nullptr, "Form", &log);
  {
    // The loader goes out of scope without EndLoading. That ends the loading state for the root
    // and for A, but no Loaded is called.
    TComponentLoader loader(&root);
    new TProbe(&root, "A", &log);
  }
  EXPECT_FALSE(root.Loading());
  EXPECT_FALSE(root.Component(0)->Loading());
  EXPECT_TRUE(Starting(log, "loaded").empty());
}

struct Handler {
  void Click(TObject* sender) { clicks.push_back(sender); }
  void Other(TObject*) {}
  void Veto(TObject*, bool& allow) { allow = allowed; }
  std::vector<TObject*> clicks;
  bool allowed = false;
};

TEST(Components, EventsCompareByObjectAndRoutine) {
  Handler h1, h2;
  TNotifyEvent none;
  EXPECT_FALSE(none.Assigned());
  none(nullptr);  // an unassigned event does nothing
  // a and b share object and routine, c has another object, and d has another routine. Equality
  // needs both to match, while SameCode ignores the object, so a and c have the same code without
  // being equal.
  TNotifyEvent a(&h1, &Handler::Click), b(&h1, &Handler::Click), c(&h2, &Handler::Click), d(&h1, &Handler::Other);
  EXPECT_TRUE(a.Assigned());
  EXPECT_EQ(a, b);
  EXPECT_NE(a, c);
  EXPECT_TRUE(a.SameCode(c));
  EXPECT_NE(a, d);
  EXPECT_FALSE(a.SameCode(d));
  EXPECT_EQ(a.Data(), &h1);
  TComponent sender;
  c(&sender);
  EXPECT_EQ(h2.clicks, std::vector<TObject*>{&sender});
  EXPECT_TRUE(h1.clicks.empty());
  a = nullptr;
  EXPECT_FALSE(a.Assigned());

  TEvent<void(TObject*, bool&)> veto(&h1, &Handler::Veto);
  // Starts as true so that the false written by Veto can be seen, which proves that the reference
  // reaches the handler and is not a copy.
  bool allow = true;
  veto(&sender, allow);
  EXPECT_FALSE(allow);
}

class TDemoItem : public TCollectionItem {
 public:
  using TCollectionItem::TCollectionItem;
  int Width() const { return width_; }
  // Passing false reports a change to this item alone, so the collection's Update receives the
  // item and not null.
  void SetWidth(int w) {
    width_ = w;
    Changed(false);
  }
  // Only another TDemoItem can be copied here. Other sources are handed to the base class.
  void Assign(const TPersistent& source) override {
    if (auto* other = dynamic_cast<const TDemoItem*>(&source)) {
      width_ = other->width_;
      return;
    }
    TCollectionItem::Assign(source);
  }
  QX_PUBLISHED();

 private:
  int width_ = 64;
};

const TMetaClass& TDemoItem::StaticClass() {
  static const TMetaClass meta = TMetaClass::Of<TDemoItem, TCollectionItem>(
      "TDemoItem", [](auto& b) { b.Integer("Width", &TDemoItem::Width, &TDemoItem::SetWidth).Default(64); });
  return meta;
}

class TDemoItems : public TCollection {
 public:
  // The collection creates its items from this class, which is what makes the static_casts to
  // TDemoItem in the tests valid.
  TDemoItems() : TCollection(ItemClassOf<TDemoItem>()) {}
  std::vector<std::string> log;

 protected:
  // A null item stands for a change to the whole collection, such as an insertion, a deletion or
  // the end of a grouped update.
  void Update(TCollectionItem* item) override {
    log.push_back(item ? "update " + std::to_string(item->ID()) : "update all");
  }
  void Notify(TCollectionItem* item, TCollectionNotification action) override {
    // Indexed by the numeric value of the action, so the order of these words has to follow the
    // order of the enumeration.
    static const char* names[] = {"added", "extracting", "deleting"};
    log.push_back(std::string(names[static_cast<int>(action)]) + " " + std::to_string(item->ID()));
  }
};

TEST(Components, CollectionsNumberMoveAndReportTheirItems) {
  TDemoItems items;
  auto* first = static_cast<TDemoItem*>(items.Add());
  auto* second = static_cast<TDemoItem*>(items.Add());
  EXPECT_EQ(items.log, (std::vector<std::string>{"added 0", "update all", "added 1", "update all"}));
  items.log.clear();
  second->SetWidth(10);
  EXPECT_EQ(items.log, std::vector<std::string>{"update 1"});
  // IDs follow creation and not position: the third item gets ID 2 at index 0. The order is now
  // third, first, second, and after SetIndex(0) it is second, third, first.
  auto* third = static_cast<TDemoItem*>(items.Insert(0));
  EXPECT_EQ(third->Index(), 0);
  EXPECT_EQ(third->ID(), 2);
  EXPECT_EQ(first->Index(), 1);
  second->SetIndex(0);
  EXPECT_EQ(items.Items(0), second);
  EXPECT_EQ(items.FindItemID(2), third);
  EXPECT_THROW(items.Items(3), EListError);
  EXPECT_THROW(items.Items(-1), EListError);

  // Changes inside an update come out once.
  items.log.clear();
  // Two changed items give a single "update all", because the grouped update no longer says which
  // items changed.
  items.BeginUpdate();
  first->SetWidth(1);
  third->SetWidth(2);
  items.EndUpdate();
  EXPECT_EQ(items.log, std::vector<std::string>{"update all"});

  // Delete announces the deletion, then the item leaves; a deleted item
  // leaves on its own too.
  items.log.clear();
  items.Delete(first->Index());
  EXPECT_EQ(items.log, (std::vector<std::string>{"deleting 0", "extracting 0", "update all"}));
  delete third;
  EXPECT_EQ(items.Count(), 1);
  // IDs never repeat.
  EXPECT_EQ(items.Add()->ID(), 3);

  TDemoItems copy;
  // Assign copies the items with their widths: 10 from the second item and the initial 64 from the
  // one just added.
  copy.Assign(items);
  ASSERT_EQ(copy.Count(), 2);
  EXPECT_EQ(static_cast<TDemoItem*>(copy.Items(0))->Width(), 10);
  EXPECT_EQ(static_cast<TDemoItem*>(copy.Items(1))->Width(), 64);
  EXPECT_EQ(copy.Items(0)->GetNamePath(), "TDemoItems[0]");
}

TEST(Components, AssignBetweenUnrelatedClassesIsAnError) {
  TDemoItems items;
  TFont font;
  EXPECT_THROW(items.Assign(font), EConvertError);
  EXPECT_THROW(font.Assign(items), EConvertError);
}

TEST(Components, DataModulesAreFoundByNameWhileTheyExist) {
  struct TModule : TDataModule {
    TModule() : TDataModule(nullptr) {
      SetName("FDM");
      OnCreate = TNotifyEvent(this, &TModule::Create);
    }
    void Create(TObject*) { created = true; }
    bool created = false;
  };
  auto* dm = Construct<TModule>();
  EXPECT_TRUE(dm->created);  // OnCreate runs once the object is complete
  EXPECT_EQ(FindGlobalComponent("fdm"), dm);
  delete dm;
  EXPECT_EQ(FindGlobalComponent("FDM"), nullptr);
}

TEST(Components, DataModuleSeesItsComponentsInOnDestroy) {
  struct TModule : TDataModule {
    explicit TModule(int* seen) : TDataModule(nullptr), seen_(seen) {
      new TComponent(this);
      new TComponent(this);
      OnDestroy = TNotifyEvent(this, &TModule::Destroy);
    }
    // The count goes out through a pointer because the module no longer exists when the test reads
    // it. The -1 it starts from would show that the handler never ran.
    void Destroy(TObject*) { *seen_ = ComponentCount(); }
    int* seen_;
  };
  int seen = -1;
  delete Construct<TModule>(&seen);
  EXPECT_EQ(seen, 2);
}

class TSample : public TComponent {
 public:
  using TComponent::TComponent;
  int Width() const { return width_; }
  void SetWidth(int w) { width_ = w; }
  TColor Color() const { return color_; }
  void SetColor(TColor c) { color_ = c; }
  const std::string& Caption() const { return caption_; }
  void SetCaption(const std::string& c) { caption_ = c; }
  TFont* Font() const { return font_.get(); }
  const TNotifyEvent& OnResize() const { return onResize_; }
  // Counts its calls, so the test can tell a write through this setter from one that was refused
  // earlier.
  void SetOnResize(const TNotifyEvent& handler) {
    onResize_ = handler;
    ++resizeSets;
  }
  int resizeSets = 0;
  TNotifyEvent OnClick;
  int Area() const { return width_ * width_; }
  QX_PUBLISHED();

 private:
  TNotifyEvent onResize_;
  // Has to equal the Default(64) given in StaticClass. A value equal to the default is not stored,
  // so with two different numbers a fresh object would count as changed.
  int width_ = 64;
  TColor color_ = clWindow;
  std::string caption_;
  std::unique_ptr<TFont> font_ = std::make_unique<TFont>();
};

const TMetaClass& TSample::StaticClass() {
  // A function-local static, so the description is built once, on the first call. The order of
  // these entries is the order in which Properties() lists them, after those inherited from
  // TComponent.
  static const TMetaClass meta = TMetaClass::Of<TSample, TComponent>("TSample", [](auto& b) {
    b.Integer("Width", &TSample::Width, &TSample::SetWidth).Default(64);
    b.Integer("Color", &TSample::Color, &TSample::SetColor).Idents(ColorIdents()).Default(clWindow);
    b.String("Caption", &TSample::Caption, &TSample::SetCaption);
    b.Object("Font", &TSample::Font);
    // Given a getter only, which makes the property read-only.
    b.Integer("Area", &TSample::Area);
    b.Event("OnResize", "TNotifyEvent", &TSample::OnResize, &TSample::SetOnResize);
    // Bound to the data member itself, with no setter, so a write changes OnClick without raising
    // resizeSets.
    b.Event("OnClick", "TNotifyEvent", &TSample::OnClick);
  });
  return meta;
}

TEST(Components, PublishedPropertiesComeAncestorsFirstWithTheirStoredRules) {
  TSample s;
  const TMetaClass& meta = s.ClassInfo();
  EXPECT_EQ(meta.Name(), "TSample");
  EXPECT_TRUE(meta.InheritsFrom(TComponent::StaticClass()));
  std::vector<std::string> names;
  for (const TPropInfo* p : meta.Properties()) names.push_back(p->Name);
  EXPECT_EQ(names, (std::vector<std::string>{"Name", "Tag", "Width", "Color", "Caption", "Font", "Area", "OnResize", "OnClick"}));
  const TPropInfo* width = meta.FindProperty("WIDTH");
  ASSERT_NE(width, nullptr);
  // The width is still 64, its default, so there is nothing to store; at 100 it has to be stored.
  // Caption follows the same rule, with the empty string as its default.
  EXPECT_FALSE(width->Stored(s));
  width->SetOrd(s, 100);
  EXPECT_EQ(s.Width(), 100);
  EXPECT_TRUE(width->Stored(s));
  EXPECT_FALSE(meta.FindProperty("Caption")->Stored(s));
  s.SetCaption("x");
  EXPECT_TRUE(meta.FindProperty("Caption")->Stored(s));
  EXPECT_FALSE(meta.FindProperty("Name")->Stored(s));
  EXPECT_EQ(meta.FindProperty("Nothing"), nullptr);
  // A property with a getter alone reads the instance and is never stored.
  const TPropInfo* area = meta.FindProperty("Area");
  ASSERT_NE(area, nullptr);
  EXPECT_TRUE(area->ReadOnly);
  // The width was set to 100 above, so the area is 100 * 100 = 10000.
  EXPECT_EQ(area->GetOrd(s), 10000);
  EXPECT_FALSE(area->Stored(s));
  EXPECT_FALSE(width->ReadOnly);
  // A class that can be created by name.
  RegisterClass(TSample::StaticClass());
  ASSERT_EQ(FindClass("tsample"), &TSample::StaticClass());
  TComponent owner;
  // The new component belongs to owner, which deletes it at the end of the test.
  TComponent* made = FindClass("TSample")->CreateComponent(&owner);
  EXPECT_NE(dynamic_cast<TSample*>(made), nullptr);
  EXPECT_EQ(made->Owner(), &owner);
}

// An event is described like a property: generic code sees whether a
// handler is assigned and sets one of the event's own type through the
// class's setter; it is never stored.
TEST(Components, PublishedEventsGoThroughTheSetterAndAreNeverStored) {
  TSample s;
  const TPropInfo* event = s.ClassInfo().FindProperty("onresize");
  ASSERT_NE(event, nullptr);
  EXPECT_EQ(event->Kind, TTypeKind::Method);
  EXPECT_EQ(event->EventType, "TNotifyEvent");
  EXPECT_FALSE(event->MethodAssigned(s));
  struct Watch {
    void Resized(TObject* sender) { last = sender; }
    TObject* last = nullptr;
  } watch;
  TNotifyEvent handler(&watch, &Watch::Resized);
  event->SetMethod(s, std::any(handler));
  EXPECT_EQ(s.resizeSets, 1);
  EXPECT_TRUE(event->MethodAssigned(s));
  EXPECT_FALSE(event->Stored(s));
  std::any read = event->GetMethod(s);
  // The pointer form of any_cast gives null when the type is wrong, so this check comes before the
  // value form below, which would throw.
  ASSERT_NE(std::any_cast<TNotifyEvent>(&read), nullptr);
  EXPECT_EQ(std::any_cast<TNotifyEvent>(read), handler);
  s.OnResize()(&s);
  EXPECT_EQ(watch.last, &s);
  // A handler of another type is refused and leaves the event as it was.
  using TOther = TEvent<void(TObject*, bool&)>;
  // The type alone decides: even an unassigned event of another type is refused. Only an empty
  // std::any means that the handler is to be removed.
  EXPECT_THROW(event->SetMethod(s, std::any(TOther())), EConvertError);
  EXPECT_THROW(event->SetMethod(s, std::any(42)), EConvertError);
  EXPECT_EQ(s.OnResize(), handler);
  // An empty value removes the handler.
  event->SetMethod(s, std::any());
  EXPECT_FALSE(event->MethodAssigned(s));
  // One call set the handler and one removed it. The two refused values never reached the setter.
  EXPECT_EQ(s.resizeSets, 2);
  // An event kept in a data member works the same way.
  const TPropInfo* click = s.ClassInfo().FindProperty("OnClick");
  ASSERT_NE(click, nullptr);
  click->SetMethod(s, std::any(handler));
  EXPECT_EQ(s.OnClick, handler);
  EXPECT_TRUE(click->MethodAssigned(s));
  EXPECT_FALSE(click->Stored(s));
  EXPECT_THROW(click->SetMethod(s, std::any(TOther())), EConvertError);
  EXPECT_EQ(s.OnClick, handler);
  click->SetMethod(s, std::any());
  EXPECT_FALSE(s.OnClick.Assigned());
}

TEST(Components, FontHeightAndSizeAndChangeEvents) {
  struct Watch {
    void Changed(TObject*) { ++count; }
    int count = 0;
  } watch;
  TFont font;
  // The height is negative and in pixels, and the figures fit 96 pixels to the inch: 8 * 96 / 72 =
  // 10.67 gives 11, and 10 * 96 / 72 = 13.33 gives 13.
  EXPECT_EQ(font.Height(), -11);
  EXPECT_EQ(font.Size(), 8);
  font.OnChange = TNotifyEvent(&watch, &Watch::Changed);
  font.SetSize(10);
  EXPECT_EQ(font.Height(), -13);
  font.SetSize(10);  // no change, no event
  EXPECT_EQ(watch.count, 1);
  // The height is rounded to whole pixels, but a point is larger than a pixel at this scale, so
  // each size from 1 to 409 has to come back unchanged.
  for (int points = 1; points <= 409; ++points) {
    font.SetSize(points);
    ASSERT_EQ(font.Size(), points);
  }
  TFont copy = font;  // the copy has no handler
  int before = watch.count;
  copy.SetStyle(fsBold);
  EXPECT_EQ(watch.count, before);
  // The copy has no handler, yet the target keeps its own through the assignment and reports to
  // it.
  font = copy;  // assigning reports one change
  EXPECT_EQ(watch.count, before + 1);
  EXPECT_TRUE(font.Bold());
  font.SetName("");  // an empty face name is ignored
  EXPECT_EQ(font.Name(), "MS Sans Serif");
}

TEST(Components, SystemColoursResolveThroughOneTable) {
  EXPECT_EQ(ColorToRGB(clWindow), 0xFFFFFFu);
  // Red sits in the lowest byte, so the order is blue, green, red when read from the left.
  EXPECT_EQ(ColorToRGB(clRed), 0x0000FFu);
  // clNone is not an entry of the system table and comes back unchanged.
  EXPECT_EQ(ColorToRGB(clNone), clNone);
  // The table is shared by the whole process, so the old value is put back below; otherwise later
  // tests would see the changed colour.
  TColor saved = GetSysColor(15);
  SetSysColor(15, 0x123456);
  EXPECT_EQ(ColorToRGB(clBtnFace), 0x123456u);
  SetSysColor(15, saved);
  EXPECT_EQ(ColorToIdent(clBtnFace), "clBtnFace");
  // A colour without a name gives no value, so callers have to handle that case.
  EXPECT_EQ(ColorToIdent(0x98F1FF), std::nullopt);
  EXPECT_EQ(IdentToColor("CLWINDOW"), clWindow);
  EXPECT_EQ(ColorIdents().ValueOf("clBtnFace"), static_cast<std::int32_t>(clBtnFace));
  EXPECT_STREQ(CharsetIdents().IdentOf(204), "RUSSIAN_CHARSET");
}

}  // namespace
}  // namespace qx::platform
