// check_reference.hpp
//
// A plain, test-only check grouping: the same documents as BuildCheck, found
// the slow way (every later folder tested for a rear folder, every image of a
// file scanned for an ICL item's image, every image of the rear folders
// scanned for a front's rear). Tests compare BuildCheck with it on generated
// trees, so an index of the real grouping can never change a result.
//
// Not for: anything but tests and benchmarks; it is quadratic on purpose.
// Uses the rule set's own FindRearCol for pairs within a folder (tested on
// its own against a plain scan) and DoCallback for every check.
#pragma once

#include <memory>
#include <string>

#include "util/xml_document.hpp"

namespace oxitems {

class CFrontRearName;

// reference_build_check returns the grouped check-list document of `docIn`.
XmlDocumentPtr reference_build_check(const XmlDocumentPtr& docIn, const std::string& originalSource,
                                     CFrontRearName& rules);

}  // namespace oxitems
