// The platform's root object and component classes, as far as the library
// needs them: a class name for error texts, and a component's owner and
// Name. The VCL-like user-interface layer builds on TComponent later.
#pragma once

#include <string>
#include <exception>
#include <typeinfo>
#include <vector>

namespace qx::platform {

// Class name of a dynamic type, without namespaces ("TQXFile").
std::string ClassNameOf(const std::type_info& type);

class TObject {
 public:
  virtual ~TObject() = default;
  // The most derived class's name, as the error texts show it.
  std::string ClassName() const { return ClassNameOf(typeid(*this)); }
};

// A component has an owner that frees it and a Name (ANSI text).
class TComponent : public TObject {
 public:
  explicit TComponent(TComponent* owner = nullptr);
  ~TComponent() override;
  TComponent(const TComponent&) = delete;
  TComponent& operator=(const TComponent&) = delete;

  TComponent* Owner() const { return owner_; }
  const std::string& Name() const { return name_; }
  void SetName(std::string name) { name_ = std::move(name); }
  const std::vector<TComponent*>& Components() const { return components_; }

 private:
  TComponent* owner_;
  std::string name_;
  std::vector<TComponent*> components_;
};

}  // namespace qx::platform

namespace qx::platform {

// The platform's exception base: one message text (ANSI).
class Exception : public std::exception {
 public:
  explicit Exception(std::string message) : message_(std::move(message)) {}
  const char* what() const noexcept override { return message_.c_str(); }
  const std::string& Message() const { return message_; }

 private:
  std::string message_;
};

}  // namespace qx::platform
