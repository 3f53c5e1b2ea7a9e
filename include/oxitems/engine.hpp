// engine.hpp
//
// The imaging engine as the component sees it: an engine class that hands out
// one information object, which answers request texts with XML text (or ""),
// and a settings object that receives four values whenever the build settings
// are reset. The component creates the engine only through the class registry
// under kOrvexEngineClassId; a host can plug in its own engine by registering a
// factory under that identifier before the first OxItems of a thread is made.
//
// Request forms: "TiffInfoXml[" path "]", "TiffInfoXml[" path "?" page "]",
// "IclInfoXml[" path "]", "IclItemInfoXml[" path "?item=" n "]",
// "IclImageInfoXml[" path "?image=" n "]". Every non-empty answer begins with "<".
//
// Thread rules: an information object is used on the thread that obtained it.
// Failures are reported by throwing oxitems::Error.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "oxitems/object.hpp"

namespace oxitems {

// The class identifier (and class name) under which the engine registers.
inline constexpr const char* kOrvexEngineClassId = "Orvex.Engine";

class OrvexOptions : public virtual Object {
 public:
  virtual void OptionA(int32_t value) = 0;
  virtual void OptionB(int32_t value) = 0;
  virtual void MinPdfHeight(double value) = 0;
  virtual void MinPdfWidth(double value) = 0;
};

class OrvexInfo : public virtual Object {
 public:
  // InfoCommand answers one request with XML text, or "" when there is nothing to tell.
  virtual std::string InfoCommand(const std::string& request) = 0;
  // Options returns the settings object.
  virtual std::shared_ptr<OrvexOptions> Options() = 0;
};

class OrvexEngine : public virtual Object {
 public:
  // InfoObject returns an object offering OrvexInfo (the component checks that it does).
  virtual std::shared_ptr<Object> InfoObject() = 0;
};

}  // namespace oxitems
