// The platform's root object with the class name that error texts show, and
// the platform's exception base. Components build on TObject in
// platform/components.h.
#pragma once

#include <string>
#include <exception>
#include <typeinfo>

namespace qx::platform {

// Class name of a dynamic type, without namespaces ("TQXFile").
std::string ClassNameOf(const std::type_info& type);

class TObject {
 public:
  virtual ~TObject() = default;
  // The most derived class's name, as the error texts show it.
  std::string ClassName() const { return ClassNameOf(typeid(*this)); }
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
