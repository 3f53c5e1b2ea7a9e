// fmt_str.hpp
//
// CFmtStr: a text of tagged values such as color[red]size[10]opts[w[1]h[2]],
// kept parsed into a tag list and a parallel value list, with the questions
// asked of it (presence, first and next value of a tag, trimmed, numeric,
// nested container, all values of a tag, "|" paths) and the edits made to it
// (Append, ReplaceS, Delete, Modify) and its pretty printer FormatS.
//
// The text format: an entry is a tag, the open character, the value and the
// matching close character. The pair is the first and the last character of
// sBracket ("[]" by default); a pair whose two characters are equal, and an
// empty sBracket, give no entries. Everything between the close character of
// one entry and the open character of the next (blanks and line breaks too)
// is the next entry's tag; text after the last complete entry is ignored; the
// end of the text closes an entry that is open one level deep. There is no
// escape for bracket characters. Nested values are parsed only when asked for.
//
// Not for: general list text (the list text reader does that) or anything
// that needs escaping. Tags and values are taken in their text form; a caller
// holding a general value converts it with to_text first.
//
// sBuf stays the master copy: writing sBuf or sBracket directly does not parse
// again, so Count, IsPresent and the reading operations go on seeing the old
// lists until SetStr, AddStr or an edit parses. The reading operations parse
// on their own only when the tag list is empty.
//
// Cost: a parse is linear in the text; a tag lookup (IsPresent, Iterate,
// GetString) goes through an index of the lower-cased tags built on the first
// lookup after a parse, so first and next values are found without a scan.
//
// Ownership: a CFmtStr owns its texts; the containers returned by GetFmtStr
// are new objects of the caller's. Thread rules: an object belongs to the
// thread that made it and takes no locks.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "util/ordered_list.hpp"

namespace oxitems {

class CFmtStr {
 public:
  // A new object: sBracket "[]", empty text, empty lists, bNoTrim false.
  CFmtStr();

  const std::string& sBuf() const { return sBuf_; }
  // set_sBuf replaces the text without parsing it (see the top of the file).
  void set_sBuf(std::string value);
  const std::string& sBracket() const { return sBracket_; }
  // set_sBracket replaces the bracket pair without parsing again.
  void set_sBracket(std::string value);
  bool bNoTrim() const { return bNoTrim_; }
  void set_bNoTrim(bool value) { bNoTrim_ = value; }

  // Count is the number of entries of the last parse; it does not parse.
  int32_t Count() const { return tags_.count(); }

  // Init empties the text and both lists.
  void Init();
  // SetStr replaces the text and parses it.
  void SetStr(std::string_view str);
  // AddStr adds `str` at the end of the text and parses the whole text.
  void AddStr(std::string_view str);

  // IsPresent tells whether a stored tag equals `tag` without regard to case;
  // `tag` is not trimmed, and nothing is parsed.
  bool IsPresent(std::string_view tag) const;

  // Iterate returns the first (cfsType 0) or the next (any other cfsType)
  // value whose stored tag equals the trimmed `tag` without regard to case;
  // "" matches every entry. tagOut receives that entry's stored tag. The
  // position of "next" is one per object, counted in matches of whatever tag
  // is asked for. Past the last match: "" and tagOut "".
  std::string Iterate(std::string_view tag, std::string& tagOut, int32_t cfsType = 0);
  // GetString is Iterate with the result trimmed of blanks unless bNoTrim.
  std::string GetString(std::string_view tag, int32_t cfsType = 0);
  // GetLong reads GetString as a number under the regional settings, rounded
  // to the nearest integer with halves to even; text that is no number gives
  // 0; a number outside the 32-bit range fails with error 6.
  int32_t GetLong(std::string_view tag, int32_t cfsType = 0);
  // GetFmtStr returns a new container (pair "[]", this object's bNoTrim)
  // holding GetString(tag, cfsType); empty when the tag is missing.
  std::shared_ptr<CFmtStr> GetFmtStr(std::string_view tag, int32_t cfsType = 0);

  // GetStringWithPath follows the steps of `tagPath`, separated by "|" (the
  // steps trimmed, empty ones dropped), taking the first entry of each step's
  // tag, and returns the last step's GetString, or `default_value` when a step
  // is missing. `sep` is accepted and not read: the separator is always "|".
  std::string GetStringWithPath(std::string_view tagPath, std::string_view sep,
                                std::string_view default_value = "");
  // IsPresentWithPath returns "True" when every step of the path is present,
  // else "False" (an empty path too). `sep` and `default_value` are not read.
  std::string IsPresentWithPath(std::string_view tagPath, std::string_view sep,
                                std::string_view default_value = "");

