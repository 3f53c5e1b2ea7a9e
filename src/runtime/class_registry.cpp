// class_registry.cpp
//
// The process-wide class registry: a map from lower-cased class names to
// factories behind a mutex. Factories run outside the lock, so a factory may
// itself create objects through the registry.
#include "oxitems/class_registry.hpp"

#include <mutex>
#include <unordered_map>

#include "com/builtin_classes.hpp"
#include "oxitems/error.hpp"
#include "runtime/text.hpp"

namespace oxitems {

struct ClassRegistry::State {
  mutable std::mutex mutex;
  std::unordered_map<std::string, Factory> factories;
};

ClassRegistry::ClassRegistry() : state_(std::make_shared<State>()) {}

ClassRegistry& ClassRegistry::Instance() {
  static ClassRegistry* registry = [] {
    auto* r = new ClassRegistry();  // never destroyed: objects may outlive static destruction
    RegisterBuiltinClasses(*r);
    return r;
  }();
  return *registry;
}

void ClassRegistry::Register(std::string_view name, Factory factory) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->factories[text::LowerCase(name)] = std::move(factory);
}

void ClassRegistry::Unregister(std::string_view name) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->factories.erase(text::LowerCase(name));
}

bool ClassRegistry::IsRegistered(std::string_view name) const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->factories.count(text::LowerCase(name)) != 0;
}

std::shared_ptr<Object> ClassRegistry::Create(std::string_view name) const {
  Factory factory;
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    auto it = state_->factories.find(text::LowerCase(name));
    if (it == state_->factories.end()) Raise(err::kCannotCreate);
    factory = it->second;
  }
  auto object = factory();
  if (!object) Raise(err::kCannotCreate);
  return object;
}

}  // namespace oxitems
