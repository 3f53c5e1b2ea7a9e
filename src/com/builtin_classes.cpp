// builtin_classes.cpp
//
// The component's creatable classes by name. Each entry names a factory of
// the module that owns the class; the component's classes never link to one
// another's factories by name, only through the registry.
#include "com/builtin_classes.hpp"

#include "com/ox_items_dispatch.hpp"
#include "engine/orvex_engine.hpp"
#include "oxitems/class_registry.hpp"
#include "oxitems/engine.hpp"
#include "oxitems/oxitems.hpp"
#include "util/file_system_object.hpp"
#include "util/xml_document.hpp"

namespace oxitems {

void register_builtin_classes(ClassRegistry& registry) {
  registry.add(kOrvexEngineClassId, engine::create_orvex_engine);
  registry.add(kFileSystemObjectClass, [] { return std::make_shared<FileSystemObject>(); });
  registry.add(kXmlDocumentClass, create_xml_document_object);
  registry.add(kOxItemsClass, create_ox_items_object);
}

}  // namespace oxitems
