// pretty_xml.hpp
//
// Indents the markup text of a list for --pretty: every element that holds
// elements starts its children on new lines, two blanks deeper; elements that
// hold text keep it on their line exactly as it was. Whitespace is only ever
// added between two tags with nothing between them, so no text value changes.
//
// Works on the component's own well-formed output; on other text it still
// returns every input byte in order. Thread rules: none.
#pragma once

#include <string>
#include <string_view>

namespace oxitems::cli {

std::string indent_xml(std::string_view markup);

}  // namespace oxitems::cli
