// direct_answers.hpp
//
// The component's own road to our engine: a request given as its name and
// item, answered into an AnswerSink, with no request text and no answer text.
// The answer is the one InfoCommand gives for the text name "[" item "]":
// the item resolved the same way, the same calls on the sink (AnswerWriter's
// text of them is that answer's text), "" as false with no call made.
//
// Only our engine offers it. The component finds it through
// direct_answers_of and keeps the text road for any other engine, which it
// reaches through OrvexInfo alone.
//
// Thread rules: those of the engine's information object.
#pragma once

#include <string_view>

#include "engine/answer_sink.hpp"
#include "engine/request.hpp"
#include "oxitems/engine.hpp"

namespace oxitems::engine {

class DirectAnswers {
 public:
  // ask answers the request `name` "[" item "]" into `out`; false for "".
  // Errors are InfoCommand's.
  virtual bool ask(RequestName name, std::string_view item, AnswerSink& out) = 0;

 protected:
  ~DirectAnswers() = default;
};

// direct_answers_of returns the direct road of `info` when it is our engine's
// information object, else null.
DirectAnswers* direct_answers_of(OrvexInfo* info);

}  // namespace oxitems::engine
