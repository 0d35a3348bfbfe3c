// Works modal windows in order as they come up: each step names the class
// of window it waits for and what to do with it (check it, click in it,
// close it). A step runs once the newest modal window on the screen is of
// its class, from a zero-time timer of its own, so that a window it opens
// in turn (a nested modal loop) is worked by the next step.
#pragma once

#include <QApplication>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <functional>
#include <vector>

#include "platform/ui/forms.h"
#include "platform/ui/qt/host.h"

namespace qx::client::testing {

class ModalSteps {
 public:
  ModalSteps() {
    timer_.setInterval(5);
    QObject::connect(&timer_, &QTimer::timeout, [this] { Poll(); });
    timer_.start();
  }
  template <class T>
  void On(std::function<void(T*)> act) {
    steps_.push_back({[](platform::TCustomForm* f) { return dynamic_cast<T*>(f) != nullptr; },
                      [act](platform::TCustomForm* f) { act(static_cast<T*>(f)); }});
  }
  // Steps wait while this answers false (a request under way: its
  // window is not done with the user's command yet).
  std::function<bool()> Ready;
  // Steps that have run.
  std::size_t Done() const { return next_; }
  std::size_t Count() const { return steps_.size(); }

  // The newest modal window on the screen while it waits for its result;
  // nullptr while that window is closing (the window under it takes no
  // input until its loop has ended).
  static platform::TCustomForm* TopModal() {
    const auto& forms = platform::TScreen::Instance().Forms();
    for (auto it = forms.rbegin(); it != forms.rend(); ++it)
      if ((*it)->Modal() && (*it)->Visible()) return (*it)->ModalResult() == platform::mrNone ? *it : nullptr;
    return nullptr;
  }

  // Real input: a left click in the middle of a control of the window.
  static void Click(platform::TControl* control) {
    QWidget* form = platform::WidgetOf(control->ParentForm());
    QWidget* w = platform::WidgetOf(control);
    QTest::mouseClick(form->windowHandle(), Qt::LeftButton, Qt::NoModifier, w->mapTo(form, w->rect().center()));
  }
  static void Key(platform::TCustomForm* form, Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QTest::keyClick(platform::WidgetOf(form)->windowHandle(), key, mods);
  }

 private:
  struct Step {
    std::function<bool(platform::TCustomForm*)> Match;
    std::function<void(platform::TCustomForm*)> Act;
  };
  void Poll() {
    if (pending_ || next_ >= steps_.size() || (Ready && !Ready())) return;
    platform::TCustomForm* form = TopModal();
    if (!form || !steps_[next_].Match(form)) return;
    Step step = steps_[next_++];
    pending_ = true;
    QTimer::singleShot(0, [this, step, form] {
      pending_ = false;
      // Things may have moved on since the poll (a request started): the
      // step waits for the next chance then.
      if ((Ready && !Ready()) || TopModal() != form) {
        --next_;
        return;
      }
      EXPECT_TRUE(QTest::qWaitForWindowExposed(platform::WidgetOf(form)));
      QApplication::processEvents();
      step.Act(form);
    });
  }
  QTimer timer_;
  std::vector<Step> steps_;
  std::size_t next_ = 0;
  bool pending_ = false;
};

}  // namespace qx::client::testing
