// Text recognition without a window: the language items and their tesseract languages, the
// names of the results, the engine's command, the reading of what it wrote, and its text
// wrapped as rich text for a word processor.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/model/process_runner.h"

// The caption of an OCR language item ("en", "de" ... "rus"); empty for another suffix.
std::string_view OcrLanguageCaption(std::string_view suffix);
// The tesseract language of a menu item by its name (mnuOCR_de, mnuOCR_de_pg, mnuOCR_de_ann
// ...): each language item its own, any other item English.
std::string_view OcrLanguageOfItem(std::string_view itemName);
// An item of the page strip's menu ("_pg" in its name) always recognises whole pages.
bool OcrWholePagesItem(std::string_view itemName);

// The base of the result names: the document's file name without folder and extension, blanks
// made "_", when every character is Latin (IsLatin); else the page's random number; the
// untitled text unchanged when the document has no name.
std::string OcrBaseName(const std::string& docFileName, uint32_t random, const std::string& untitled);
// base + "-Page-" + page number (from 1) + ("-selection") + ".rtf" or ".txt".
std::string OcrResultName(const std::string& base, int32_t pageNumber, bool selection, bool richText);

// The engine's run on a page bitmap, or on a list of them (a text file naming one bitmap a line):
// tesseract writes outputBase + ".txt", a list's pages one after another, each after the first
// preceded by a form feed.
TCommand TesseractCommand(const std::string& bitmap, const std::string& outputBase, std::string_view language);
// The list of bitmaps for one run of the engine; empty when a name cannot stand on a line of it.
std::string OcrPageList(const std::vector<std::string>& bitmaps);
// The pages of a list's run whose text is known from the engine's output file (text) and from
// what it printed (log: "Page N : name" as it starts each page): every page when the run ended
// well and wrote a text for each; else, for a run that ended by itself after an error, the
// pages before the one it stopped at. A run that was killed or crashed gives none (its output
// may be cut short).
std::vector<std::string> OcrListTexts(std::string_view text, std::string_view log, size_t pages, bool endedWell,
                                      bool exited);
// The run's time limit per page and the most text a page's result may hold.
inline constexpr int32_t kOcrRunMs = 5 * 60 * 1000;
inline constexpr int64_t kOcrMaxTextBytes = 16 << 20;
// The text the engine wrote to file: nullopt when there is no such regular file or it is
// larger than maxBytes (a failed recognition).
std::optional<std::string> ReadEngineText(const std::string& file, int64_t maxBytes = kOcrMaxTextBytes);

// The engine's text (UTF-8) as rich text for a word processor: a paragraph per line, written
// by the program's RTF writer; the engine's page-ending form feeds are left out.
std::string OcrRichText(std::string_view text);

// The desktop opens rich text: xdgMimeOutput is what "xdg-mime query default" answered for
// the RTF types (a desktop entry's name when a program is registered).
bool RichTextHandlerNamed(std::string_view xdgMimeOutput);
