// The control registry: a table of component classes that tells, for each
// class, how to build an element's path ("FMain/Panel/Button"), how to
// describe it in one line, how to read and set its "ENABLED" and "VISIBLE"
// properties, and whether it is active (does something when used). The
// first entry whose item class fits (and whose parent class fits, when a
// parent is given) is the one used, so the table runs from the most
// particular class to TComponent.
//
// Containers (the data grid, the platform data-aware grid) give their items through the collection
// they hold; the collection's entry steps through it, and Enumerate passes
// each active item to a visitor.
//
// Besides the data grid, the button groups (their buttons), the category
// buttons (their categories, each category its buttons) and the action bars
// (the items of the bar's entry) are containers. Their item collections are
// plain collections, so the collections' entries fit by the container that
// holds them.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/components.h"
#include "platform/variant.h"

namespace qx::client {

using platform::TPersistent;
using platform::TVariant;

// What the registry knows of one item class; each operation is optional.
struct TKItemOperations {
  std::function<std::string(TPersistent*)> GetPath;
  std::function<std::string(TPersistent*)> Describe;
  std::function<void(TPersistent*, const std::string&, const TVariant&)> SetProperty;
  std::function<TVariant(TPersistent*, const std::string&)> GetProperty;
  std::function<bool(TPersistent*)> IsActive;
  // Of a collection: the item at index 0, and the item at index + 1;
  // none past the end.
  std::function<TPersistent*(TPersistent*, int)> FirstChild;
  std::function<TPersistent*(TPersistent*, int)> NextChild;
};

struct TKItemClassEntry {
  std::string ItemClass;
  std::function<bool(const TPersistent*)> FitsItem;
  std::function<bool(const TPersistent*)> FitsParent;
  TKItemOperations Operations;
};

struct TKContainerEntry {
  std::string ContainerClass;
  std::function<bool(const TPersistent*)> FitsContainer;
  // The container's item collection.
  std::function<TPersistent*(TPersistent*)> GetItems;
};

class TKControlRegistry {
 public:
  // The entries of the table below, in order.
  TKControlRegistry();

  template <class Item, class Parent>
  void RegisterItemClass(TKItemOperations operations) {
    entries_.push_back({platform::ClassNameOf(typeid(Item)),
                        [](const TPersistent* e) { return dynamic_cast<const Item*>(e) != nullptr; },
                        [](const TPersistent* p) { return dynamic_cast<const Parent*>(p) != nullptr; },
                        std::move(operations)});
  }
  template <class Container>
  void RegisterContainer(std::function<TPersistent*(TPersistent*)> getItems) {
    containers_.push_back({platform::ClassNameOf(typeid(Container)),
                           [](const TPersistent* c) { return dynamic_cast<const Container*>(c) != nullptr; },
                           std::move(getItems)});
  }
  const TKContainerEntry* FindContainer(TPersistent* container) const;
  // Passes each active item of the container, in order, to visitor;
  // nothing for a container the registry does not know.
  void Enumerate(TPersistent* container, const std::function<void(TPersistent*)>& visitor) const;
  // The entry for element (with parent, when given, fitting too), or none.
  const TKItemClassEntry* FindItemClass(TPersistent* element, TPersistent* parent = nullptr) const;
  // The entry's test; an entry without one counts as active.
  bool IsActive(TPersistent* element, const TKItemClassEntry* entry) const;
  // "ENABLED" or "VISIBLE" (exactly); any other name reads as an empty
  // variant and writes nothing.
  TVariant GetProperty(TPersistent* element, const std::string& name) const;
  void SetProperty(TPersistent* element, const std::string& name, const TVariant& value) const;
  std::string GetPath(TPersistent* element) const;
  std::string Describe(TPersistent* element) const;

 private:
  std::vector<TKItemClassEntry> entries_;
  std::vector<TKContainerEntry> containers_;
};

// The registry, built once at start-up.
TKControlRegistry& ControlRegistry();

// Parents' names from the outermost, then the control's own, joined by
// "/" ("FMain/Panel/Button").
std::string ControlPath(const platform::TComponent* control);
// Name ": " class " \"" caption "\" {" hint "}", then " (A; B)" (or
// " (A)" when B is missing or equal, " (; B)" when A is missing).
std::string DescriptionLine(const std::string& name, const std::string& className, const std::string& caption,
                            const std::string& hint, const std::string& a, const std::string& b);

}  // namespace qx::client
