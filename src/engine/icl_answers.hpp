// icl_answers.hpp
//
// The XML answers the engine gives about an image cash letter file, built
// from the record index of read_icl: the file answer (root "IclInfo"), the item
// answer (root "IclItemInfo") and the image answer (root "IclImageInfo").
// Every text begins with "<" and is well-formed whatever the file holds.
//
// Names that the component searches for ("items", "front", "rear") appear
// once, as early children of the root; no answer holds an element named
// "pages", "format", "image", "file", "folder", "check", "iclItem" or "start".
//
// Not for: the page answer ("TiffInfoXml") of an X9.37 file, which the engine
// builds from IclFile::views with its TIFF reader.
//
// Each answer is written through an AnswerSink (false, with no call made,
// for the answer ""); the text forms are the AnswerWriter's text of it.
//
// Thread rules: pure functions of their arguments.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/answer_sink.hpp"
#include "engine/byte_source.hpp"
#include "engine/icl_reader.hpp"

namespace oxitems::engine {

// icl_info_answer: the file answer; "" when `file` was not recognised as X9.37.
bool icl_info_answer(const IclFile& file, AnswerSink& out);
std::string icl_info_answer(const IclFile& file);

// icl_item_answer: the answer for item `item` (1-based); "" when the file has no such item.
bool icl_item_answer(const IclFile& file, int32_t item, AnswerSink& out);
std::string icl_item_answer(const IclFile& file, int32_t item);

// icl_image_answer: the answer for image view `image` (1-based page number);
// "" when the file has no such view. `found` is the format that the embedded
// image's first bytes show (embedded_format_name).
bool icl_image_answer(const IclFile& file, int32_t image, std::string_view found, AnswerSink& out);
std::string icl_image_answer(const IclFile& file, int32_t image, std::string_view found);
// The same, reading those first bytes from `source`, the file the index was read from.
std::string icl_image_answer(const IclFile& file, const ByteSource& source, int32_t image);

// embedded_format_name names an embedded image's format from its first bytes
// ("TIFF", "BigTIFF", "JPEG", "PNG", "JPEG 2000", "unknown"; "" for no bytes).
const char* embedded_format_name(const uint8_t* bytes, size_t count);
// The same for the image of `view`, read from `source`.
const char* embedded_format_name(const ByteSource& source, const IclView& view);

}  // namespace oxitems::engine
