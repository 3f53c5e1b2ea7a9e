// answer_sink.hpp
//
// The receiver of an engine answer while it is made: elements, attributes
// and texts in document order. AnswerWriter turns them into answer text (the
// text every engine gives); the component's reader of our own engine's
// answers keeps them and builds list elements from them without any text in
// between, so both roads see one answer.
//
// The calls an answer makes: open(root), then any attributes of the root,
// then children (element, or open ... close around a child's own
// attributes and children), and close() of the root last. attribute() only
// follows open() or another attribute(). An answer that is "" makes no call.
// Names are the engine's own constant texts, valid for the whole program;
// values are passed as they are, the U+FFFD rule and the escapes being the
// receiver's to apply.
//
// Thread rules: a sink is used by one answer at a time.
#pragma once

#include <cstdint>
#include <string_view>

namespace oxitems::engine {

class AnswerSink {
 public:
  // open starts an element: the root, or a child of the element open now.
  virtual void open(std::string_view name) = 0;
  // attribute adds an attribute to the element opened last.
  virtual void attribute(std::string_view name, std::string_view value) = 0;
  // element writes a child element holding `value` as its text.
  virtual void element(std::string_view name, std::string_view value) = 0;
  // element with a number: its decimal digits are the text.
  virtual void element(std::string_view name, int64_t value) = 0;
  // close ends the element opened last.
  virtual void close() = 0;

 protected:
  ~AnswerSink() = default;
};

}  // namespace oxitems::engine
