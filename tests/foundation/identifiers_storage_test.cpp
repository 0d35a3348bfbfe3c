/*
 * Checks the small lookup containers: identifier storage, environment variables, a key-value list
 * with observers, and a list of objects with callbacks. The tests share no state and build their
 * own containers. They pin down how names are compared, what a failed lookup returns or raises,
 * and when observers hear of a change. Expected errors go through MessageOf, which turns an
 * exception into text, and are then matched in part.
 */
#include "foundation/identifiers_storage.h"

#include <gtest/gtest.h>

#include "foundation/object.h"

namespace qx {
namespace {

// Clears the thread's first error before the call so that an earlier failure cannot leak into the
// text. When nothing is thrown it returns "no error", which makes the caller's match fail with a
// normal test failure. Exceptions of other types pass through.
template <class F>
std::string MessageOf(F&& f) {
  ClearFirstError();
  try {
    f();
  } catch (const TQXException& e) {
    return e.Message();
  }
  return "no error";
}

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(IdentifiersStorage, NamesAreCaseInsensitive) {
  // The flag turns implicit declarations on or off. With false, declaring an existing name is an
  // error, as the last check here shows.
  TQXIdentifiersStorage s(false);
  s.DeclareVariable("abc");
  EXPECT_EQ(s.IndexOf("ABC"), 0);
  // The stored name is upper-cased, whatever spelling it was declared with.
  EXPECT_EQ(s.Item(0).Name, "ABC");
  s.SetValue("Abc", TVariant(5));
  TVariant v;
  s.GetValue("aBC", v);
  EXPECT_EQ(v.ToInteger(), 5);
  EXPECT_EQ(s.IndexOf("abd"), -1);
  EXPECT_TRUE(Has(MessageOf([&] { s.Declare("ABC", 0); }), "Identifier \"ABC\" already exists"));
}

TEST(IdentifiersStorage, FreshValuesAreNullOrUnassigned) {
  TQXIdentifiersStorage s(true);
  s.Declare("X", 0);
  // Starts with a value so that the check proves GetValue overwrites it with null.
  TVariant v = 1;
  s.GetValue("X", v);
  EXPECT_TRUE(v.IsNull());
  // Unlike Declare with 0, DeclareVariable leaves the value unassigned, which is a different
  // variant state from null.
  s.DeclareVariable("Y");
  s.GetValue("Y", v);
  EXPECT_TRUE(v.IsEmpty());
  // With implicit declarations the existing identifier comes back.
  TQXIdentifier* again = s.Declare("x", 0);
  EXPECT_EQ(again->Name, "X");
  EXPECT_EQ(s.Count(), 2);
}

TEST(IdentifiersStorage, AssignmentRules) {
  TQXIdentifiersStorage implicitStorage(true);
  // With implicit declarations, assigning to an unknown name creates it.
  implicitStorage.SetValue("NEWVAR", TVariant("text"));
  EXPECT_EQ(implicitStorage.GetValueRef("newvar", 0).ToString(), "text");

  TQXIdentifiersStorage strict(false);
  // SetValue reports even a missing name as a type mismatch; the two reference accessors below
  // name the real cause.
  EXPECT_TRUE(Has(MessageOf([&] { strict.SetValue("NOPE", TVariant(1)); }), "Incompatible types for identifier NOPE"));
  EXPECT_TRUE(Has(MessageOf([&] { strict.SetValueRef("NOPE", 0); }), "Identifier \"NOPE\" does not exists"));
  EXPECT_TRUE(Has(MessageOf([&] { strict.GetValueRef("NOPE", 0); }), "Identifier \"NOPE\" does not exists"));
  // None of the refused calls may leave a half-made identifier behind.
  EXPECT_EQ(strict.Count(), 0);

  strict.Declare("K", 3);
  // K was declared with 3 and is asked for with 0, so the lookup finds the name but refuses the
  // mismatch.
  EXPECT_TRUE(Has(MessageOf([&] { strict.GetValueRef("K", 0); }), "Incompatible types for identifier K"));
  TQXIdentifier* ro = strict.DeclareVariable("RO");
  ro->ReadOnly = true;
  EXPECT_TRUE(Has(MessageOf([&] { strict.SetValueRef("RO", 0); }), "Left side cannot be assigned to identifier \"RO\""));
  // Through SetValue every failure reads as a type mismatch.
  EXPECT_TRUE(Has(MessageOf([&] { strict.SetValue("RO", TVariant(1)); }), "Incompatible types for identifier RO"));
  strict.Clear();
  EXPECT_EQ(strict.Count(), 0);
}

TEST(EnvVariables, LookupByWideAndAnsiNames) {
  TQXEnvVariables env;
  env.Add(u"", u"root");
  env.Add(u"DATA", u"/srv/data");
  // IndexOfName trims the name and ignores case, so "  data " finds DATA at 1. IndexOfWide
  // compares exactly, which is why it finds the empty name but not "data".
  EXPECT_EQ(env.IndexOfName("  data "), 1);
  EXPECT_EQ(env.IndexOfName("   "), -1);  // even though an empty name exists
  EXPECT_EQ(env.IndexOfWide(u""), 0);
  EXPECT_EQ(env.IndexOfWide(u"data"), -1);
  TQXEnvVariables copy;
  copy.Assign(env);
  TQXEnvVariable item;
  copy.GetItem(1, item);
  EXPECT_EQ(item.Value, u"/srv/data");
}

TEST(KeyValueList, FindsByVariantValue) {
  TQXKeyValueList list;
  list.Add("One", TVariant(1));
  list.Add("Text", TVariant("abc"));
  // Values are compared as variants, not by type: the double 1.0 finds the integer 1.
  EXPECT_EQ(list.IndexOfValue(TVariant(1.0)), 0);
  EXPECT_EQ(list.KeyOfValue(TVariant("abc")), "Text");
  // A value that is not found gives an empty key, not an error.
  EXPECT_EQ(list.KeyOfValue(TVariant(7)), "");
  EXPECT_EQ(list.ItemRef(2), nullptr);
  EXPECT_EQ(list.ItemRef(-1), nullptr);
  ASSERT_NE(list.ItemRef(1), nullptr);
}

TEST(ObjectPointerList, AddDeleteRemove) {
  TQXObjectPointerList list;
  platform::TObject a, b, c;
  int calls = 0;
  // An entry needs both an object and a callback; without either one nothing is added and the
  // result is -1.
  EXPECT_EQ(list.Add(&a, nullptr), -1);
  EXPECT_EQ(list.Add(nullptr, [&](platform::TObject*, bool) { ++calls; }), -1);
  EXPECT_EQ(list.Count(), 0);
  EXPECT_EQ(list.Add(&a, [&](platform::TObject*, bool) { ++calls; }), 0);
  // The callbacks add 1, 10 and 100, so the sum tells which of them ran.
  EXPECT_EQ(list.Add(&b, [&](platform::TObject*, bool) { calls += 10; }), 1);
  EXPECT_EQ(list.Add(&c, [&](platform::TObject*, bool) { calls += 100; }), 2);
  // An index out of range and a null object are ignored.
  list.Delete(5);
  list.Remove(nullptr);
  EXPECT_EQ(list.Count(), 3);
  list.Remove(&b);
  EXPECT_EQ(list.Count(), 2);
  // Removing b moves c from 2 to 1, and its callback moves with it: the call below brings the sum
  // to 100.
  EXPECT_EQ(list.IndexOf(&c), 1);
  list.ItemRef(1)->Callback(&c, true);
  EXPECT_EQ(calls, 100);
  EXPECT_EQ(list.ItemRef(2), nullptr);
}

// The list tells its observers of each change (once for a batch), a copy
// does not take them over, and the list's end tells each to forget it. An
// observer that unsubscribes another in its callback keeps that one from
// being called in the same round.
TEST(KeyValueList, TellsItsObserversOfChangesAndOfItsEnd) {
  platform::TObject a, b;
  std::vector<std::string> heard;
  // Records who was told and why: "a+" for a change seen by a, "a-" for the end of the list.
  auto hear = [&](platform::TObject* who, bool changed) {
    heard.push_back(std::string(who == &a ? "a" : "b") + (changed ? "+" : "-"));
  };
  // Declared outside the block so that it outlives the list it is copied from.
  TQXKeyValueList copy;
  {
    TQXKeyValueList list;
    EXPECT_EQ(list.Observers().Add(&a, hear), 0);
    EXPECT_EQ(list.Observers().Add(&b, hear), 1);
    list.Add("One", TVariant(1));
    EXPECT_EQ(heard, (std::vector<std::string>{"a+", "b+"}));
    heard.clear();
    list.BeginUpdate();
    list.Add("Two", TVariant(2));
    list.Add("Three", TVariant(3));
    // Updates nest. The first EndUpdate only lowers the depth from 2 to 1 and stays silent; the
    // second reports the whole batch once.
    list.BeginUpdate();
    list.Clear();
    list.Add("Four", TVariant(4));
    list.EndUpdate();
    EXPECT_TRUE(heard.empty());
    list.EndUpdate();
    EXPECT_EQ(heard, (std::vector<std::string>{"a+", "b+"}));
    heard.clear();
    list.EndUpdate();  // unbalanced: nothing
    EXPECT_TRUE(heard.empty());

    copy = list;
    // The Clear inside the batch dropped One, Two and Three, so Four is the one entry left to
    // copy.
    EXPECT_EQ(copy.Count(), 1);
    EXPECT_EQ(copy.Observers().Count(), 0);
    EXPECT_TRUE(heard.empty());

    // Both are taken out and a goes back in first, because observers are called in the order they
    // were added and a has to run before b to remove it.
    list.Observers().Remove(&b);
    list.Observers().Remove(&a);
    list.Observers().Add(&a, [&](platform::TObject* who, bool changed) {
      hear(who, changed);
      list.Observers().Remove(&b);
    });
    list.Observers().Add(&b, hear);
    list.Changed();
    EXPECT_EQ(heard, (std::vector<std::string>{"a+"}));
    // The last round removed b, so it is added again for the end of the list. There a is told
    // first and removes b once more, which leaves "a-" alone.
    list.Observers().Add(&b, hear);
    heard.clear();
  }
  EXPECT_EQ(heard, (std::vector<std::string>{"a-"}));
  EXPECT_EQ(copy.KeyOfValue(TVariant(4)), "Four");
}

}  // namespace
}  // namespace qx
