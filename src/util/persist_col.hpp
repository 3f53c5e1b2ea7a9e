// persist_col.hpp
//
// CPersistCol: the list text reader. Turns a short list text into the
// ordered list of its item texts: XML text (the texts of the root's
// children), items separated by CR LF, ";", "," or TAB (or one single item),
// and nothing for a bracketed text. The build settings split page filters
// and the values of settings lines with it.
//
// Items of a delimited list have blanks trimmed from both ends; empty items
// add nothing. Keyed items ("key=value", indexing code 2) give their values.
//
// Not for: writing lists (WriteCol does nothing, as nothing needs it).
//
// Every call builds the documents it needs through the class registry's
// "Microsoft.XMLDOM" and keeps nothing. An item key that makes no XML element
// name fails with the document layer's name error, and the list passed in is
// then unchanged. The `flags` parameters are accepted and not read.
// Thread rules: none of its own; no state.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "oxitems/variant.hpp"
#include "util/ordered_list.hpp"
#include "util/xml_document.hpp"

namespace oxitems {

class CPersistCol {
 public:
  // Format codes.
  static constexpr int32_t kFormatDelimited = 1;
  static constexpr int32_t kFormatXml = 3;
  static constexpr int32_t kFormatBracketed = 5;
  // Indexing codes (only kIndexedKeyed changes what is built).
  static constexpr int32_t kIndexedTab = 0;
  static constexpr int32_t kIndexedPlain = 1;
  static constexpr int32_t kIndexedKeyed = 2;
  static constexpr int32_t kIndexedNone = 3;

  // ReadToXmlFmt returns the list document of `str` by the given
  // classification: a PersistStore root with one element per item for
  // format 1, `str` itself loaded for format 3; null for any other format and
  // for a format 3 text that does not parse.
  XmlDocumentPtr ReadToXmlFmt(const std::string& str, int32_t Format, const std::string& Delim,
                              int32_t Indexed, int32_t flags = 0);
  // ReadToXml is ReadToXmlFmt with the classification of GetFormat.
  XmlDocumentPtr ReadToXml(const std::string& str, int32_t flags = 0);
  // ReadCollection appends the item texts of `str` (any value with a text
  // form; 13 or 94 otherwise, before anything is built) to `col`. Returns true
  // when a list document was read (even one without items), false when the
  // text gave none (a bracketed text).
  bool ReadCollection(const Variant& str, OrderedList<std::string>& col, int32_t flags = 0);
  // ReadCollectionFmt is ReadCollection with a given classification.
  bool ReadCollectionFmt(const Variant& str, OrderedList<std::string>& col, int32_t Format,
                         const std::string& Delim, int32_t Indexed, int32_t flags = 0);
  // GetFormat classifies `str` into Format, Delim and Indexed. Returns true.
  bool GetFormat(const std::string& str, int32_t& Format, std::string& Delim, int32_t& Indexed,
                 int32_t flags = 0);
  // WriteCol does nothing and returns "".
  std::string WriteCol(const OrderedList<std::string>& col, int32_t Format, const std::string& Delim,
                       int32_t flags = 0);

 private:
  // CountStrings counts the occurrences of `sought` in `text`, overlapping
  // ones included ("aaa" holds "aa" twice).
  static int32_t CountStrings(std::string_view text, std::string_view sought);
  static void append_items(const XmlDocumentPtr& doc, OrderedList<std::string>& col);
};

}  // namespace oxitems
