#include "foundation/notification_registry.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace qx {
namespace {

// Items are heap records naming a subscriber; two records with the same name
// denote the same subscriber.
struct Sub {
  std::string name;
};

class Registry : public TQXNotificationRegistry {
 public:
  ~Registry() override { ReleaseAll(); }
  std::vector<std::string> notified;
  std::vector<std::string> released;
  // Runs inside NotifyItem for the named subscriber.
  std::function<void(const std::string&)> during;

  bool AddName(const std::string& n) {
    auto* s = new Sub{n};
    if (Add(s)) return true;
    delete s;  // the caller keeps a probe the registry did not take
    return false;
  }
  void RemoveName(const std::string& n) {
    Sub probe{n};
    Remove(&probe);
  }

 protected:
  void ReleaseItem(void* item) override {
    released.push_back(static_cast<Sub*>(item)->name);
    delete static_cast<Sub*>(item);
  }
  bool MatchItem(void* entryItem, void* item) const override {
    return static_cast<Sub*>(entryItem)->name == static_cast<Sub*>(item)->name;
  }
  void NotifyItem(void* item) override {
    const std::string name = static_cast<Sub*>(item)->name;
    notified.push_back(name);
    if (during) during(name);
  }
};

using Names = std::vector<std::string>;

TEST(NotificationRegistry, ReferenceCounting) {
  Registry r;
  r.Notify();
  EXPECT_TRUE(r.notified.empty());
  EXPECT_FALSE(r.Add(nullptr));
  EXPECT_TRUE(r.AddName("a"));
  EXPECT_FALSE(r.AddName("a"));
  ASSERT_EQ(r.Entries().size(), 1u);
  EXPECT_EQ(r.Entries()[0].Count, 2u);
  r.RemoveName("a");
  r.RemoveName("never");
  r.Notify();
  EXPECT_EQ(r.notified, Names{"a"});
  r.RemoveName("a");
  EXPECT_EQ(r.released, Names{"a"});
  EXPECT_TRUE(r.Entries().empty());
  r.RemoveName("a");  // nothing left: ignored

  r.AddName("x");
  r.AddName("y");
  Sub probe{"y"};
  EXPECT_EQ(r.IndexOf(&probe), 1);
  r.Delete(-1);
  r.Delete(0);
  EXPECT_EQ(r.released.back(), "x");
  EXPECT_EQ(r.IndexOf(&probe), 0);
  EXPECT_EQ(r.IndexOfDeleted(), -1);
}

TEST(NotificationRegistry, RemoveSelfDuringWalk) {
  Registry r;
  for (auto n : {"a", "b", "c"}) r.AddName(n);
  r.during = [&](const std::string& n) {
    if (n == "a") {
      r.RemoveName("a");
      EXPECT_TRUE(r.released.empty());  // only marked while the walk runs
      EXPECT_EQ(r.IndexOfDeleted(), 0);
      r.RemoveName("a");  // already marked: ignored, no underflow
      r.RemoveName("b");  // not yet notified: skipped
    }
  };
  r.Notify();
  EXPECT_EQ(r.notified, (Names{"a", "c"}));
  EXPECT_EQ(r.released, (Names{"a", "b"}));
  ASSERT_EQ(r.Entries().size(), 1u);
  EXPECT_FALSE(r.Notifying());
}

TEST(NotificationRegistry, AddDuringWalkWaitsForTheNext) {
  Registry r;
  r.AddName("a");
  r.AddName("b");
  r.during = [&](const std::string& n) {
    if (n == "a") {
      EXPECT_TRUE(r.AddName("late"));
      EXPECT_TRUE(r.AddName("b"));  // equal to a main entry: separate pending entry
      EXPECT_EQ(r.Pending().size(), 2u);
    }
  };
  r.Notify();
  EXPECT_EQ(r.notified, (Names{"a", "b"}));
  ASSERT_EQ(r.Entries().size(), 4u);
  EXPECT_EQ(r.Entries()[3].Count, 1u);
  r.during = nullptr;
  r.notified.clear();
  r.Notify();
  EXPECT_EQ(r.notified, (Names{"a", "b", "late", "b"}));
}

TEST(NotificationRegistry, RemoveDuringWalkWhatTheWalkAdded) {
  Registry r;
  r.AddName("a");
  r.AddName("b");
  r.during = [&](const std::string& n) {
    if (n == "a") {
      r.AddName("temp");
      r.AddName("temp");
      r.RemoveName("temp");
      EXPECT_EQ(r.Pending().size(), 1u);
      r.RemoveName("temp");
      EXPECT_TRUE(r.Pending().empty());
      EXPECT_EQ(r.released, Names{"temp"});
      // Removed in the walk, then subscribed again in the same walk: the
      // second removal finds the pending entry.
      r.RemoveName("b");
      r.AddName("b");
      r.RemoveName("b");
    }
  };
  r.Notify();
  EXPECT_EQ(r.notified, Names{"a"});
  EXPECT_EQ(r.released, (Names{"temp", "b", "b"}));
  ASSERT_EQ(r.Entries().size(), 1u);
}

TEST(NotificationRegistry, NestedNotifyAndThrowingSubscriber) {
  Registry r;
  r.AddName("a");
  r.AddName("b");
  r.during = [&](const std::string& n) {
    r.Notify();  // ignored while walking
    if (n == "a") {
      r.AddName("late");
      r.RemoveName("b");
      throw std::runtime_error("subscriber failed");
    }
  };
  EXPECT_THROW(r.Notify(), std::runtime_error);
  EXPECT_EQ(r.notified, Names{"a"});
  // The walk still ended: the marked entry went, the pending one joined.
  EXPECT_FALSE(r.Notifying());
  EXPECT_EQ(r.released, Names{"b"});
  ASSERT_EQ(r.Entries().size(), 2u);
  EXPECT_TRUE(r.Pending().empty());
}

// A registry that relies on the base to free its items: every item it still
// holds when it goes is released exactly once.
struct Counted {
  static inline int live = 0;
  int id;
  explicit Counted(int i) : id(i) { ++live; }
  ~Counted() { --live; }
};

class CountingRegistry : public TQXNotificationRegistry {
 public:
  CountingRegistry() : TQXNotificationRegistry([](void* item) { delete static_cast<Counted*>(item); }) {}
  void AddId(int id) {
    auto* c = new Counted(id);
    if (!Add(c)) delete c;
  }
  void RemoveId(int id) {
    Counted probe(id);
    Remove(&probe);
  }
  std::function<void(int)> during;

 protected:
  bool MatchItem(void* entryItem, void* item) const override {
    return static_cast<Counted*>(entryItem)->id == static_cast<Counted*>(item)->id;
  }
  void NotifyItem(void* item) override {
    if (during) during(static_cast<Counted*>(item)->id);
  }
};

TEST(NotificationRegistry, DestroyingReleasesEveryEntry) {
  ASSERT_EQ(Counted::live, 0);
  {
    CountingRegistry r;
    r.AddId(1);
    r.AddId(2);
    r.AddId(2);  // a second reference, still one item
    r.AddId(3);
    r.RemoveId(3);
    EXPECT_EQ(Counted::live, 2);
    // Entries added during a walk join the list afterwards and are held too.
    r.during = [&](int id) {
      if (id == 1) r.AddId(4);
    };
    r.Notify();
    EXPECT_EQ(Counted::live, 3);
  }
  EXPECT_EQ(Counted::live, 0);
}

}  // namespace
}  // namespace qx
