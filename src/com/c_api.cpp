// c_api.cpp
//
// The C interface of oxitems.h over OxItems. Every entry point catches every
// exception and turns it into the status it returns, keeping the number,
// source and description on the handle for the caller to read. The C callback
// becomes a progress object answering "ItemListCallback" by name, placed in
// the thread's state like any other progress object.
#include "oxitems/oxitems.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "oxitems/error.hpp"
#include "oxitems/object.hpp"
#include "oxitems/oxitems.hpp"
#include "oxitems/variant.hpp"
#include "runtime/text.hpp"
#include "util/xml_document.hpp"

struct oxitems_t {
  std::shared_ptr<oxitems::OxItems> items;
  std::thread::id owner = std::this_thread::get_id();
  int32_t number = 0;
  std::string source;
  std::string description;
};

struct oxitems_error_t {
  int32_t number = 0;
  std::string source;
  std::string description;
};

struct oxitems_callback_call_t {
  bool raised = false;
  int32_t number = 0;
  std::string source;
  std::string description;
};

namespace oxitems {
namespace {

constexpr int32_t kOutOfMemory = 7;
constexpr int32_t kInternalError = 51;
constexpr const char* kCallbackMember = "ItemListCallback";
constexpr const char* kForeignThread = "The OxItems object belongs to another thread";

std::string text_argument(const char* text) { return text ? std::string(text) : std::string(); }

// A status is never 0: an error of number 0 is reported as an invalid argument.
int32_t status_number(int32_t number) { return number != 0 ? number : err::kInvalidArgument; }

// caught runs `body` and turns what it throws into an error record.
template <class Body>
oxitems_error_t caught(Body&& body) {
  oxitems_error_t e;
  try {
    body();
  } catch (const Error& error) {
    e.number = status_number(error.number());
    e.source = error.source();
    e.description = error.description();
  } catch (const std::bad_alloc&) {
    e.number = kOutOfMemory;
    e.source = kDefaultSource;
    e.description = "Out of memory";
  } catch (const std::exception& other) {
    e.number = kInternalError;
    e.source = kDefaultSource;
    e.description = other.what();
  } catch (...) {
    e.number = kInternalError;
    e.source = kDefaultSource;
    e.description = "Internal error";
  }
  return e;
}

// run is the frame of every call on a handle: the thread test, then the body,
// with the outcome kept on the handle.
template <class Body>
int run(oxitems_t* handle, Body&& body) {
  if (!handle) return err::kObjectNotSet;
  if (handle->owner != std::this_thread::get_id()) return err::kInvalidArgument;
  oxitems_error_t e = caught(body);
  handle->number = e.number;
  handle->source = std::move(e.source);
  handle->description = std::move(e.description);
  return e.number;
}

// hand_out copies `text` into memory that the caller frees with oxitems_free.
void hand_out(const std::string& text, char** out) {
  if (!out) return;
  char* copy = static_cast<char*>(std::malloc(text.size() + 1));
  if (!copy) throw std::bad_alloc();
  std::memcpy(copy, text.data(), text.size());
  copy[text.size()] = '\0';
  *out = copy;
}

void clear_out(char** out) {
  if (out) *out = nullptr;
}

// The host's C function as a progress object. The element reaches it as its
// markup text; what the function answers becomes the Boolean answer of the
// call, or the error it raised.
class CCallback final : public Dispatch {
 public:
  CCallback(oxitems_callback_fn fn, void* user) : fn_(fn), user_(user) {}

  Variant Invoke(std::string_view name, std::vector<Variant>& arguments) override {
    if (!text::equals_no_case(name, kCallbackMember)) raise_error(err::kNoSuchMember);
    std::string markup;
    if (!arguments.empty()) {
      if (auto node = arguments[0].object_as<XmlNode>()) markup = node->xml();
    }
    oxitems_callback_call_t call;
    const int answer = fn_(user_, markup.c_str(), markup.size(), &call);
    if (answer == OXITEMS_CALLBACK_ERROR) raise_callback_error(call);
    return Variant(answer != OXITEMS_CALLBACK_CONTINUE);
  }

