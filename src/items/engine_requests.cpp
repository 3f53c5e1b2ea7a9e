// engine_requests.cpp
//
// Engine information requests, the reading of their answers, and the host's
// progress callback.
#include "items/engine_requests.hpp"

#include <vector>

#include "engine/direct_answers.hpp"
#include "items/engine_calls.hpp"
#include "oxitems/error.hpp"
#include "oxitems/object.hpp"
#include "oxitems/variant.hpp"
#include "runtime/diagnostic_file.hpp"
#include "runtime/host_epoch.hpp"
#include "runtime/resource_failure.hpp"
#include "runtime/thread_state.hpp"
#include "util/log.hpp"
#include "util/xml_helpers.hpp"

namespace oxitems::basItemsList {

namespace {

constexpr const char* kCallbackMethod = "ItemListCallback";

bool is_blank(const std::string& text) { return text.find_first_not_of(' ') == std::string::npos; }

// log_parse_error appends the entry of an answer that does not parse.
void log_parse_error(const XmlParseError& error) {
  AddLogLine("Parse Error lxc = " + std::to_string(error.line) + " : " + std::to_string(error.linepos) +
             "\r\nReason: " + error.reason + "\r\nSource: " + error.srcText);
}

// returned_node reads back what the callee left in the by-reference argument:
// a DOM node or a null reference; anything else is a type mismatch.
XmlNodePtr returned_node(const Variant& argument) {
  if (!argument.is_object()) raise_error(err::kTypeMismatch);
  std::shared_ptr<Object> object = argument.object();
  if (!object) return nullptr;
  XmlNodePtr node = std::dynamic_pointer_cast<XmlNode>(object);
  if (!node) raise_error(err::kTypeMismatch);
  return node;
}

}  // namespace

XmlNodePtr GetInfoNode(const std::string& sCommand) {
  // Hold the engine for the call: a nested host call must not drop it under us.
  std::shared_ptr<OrvexInfo> engine = current_thread_state().gEngineInfo;
  if (!engine) raise_error(err::kObjectNotSet);
  return InfoToNode(call_engine(*engine, [&] { return engine->InfoCommand(sCommand); }));
}

EngineAnswer AskEngine(engine::RequestName name, const std::string& item) {
  std::shared_ptr<OrvexInfo> held = current_thread_state().gEngineInfo;  // held for the call
  if (!held) raise_error(err::kObjectNotSet);
  EngineAnswer answer;
  if (engine::DirectAnswers* direct = engine::direct_answers_of(held.get())) {
    answer.direct = true;
    direct->ask(name, item, answer.record);
    return answer;
  }
  std::string request(engine::request_name(name));
  request += '[';
  request += item;
  request += ']';
  answer.node = InfoToNode(call_engine(*held, [&] { return held->InfoCommand(request); }));
  return answer;
}

XmlNodePtr InfoToNode(const std::string& sSource) {
  if (sSource.empty()) return nullptr;
  try {
    // Answer text only, never a file name: blank text and text that does not
    // open with "<" give nothing.
    if (is_blank(sSource) || sSource.front() != '<') return nullptr;
    XmlDocumentPtr document = XmlDocument::create();
    if (!document->loadXML(sSource)) return nullptr;
    XmlNodePtr root = document->documentElement();
    // The answer's document goes with this call: its root is detached
    // rather than copied, and is the only node anyone can still reach.
    return root ? document->removeChild(root) : nullptr;
  } catch (...) {
    rethrow_if_resource_failure();  // out of memory is no unreadable answer
    return nullptr;
  }
}

int32_t GetLongFromXml(const std::string& sXml, const std::string& sCommand) {
  if (sXml.empty()) return 0;
  XmlDocumentPtr document = XmlDocument::create();
  if (!document->loadXML(sXml)) {
    log_parse_error(document->parseError());
    write_diagnostic_file(sXml);  // best effort: a failure changes nothing here
    return 0;
  }
  XmlNodePtr root = document->documentElement();
  XmlNodePtr found = root ? root->selectSingleNode(sCommand) : nullptr;
  const std::string value = GetTextValue(found, Variant(std::string()));
  const Variant number(value);
  if (value == "0" || !is_numeric(number)) return 0;
  return to_long(number);
}

void DoCallback(XmlNodePtr& node) {
  ThreadState& state = current_thread_state();
  // Hold the progress object for the call: the callee may replace gCallback.
  std::shared_ptr<Object> callback = state.gCallback;
  if (!callback) return;
  auto dispatch = std::dynamic_pointer_cast<Dispatch>(callback);
  if (!dispatch) raise_error(err::kNoSuchMember);

  std::vector<Variant> arguments{Variant(std::shared_ptr<Object>(node))};
  const auto* inert = dynamic_cast<const InertProgressObject*>(callback.get());
  const Variant answer = inert && inert->inert()
                             ? dispatch->Invoke(kCallbackMethod, arguments)
                             : call_host([&] { return dispatch->Invoke(kCallbackMethod, arguments); });
  node = returned_node(arguments.front());
  if (to_boolean(answer)) state.gAborted = -1;
}

}  // namespace oxitems::basItemsList
