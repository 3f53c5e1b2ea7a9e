// class_registry.cpp
//
// The process-wide class registry: a map from lower-cased class names to
// factories behind a mutex. Factories run outside the lock, so a factory may
// itself create objects through the registry. The component's own factories
// are marked as they are first registered; any factory added later is the
// host's, and runs as a call into host code (runtime/host_epoch.hpp).
#include "oxitems/class_registry.hpp"

#include <mutex>
#include <unordered_map>

#include "com/builtin_classes.hpp"
#include "oxitems/error.hpp"
#include "runtime/host_epoch.hpp"
#include "runtime/text.hpp"

namespace oxitems {

struct ClassRegistry::State {
  struct Entry {
    Factory factory;
    bool own = false;  // one of the component's own factories
  };
  mutable std::mutex mutex;
  std::unordered_map<std::string, Entry> factories;
};

ClassRegistry::ClassRegistry() : state_(std::make_shared<State>()) {}

ClassRegistry& ClassRegistry::instance() {
  static ClassRegistry* registry = [] {
    auto* r = new ClassRegistry();  // never destroyed: objects may outlive static destruction
    register_builtin_classes(*r);
    for (auto& [name, entry] : r->state_->factories) entry.own = true;
    return r;
  }();
  return *registry;
}

void ClassRegistry::add(std::string_view name, Factory factory) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->factories[text::lower_case(name)] = State::Entry{std::move(factory), false};
}

void ClassRegistry::remove(std::string_view name) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->factories.erase(text::lower_case(name));
}

bool ClassRegistry::contains(std::string_view name) const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->factories.count(text::lower_case(name)) != 0;
}

std::shared_ptr<Object> ClassRegistry::create(std::string_view name) const {
  State::Entry entry;
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    auto it = state_->factories.find(text::lower_case(name));
    if (it == state_->factories.end()) raise_error(err::kCannotCreate);
    entry = it->second;
  }
  auto object = entry.own ? entry.factory() : call_host(entry.factory);
  if (!object) raise_error(err::kCannotCreate);
  return object;
}

}  // namespace oxitems
