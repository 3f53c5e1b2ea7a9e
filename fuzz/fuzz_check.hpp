// fuzz_check.hpp
//
// Checks shared by the fuzz targets: a failed check prints what broke and
// aborts, which libFuzzer reports as a crash and the regression replay as a
// failed test. XML answers are parsed with pugixml here, outside the
// component's own XML layer, so a fault in that layer cannot hide a
// malformed answer.
//
// Not for: the component itself. Thread rules: none; the targets are single-threaded.
#pragma once

#include <pugixml.hpp>

#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <string_view>

namespace oxitems::fuzz {

// require aborts with `what` when `ok` is false.
inline void require(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "fuzz check failed: %s\n", what);
  std::abort();
}

// xml_text_fault returns what makes `xml` unfit to be XML 1.0 text that
// pugixml lets through: bytes that are not UTF-8, characters XML cannot carry
// (C0 controls but TAB, LF and CR; U+FFFE, U+FFFF), and, outside comments,
// CDATA sections, processing instructions and the document type declaration,
// a "&" that begins no reference. nullptr when there is none.
inline const char* xml_text_fault(std::string_view xml) {
  // Where "&" is only a character: from each opener to its closer.
  static const struct {
    std::string_view open, close;
  } kVerbatim[] = {{"<!--", "-->"}, {"<![CDATA[", "]]>"}, {"<?", "?>"}, {"<!DOCTYPE", ">"}};
  size_t verbatim_end = 0;  // the "&" check is off before this offset
  size_t i = 0;
  while (i < xml.size()) {
    const auto b = static_cast<unsigned char>(xml[i]);
    if (b < 0x80) {
      if (b < 0x20 && b != '\t' && b != '\n' && b != '\r') return "a control character";
      if (b == '<' && i >= verbatim_end) {
        for (const auto& v : kVerbatim) {
          if (xml.compare(i, v.open.size(), v.open) != 0) continue;
          size_t close = xml.find(v.close, i + v.open.size());
          if (v.open == "<!DOCTYPE") {
            const size_t subset = xml.find('[', i);
            if (subset != std::string_view::npos && subset < close) close = xml.find("]>", subset);
          }
          verbatim_end = close == std::string_view::npos ? xml.size() : close;
          break;
        }
      }
      if (b == '&' && i >= verbatim_end) {
        const size_t semi = xml.find(';', i);
        if (semi == std::string_view::npos || semi - i > 10) return "a bare '&'";
        const std::string_view ref = xml.substr(i + 1, semi - i - 1);
        const bool named = ref == "amp" || ref == "lt" || ref == "gt" || ref == "quot" || ref == "apos";
        if (!named && (ref.size() < 2 || ref[0] != '#')) return "a bare '&'";
      }
      ++i;
      continue;
    }
    size_t need = 0;
    char32_t cp = 0;
    if (b >= 0xC2 && b <= 0xDF) {
      need = 1;
      cp = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
      need = 2;
      cp = b & 0x0F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      need = 3;
      cp = b & 0x07;
    } else {
      return "a byte that is not UTF-8";
    }
    if (i + need >= xml.size()) return "a cut UTF-8 sequence";
    for (size_t k = 1; k <= need; ++k) {
      const auto c = static_cast<unsigned char>(xml[i + k]);
      if ((c & 0xC0) != 0x80) return "a byte that is not UTF-8";
      cp = (cp << 6) | (c & 0x3F);
    }
    if ((need == 2 && cp < 0x800) || (need == 3 && cp < 0x10000) || cp > 0x10FFFF)
      return "an overlong or out-of-range UTF-8 sequence";
    if (cp >= 0xD800 && cp <= 0xDFFF) return "a UTF-8 surrogate";
    if (cp == 0xFFFE || cp == 0xFFFF) return "U+FFFE or U+FFFF";
    i += need + 1;
  }
  return nullptr;
}

// require_empty_or_well_formed aborts unless `xml` is empty or one well-formed
// document whose text begins with "<"; when it is a document, no element of it
// may bear one of the names in `forbidden`. Returns the parsed document's root
// element name ("" for an empty text).
inline std::string require_empty_or_well_formed(std::string_view xml, const char* what,
                                                std::initializer_list<const char*> forbidden = {}) {
  if (xml.empty()) return {};
  if (xml.front() != '<') {
    std::fprintf(stderr, "fuzz check failed: %s does not begin with '<'\n", what);
    std::abort();
  }
  if (const char* fault = xml_text_fault(xml)) {
    std::fprintf(stderr, "fuzz check failed: %s holds %s:\n%.*s\n", what, fault, static_cast<int>(xml.size()),
                 xml.data());
    std::abort();
  }
  pugi::xml_document doc;
  const pugi::xml_parse_result parsed = doc.load_buffer(xml.data(), xml.size(), pugi::parse_default,
                                                        pugi::encoding_utf8);
  if (!parsed || !doc.document_element()) {
    std::fprintf(stderr, "fuzz check failed: %s is not well-formed XML (%s at %td):\n%.*s\n", what,
                 parsed.description(), parsed.offset, static_cast<int>(xml.size()), xml.data());
    std::abort();
  }
  if (forbidden.size() != 0) {
    struct Walker : pugi::xml_tree_walker {
      std::initializer_list<const char*> names;
      const char* hit = nullptr;
      bool for_each(pugi::xml_node& node) override {
        if (node.type() != pugi::node_element) return true;
        for (const char* n : names)
          if (std::string_view(node.name()) == n) {
            hit = n;
            return false;
          }
        return true;
      }
    } walker;
    walker.names = forbidden;
    doc.traverse(walker);
    if (walker.hit != nullptr) {
      std::fprintf(stderr, "fuzz check failed: %s holds an element named \"%s\"\n", what, walker.hit);
      std::abort();
    }
  }
  return doc.document_element().name();
}

}  // namespace oxitems::fuzz
