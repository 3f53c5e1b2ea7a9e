// oxitems.hpp
//
// The public C++ surface of the item-list component: the class OxItems and
// its enums. A host makes an OxItems, configures it once from XML
// (ConfigureFromXml), may hand it a progress object (Callback), and asks for
// the item list of a folder tree or a file (BuildList), which comes back as
// XML text whose root element is "OxImageList". The documents of the latest
// build stay readable as docRaw and docGroup; Log gives the build's text log.
//
//   auto items = std::make_shared<oxitems::OxItems>();
//   items->ConfigureFromXml("<OxItems><IncludeFiles>*.tif</IncludeFiles></OxItems>");
//   std::string list = items->BuildList("/scans/batch-01");
//   items->MakeList("/scans/batch-02");  // or build without the text ...
//   items->WriteList(STDOUT_FILENO);     // ... and stream it to a descriptor
//
// The same members are reachable by name through Dispatch::Invoke, and the
// class registry creates an OxItems under the class name "OxItems".
//
// Not for: the engine (oxitems/engine.hpp), or walking the result (the
// documents are the component's DOM documents).
//
// Ownership and lifetimes: hold an OxItems through a std::shared_ptr. The
// documents it hands out stay valid for as long as the host holds them, also
// after the next build replaced them in the object.
//
// Thread rules: an OxItems is used on the thread that made it. Every OxItems
// of one thread shares that thread's state: the engine's information object
// (bound by the first OxItems of the thread), the progress object, the cancel
// flag and the log. Objects on different threads share nothing. A progress
// object may call back into the component on the same thread, a nested
// BuildList on the same object included; nothing is freed under the running
// build.
//
// Failures: every member reports failure by throwing oxitems::Error (number,
// source, description).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "oxitems/object.hpp"
#include "oxitems/variant.hpp"

namespace oxitems {

class XmlNode;
class XmlDocument;
class PathNodes;
class CFrontRearName;

// The class name under which the class registry creates an OxItems.
inline constexpr const char* kOxItemsClass = "OxItems";

// The grouping asked of a build. Only Check changes what a build does; any
// value other than Check builds like Image.
enum class EGrouping : int32_t { Raw = 0, Image = 1, File = 2, Check = 3 };

// Build options: accepted, read by no step of a build.
enum class EBuildFlags : int32_t { EmitConfig = 1, ValidateImage = 2 };

// List-operation options: declared only; no member takes them.
enum class EOpFlags : int32_t { MergeItems = 1, MergeListsOnOr = 2 };

class OxItems : public Dispatch {
 public:
  // Creation binds the engine for the thread when no OxItems of the thread
  // did yet: the engine class is created through the class registry and asked
  // for its information object. Fails with the registry's or the engine's
  // error, or 13 when the objects do not offer the engine interfaces; the next
  // creation on the thread then tries again.
  OxItems();
  ~OxItems() override;
  OxItems(const OxItems&) = delete;
  OxItems& operator=(const OxItems&) = delete;

  // docRaw: the raw list document of the latest build; null before the first
  // build. docGroup: the grouped document (the same document as docRaw unless
  // the build grouped checks). The set members only replace the reference
  // held; the next build replaces it again.
  std::shared_ptr<XmlDocument> docRaw() const { return docRaw_; }
  void set_docRaw(std::shared_ptr<XmlDocument> document) { docRaw_ = std::move(document); }
  std::shared_ptr<XmlDocument> docGroup() const { return docGroup_; }
  void set_docGroup(std::shared_ptr<XmlDocument> document) { docGroup_ = std::move(document); }

  // ConfigureFromXml configures the object from configuration XML: text
  // beginning with "<", or the name of an XML file. Blank text configures
  // nothing and returns false; a successful configuration returns true. It is
  // all or nothing: the new settings take effect only when every step
  // succeeded, otherwise the previous configuration stays in force. Errors:
  // 1 (no such file) and 4002 (not well-formed), source "OpenXml"; 6 for a
  // level count or item count beyond 32 bits; 13 for an "InfoFlags" switch
  // that is no Boolean text; the engine's error when it refuses its settings.
  bool ConfigureFromXml(const std::string& xmlString);

  // BuildList walks `source` (a folder tree or one file) under the
  // configuration and returns the XML text of the list: the grouped document
  // for the Check grouping, the raw document otherwise. A source that is
  // neither a folder nor a file gives a list without items. A cancel by the
  // progress object is no failure: the partial list comes back with
  // "status" = "AbortedByUser" on its root. Errors: 91 before any
  // configuration; whatever the walk, the engine or the callback raise;
  // running out of memory (7) or of file descriptors (67) anywhere in the
  // build fails it as a ResourceError, never a file or folder left out.
  std::string BuildList(const std::string& source, EGrouping ItemGrouping = EGrouping::Image,
                        EBuildFlags flags = EBuildFlags{0}, const std::string& listName = "");

  // MakeList builds as BuildList does, with the same errors, but makes no
  // text: the list stays in docRaw and docGroup, for WriteList.
  void MakeList(const std::string& source, EGrouping ItemGrouping = EGrouping::Image,
                EBuildFlags flags = EBuildFlags{0}, const std::string& listName = "");

  // WriteList writes the markup of docGroup (after a build, the list whose
  // text BuildList returns; the same bytes, no line break added) to the
  // descriptor `fd` from its current position, through a buffer of 64 KiB,
  // so the list is never held as one text. Errors: 91 when there is no
  // docGroup; 75 when a write fails (the description tells why), with part
  // of the list written.
  void WriteList(int fd) const;
  // WriteList hands the same bytes to `write` in pieces (64 KiB each but the
  // last; a piece is valid only during the call). An exception from `write`
  // ends the writing and passes through.
  void WriteList(const std::function<void(std::string_view piece)>& write) const;

  // Log returns the log text of the latest build on this thread.
  std::string Log() const;

  // Callback: the thread's progress object, any object that answers
  // "ItemListCallback" by name (Dispatch), or null. Stored without any test.
  std::shared_ptr<Object> Callback() const;
  void set_Callback(std::shared_ptr<Object> vNewValue);

  // Invoke calls a member by name (letter case aside), in the member order
  // docRaw (get, set), docGroup (get, set), ConfigureFromXml, BuildList, Log,
  // Callback (get, put). A property is read with no argument and set with
  // one. Errors: 438 for an unknown name, 450 for a wrong number of
  // arguments, 13 for an argument of the wrong kind, and the member's own.
  Variant Invoke(std::string_view name, std::vector<Variant>& arguments) override;

 private:
  // BuildListLocal is one build; `fileSource` is the single file a retry
  // over its parent folder is made for ("" otherwise).
  // Returns the build's result document: the grouped one for Check, the raw
  // one otherwise.
  std::shared_ptr<XmlDocument> BuildListLocal(const std::string& source, int32_t ItemGrouping, int32_t flags,
                                              const std::string& listName, const std::string& fileSource);
  // AddString collects the text of `Node` into `target` when the node's name
  // is `Name` (letter case aside) and its text is not empty: joined with ";"
  // for text elements, the last numeric text for numeric ones.
  void AddString(const std::shared_ptr<XmlNode>& Node, std::string_view Name, std::string& target, bool bNumeric);
  // ParseLine hands the line sName "=" sVal to the settings of the tree.
  void ParseLine(const std::string& sName, const std::string& sVal);

  std::shared_ptr<XmlDocument> docRaw_;
  std::shared_ptr<XmlDocument> docGroup_;
  std::shared_ptr<PathNodes> oNodes;
  std::shared_ptr<CFrontRearName> oFrontRear;
};

}  // namespace oxitems
