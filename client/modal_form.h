// Opening a plain modal window of the client.
#pragma once

#include <memory>
#include <utility>

#include "platform/ui/forms.h"

namespace qx::client {

// Creates a form of class Form owned by owner (the main window), shows it
// modally and frees it in every case, also when showing it raises;
// answers its modal result.
template <class Form, class... Args>
platform::TModalResult ShowModalForm(platform::TComponent* owner, Args&&... args) {
  std::unique_ptr<Form> form(platform::Construct<Form>(owner, std::forward<Args>(args)...));
  return form->ShowModal();
}

}  // namespace qx::client
