// pretty_xml.cpp
//
// The --pretty indenter of the oxitems command (see pretty_xml.hpp).
//
// Tokens: a tag runs from "<" to the first ">" outside quotes; a comment
// "<!--" to "-->", a CDATA section "<![CDATA[" to "]]>" and a processing
// instruction "<?" to "?>", each end sought from the token's own start (so
// "<!-->" and "<?>" are whole); text runs to the next "<". A tag is an end
// tag ("</"), a declaration ("<!"), empty (its last two bytes "/>") or a
// start tag. A line break and two blanks a level go before every tag but
// one that follows text, and but an end tag that follows its start tag;
// CDATA counts as text.
#include "cli/pretty_xml.hpp"

namespace oxitems::cli {

namespace {

constexpr std::string_view kCommentOpen = "<!--";
constexpr std::string_view kCDataOpen = "<![CDATA[";

// may_open tells whether `prefix` may still grow into `opening`.
bool may_open(std::string_view prefix, std::string_view opening) {
  return prefix.size() <= opening.size() && opening.substr(0, prefix.size()) == prefix;
}

}  // namespace

void XmlIndenter::new_line(std::string& out) {
  if (!first_) out += '\n';
  out.append(static_cast<size_t>(depth_ > 0 ? depth_ * 2 : 0), ' ');
}

// classify decides the kind of the tag in prefix_, answering false while its
// bytes so far leave it open.
bool XmlIndenter::classify() {
  const std::string_view p = prefix_;
  if (p.size() < 2) return false;
  if (p[1] == '/') {
    mode_ = Mode::kTag;
    kind_ = Token::kEnd;
  } else if (p[1] == '?') {
    mode_ = Mode::kPi;
    kind_ = Token::kOther;
    run_ = 1;  // the "?" of "<?" may end it: "<?>"
  } else if (p[1] != '!') {
    mode_ = Mode::kTag;
    kind_ = Token::kStart;  // or empty, as its end tells
  } else if (p == kCommentOpen) {
    mode_ = Mode::kComment;
    kind_ = Token::kOther;
    run_ = 2;  // the "--" of "<!--" may end it: "<!-->"
  } else if (p == kCDataOpen) {
    mode_ = Mode::kCData;
    kind_ = Token::kText;
    run_ = 0;
  } else if (may_open(p, kCommentOpen) || may_open(p, kCDataOpen)) {
    return false;
  } else {
    mode_ = Mode::kTag;
    kind_ = Token::kOther;
  }
  return true;
}

// start_tag writes what goes before the classified tag and its first bytes.
void XmlIndenter::start_tag(std::string& out) {
  if (kind_ == Token::kEnd) {
    --depth_;
    if (previous_ != Token::kText && previous_ != Token::kStart) new_line(out);
  } else if (kind_ != Token::kText) {
    if (previous_ != Token::kText) new_line(out);
  }
  first_ = false;
  out += '<';
  quote_ = 0;
  last_ = '<';
  // The bytes that told the kind belong to the body; the tag can end only
  // on the last of them ("<>", "<!>"), so nothing of them is left over.
  const std::string rest = prefix_.substr(1);
  scan_body(rest, 0, out);
}

void XmlIndenter::end_token(Token kind) {
  previous_ = kind;
  if (kind == Token::kStart) ++depth_;
  mode_ = Mode::kBetween;
}

// scan_body copies the token's bytes from `at` on up to its end, if it is in
// the piece; returns where the piece goes on.
size_t XmlIndenter::scan_body(std::string_view piece, size_t at, std::string& out) {
  size_t i = at;
  bool ended = false;
  for (; i < piece.size() && !ended; ++i) {
    const char c = piece[i];
    switch (mode_) {
      case Mode::kTag:
        if (quote_) {
          if (c == quote_) quote_ = 0;
        } else if (c == '"' || c == '\'') {
          quote_ = c;
        } else if (c == '>') {
          ended = true;
          if (kind_ == Token::kStart && last_ == '/') kind_ = Token::kEmpty;
        }
        last_ = c;
        break;
      case Mode::kComment:
        ended = c == '>' && run_ >= 2;
        run_ = c == '-' ? run_ + 1 : 0;
        break;
      case Mode::kCData:
        ended = c == '>' && run_ >= 2;
        run_ = c == ']' ? run_ + 1 : 0;
        break;
      case Mode::kPi:
        ended = c == '>' && run_ >= 1;
        run_ = c == '?' ? 1 : 0;
        break;
      default: break;
    }
  }
  out.append(piece.substr(at, i - at));
  if (ended) end_token(kind_);
  return i;
}

void XmlIndenter::feed(std::string_view piece, std::string& out) {
  size_t i = 0;
  while (i < piece.size()) {
    switch (mode_) {
      case Mode::kBetween:
        if (piece[i] == '<') {
          prefix_.assign(1, '<');
          mode_ = Mode::kPrefix;
          ++i;
        } else {
          first_ = false;
          mode_ = Mode::kText;
        }
        break;
      case Mode::kText: {
        const size_t lt = piece.find('<', i);
        const size_t end = lt == std::string_view::npos ? piece.size() : lt;
        out.append(piece.substr(i, end - i));
        i = end;
        if (lt != std::string_view::npos) end_token(Token::kText);
        break;
      }
      case Mode::kPrefix:
        prefix_ += piece[i++];
        if (classify()) start_tag(out);
        break;
      default: i = scan_body(piece, i, out); break;
    }
  }
}

void XmlIndenter::finish(std::string& out) {
  if (mode_ == Mode::kPrefix) {
    // A tag cut off by the end before its kind showed: "<" alone is a start
    // tag, "<!" and what may follow it a declaration; both go on a new line.
    kind_ = Token::kOther;
    mode_ = Mode::kTag;
    start_tag(out);
  }
  mode_ = Mode::kBetween;
  if (!first_) out += '\n';
}

}  // namespace oxitems::cli
