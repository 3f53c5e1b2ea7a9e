// class_registry.hpp
//
// Creates objects by class name or class identifier, as the original platform
// created automation objects. The component's own classes ("OxItems",
// "Microsoft.XMLDOM", "Scripting.FileSystemObject" and the engine under
// kOrvexEngineClassId) are registered when the registry is first used; a host
// or a test may register its own factory under any name, replacing the one
// there. Names are compared without regard to case.
//
// Thread safety: safe to use from several threads at once. A factory is called
// outside the registry's lock.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "oxitems/object.hpp"

namespace oxitems {

class ClassRegistry {
 public:
  using Factory = std::function<std::shared_ptr<Object>()>;

  // instance returns the process-wide registry.
  static ClassRegistry& instance();

  // add adds or replaces the factory of `name`.
  void add(std::string_view name, Factory factory);
  // remove removes the factory of `name`, if any.
  void remove(std::string_view name);
  bool contains(std::string_view name) const;
  // create makes a new object of the class; an unknown name fails with 429,
  // and the factory's own error reaches the caller unchanged.
  std::shared_ptr<Object> create(std::string_view name) const;

  ClassRegistry(const ClassRegistry&) = delete;
  ClassRegistry& operator=(const ClassRegistry&) = delete;

 private:
  ClassRegistry();
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace oxitems
