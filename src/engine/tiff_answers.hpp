// tiff_answers.hpp
//
// The answers to "TiffInfoXml" requests, made from a parsed file structure:
//   file:  <TiffInfo index="0"><pages/><format/><FileType/><size/>[<error/>]</TiffInfo>
//   page:  <TiffInfo index="n"><pages/><format/><image number="n"><BitsPerPixel/>
//          <Width/><Height/>[<XResolution/><YResolution/>]<ResolutionUnit/>
//          <Compression/>[<Photometric/>][<error/>]</image></TiffInfo>
// A page beyond the count gets the root, `pages` and `format` but no `image`.
// An X9.37 file answers for its image views: `pages` is their number, and a
// page's facts are those of the image embedded in the view; a view without a
// readable image answers BitsPerPixel 0 and an `error` inside `image`.
// Compression, Photometric and ResolutionUnit carry TIFF code numbers for
// every format. The elements the component reads (pages, format, image) come
// first and appear once; nothing is named file, folder, check, iclItem or start.
//
// Each answer is written through an AnswerSink; the text forms are the
// AnswerWriter's text of the same calls.
//
// Thread rules: none; the answers own their text.
#pragma once

#include <cstdint>
#include <string>

#include "engine/answer_sink.hpp"
#include "engine/file_structure.hpp"

namespace oxitems::engine {

// number_text writes a real number with at most four decimals, "." as the
// separator whatever the locale, trailing zeros dropped ("200", "118.1102").
std::string number_text(double value);

void tiff_file_answer(const FileStructure& file, AnswerSink& out);
std::string tiff_file_answer(const FileStructure& file);
// tiff_page_answer may read the file (an X9.37 view's embedded image, once).
void tiff_page_answer(FileStructure& file, int64_t page, AnswerSink& out);
std::string tiff_page_answer(FileStructure& file, int64_t page);

}  // namespace oxitems::engine
