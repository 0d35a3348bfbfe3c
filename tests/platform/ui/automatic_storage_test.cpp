// Containers with automatic storage (a local dialog, a member of another
// object) that own or parent controls made with new: leaving the scope
// destroys every child once, while the container's own state still holds
// them. Run under AddressSanitizer, a use after free or a double free fails
// the program; the watch checks that each child was destroyed.
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "platform/ui/comctrls.h"
#include "platform/ui/forms.h"
#include "platform/ui/stdctrls.h"
#include "qt_harness.h"

namespace qx::platform::testing {
namespace {

// Hears of every component it watches going away.
class TWatch : public TComponent {
 public:
  TWatch() : TComponent(nullptr) {}
  void Watch(TComponent* c) {
    c->FreeNotification(this);
    ++watched;
  }
  void Notification(TComponent* component, TOperation operation) override {
    if (operation == TOperation::opRemove && component != this) ++removed;
    TComponent::Notification(component, operation);
  }
  int watched = 0;
  int removed = 0;
};

enum class Link { OwnsAndParents, OwnsOnly, ParentsOnly };

const char* LinkName(Link link) {
  switch (link) {
    case Link::OwnsAndParents: return "OwnsAndParents";
    case Link::OwnsOnly: return "OwnsOnly";
    case Link::ParentsOnly: return "ParentsOnly";
  }
  return "";
}

// Puts children into a container the way the case says: a panel holding an
// edit, and a button (a page control takes two tab sheets, one with an edit
// on it).
void Populate(TWinControl& container, Link link, TWatch& watch) {
  TComponent* owner = link == Link::ParentsOnly ? nullptr : &container;
  bool parent = link != Link::OwnsOnly;
  auto add = [&](TControl* c, TWinControl* parentOf) {
    watch.Watch(c);
    if (parent) c->SetParent(parentOf);
    return c;
  };
  if (auto* pages = dynamic_cast<TPageControl*>(&container)) {
    for (int i = 0; i < 2; ++i) {
      auto* sheet = new TTabSheet(owner);
      watch.Watch(sheet);
      if (parent) sheet->SetPageControl(pages);
      if (i == 0) add(new TEdit(owner), sheet);
    }
    return;
  }
  auto* panel = static_cast<TPanel*>(add(new TPanel(owner), &container));
  add(new TEdit(owner), panel);
  add(new TButton(owner), &container);
}

// One container class, made as a local and as a member of a holder.
struct Case {
  std::string container;
  std::function<void(Link, TWatch&)> asLocal;
  std::function<void(Link, TWatch&)> asMember;
};

template <class C>
Case CaseOf(std::string name) {
  struct THolder {
    int before = 1;
    C container{nullptr};
    int after = 2;
  };
  return {std::move(name),
          [](Link link, TWatch& watch) {
            C container(nullptr);
            Populate(container, link, watch);
          },
          [](Link link, TWatch& watch) {
            auto holder = std::make_unique<THolder>();
            Populate(holder->container, link, watch);
            holder.reset();
          }};
}

class AutomaticStorage : public WidgetTest {};

TEST_F(AutomaticStorage, ContainersFreeEveryChildOnceAtScopeExit) {
  const Case cases[] = {CaseOf<TForm>("form"), CaseOf<TPanel>("panel"), CaseOf<TScrollBox>("scroll box"),
                        CaseOf<TPageControl>("page control")};
  for (const Case& c : cases) {
    for (Link link : {Link::OwnsAndParents, Link::OwnsOnly, Link::ParentsOnly}) {
      for (bool member : {false, true}) {
        SCOPED_TRACE(c.container + " " + LinkName(link) + (member ? " as a member" : " as a local"));
        TWatch watch;
        (member ? c.asMember : c.asLocal)(link, watch);
        EXPECT_EQ(watch.removed, watch.watched);
        EXPECT_GT(watch.watched, 0);
      }
    }
  }
}

// A local dialog shown and closed, then left: the way the program's dialogs
// are written.
TEST_F(AutomaticStorage, ALocalDialogWithControlsIsShownAndLeft) {
  TWatch watch;
  {
    TForm dlg(nullptr);
    auto* edit = new TEdit(&dlg);
    edit->SetParent(&dlg);
    watch.Watch(edit);
    dlg.Show();
    dlg.Close();
  }
  EXPECT_EQ(watch.removed, 1);
}

// A form of the program's own whose teardown reads its members: it starts
// the teardown in its destructor, so its override runs as a local too.
class TOwnTeardownForm : public TForm {
 public:
  explicit TOwnTeardownForm(std::string* log) : TForm(nullptr), log_(log) {
    auto* edit = new TEdit(this);
    edit->SetParent(this);
    edit->SetText("kept");
    edit_ = edit;
  }
  ~TOwnTeardownForm() override { Teardown(); }
  void BeforeDestruction() override {
    *log_ = edit_->Text() + " " + label_;
    TForm::BeforeDestruction();
  }

 private:
  std::string* log_;
  std::string label_ = "member";
  TEdit* edit_ = nullptr;
};

TEST_F(AutomaticStorage, AFormThatStartsItsTeardownSeesItsMembersAndChildren) {
  std::string local, heap;
  { TOwnTeardownForm form(&local); }
  delete new TOwnTeardownForm(&heap);
  EXPECT_EQ(local, "kept member");
  EXPECT_EQ(heap, "kept member");
}

}  // namespace
}  // namespace qx::platform::testing
