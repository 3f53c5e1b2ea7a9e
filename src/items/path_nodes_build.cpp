// path_nodes_build.cpp
//
// PathNodes::Build: a new tree made from the settings text of a
// settings object, with the hourglass showing while it runs. Kept apart from
// path_nodes.cpp because it is the tree's only use of the text interpreter.
#include "items/page_list_spec.hpp"
#include "items/path_nodes.hpp"
#include "runtime/host_epoch.hpp"
#include "util/hourglass.hpp"
#include "util/xml_helpers.hpp"

namespace oxitems {

Variant PathNodes::Build(std::shared_ptr<PageListSpec> specIn) {
  const BuildStretch stretch;
  CHourGlass hourglass;
  hourglass.DoStart();
  const std::shared_ptr<PageListSpec> settings = specIn ? std::move(specIn) : Spec();
  // Close the previous tree as Init does, so no node of it refers back into it.
  if (start) start->DoClose();
  xDoc = CreateXml("OxImageList");
  settings->oPathNodes = weak_from_this();
  new_first_node();
  settings->ParseSpec("", start);
  return Variant();
}

}  // namespace oxitems
