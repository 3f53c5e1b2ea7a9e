// xml_markup_writer.hpp
//
// The markup text of the XML document layer: writes a pugixml node with its
// subtree, or one attribute, as XML text. Bytes that are not valid UTF-8 and
// code points XML 1.0 cannot carry are written as U+FFFD; "&", "<", ">" and
// CR (and in attribute values also '"', TAB and LF) are written as
// references; "]]>" inside a CDATA section is split across two sections. A
// document is written as `<?xml version="1.0" encoding="UTF-8"?>` and its
// nodes, with no indentation and no line breaks added; declarations and
// document types are not written.
//
// The walk keeps its open elements on a stack of its own, not on the call
// stack, so a document of any depth is written in a small, fixed amount of
// the thread's stack. The markup comes whole (node_markup) or streamed in
// pieces through one fixed buffer (write_node_markup), the same bytes either
// way, so a list can go to a file without being held as one text.
//
// Not for: the document layer's handles and rules (xml_document.hpp); only
// that layer calls these. Thread rules: none of its own; the node's document
// is read on the calling thread only.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace pugi {
class xml_node;
}  // namespace pugi

namespace oxitems::xml_markup {

// node_markup returns the markup of `node` and its subtree, in a string of
// exactly its length.
std::string node_markup(const pugi::xml_node& node);

// The receiver of streamed markup: called with each piece in order; a piece
// is valid only during the call.
using MarkupPieces = std::function<void(std::string_view piece)>;

// The size of the buffer that streamed markup is gathered in: every piece
// but the last has exactly this many bytes.
inline constexpr size_t kMarkupPieceBytes = size_t{64} << 10;

// write_node_markup hands the markup that node_markup returns to `write`, in
// pieces. An exception from `write` ends the writing and passes through.
void write_node_markup(const pugi::xml_node& node, const MarkupPieces& write);

// attribute_markup returns `name="value"`, the value escaped as above.
std::string attribute_markup(std::string_view name, std::string_view value);

}  // namespace oxitems::xml_markup
