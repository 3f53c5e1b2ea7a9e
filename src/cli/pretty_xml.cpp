// pretty_xml.cpp
//
// The --pretty indenter of the oxitems command (see pretty_xml.hpp).
#include "cli/pretty_xml.hpp"

namespace oxitems::cli {

namespace {

enum class Token { kStart, kEnd, kEmpty, kOther, kText };

// token_end returns the position just past the markup token starting at `at`
// (a "<"), keeping quoted attribute values, comments, CDATA sections and
// processing instructions whole.
size_t token_end(std::string_view s, size_t at, Token& kind) {
  auto until = [&](std::string_view closing) {
    const size_t end = s.find(closing, at);
    return end == std::string_view::npos ? s.size() : end + closing.size();
  };
  if (s.compare(at, 4, "<!--") == 0) {
    kind = Token::kOther;
    return until("-->");
  }
  if (s.compare(at, 9, "<![CDATA[") == 0) {
    kind = Token::kText;
    return until("]]>");
  }
  if (s.compare(at, 2, "<?") == 0) {
    kind = Token::kOther;
    return until("?>");
  }
  char quote = 0;
  size_t i = at + 1;
  for (; i < s.size(); ++i) {
    const char c = s[i];
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '>') {
      break;
    }
  }
  const size_t end = i < s.size() ? i + 1 : s.size();
  if (s.compare(at, 2, "</") == 0) {
    kind = Token::kEnd;
  } else if (s.compare(at, 2, "<!") == 0) {
    kind = Token::kOther;
  } else if (end >= at + 2 && s[end - 2] == '/' && s[end - 1] == '>') {
    kind = Token::kEmpty;
  } else {
    kind = Token::kStart;
  }
  return end;
}

}  // namespace

std::string indent_xml(std::string_view s) {
  std::string out;
  out.reserve(s.size() + s.size() / 4);
  int depth = 0;
  bool first = true;
  Token previous = Token::kOther;
  auto new_line = [&](int level) {
    if (!first) out += '\n';
    out.append(static_cast<size_t>(level > 0 ? level * 2 : 0), ' ');
  };
  size_t at = 0;
  while (at < s.size()) {
    Token kind = Token::kText;
    size_t end;
    if (s[at] == '<') {
      end = token_end(s, at, kind);
    } else {
      end = s.find('<', at);
      if (end == std::string_view::npos) end = s.size();
    }
    const std::string_view token = s.substr(at, end - at);
    switch (kind) {
      case Token::kStart:
        if (previous != Token::kText) new_line(depth);
        ++depth;
        break;
      case Token::kEnd:
        --depth;
        if (previous != Token::kText && previous != Token::kStart) new_line(depth);
        break;
      case Token::kEmpty:
      case Token::kOther:
        if (previous != Token::kText) new_line(depth);
        break;
      case Token::kText:
        break;
    }
    out += token;
    first = false;
    previous = kind;
    at = end;
  }
  if (!out.empty()) out += '\n';
  return out;
}

}  // namespace oxitems::cli
