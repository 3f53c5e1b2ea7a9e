// xml_parse_checks.cpp
//
// Well-formedness checks beyond pugixml's, and parse-error records.
#include "util/xml_parse_checks.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <unordered_set>
#include <vector>

#include "runtime/text.hpp"

namespace oxitems::xml_checks {

namespace {

// Parse error codes: a fixed base plus the kind, so every code is non-zero
// and tells the kind of failure.
constexpr uint32_t kCodeBase = 0xC00CE500u;
enum OwnKind : uint32_t {
  kNoDocumentElement = 0x40,
  kSecondDocumentElement,
  kTextOutsideRoot,
  kDuplicateAttribute,
  kUndefinedEntity,
  kBareAmpersand,
  kBadCharacterReference,
  kControlCharacter,
  kUnreadableFile,
  kLessThanInAttribute,
  kInvalidName,
  kEndOfCDataInText,
  kBadComment,
  kMisplacedDeclaration,
  kUnsupportedEncoding,
  kEntityFromDtd,
};

int32_t code_of(uint32_t kind) { return static_cast<int32_t>(kCodeBase + kind); }

Problem make(uint32_t kind, size_t offset, std::string reason) {
  return Problem{code_of(kind), offset, std::move(reason)};
}

// The byte offset of a string that pugixml left in the in-place buffer, or
// nullopt when it lives elsewhere (converted text, set later).
std::optional<size_t> offset_in(const std::string& buffer, const char* p) {
  const char* begin = buffer.data();
  if (p < begin || p > begin + buffer.size()) return std::nullopt;
  return static_cast<size_t>(p - begin);
}

bool is_xml_char(uint32_t cp) {
  return cp == 0x9 || cp == 0xA || cp == 0xD || (cp >= 0x20 && cp <= 0xD7FF) ||
         (cp >= 0xE000 && cp <= 0xFFFD) || (cp >= 0x10000 && cp <= 0x10FFFF);
}

bool is_blank_char(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool is_ref_name_char(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == ':' || c == '.' || c == '-' || c >= 0x80;
}

size_t find_end(std::string_view s, size_t from, std::string_view terminator) {
  const size_t at = s.find(terminator, from);
  return at == std::string_view::npos ? s.size() : at + terminator.size();
}

// The position after the first ">" from `from` that is outside quoted values
// (and, when `brackets`, outside "[...]" nesting), or the end of `s`.
size_t find_closing_angle(std::string_view s, size_t from, bool brackets) {
  int depth = 0;
  char quote = 0;
  for (size_t i = from; i < s.size(); ++i) {
    const char c = s[i];
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (brackets && c == '[') {
      ++depth;
    } else if (brackets && c == ']') {
      --depth;
    } else if (c == '>' && depth <= 0) {
      return i + 1;
    }
  }
  return s.size();
}

// The end of the markup that begins with the "<" at `lt`; `free` tells
// whether it may hold a bare "&" (a comment, CDATA section, processing
// instruction or the document type declaration) or is a tag.
size_t end_of_markup(std::string_view s, size_t lt, bool& free) {
  std::string_view rest = s.substr(lt);
  free = true;
  if (rest.starts_with("<!--")) return find_end(s, lt + 4, "-->");
  if (rest.starts_with("<![CDATA[")) return find_end(s, lt + 9, "]]>");
  if (rest.starts_with("<?")) return find_end(s, lt + 2, "?>");
  if (rest.starts_with("<!")) {  // document type declaration, with its internal subset
    return find_closing_angle(s, lt + 2, true);
  }
  free = false;  // a tag: its attribute values hold references like text does
  return find_closing_angle(s, lt + 1, false);
}

// Tells where a position of the text stands: in character data, in a tag, or
// in markup that may hold a bare "&" (see end_of_markup). Positions must be
// asked in increasing order.
class MarkupContext {
 public:
  enum Where { kCharacterData, kTag, kFreeMarkup };

  explicit MarkupContext(std::string_view s) : s_(s) {}

  Where where(size_t target) {
    while (true) {
      if (target >= region_begin_ && target < region_end_) return region_free_ ? kFreeMarkup : kTag;
      if (target < region_end_) return kCharacterData;  // between regions
      const size_t lt = s_.find('<', region_end_);
      if (lt == std::string_view::npos || lt > target) return kCharacterData;
      region_begin_ = lt;
      region_end_ = end_of_markup(s_, lt, region_free_);
    }
  }
  bool in_free_markup(size_t target) { return where(target) == kFreeMarkup; }
  // starts_markup tells whether the "<" at `target` begins markup.
  bool starts_markup(size_t target) { return where(target) != kCharacterData && region_begin_ == target; }

 private:
  std::string_view s_;
  size_t region_begin_ = 0;
  size_t region_end_ = 0;
  bool region_free_ = false;
};

// Tells whether the document type declaration of the text declares the
// general entity `name`.
bool declared_in_dtd(std::string_view s, std::string_view name) {
  const size_t doctype = s.find("<!DOCTYPE");
  if (doctype == std::string_view::npos) return false;
  bool free;
  const std::string_view dtd = s.substr(doctype, end_of_markup(s, doctype, free) - doctype);
  for (size_t at = dtd.find("<!ENTITY"); at != std::string_view::npos; at = dtd.find("<!ENTITY", at + 1)) {
    size_t i = at + 8;
    while (i < dtd.size() && is_blank_char(dtd[i])) ++i;
    if (dtd.substr(i).starts_with(name) && i + name.size() < dtd.size() &&
        is_blank_char(dtd[i + name.size()]))
      return true;
  }
  return false;
}

// Checks the reference that begins with the "&" at `at`; nullopt when valid.
std::optional<Problem> check_reference(std::string_view s, size_t at) {
  size_t i = at + 1;
  if (i < s.size() && s[i] == '#') {
    ++i;
    const bool hex = i < s.size() && s[i] == 'x';
    if (hex) ++i;
    uint32_t value = 0;
    size_t digits = 0;
    for (; i < s.size() && s[i] != ';'; ++i, ++digits) {
      const char c = s[i];
      int d;
      if (c >= '0' && c <= '9') {
        d = c - '0';
      } else if (hex && c >= 'a' && c <= 'f') {
        d = c - 'a' + 10;
      } else if (hex && c >= 'A' && c <= 'F') {
        d = c - 'A' + 10;
      } else {
        digits = 0;
        break;
      }
      value = value * (hex ? 16 : 10) + static_cast<uint32_t>(d);
      if (value > 0x10FFFF) value = 0x110000;  // stays out of range, no overflow
    }
    const std::string ref(s.substr(at, std::min(i + 1, s.size()) - at));
    if (digits == 0 || i >= s.size())
      return make(kBadCharacterReference, at,
                  "Malformed character reference '" + ref +
                      "': expected '&#' and decimal digits, or '&#x' and hexadecimal digits, then ';'");
    if (!is_xml_char(value))
      return make(kBadCharacterReference, at,
                  "Invalid character reference '" + ref +
                      "': the code point is not a character that XML allows");
    return std::nullopt;
  }
  size_t end = i;
  while (end < s.size() && is_ref_name_char(static_cast<unsigned char>(s[end]))) ++end;
  const std::string_view name = s.substr(i, end - i);
  if (name.empty() || end >= s.size() || s[end] != ';')
    return make(kBareAmpersand, at,
                "A '&' must begin an entity or character reference: expected a name and ';' "
                "after it (write '&amp;' for the character itself)");
  if (name == "lt" || name == "gt" || name == "amp" || name == "quot" || name == "apos")
    return std::nullopt;
  // Nothing that a DTD declares is expanded: a document means what its own
  // text says, and no entity can grow it.
  if (declared_in_dtd(s, name))
    return make(kEntityFromDtd, at, "entities declared in a DTD are not supported: '" + std::string(name) + "'");
  return make(kUndefinedEntity, at,
              "Reference to undefined entity '" + std::string(name) +
                  "': only &lt; &gt; &amp; &quot; &apos; and character references are expanded");
}

// Tells whether any byte of the 8 in `word` is below 0x20 or is "&". May
// flag a word that holds neither (the caller then looks at each byte), never
// misses one.
inline bool word_needs_look(uint64_t word) {
  constexpr uint64_t kOnes = 0x0101010101010101ull;
  constexpr uint64_t kHigh = 0x8080808080808080ull;
  const uint64_t below_space = (word - kOnes * 0x20) & ~word & kHigh;
  const uint64_t amp = word ^ (kOnes * '&');
  const uint64_t has_amp = (amp - kOnes) & ~amp & kHigh;
  return (below_space | has_amp) != 0;
}

// The byte-level checks over the original text: control characters and
// references outside comments, CDATA, processing instructions and the DTD.
std::optional<Problem> scan_text(std::string_view s) {
  MarkupContext context(s);
  size_t i = 0;
  while (i < s.size()) {
    if (i + 8 <= s.size()) {
      uint64_t word;
      std::memcpy(&word, s.data() + i, 8);
      if (!word_needs_look(word)) {
        i += 8;
        continue;
      }
    }
    const size_t end = std::min(i + 8, s.size());
    for (; i < end; ++i) {
      const unsigned char c = static_cast<unsigned char>(s[i]);
      if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') {
        char hex[8];
        std::snprintf(hex, sizeof hex, "0x%02X", c);
        return make(kControlCharacter, i,
                    std::string("Invalid character ") + hex +
                        " in the text: XML allows no control characters but TAB, LF and CR");
      }
      if (c != '&') continue;
      std::optional<Problem> bad = check_reference(s, i);
      if (bad && !context.in_free_markup(i)) return bad;
    }
  }
  return std::nullopt;
}

// "]]>" in character data (it may only end a CDATA section), and an XML
// declaration anywhere but at the very start.
std::optional<Problem> scan_markup_rules(std::string_view s) {
  if (s.find("]]>") != std::string_view::npos) {
    MarkupContext context(s);
    for (size_t at = s.find("]]>"); at != std::string_view::npos; at = s.find("]]>", at + 1)) {
      if (context.where(at) == MarkupContext::kCharacterData)
        return make(kEndOfCDataInText, at,
                    "The text ']]>' is not allowed in character data: it may only end a CDATA section "
                    "(write ']]&gt;')");
    }
  }
  MarkupContext context(s);
  for (size_t at = s.find("<?", 1); at != std::string_view::npos; at = s.find("<?", at + 1)) {
    const std::string_view target = s.substr(at + 2, 4);
    if (target.size() < 4 || (target[0] | ' ') != 'x' || (target[1] | ' ') != 'm' || (target[2] | ' ') != 'l' ||
        !(is_blank_char(target[3]) || target[3] == '?'))
      continue;
    if (context.starts_markup(at))
      return make(kMisplacedDeclaration, at,
                  "An XML declaration is allowed only at the very start of the document");
  }
  return std::nullopt;
}

void keep_earliest(std::optional<Problem>& best, std::optional<Problem> candidate) {
  if (candidate && (!best || candidate->offset < best->offset)) best = std::move(candidate);
}

size_t offset_or_end(const std::string& buffer, const char* p, size_t end) {
  return offset_in(buffer, p).value_or(end);
}

std::optional<Problem> check_top_level(const pugi::xml_document& doc, const std::string& buffer,
                                       std::string_view original) {
  std::optional<Problem> best;
  bool have_root = false;
  for (pugi::xml_node n = doc.first_child(); n; n = n.next_sibling()) {
    if (n.type() == pugi::node_element) {
      if (have_root) {
        size_t at = offset_or_end(buffer, n.name(), original.size());
        if (at > 0 && at < original.size()) --at;  // the "<"
        keep_earliest(best, make(kSecondDocumentElement, at,
                                 "Only one top level element is allowed: expected the end of the "
                                 "document after the document element, found <" +
                                     std::string(n.name()) + ">"));
        break;
      }
      have_root = true;
    } else if (n.type() == pugi::node_pcdata || n.type() == pugi::node_cdata) {
      size_t at = offset_or_end(buffer, n.value(), original.size());
      if (n.type() == pugi::node_pcdata) {
        while (at < original.size() &&
               (original[at] == ' ' || original[at] == '\t' || original[at] == '\r' ||
                original[at] == '\n'))
          ++at;
      }
      keep_earliest(best, make(kTextOutsideRoot, at,
                               "Invalid at the top level of the document: text is allowed only "
                               "inside the document element"));
    }
  }
  if (!have_root)
    keep_earliest(best, make(kNoDocumentElement, original.size(),
                             "XML document must have a top level element: expected a start tag"));
  return best;
}

bool has_duplicate(pugi::xml_node element, const char*& duplicate) {
  pugi::xml_attribute first = element.first_attribute();
  if (!first || !first.next_attribute()) return false;
  size_t count = 0;
  for (pugi::xml_attribute a = first; a; a = a.next_attribute()) ++count;
  if (count <= 8) {
    for (pugi::xml_attribute a = first; a; a = a.next_attribute()) {
      for (pugi::xml_attribute b = a.next_attribute(); b; b = b.next_attribute()) {
        if (std::string_view(a.name()) == b.name()) {
          duplicate = b.name();
          return true;
        }
      }
    }
    return false;
  }
  std::unordered_set<std::string_view> seen;
  for (pugi::xml_attribute a = first; a; a = a.next_attribute()) {
    if (!seen.insert(a.name()).second) {
      duplicate = a.name();
      return true;
    }
  }
  return false;
}

// Tells whether the quoted run right after the "=" at `eq` holds a "<".
bool quoted_run_holds_less_than(const char* eq, const char* end) {
  const char* p = eq + 1;
  while (p < end && (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n')) ++p;
  if (p >= end || (*p != '"' && *p != '\'')) return false;
  const char* close = static_cast<const char*>(std::memchr(p + 1, *p, static_cast<size_t>(end - p - 1)));
  const char* stop = close ? close : end;
  return std::memchr(p + 1, '<', static_cast<size_t>(stop - p - 1)) != nullptr;
}

// Tells whether the walk over the attributes is needed: some start tag may
// hold two attributes (two "=" with no "<" between them), or a quoted run
// after an "=" holds a "<" (pugixml takes that into an attribute value, where
// XML allows none, and it would hide a second attribute from the first test).
// Most texts have at most one attribute per element and no "<" in a value,
// and then the walk is not needed. Each quoted run is looked at once.
bool may_hold_attribute_pairs(std::string_view s) {
  const char* begin = s.data();
  const char* end = begin + s.size();
  const char* previous = static_cast<const char*>(std::memchr(begin, '=', s.size()));
  while (previous) {
    if (quoted_run_holds_less_than(previous, end)) return true;
    const char* next =
        static_cast<const char*>(std::memchr(previous + 1, '=', static_cast<size_t>(end - previous - 1)));
    if (!next) return false;
    if (!std::memchr(previous + 1, '<', static_cast<size_t>(next - previous - 1))) return true;
    previous = next;
  }
  return false;
}

// Finds a "<" in the value of `a` as written in the original text (its
// decoded value may hold one from "&lt;", which is fine). Values whose place
// in the text is unknown (converted text) are not checked.
std::optional<Problem> check_value(pugi::xml_attribute a, pugi::xml_node element, const std::string& buffer,
                                   std::string_view original) {
  const std::optional<size_t> at = offset_in(buffer, a.value());
  if (!at || *at == 0 || *at > original.size()) return std::nullopt;
  const char quote = original[*at - 1];
  if (quote != '"' && quote != '\'') return std::nullopt;
  const size_t close = std::min(original.find(quote, *at), original.size());
  const size_t lt = original.substr(*at, close - *at).find('<');
  if (lt == std::string_view::npos) return std::nullopt;
  return make(kLessThanInAttribute, *at + lt,
              "The character '<' cannot be used in an attribute value: attribute '" + std::string(a.name()) +
                  "' of element <" + std::string(element.name()) + "> (write '&lt;' for it)");
}

// Visits every node of the document depth first, by links alone (no
// recursion), and returns the first problem `visit` reports for one.
template <class Visit>
std::optional<Problem> first_problem(const pugi::xml_document& doc, Visit visit) {
  pugi::xml_node n = doc.first_child();
  while (n) {
    if (std::optional<Problem> problem = visit(n)) return problem;
    if (n.type() == pugi::node_element) {
      if (pugi::xml_node child = n.first_child()) {
        n = child;
        continue;
      }
    }
    while (n && !n.next_sibling()) {
      n = n.parent();
      if (n == doc) return std::nullopt;
    }
    if (n) n = n.next_sibling();
  }
  return std::nullopt;
}

// A comment may hold no "--" and may not end with "-".
std::optional<Problem> check_comments(const pugi::xml_document& doc, const std::string& buffer,
                                      std::string_view original) {
  return first_problem(doc, [&](pugi::xml_node n) -> std::optional<Problem> {
    if (n.type() != pugi::node_comment) return std::nullopt;
    const std::optional<size_t> start = offset_in(buffer, n.value());
    if (!start || *start > original.size()) return std::nullopt;
    const size_t end = std::min(original.find("-->", *start), original.size());
    const std::string_view text = original.substr(*start, end - *start);
    size_t bad = text.find("--");
    if (bad == std::string_view::npos && !text.empty() && text.back() == '-') bad = text.size() - 1;
    if (bad == std::string_view::npos) return std::nullopt;
    return make(kBadComment, *start + bad, "A comment may not hold '--' nor end with '-'");
  });
}

std::optional<Problem> check_attributes(const pugi::xml_document& doc, const std::string& buffer,
                                        std::string_view original) {
  return first_problem(doc, [&](pugi::xml_node n) -> std::optional<Problem> {
    if (n.type() != pugi::node_element) return std::nullopt;
    const char* duplicate = nullptr;
    if (has_duplicate(n, duplicate)) {
      return make(kDuplicateAttribute, offset_or_end(buffer, duplicate, original.size()),
                  "Duplicate attribute '" + std::string(duplicate) + "' on element <" +
                      std::string(n.name()) + ">: an attribute name may appear once per element");
    }
    for (pugi::xml_attribute a = n.first_attribute(); a; a = a.next_attribute())
      if (std::optional<Problem> bad = check_value(a, n, buffer, original)) return bad;
    return std::nullopt;
  });
}

// Tells whether `s` holds a byte of 0x80 or above. pugixml takes every such
// byte into a name, while for ASCII its name rules are XML's own.
bool has_high_byte(std::string_view s) {
  size_t i = 0;
  for (; i + 8 <= s.size(); i += 8) {
    uint64_t word;
    std::memcpy(&word, s.data() + i, 8);
    if (word & 0x8080808080808080ull) return true;
  }
  for (; i < s.size(); ++i)
    if (static_cast<unsigned char>(s[i]) >= 0x80) return true;
  return false;
}

// Checks the names of elements, attributes and processing instructions
// against XML's Name rule. A name that is not one would be written back as
// another text (bytes that are not UTF-8 become U+FFFD, so two attributes
// could end with one name) or as markup that does not parse.
std::optional<Problem> check_names(const pugi::xml_document& doc, const std::string& buffer,
                                   std::string_view original) {
  auto bad_name = [&](const char* name, const char* what) {
    return make(kInvalidName, offset_or_end(buffer, name, original.size()),
                std::string("Invalid character in the name of ") + what +
                    ": a name must begin with a letter, '_' or ':' and hold only name characters");
  };
  return first_problem(doc, [&](pugi::xml_node n) -> std::optional<Problem> {
    if (n.type() == pugi::node_pi && !is_xml_name(n.name())) return bad_name(n.name(), "a processing instruction");
    if (n.type() != pugi::node_element) return std::nullopt;
    if (!is_xml_name(n.name())) return bad_name(n.name(), "an element");
    for (pugi::xml_attribute a = n.first_attribute(); a; a = a.next_attribute())
      if (!is_xml_name(a.name())) return bad_name(a.name(), "an attribute");
    return std::nullopt;
  });
}

}  // namespace

Problem from_parser(pugi::xml_parse_status status, ptrdiff_t offset, const char* description) {
  const char* expected = "";
  switch (status) {
    case pugi::status_unrecognized_tag:
      expected = "expected an element name, '/', '!--', '![CDATA[' or '?' after '<'";
      break;
    case pugi::status_bad_pi: expected = "expected a target name and '?>' to end the instruction"; break;
    case pugi::status_bad_comment: expected = "expected '-->' to end the comment"; break;
    case pugi::status_bad_cdata: expected = "expected ']]>' to end the CDATA section"; break;
    case pugi::status_bad_doctype: expected = "expected '>' to end the document type declaration"; break;
    case pugi::status_bad_pcdata: expected = "the character data could not be read"; break;
    case pugi::status_bad_start_element:
      expected = "expected a name, attributes and '>' or '/>' in the start tag";
      break;
    case pugi::status_bad_attribute:
      expected = "expected an attribute name, '=' and a value in double or single quotes";
      break;
    case pugi::status_bad_end_element: expected = "expected the element name and '>' in the end tag"; break;
    case pugi::status_end_element_mismatch:
      expected = "expected the end tag of the element open here, or the end of an unclosed element";
      break;
    case pugi::status_no_document_element: expected = "expected a start tag"; break;
    default: expected = "the text could not be parsed"; break;
  }
  return Problem{code_of(static_cast<uint32_t>(status)), offset < 0 ? 0 : static_cast<size_t>(offset),
                 std::string(description) + ": " + expected};
}

std::optional<Problem> check_document(const pugi::xml_document& doc, const std::string& buffer,
                                      std::string_view original, bool byte_text) {
  std::optional<Problem> best;
  if (byte_text) {
    keep_earliest(best, scan_text(original));
    keep_earliest(best, scan_markup_rules(original));
    if (original.find("<!--") != std::string_view::npos)
      keep_earliest(best, check_comments(doc, buffer, original));
  }
  keep_earliest(best, check_top_level(doc, buffer, original));
  if (!byte_text || may_hold_attribute_pairs(original))
    keep_earliest(best, check_attributes(doc, buffer, original));
  if (!byte_text || has_high_byte(original)) keep_earliest(best, check_names(doc, buffer, original));
  return best;
}

std::optional<Problem> check_declared_encoding(std::string_view text, pugi::xml_encoding& encoding) {
  encoding = pugi::encoding_auto;
  // The declaration, narrowed from UTF-16 when the text begins with its
  // byte-order mark (a declaration holds ASCII only).
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  const bool wide = text.size() >= 2 && ((byte(0) == 0xFF && byte(1) == 0xFE) || (byte(0) == 0xFE && byte(1) == 0xFF));
  std::string narrow;
  std::string_view declaration = text;
  if (wide) {
    const bool little_endian = byte(0) == 0xFF;
    for (size_t i = 2; i + 1 < text.size() && narrow.size() < 1024; i += 2) {
      const unsigned char low = little_endian ? byte(i) : byte(i + 1);
      const unsigned char high = little_endian ? byte(i + 1) : byte(i);
      if (high != 0 || low == 0) break;
      narrow.push_back(static_cast<char>(low));
      if (low == '>') break;
    }
    declaration = narrow;
  }
  if (!declaration.starts_with("<?xml") || declaration.size() < 6 || !is_blank_char(declaration[5]))
    return std::nullopt;
  declaration = declaration.substr(0, declaration.find("?>"));
  const size_t name = declaration.find("encoding");
  if (name == std::string_view::npos) return std::nullopt;
  size_t i = name + 8;
  while (i < declaration.size() && is_blank_char(declaration[i])) ++i;
  if (i >= declaration.size() || declaration[i] != '=') return std::nullopt;
  ++i;
  while (i < declaration.size() && is_blank_char(declaration[i])) ++i;
  if (i >= declaration.size() || (declaration[i] != '"' && declaration[i] != '\'')) return std::nullopt;
  const size_t close = declaration.find(declaration[i], i + 1);
  if (close == std::string_view::npos) return std::nullopt;
  const std::string declared(declaration.substr(i + 1, close - i - 1));
  std::string folded = declared;
  for (char& c : folded) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  const size_t at = wide ? 2 + 2 * (i + 1) : i + 1;
  if (wide) {
    if (folded == "utf-16") return std::nullopt;
    return make(kUnsupportedEncoding, at,
                "The declared encoding '" + declared + "' does not match the text, which is UTF-16");
  }
  if (folded == "utf-8" || folded == "us-ascii") return std::nullopt;
  if (folded == "iso-8859-1") {
    encoding = pugi::encoding_latin1;
    return std::nullopt;
  }
  if (folded == "utf-16")
    return make(kUnsupportedEncoding, at,
                "The declared encoding 'UTF-16' does not match the text: a UTF-16 text begins with a "
                "byte-order mark");
  return make(kUnsupportedEncoding, at,
              "The declared encoding '" + declared +
                  "' is not supported: a document is read as UTF-8, UTF-16 (with a byte-order mark), "
                  "ISO-8859-1 or US-ASCII");
}

Problem file_problem(const std::string& path) {
  return make(kUnreadableFile, 0, "The file '" + path + "' could not be read as a regular file");
}

XmlParseError to_parse_error(const Problem& problem, std::string_view original) {
  const size_t offset = std::min(problem.offset, original.size());
  size_t line_start = 0;
  int32_t line = 1;
  for (size_t i = 0; i < offset; ++i) {
    const char c = original[i];
    if (c == '\n' || (c == '\r' && (i + 1 >= original.size() || original[i + 1] != '\n'))) {
      ++line;
      line_start = i + 1;
    }
  }
  size_t line_end = line_start;
  while (line_end < original.size() && original[line_end] != '\n' && original[line_end] != '\r')
    ++line_end;
  XmlParseError error;
  error.errorCode = problem.code;
  error.reason = problem.reason;
  // A reason ends as a sentence, unless it ends with a quoted name.
  if (error.reason.empty() || (error.reason.back() != '.' && error.reason.back() != '\''))
    error.reason.push_back('.');
  error.reason += "\r\n";
  error.line = line;
  error.linepos = text::char_count(original.substr(line_start, offset - line_start)) + 1;
  error.filepos = static_cast<int64_t>(offset);
  error.srcText = std::string(original.substr(line_start, line_end - line_start));
  return error;
}

}  // namespace oxitems::xml_checks
