// persist_col.cpp
//
// The list text reader: classification of a list text and the PersistStore
// document built from it.
#include "util/persist_col.hpp"

#include <algorithm>

#include "oxitems/class_registry.hpp"
#include "oxitems/error.hpp"
#include "runtime/text.hpp"

namespace oxitems {

namespace {

// A new document made by class name, loading synchronously.
XmlDocumentPtr new_document() {
  // The registry hands back a general object; the cast gives null if the class made under that
  // name is not an XmlDocument, and that becomes a type mismatch.
  auto doc = std::dynamic_pointer_cast<XmlDocument>(ClassRegistry::instance().create(kXmlDocumentClass));
  if (!doc) raise_error(err::kTypeMismatch);
  doc->setAsync(false);
  return doc;
}

// Indexing code of a delimited list: keyed when there are about as many "="
// as items.
int32_t keyed_or_plain(int32_t equals, int32_t delimiters) {
  // n delimiters separate n + 1 items, so up to two items may lack "=": "a=1;b;c" has 2 delimiters
  // and 1 "=", and 1 >= 1 makes it keyed. With one delimiter the test always holds, so "a;b" is
  // keyed too; ReadToXmlFmt still takes items without "=" as plain.
  return equals >= delimiters - 1 ? CPersistCol::kIndexedKeyed : CPersistCol::kIndexedPlain;
}

}  // namespace

int32_t CPersistCol::CountStrings(std::string_view text, std::string_view sought) {
  // find matches an empty string at every position, which would give the length plus one instead
  // of 0.
  if (sought.empty()) return 0;
  int32_t count = 0;
  for (size_t at = text.find(sought); at != std::string_view::npos; at = text.find(sought, at + 1))
    ++count;
  return count;
}

bool CPersistCol::GetFormat(const std::string& str, int32_t& Format, std::string& Delim,
                            int32_t& Indexed, int32_t /*flags*/) {
  Delim.clear();
  Indexed = kIndexedPlain;
  Format = 0;
  // XML has to be tried first, because markup may well contain line breaks, "=" or ";" and would
  // pass for a delimited list below. The document parsed here is dropped; ReadToXmlFmt parses the
  // text again.
  if (new_document()->loadXML(str)) {
    Format = kFormatXml;
    Indexed = kIndexedNone;
    return true;
  }
  const int32_t lines = CountStrings(str, "\r\n");
  const int32_t equals = CountStrings(str, "=");
  // One CR LF outranks every other separator: "a;b" CR LF "c" gives the two items "a;b" and "c".
  if (lines >= 1) {
    Format = kFormatDelimited;
    Delim = "\r\n";
    Indexed = keyed_or_plain(equals, lines);
    return true;
  }
  // Only single CR or LF characters can be left here. The copy without them serves the counting
  // alone; the text split later is still the original.
  std::string flat;
  flat.reserve(str.size());
  std::copy_if(str.begin(), str.end(), std::back_inserter(flat),
               [](char c) { return c != '\r' && c != '\n'; });
  const auto count = [&flat](char c) {
    return static_cast<int32_t>(std::count(flat.begin(), flat.end(), c));
  };
  static const struct {
    char open, close;
    const char* delim;
  } kBrackets[] = {{'[', ']', "[]"}, {'{', '}', "{}"}, {'(', ')', "()"}};
  // Only the numbers of opening and closing characters are compared, not their order or nesting.
  // "a(1);b(2)" therefore counts as bracketed and yields no document, while "[x;y" fails all three
  // pairs and goes on to be split at ";".
  for (const auto& b : kBrackets) {
    const int32_t opens = count(b.open);
    if (opens >= 1 && count(b.close) == opens) {
      Format = kFormatBracketed;
      Delim = b.delim;
      Indexed = kIndexedNone;
      return true;
    }
  }
  Format = kFormatDelimited;
  // The order sets the precedence: "a,b;c" is split at ";" into "a,b" and "c", and the comma stays
  // inside its item.
  if (const int32_t n = count(';'); n >= 1) {
    Delim = ";";
    Indexed = keyed_or_plain(equals, n);
  } else if (const int32_t n = count(','); n >= 1) {
    Delim = ",";
    Indexed = keyed_or_plain(equals, n);
  } else if (count('\t') >= 1) {
    // Tab lists are not marked as keyed, so an item "a=1" keeps its whole text.
    Delim = "\t";
    Indexed = kIndexedTab;
  } else {
    // Delim stays empty here, which makes ReadToXmlFmt take the whole text as one item; "k=v"
    // gives the value "v".
    Indexed = equals >= 1 ? kIndexedKeyed : kIndexedPlain;
  }
  return true;
}

XmlDocumentPtr CPersistCol::ReadToXmlFmt(const std::string& str, int32_t Format,
                                         const std::string& Delim, int32_t Indexed,
                                         int32_t /*flags*/) {
  XmlDocumentPtr doc = new_document();
  if (Format == kFormatDelimited) {
    doc->loadXML("<PersistStore version=\"1.0\"/>");
    XmlNodePtr root = doc->documentElement();
    std::string_view rest = str;
    int32_t n = 1;
    bool last = false;
    while (!last) {
      std::string_view raw;
      // An empty delimiter would be found at position 0 each time and rest would never shrink, so
      // it is treated as not found and ends the loop after one item.
      const size_t at = Delim.empty() ? std::string_view::npos : rest.find(Delim);
      if (at == std::string_view::npos) {
        raw = rest;
        last = true;
      } else {
        raw = rest.substr(0, at);
        rest.remove_prefix(at + Delim.size());
      }
      const std::string item = text::trim(raw);
      if (item.empty()) continue;
      std::string name, value;
      const size_t eq = item.find('=');
      // The split is at the first "=": "a=b=c" becomes element "ja" with the text "b=c". An item
      // starting with "=" has no key and is kept whole as a plain item. The letter put in front
      // lets a key or number such as "1" form an XML name, which may not begin with a digit.
      if (Indexed == kIndexedKeyed && eq != std::string::npos && eq > 0) {
        name = "j" + item.substr(0, eq);
        value = item.substr(eq + 1);
      } else {
        name = "i" + std::to_string(n);
        value = item;
      }
      // The number advances before the empty-value test, so "a=;b" adds nothing for "a=" and names
      // the second item "i2".
      ++n;
      if (value.empty()) continue;
      // XML names cannot hold spaces: "my key=5" becomes element "jmy_key". Other characters that
      // are invalid in a name still make createElement fail.
      std::replace(name.begin(), name.end(), ' ', '_');
      XmlNodePtr element = doc->createElement(name);
      // A text node takes the value literally, so "<" or "&" in an item is not read as markup.
      element->appendChild(doc->createTextNode(value));
      root->appendChild(element);
    }
  } else if (Format == kFormatXml) {
    doc->loadXML(str);  // a text that does not parse leaves the document empty
  }
  // A delimited list has at least its root element here, even with no items. Only a failed XML
  // parse or another format leaves the document without children.
  if (!doc->hasChildNodes()) return nullptr;
  return doc;
}

XmlDocumentPtr CPersistCol::ReadToXml(const std::string& str, int32_t flags) {
  int32_t format = 0, indexed = 0;
  std::string delim;
  if (!GetFormat(str, format, delim, indexed, flags)) return nullptr;
  return ReadToXmlFmt(str, format, delim, indexed, flags);
}

void CPersistCol::append_items(const XmlDocumentPtr& doc, OrderedList<std::string>& col) {
  XmlNodePtr root = doc->documentElement();
  if (!root) return;
  // Items are added without keys, so the element names are lost at this point and equal keys cause
  // no error. For XML input every direct child gives an item, comments included.
  for (XmlNodePtr child = root->firstChild(); child; child = child->nextSibling())
    col.add(child->text());
}

bool CPersistCol::ReadCollection(const Variant& str, OrderedList<std::string>& col, int32_t flags) {
  XmlDocumentPtr doc = ReadToXml(to_text(str), flags);
  if (!doc) return false;
  // The document is complete before the first item is added, so an error while building it leaves
  // col as it was.
  append_items(doc, col);
  return true;
}

bool CPersistCol::ReadCollectionFmt(const Variant& str, OrderedList<std::string>& col,
                                    int32_t Format, const std::string& Delim, int32_t Indexed,
                                    int32_t flags) {
  XmlDocumentPtr doc = ReadToXmlFmt(to_text(str), Format, Delim, Indexed, flags);
  if (!doc) return false;
  append_items(doc, col);
  return true;
}

std::string CPersistCol::WriteCol(const OrderedList<std::string>& /*col*/, int32_t /*Format*/,
                                  const std::string& /*Delim*/, int32_t /*flags*/) {
  return std::string();
}

}  // namespace oxitems