  // GetCollection empties `oClct` and fills it with the values of `tag` in
  // order, without keys; with tag "" it adds every value under its stored
  // tag as the key (error 457 at a second equal key; the values added before
  // stay). The walk ends at the first entry whose stored tag is "". Returns
  // the tag of the last value added, "" when none. A null list fails with 91.
  std::string GetCollection(OrderedList<std::string>* oClct, std::string_view tag = "");

  // Append adds tag + open + value + close at the end of the text (the bare
  // value when the trimmed tag is ""), then parses. `tag` receives its trimmed
  // text. Unless noConv, "[" and "]" in the value become "(" and ")", and the
  // value is cut at its first NUL and trimmed.
  void Append(std::string& tag, std::string_view val, bool noConv = false);
  void Append(std::string_view tag, std::string_view val, bool noConv = false);
  // ReplaceS gives every entry of `tag` the value `val`, each in its place,
  // or appends one entry when the tag is missing. The text is written anew
  // from the entries (tags trimmed, this object's pair, trailing text dropped).
  void ReplaceS(std::string& tag, std::string_view val, bool noConv = true);
  void ReplaceS(std::string_view tag, std::string_view val, bool noConv = true);
  // Delete removes every entry of `tag`; the text is written anew as for ReplaceS.
  void Delete(std::string& tag);
  void Delete(std::string_view tag);
  // Modify carries out a "[]" text of instructions in order: del[tag] deletes
  // a tag, add[entries] appends entries unchanged; other instructions do
  // nothing. It stops at the first instruction, or the first added entry,
  // whose value is "". An error leaves the earlier instructions in effect.
  void Modify(std::string_view sLic);
  // FormatS lays the entries out: simple ones (no "[" in the value) packed in
  // lines of at most nWidth characters (0: no breaking), then every nested
  // one on its own line indented by nIndent spaces, its value laid out again
  // with nIndent + 2. Lines end in CR LF. Leaves the iteration position at
  // the number of entries walked. A negative indent fails with error 5 where
  // spaces are to be written.
  std::string FormatS(int32_t nWidth = 0, int32_t nIndent = 0);

 private:
  // The index of the lower-cased stored tags: the 1-based positions of each
  // tag's entries, in order.
  using TagIndex = std::unordered_map<std::string, std::vector<int32_t>>;

  void ParseInit();
  void Parse();
  // parse_if_empty runs Parse when the tag list is empty, unless the current
  // text and pair have already been seen to give no entries.
  void parse_if_empty();
  void ReplaceDelete(std::string& tag, std::string_view val, bool noConv, bool bDelete);
  static OrderedList<std::string> DelimToCollection(std::string_view text, std::string_view sDelim,
                                                    std::string_view sReplace, bool bTrim);
  // ParseBracketString fills `values` and `tags` (emptied first) with the
  // entries of `text` under the pair (O, C) and returns their number.
  static int32_t ParseBracketString(OrderedList<std::string>& values, OrderedList<std::string>& tags,
                                    std::string_view text, std::string_view O, std::string_view C);
  static std::string DelEOS(std::string_view text);

  // matches returns the positions of the entries whose lower-cased stored
  // tag is `lower_tag`, or nullptr when there are none.
  const std::vector<int32_t>* matches(const std::string& lower_tag) const;
  // walk_length is how many entries a walk over every entry hands out before
  // it meets the first entry whose stored tag is "".
  int32_t walk_length() const;
  // convert_value prepares a value as Append does.
  static std::string convert_value(std::string_view val, bool noConv);
  // append_piece adds one entry, as Append writes it, to `out` without parsing.
  void append_piece(std::string& out, std::string_view trimmed_tag, std::string_view value) const;
  // The first and the last character of sBracket ("" when it is empty).
  std::string open_char() const;
  std::string close_char() const;

  std::string sBuf_;
  std::string sBracket_;
  bool bNoTrim_ = false;
  OrderedList<std::string> tags_;
  OrderedList<std::string> values_;
  int32_t iteration_position_ = 0;
  // True when the lists are empty because sBuf_ and sBracket_, as they stand,
  // parsed to no entries: the reading operations then need not parse again.
  bool parsed_to_nothing_ = false;
  mutable TagIndex index_;
  mutable bool index_built_ = false;
};

}  // namespace oxitems
