// request.hpp
//
// Splits an engine request text into its name, its item and, where the item
// ends in one, its selector. The form is: name "[" item "]", the item being
// everything between the first "[" and the last "]"; an item may end in "?"
// and a selector: a page number n, "item=" n or "image=" n (decimal digits).
//
// Parsing is pure text work: whether the item is a path with a selector or a
// file whose name merely ends that way (Linux names may hold "?" and "]") is
// decided by the engine, which looks at the file system (see orvex_engine.hpp:
// an existing file named by the whole item wins).
//
// Thread rules: none.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace oxitems::engine {

enum class RequestName { kTiffInfo, kIclInfo, kIclItemInfo, kIclImageInfo, kHashInfo };

enum class Selector { kNone, kPage, kItem, kImage };

struct Request {
  RequestName name = RequestName::kTiffInfo;
  std::string item;           // the whole text between the brackets
  std::string path;           // the item without its selector ("" when it has none)
  Selector selector = Selector::kNone;
  int64_t number = 0;         // the selector's number; numbers too long to hold stay past any count
};

// parse_request returns the parts of `text`, or nothing for an unknown name or
// a text without the brackets.
std::optional<Request> parse_request(std::string_view text);

// request_name is the text of a request name ("TiffInfoXml", ...).
std::string_view request_name(RequestName name);

// split_item returns the request `name` "[" item "]" split as parse_request
// splits its text.
Request split_item(RequestName name, std::string_view item);

}  // namespace oxitems::engine