 private:
  [[noreturn]] static void raise_callback_error(const oxitems_callback_call_t& call) {
    if (!call.raised) raise_error(err::kInvalidArgument);
    const int32_t number = status_number(call.number);
    std::string description = call.description;
    if (description.empty()) description = standard_description(number);
    throw Error(number, call.source.empty() ? std::string(kDefaultSource) : call.source, std::move(description));
  }

  oxitems_callback_fn fn_;
  void* user_;
};

void document_text(const std::shared_ptr<XmlDocument>& document, char** out) {
  clear_out(out);
  if (document) hand_out(document->xml(), out);
}

}  // namespace
}  // namespace oxitems

using namespace oxitems;

extern "C" {

int oxitems_create(oxitems_t** out, oxitems_error_t** error) {
  if (out) *out = nullptr;
  if (error) *error = nullptr;
  if (!out) return err::kInvalidArgument;
  std::unique_ptr<oxitems_t> handle;
  oxitems_error_t e = caught([&] {
    handle = std::make_unique<oxitems_t>();
    handle->items = std::make_shared<OxItems>();
  });
  if (e.number != 0) {
    const int32_t number = e.number;
    if (error) *error = new (std::nothrow) oxitems_error_t(std::move(e));
    return number;
  }
  *out = handle.release();
  return OXITEMS_OK;
}

void oxitems_release(oxitems_t* items) { delete items; }

int oxitems_configure_from_xml(oxitems_t* items, const char* xml) {
  return run(items, [&] { items->items->ConfigureFromXml(text_argument(xml)); });
}

int oxitems_build_list(oxitems_t* items, const char* source, int grouping, int flags, const char* list_name,
                       char** list_xml) {
  clear_out(list_xml);
  return run(items, [&] {
    const auto group = static_cast<EGrouping>(grouping);
    const auto build_flags = static_cast<EBuildFlags>(flags);
    if (!list_xml) {
      items->items->MakeList(text_argument(source), group, build_flags, text_argument(list_name));
      return;
    }
    hand_out(items->items->BuildList(text_argument(source), group, build_flags, text_argument(list_name)), list_xml);
  });
}

int oxitems_write_list(oxitems_t* items, int fd) {
  return run(items, [&] { items->items->WriteList(fd); });
}

int oxitems_log(oxitems_t* items, char** text) {
  clear_out(text);
  return run(items, [&] { hand_out(items->items->Log(), text); });
}

int oxitems_doc_raw_xml(oxitems_t* items, char** xml) {
  clear_out(xml);
  return run(items, [&] { document_text(items->items->docRaw(), xml); });
}

int oxitems_doc_group_xml(oxitems_t* items, char** xml) {
  clear_out(xml);
  return run(items, [&] { document_text(items->items->docGroup(), xml); });
}

int oxitems_set_callback(oxitems_t* items, oxitems_callback_fn callback, void* user) {
  return run(items, [&] {
    std::shared_ptr<Object> progress;
    if (callback) progress = std::make_shared<CCallback>(callback, user);
    items->items->set_Callback(std::move(progress));
  });
}

void oxitems_callback_raise(oxitems_callback_call_t* call, int32_t number, const char* source,
                            const char* description) {
  if (!call) return;
  try {
    call->raised = true;
    call->number = number;
    call->source = text_argument(source);
    call->description = text_argument(description);
  } catch (...) {
    // Out of memory while copying the texts: the number alone is raised.
    call->source.clear();
    call->description.clear();
  }
}

int32_t oxitems_last_error_number(const oxitems_t* items) { return items ? items->number : err::kObjectNotSet; }

const char* oxitems_last_error_source(const oxitems_t* items) {
  return items ? items->source.c_str() : kDefaultSource;
}

const char* oxitems_last_error_description(const oxitems_t* items) {
  return items ? items->description.c_str() : standard_description(err::kObjectNotSet);
}

int32_t oxitems_error_number(const oxitems_error_t* error) { return error ? error->number : 0; }

const char* oxitems_error_source(const oxitems_error_t* error) { return error ? error->source.c_str() : ""; }

const char* oxitems_error_description(const oxitems_error_t* error) {
  return error ? error->description.c_str() : "";
}

void oxitems_error_release(oxitems_error_t* error) { delete error; }

void oxitems_free(char* text) { std::free(text); }

const char* oxitems_version(void) { return OXITEMS_VERSION; }

}  // extern "C"
