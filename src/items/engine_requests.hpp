// engine_requests.hpp
//
// The two outward conversations of a build (the module basItemsList): the
// information requests to the imaging engine, with the reading of their
// answers, and the progress calls to the host's object.
//
// Requests are "Name[" item "]" texts sent to the calling thread's engine
// information object; an answer is XML text or "" when there is nothing to
// tell. When that object is our own engine, AskEngine takes the direct road
// instead (engine/direct_answers.hpp): the same request as name and item,
// the same answer kept as an AnswerRecord, no text either way.
//
// The host's progress object is the thread's gCallback: any object offering
// "ItemListCallback" by name, taking one element by reference and answering
// a value read as a Boolean; true asks the build to stop.
//
// Not for: deciding which requests a build sends or where answers go (the
// path tree and the walk do), or the engine itself.
//
// Ownership: returned elements are detached copies, each in a small document
// of its own until appended somewhere (appending copies it in). Nothing is kept.
// Thread rules: everything works on the calling thread's state.
#pragma once

#include <cstdint>
#include <string>

#include "engine/request.hpp"
#include "items/answer_record.hpp"
#include "util/xml_document.hpp"

namespace oxitems::basItemsList {

// GetInfoNode sends `sCommand` to the engine and returns InfoToNode of the
// answer. 91 when the thread has no engine; the engine's own error passes through.
XmlNodePtr GetInfoNode(const std::string& sCommand);

// An answer as the component reads it: from our own engine as it came, from
// any other engine as GetInfoNode's element.
struct EngineAnswer {
  bool direct = false;
  AnswerRecord record;  // direct road: the answer; empty for ""
  XmlNodePtr node;      // text road: the detached root, null for none
  explicit operator bool() const { return direct ? !record.empty() : node != nullptr; }
};

// AskEngine sends the request `name` "[" item "]": to our own engine by the
// direct road, to any other engine through GetInfoNode. 91 when the thread
// has no engine; the engine's own error passes through.
EngineAnswer AskEngine(engine::RequestName name, const std::string& item);

// InfoToNode returns the detached root element of the answer
// text `sSource`, or null for text that is empty, blank, does not begin with
// "<" or is not well-formed. Logs nothing, and raises only when memory runs
// out (7): that is no unreadable answer.
XmlNodePtr InfoToNode(const std::string& sSource);

// GetLongFromXml returns the number held by the first text child of the node
// at the relative path `sCommand` under the root of `sXml`, as a 32-bit
// integer (halves to even); 0 for "", for "0", for a missing node or text,
// and for text that is no number. 6 when the number is outside the 32-bit
// range. An answer that does not parse appends its parse error to the log,
// is written to the diagnostic file (a failure there is ignored) and gives 0;
// running out of memory while it parses, logs or writes raises 7 instead.
int32_t GetLongFromXml(const std::string& sXml, const std::string& sCommand);

// DoCallback hands `node` by reference to the thread's progress object and
// ORs its answer into the thread's cancel flag, which only the next build
// clears. No progress object: nothing happens. The element the callee leaves
// in the argument is written back into `node` (null stays null). Errors: 438
// when the object has no "ItemListCallback"; 13 when it leaves something that
// is no DOM node in the argument or gives an answer without a Boolean reading;
// the callee's own error unchanged. The flag is unchanged whenever it fails.
void DoCallback(XmlNodePtr& node);

}  // namespace oxitems::basItemsList
