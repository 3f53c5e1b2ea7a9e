// object.hpp
//
// The base of every object that travels through a Variant or the class
// registry, and the dispatch-by-name interface that late-bound hosts use.
//
// Objects are shared through std::shared_ptr, as the original shared them by
// reference counting. Dispatch::Invoke takes its arguments by reference: a
// callee may write a new value into any argument and the caller sees it.
#pragma once

#include <string_view>
#include <vector>

namespace oxitems {

class Variant;

class Object {
 public:
  virtual ~Object();
};

// An object callable by member name. A member it lacks fails with error 438
// (oxitems::err::kNoSuchMember); a callee's own error reaches the caller unchanged.
class Dispatch : public virtual Object {
 public:
  virtual Variant Invoke(std::string_view name, std::vector<Variant>& arguments) = 0;
};

}  // namespace oxitems
