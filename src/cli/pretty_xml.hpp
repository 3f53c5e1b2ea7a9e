// pretty_xml.hpp
//
// Indents the markup text of a list for --pretty: every element that holds
// elements starts its children on new lines, two blanks deeper; elements that
// hold text keep it on their line exactly as it was. Whitespace is only ever
// added between two tags with nothing between them, so no text value changes.
//
// XmlIndenter does it while the markup streams by, piece after piece, with
// the same output however the text is cut into pieces: a token cut in two is
// carried over (at most the few bytes that tell its kind), never the text.
//
// Works on the component's own well-formed output; on other text it still
// returns every input byte in order. Thread rules: none; one indenter is used
// by one thread.
#pragma once

#include <string>
#include <string_view>

namespace oxitems::cli {

class XmlIndenter {
 public:
  // feed appends the indented form of the next piece of markup to `out`.
  void feed(std::string_view piece, std::string& out);
  // finish ends the markup (a token still open ends with it) and appends the
  // closing line break after any markup.
  void finish(std::string& out);

 private:
  enum class Token { kStart, kEnd, kEmpty, kOther, kText };
  // What the indenter is in: between tokens, the first bytes of a tag (its
  // kind not known yet), text, or the body of a tag, comment, CDATA section
  // or processing instruction.
  enum class Mode { kBetween, kPrefix, kText, kTag, kComment, kCData, kPi };

  bool classify();
  void start_tag(std::string& out);
  size_t scan_body(std::string_view piece, size_t at, std::string& out);
  void end_token(Token kind);
  void new_line(std::string& out);

  Mode mode_ = Mode::kBetween;
  std::string prefix_;           // the bytes of a tag whose kind is not known yet
  Token kind_ = Token::kOther;   // the tag's kind as far as its start tells
  Token previous_ = Token::kOther;
  int depth_ = 0;
  bool first_ = true;            // no token yet
  char quote_ = 0;               // the open quote inside a tag
  char last_ = 0;                // the last byte seen inside a tag
  int run_ = 0;                  // "-", "]" or "?" just seen in a comment, CDATA section or PI
};

}  // namespace oxitems::cli
