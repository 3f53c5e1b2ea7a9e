// answer_record.cpp
//
// Our engine's answers kept as events, read and built into the list document
// as the text road reads and grafts the parsed answer.
#include "items/answer_record.hpp"

#include <algorithm>
#include <charconv>

#include "runtime/text.hpp"

namespace oxitems {

namespace {

// A reader keeps no text node for text of blanks, TABs and line feeds only
// (a carriage return reaches it as a reference, which it keeps).
bool dropped_by_reader(std::string_view s) { return s.find_first_not_of(" \t\n") == std::string_view::npos; }

// trim_xml_whitespace is the trimming of text(): blanks, TABs, CRs and LFs at both ends.
std::string trim_xml_whitespace(std::string_view s) {
  constexpr std::string_view kWhite = " \t\r\n";
  // For "\t ab \n" the first kept character is at 2 and the last at 3, so the length is 3 - 2 + 1
  // = 2 and the result is "ab".
  const size_t b = s.find_first_not_of(kWhite);
  if (b == std::string_view::npos) return std::string();
  return std::string(s.substr(b, s.find_last_not_of(kWhite) - b + 1));
}

}  // namespace

void AnswerRecord::open(std::string_view name) {
  if (events_.empty()) {
    // Room for a whole page answer at once.
    events_.reserve(kTypicalEvents);
    open_.reserve(kTypicalDepth);
  }
  // The size before the push is the index the kOpen event is about to take; close() uses it to
  // find that event again.
  open_.push_back(events_.size());
  events_.push_back({Kind::kOpen, false, name, {}, 0, kNone});
  start_tag_open_ = true;
}

void AnswerRecord::attribute(std::string_view name, std::string_view value) {
  // An attribute that comes after a child or a close is dropped. So attribute events stand
  // directly behind their kOpen, which attribute_of_first relies on.
  if (!start_tag_open_) return;
  events_.push_back({Kind::kAttribute, false, name, text::to_xml_safe(value), 0, kNone});
}

void AnswerRecord::element(std::string_view name, std::string_view value) {
  start_tag_open_ = false;
  std::string kept = text::to_xml_safe(value);
  // The event stays with an empty value: the element exists, but has no text child. The test runs
  // on the text after to_xml_safe, the form that is kept.
  if (dropped_by_reader(kept)) kept.clear();
  events_.push_back({Kind::kElement, false, name, std::move(kept), 0, kNone});
}

void AnswerRecord::element(std::string_view name, int64_t value) {
  start_tag_open_ = false;
  // The longest int64_t, -9223372036854775808, takes 20 characters, so to_chars has room for every
  // value and its error code needs no check.
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  events_.push_back({Kind::kElement, true, name, std::string(digits, end), value, kNone});
}

void AnswerRecord::close() {
  if (open_.empty()) return;
  start_tag_open_ = false;
  // Must run before the push below, while size() is still the index of the coming kClose. With
  // open at 0 and one element at 1, end becomes 2.
  events_[open_.back()].end = events_.size();
  open_.pop_back();
  events_.push_back({Kind::kClose, false, {}, {}, 0, kNone});
}

size_t AnswerRecord::end_of(size_t at) const {
  const size_t end = events_[at].end;
  return end == kNone ? events_.size() : end;
}

size_t AnswerRecord::next_sibling(size_t at) const {
  // Steps past the kClose of an opened element; other events take one slot. For an element never
  // closed the result is size() + 1, so callers must compare with < and not with !=.
  return events_[at].kind == Kind::kOpen ? end_of(at) + 1 : at + 1;
}

size_t AnswerRecord::first_named(std::string_view name) const {
  for (size_t i = 0; i < events_.size(); ++i) {
    const Event& e = events_[i];
    if ((e.kind == Kind::kOpen || e.kind == Kind::kElement) && e.name == name) return i;
  }
  return kNone;
}

size_t AnswerRecord::child_named(size_t parent, std::string_view name) const {
  if (parent == kNone || events_[parent].kind != Kind::kOpen) return kNone;
  return children_named_from(parent + 1, end_of(parent), name);
}

size_t AnswerRecord::next_child_named(size_t parent, size_t after, std::string_view name) const {
  if (parent == kNone || after == kNone) return kNone;
  return children_named_from(next_sibling(after), end_of(parent), name);
}

size_t AnswerRecord::children_named_from(size_t first, size_t end, std::string_view name) const {
  // Jumping by sibling keeps deeper elements of the same name out of the result. Attribute events
  // are walked over too, but the kind test rejects them.
  for (size_t i = first; i < end; i = next_sibling(i)) {
    const Event& e = events_[i];
    if ((e.kind == Kind::kOpen || e.kind == Kind::kElement) && e.name == name) return i;
  }
  return kNone;
}

std::string AnswerRecord::text(size_t at) const {
  const Event& e = events_[at];
  if (e.kind == Kind::kElement) return trim_xml_whitespace(e.value);
  std::string all;
  const size_t end = end_of(at);
  // A flat scan visits the descendants at every depth in document order. Only the joined text is
  // trimmed: " a " and "b " give "a b".
  for (size_t i = at + 1; i < end; ++i) {
    if (events_[i].kind == Kind::kElement) all += events_[i].value;
  }
  return trim_xml_whitespace(all);
}

std::optional<std::string> AnswerRecord::first_text(std::string_view name) const {
  const size_t at = first_named(name);
  if (at == kNone) return std::nullopt;
  return text(at);
}

std::string AnswerRecord::root_child_text(std::string_view name) const {
  // For an empty answer root() is kNone, which child_named hands back, so the result is "".
  const size_t at = child_named(root(), name);
  return at == kNone ? std::string() : text(at);
}

std::string_view AnswerRecord::text_child(size_t at) const {
  const Event& e = events_[at];
  // The view points into the stored event, so a later write to the record, which may move the
  // events, can invalidate it.
  return e.kind == Kind::kElement ? std::string_view(e.value) : std::string_view();
}

std::optional<int64_t> AnswerRecord::number(size_t at) const {
  const Event& e = events_[at];
  // Digits written through the text overload do not count: only the int64_t overload sets numeric.
  if (e.kind == Kind::kElement && e.numeric) return e.number;
  return std::nullopt;
}

std::optional<std::string> AnswerRecord::attribute_of_first(std::string_view element,
                                                            std::string_view attribute) const {
  for (size_t i = 0; i < events_.size(); ++i) {
    if (events_[i].kind != Kind::kAttribute || events_[i].name != attribute) continue;
    // The walk back cannot run below index 0, because an attribute is recorded only after an open.
    size_t owner = i;
    while (events_[owner].kind == Kind::kAttribute) --owner;  // attributes follow their element's open
    if (events_[owner].name == element) return events_[i].value;
  }
  return std::nullopt;
}

void AnswerRecord::replay(XmlNode& parent, size_t first) const {
  const Event& top = events_[first];
  if (top.kind == Kind::kElement) {
    parent.appendTextElement(top.name, top.value);
    return;
  }
  // The stack holds the path from the top element to the one being filled. The loop stops before
  // the top's own kClose, so the top is never popped and back() stays valid.
  std::vector<XmlNodePtr> open{parent.appendElement(top.name, {})};
  const size_t end = end_of(first);
  for (size_t i = first + 1; i < end; ++i) {
    const Event& e = events_[i];
    switch (e.kind) {
      case Kind::kOpen: open.push_back(open.back()->appendElement(e.name, {})); break;
      case Kind::kAttribute: open.back()->putAttribute(e.name, e.value); break;
      case Kind::kElement: open.back()->appendTextElement(e.name, e.value); break;
      case Kind::kClose: open.pop_back(); break;
    }
  }
}

XmlNodePtr AnswerRecord::append_root(XmlNode& parent, std::string_view drop_attribute,
                                     std::initializer_list<std::string_view> drop_children) const {
  if (events_.empty()) return nullptr;
  XmlNodePtr root = parent.appendElement(events_[0].name, {});
  const size_t end = end_of(0);
  for (size_t i = 1; i < end; i = next_sibling(i)) {
    const Event& e = events_[i];
    if (e.kind == Kind::kAttribute) {
      if (e.name != drop_attribute) root->putAttribute(e.name, e.value);
    } else if (std::find(drop_children.begin(), drop_children.end(), e.name) == drop_children.end()) {
      // Only direct children are matched against drop_children; an element of the same name deeper
      // down is copied with its subtree.
      replay(*root, i);
    }
  }
  return root;
}

void AnswerRecord::append_children(XmlNode& parent, size_t at) const {
  if (at == kNone || events_[at].kind != Kind::kOpen) return;
  const size_t end = end_of(at);
  for (size_t i = at + 1; i < end; i = next_sibling(i)) {
    // Attributes of `at` must be skipped here: replay takes whatever is not a kElement for an
    // opened element and would build an element from them.
    if (events_[i].kind != Kind::kAttribute) replay(parent, i);
  }
}

}  // namespace oxitems
