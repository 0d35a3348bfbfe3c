/*
 * Covers the table of dynamic libraries, the pointer stack and the object arrays. The library test
 * loads the system's math library and calls a function from it, so it needs a platform where that
 * file exists. The other tests use plain pointers and check growth, index shifts and who frees an
 * item.
 */
#include "foundation/library_loader.h"

#include <gtest/gtest.h>

#include "foundation/object_array.h"
#include "foundation/stack.h"
#include "platform/codepage.h"

namespace qx {
namespace {

// Chooses between an entry that can load its module and the plain base, which cannot. The names
// are stored as given, without changing case.
std::unique_ptr<TQXSafeLibrary> Lib(const char* library, const char* file, bool loading) {
  std::unique_ptr<TQXSafeLibrary> lib = loading ? std::make_unique<TQXLoadedLibrary>() : std::make_unique<TQXSafeLibrary>();
  lib->LibraryName = platform::AnsiToWide(library);
  lib->FileName = platform::AnsiToWide(file);
  return lib;
}

TEST(SafeLibrarian, LooksUpByLibraryAndFileName) {
  TQXSafeLibrarian l;
  l.Add(Lib("KERNEL.DLL", "LIBM.SO.6", false));
  // This entry is really loaded, so its file name stays in the lower case that a case-sensitive
  // file system needs.
  l.Add(Lib("MATH.DLL", "libm.so.6", true));
  l.Add(Lib("MY.DLL.BAK", "X", false));
  EXPECT_EQ(l.IndexOfLibraryName("math"), 1);        // upper-cased, ".DLL" appended
  EXPECT_EQ(l.IndexOfLibraryName("my.dll.bak"), 2);  // ".DLL" in the middle: only upper-cased
  EXPECT_EQ(l.IndexOfLibraryName("kernel.dll"), 0);
  EXPECT_EQ(l.IndexOfFileName("  libm.so.6 "), 0);   // upper-cased and trimmed
  EXPECT_EQ(l.IndexOfLibrary(u"math.dll"), -1);      // exact
  // The plain library loads nothing: no handle, no procedure.
  EXPECT_EQ(l.GetProcByLibrary("kernel", "cos"), nullptr);
  auto cosFn = reinterpret_cast<double (*)(double)>(l.FindProc("math", "cos"));
  ASSERT_NE(cosFn, nullptr);
  EXPECT_DOUBLE_EQ(cosFn(0), 1.0);
  EXPECT_EQ(l.FindProc("unknown", "cos"), nullptr);
  // The count belongs to the entry: one procedure was resolved here, and the failed lookups went
  // elsewhere.
  EXPECT_EQ(l.Item(1)->ProcsFound(), 1);

  TQXSafeLibrarian copy;
  copy.Assign(l);
  ASSERT_EQ(copy.Count(), 3);
  // Assign shares the module handle instead of loading the file again.
  EXPECT_EQ(copy.Item(1)->ModuleHandle(), l.Item(1)->ModuleHandle());
  EXPECT_NE(copy.FindProc("math", "sin"), nullptr);
  copy.Item(1)->Unload();  // a copy forgets the handle without freeing the module
  EXPECT_FALSE(copy.Item(1)->IsLoaded());
  // The original must still resolve names after its copy was unloaded.
  EXPECT_NE(l.FindProc("math", "sin"), nullptr);
}

struct Owning : TQXStack {
  int* freed;
  explicit Owning(int* f) : freed(f) {}
  // ReleaseItems has to be called here: in the base destructor the virtual call would no longer
  // reach this FreeItem, and the items would leak.
  ~Owning() override { ReleaseItems(); }
  void* NewItem() override { return new int(42); }
  void FreeItem(void*& item) override {
    delete static_cast<int*>(item);
    item = nullptr;
    ++*freed;
  }
};

TEST(Stack, GrowsByTenAndReleasesThroughFreeItem) {
  TQXStack s;
  EXPECT_EQ(s.Pop(), nullptr);
  // The base stack's NewItem makes no item, so PushNew has nothing to push.
  EXPECT_EQ(s.PushNew(), nullptr);  // nothing made, nothing pushed
  EXPECT_EQ(s.Count(), 0);
  int values[11];
  for (int i = 0; i < 10; ++i) s.Push(&values[i]);
  EXPECT_EQ(s.Capacity(), 10);
  // The eleventh item exceeds the capacity of 10 and adds another ten slots.
  s.Push(&values[10]);
  EXPECT_EQ(s.Capacity(), 20);
  EXPECT_EQ(s.Peek(), &values[10]);
  EXPECT_EQ(s.Pop(), &values[10]);
  EXPECT_EQ(s.TopIndex(), 9);
  // The callback gets each slot by reference and can replace it. Here the slots all end up
  // pointing to the first value, which the next Pop returns.
  s.ForEach([](void* data, void*& item) { item = static_cast<int*>(data); }, &values[0]);
  EXPECT_EQ(s.Pop(), &values[0]);

  int freed = 0;
  {
    Owning o(&freed);
    o.PushNew();
    o.PushNew();
  }
  EXPECT_EQ(freed, 2);
  freed = 0;
  {
    Owning o(&freed);
    void* item = o.PushNew();
    o.Clear();  // releases the array only
    // After Clear the stack no longer knows the item, so the test frees it itself and the counter
    // stays at 0.
    delete static_cast<int*>(item);
  }
  EXPECT_EQ(freed, 0);
}

TEST(ObjectArrays, IndexAndDelete) {
  platform::TObject a, b;
  TQXObjectArray arr;
  arr.Add(&a);
  arr.Add(&b);
  EXPECT_EQ(arr.IndexOf(&b), 1);
  // Removing the first object moves b down to 0, while the out-of-range Delete below changes
  // nothing.
  arr.Remove(&a);
  EXPECT_EQ(arr.IndexOf(&b), 0);
  arr.Delete(5);
  EXPECT_EQ(arr.Count(), 1);
  TQXIdentObjectArray ids;
  ids.Add(7, &a);
  ids.Add(9, &b);
  EXPECT_EQ(ids.Find(9), &b);
  EXPECT_EQ(ids.Find(8), nullptr);
}

}  // namespace
}  // namespace qx
