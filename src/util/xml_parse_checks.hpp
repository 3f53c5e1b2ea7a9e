// xml_parse_checks.hpp
//
// The well-formedness checks that pugixml leaves out, and the parse-error
// record built from a parser failure or from one of these checks. Used by the
// document layer only (xml_document.cpp); includes pugixml.
//
// After pugixml accepts a text (parsed as a fragment, so nothing at the top
// level is dropped unseen), check_document reports: no document element or
// more than one, non-blank text or CDATA outside it, a duplicate attribute on
// one element, a "<" in an attribute value, a name that is not an XML name
// (pugixml takes any byte of 0x80 or above into a name), references to
// entities other than the five predefined ones (nothing declared in a DTD is
// expanded), character references to code points XML cannot carry, a bare
// "&", and control characters. The earliest problem in the text wins.
//
// Not thread-bound; holds no state.
#pragma once

#include <pugixml.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "util/xml_document.hpp"

namespace oxitems::xml_checks {

struct Problem {
  int32_t code = 0;    // the parse error code (never 0)
  size_t offset = 0;   // byte offset in the original text
  std::string reason;  // without the closing line break
};

// from_parser describes a failure pugixml reported.
Problem from_parser(pugi::xml_parse_status status, ptrdiff_t offset, const char* description);

// check_document runs the checks on a document that pugixml accepted.
// `buffer` is the text parsed in place (node strings point into it),
// `original` the same text before parsing; `byte_text` is false when pugixml
// converted the text from a wide encoding, which leaves only the structural
// checks (their positions then unknown).
std::optional<Problem> check_document(const pugi::xml_document& doc, const std::string& buffer,
                                      std::string_view original, bool byte_text);

// check_declared_encoding reads the encoding that the text's XML declaration
// names, if any: UTF-8 and US-ASCII (read as UTF-8), ISO-8859-1 (sets
// `encoding` to pugixml's Latin-1) and UTF-16 in a text that begins with its
// byte-order mark are accepted, names compared without regard to case; any
// other name, or one that does not match the text, is a problem naming it.
std::optional<Problem> check_declared_encoding(std::string_view text, pugi::xml_encoding& encoding);

// file_problem describes a file that could not be read.
Problem file_problem(const std::string& path);

// to_parse_error turns a problem into the DOM's parse-error record: 1-based
// line, character position in the line, the whole line as source text, and
// the reason ending with CR LF.
XmlParseError to_parse_error(const Problem& problem, std::string_view original);

}  // namespace oxitems::xml_checks
