// answer_record.hpp
//
// An answer of our own engine as it came through its AnswerSink, kept as the
// element tree that reading its text would give, with the reads the
// component makes of an answer and the building of its elements in the list
// document. Nothing goes through text: no answer text, no parse, no XPath.
//
// What reading the text would give, and so what is kept: every value after
// the U+FFFD rule; an element's text child holding its value, none for an
// empty value or one of blanks, TABs and line feeds only (a reader drops such
// text; a carriage return is written as a reference and stays); attribute
// values exactly. Numbers are kept as numbers beside their digits.
//
// The reads are those of the XML helpers on the answer's root: text() of an
// element is the text of its descendants with blanks, TABs, CRs and LFs
// trimmed from the whole; "first" is first in document order, the root
// included.
//
// Ownership: names are views of the engine's constant texts; values are
// copies. A record belongs to one answer and one thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/answer_sink.hpp"
#include "util/xml_document.hpp"

namespace oxitems {

class AnswerRecord final : public engine::AnswerSink {
 public:
  static constexpr size_t kNone = static_cast<size_t>(-1);

  void open(std::string_view name) override;
  void attribute(std::string_view name, std::string_view value) override;
  void element(std::string_view name, std::string_view value) override;
  void element(std::string_view name, int64_t value) override;
  void close() override;

  // empty: nothing was written (the answer "").
  bool empty() const { return events_.empty(); }

  // first_named returns the first element named `name` ("//name"), or kNone.
  size_t first_named(std::string_view name) const;
  // child_named returns the first child element `name` of element `parent`, or kNone.
  size_t child_named(size_t parent, std::string_view name) const;
  // next_child_named returns the next child element `name` of `parent` after its child `after`, or kNone.
  size_t next_child_named(size_t parent, size_t after, std::string_view name) const;
  // root is the answer's root element (0), kNone when the answer is "".
  size_t root() const { return events_.empty() ? kNone : 0; }

  // text returns text() of element `at`.
  std::string text(size_t at) const;
  // first_text is text() of the first element `name` ("//name"), nullopt when there is none.
  std::optional<std::string> first_text(std::string_view name) const;
  // root_child_text is text() of the root's first child element `name`, "" when there is none.
  std::string root_child_text(std::string_view name) const;
  // text_child returns the first text child of element `at`, untrimmed ("" when none).
  std::string_view text_child(size_t at) const;
  // number returns the number element `at` was written with, if it was.
  std::optional<int64_t> number(size_t at) const;
  // attribute_of_first returns the value of the first attribute `attribute`
  // of an element named `element` ("//element/@attribute").
  std::optional<std::string> attribute_of_first(std::string_view element, std::string_view attribute) const;

  // append_root appends the root element, with everything under it, as the
  // last child of `parent` and returns it; the root's attribute `drop_attribute`
  // and its child elements named in `drop_children` (with their subtrees) are
  // left out.
  XmlNodePtr append_root(XmlNode& parent, std::string_view drop_attribute = {},
                         std::initializer_list<std::string_view> drop_children = {}) const;
  // append_children appends copies of every child element of element `at`,
  // with everything under them, to `parent`.
  void append_children(XmlNode& parent, size_t at) const;

 private:
  static constexpr size_t kTypicalEvents = 20;
  static constexpr size_t kTypicalDepth = 4;

  enum class Kind : uint8_t { kOpen, kAttribute, kElement, kClose };
  struct Event {
    Kind kind;
    bool numeric = false;
    std::string_view name;
    std::string value;  // the text child or attribute value ("" for no text child)
    int64_t number = 0;
    size_t end = kNone;  // kOpen: the index of its kClose, kNone while open
  };

  // next_sibling is the event after element `at` and its subtree.
  size_t next_sibling(size_t at) const;
  // children_named_from returns the first element `name` among the siblings from `first` up to `end`.
  size_t children_named_from(size_t first, size_t end, std::string_view name) const;
  // end_of is the index of the kClose of element `at` (the end when it was never closed).
  size_t end_of(size_t at) const;
  // replay builds the element at `first` and its subtree under `parent`.
  void replay(XmlNode& parent, size_t first) const;

  std::vector<Event> events_;
  std::vector<size_t> open_;      // the elements open now
  bool start_tag_open_ = false;   // attributes go to the element opened last
};

}  // namespace oxitems
