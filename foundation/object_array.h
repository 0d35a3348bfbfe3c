// Typed arrays of object references, and of (identifier, object) pairs.
// Neither frees the objects it refers to.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "platform/object.h"

namespace qx {

using TQXArrayOfObject = std::vector<platform::TObject*>;

// Both arrays wrap a public vector and address it by 32-bit index, with -1 for not found. Searches
// scan from the front, so the first of several duplicates wins, and Delete ignores an index out of
// range.
class TQXObjectArray : public platform::TObject {
 public:
  TQXArrayOfObject Items;

  std::int32_t Count() const { return static_cast<std::int32_t>(Items.size()); }
  std::int32_t Add(platform::TObject* item) {
    Items.push_back(item);
    return Count() - 1;
  }
  std::int32_t IndexOf(const platform::TObject* item) const {
    for (std::size_t i = 0; i < Items.size(); ++i)
      if (Items[i] == item) return static_cast<std::int32_t>(i);
    return -1;
  }
  void Delete(std::int32_t index) {
    // Later items move down one: after Delete(0) on three items, the old indexes 1 and 2 are 0 and
    // 1.
    if (index >= 0 && index < Count()) Items.erase(Items.begin() + index);
  }
  // An absent item gives -1, which Delete ignores; an item added twice loses only its first entry.
  void Remove(const platform::TObject* item) { Delete(IndexOf(item)); }
  void Clear() { Items.clear(); }
};

struct TQXIdentObject {
  std::uint32_t Ident = 0;
  platform::TObject* Object = nullptr;
};
using TQXArrayOfIdentObject = std::vector<TQXIdentObject>;

class TQXIdentObjectArray : public platform::TObject {
 public:
  TQXArrayOfIdentObject Items;

  std::int32_t Count() const { return static_cast<std::int32_t>(Items.size()); }
  // Duplicates are kept: a second pair under ident 7 stays hidden from Find until the first is
  // deleted.
  std::int32_t Add(std::uint32_t ident, platform::TObject* object) {
    Items.push_back({ident, object});
    return Count() - 1;
  }
  std::int32_t IndexOfIdent(std::uint32_t ident) const {
    for (std::size_t i = 0; i < Items.size(); ++i)
      if (Items[i].Ident == ident) return static_cast<std::int32_t>(i);
    return -1;
  }
  // The object registered under ident, or null.
  platform::TObject* Find(std::uint32_t ident) const {
    // A pair holding a null object also yields null; IndexOfIdent tells the two cases apart.
    std::int32_t i = IndexOfIdent(ident);
    return i < 0 ? nullptr : Items[i].Object;
  }
  void Delete(std::int32_t index) {
    if (index >= 0 && index < Count()) Items.erase(Items.begin() + index);
  }
  void Clear() { Items.clear(); }
};

}  // namespace qx
