// Text recognition without a window (see text_recognition.h).
#include "app/recognise/text_recognition.h"

#include <QString>
#include <QTextDocument>
#include <array>
#include <filesystem>

#include "annotations/iertf.h"

#include "app/model/menu_state.h"
#include "app/model/regular_file.h"

namespace {

// Captions of the language items, in kOcrLanguageItems order.
constexpr std::array<std::string_view, 11> kCaptions = {
    "English",
    "German (\xC3\xA4,\xC3\xB6,\xC3\x9F etc.)",
    "French (\xC3\xA0,\xC3\xA7,\xC3\xA9 etc.)",
    "Spanish (\xC3\xA1,\xC3\xB3,\xC3\xA9 etc.)",
    "Italian (\xC3\xA8,\xC3\xB9,\xC3\xA0 etc.)",
    "Portuguese (\xC3\xA7,\xC3\xA3,\xC3\xA9 etc.)",
    "Polish (\xC5\x82,\xC3\xB3,\xC5\x84 etc.)",
    "Czech (\xC3\xA1,\xC4\x9B,\xC5\xA1 etc.)",
    "Dutch",
    "Swedish, Finnish (\xC3\xA4,\xC3\xB6,\xC3\xA5 etc.)",
    "Russian"};

// The suffix of an OCR item name: "de" of "mnuOCR_de", "mnuOCR_de_pg" and "mnuOCR_de_ann".
std::string_view ItemSuffix(std::string_view itemName) {
  constexpr std::string_view kPrefix = "mnuOCR_";
  if (!itemName.starts_with(kPrefix)) return {};
  itemName.remove_prefix(kPrefix.size());
  for (std::string_view tail : {"_pg", "_ann"}) {
    if (itemName.ends_with(tail)) itemName.remove_suffix(tail.size());
  }
  return itemName;
}

int32_t LanguageIndex(std::string_view suffix) {
  for (size_t i = 0; i < std::size(kOcrLanguageItems); ++i) {
    if (kOcrLanguageItems[i] == suffix) return static_cast<int32_t>(i);
  }
  return -1;
}

}  // namespace

std::string_view OcrLanguageCaption(std::string_view suffix) {
  const int32_t index = LanguageIndex(suffix);
  return index < 0 ? std::string_view() : kCaptions[static_cast<size_t>(index)];
}

std::string_view OcrLanguageOfItem(std::string_view itemName) {
  const int32_t index = LanguageIndex(ItemSuffix(itemName));
  return index < 0 ? kOcrLanguageCodes[0] : kOcrLanguageCodes[static_cast<size_t>(index)];
}

bool OcrWholePagesItem(std::string_view itemName) { return itemName.find("_pg") != std::string_view::npos; }

std::string OcrBaseName(const std::string& docFileName, uint32_t random, const std::string& untitled) {
  if (docFileName.empty()) return untitled;
  const std::string name = std::filesystem::path(docFileName).filename().string();
  if (!IsLatin(name)) return std::to_string(random);
  std::string base = std::filesystem::path(name).stem().string();
  for (char& c : base) {
    if (c == ' ') c = '_';
  }
  return base;
}

std::string OcrResultName(const std::string& base, int32_t pageNumber, bool selection, bool richText) {
  return base + "-Page-" + std::to_string(pageNumber) + (selection ? "-selection" : "") + (richText ? ".rtf" : ".txt");
}

TCommand TesseractCommand(const std::string& bitmap, const std::string& outputBase, std::string_view language) {
  TCommand command;
  command.Program = "tesseract";
  command.Arguments = {bitmap, outputBase, "-l", std::string(language)};
  // One thread: the engine's parallel parts only spin when the machine is busy, making a page
  // take many times longer; pages are recognised one after another anyway.
  command.Environment = {"OMP_THREAD_LIMIT=1"};
  return command;
}

std::optional<std::string> ReadEngineText(const std::string& file, int64_t maxBytes) {
  std::string text;
  if (!ReadRegularFile(file, maxBytes, text)) return std::nullopt;
  return text;
}

std::string OcrPageList(const std::vector<std::string>& bitmaps) {
  std::string list;
  for (const std::string& bitmap : bitmaps) {
    // The engine reads a line a name, with blanks at its ends taken off.
    if (bitmap.empty() || bitmap.find_first_of("\r\n") != std::string::npos || bitmap.front() == ' ' ||
        bitmap.back() == ' ' || bitmap.front() == '\t' || bitmap.back() == '\t')
      return {};
    list += bitmap + "\n";
  }
  return list;
}

std::vector<std::string> OcrListTexts(std::string_view text, std::string_view log, size_t pages, bool endedWell,
                                      bool exited) {
  std::vector<std::string> texts;
  if (!exited) return texts;
  for (size_t start = 0;;) {
    const size_t feed = text.find('\f', start);
    texts.emplace_back(text.substr(start, feed == std::string_view::npos ? std::string_view::npos : feed - start));
    if (feed == std::string_view::npos) break;
    start = feed + 1;
  }
  if (endedWell && texts.size() == pages) return texts;
  // The pages it started; the last of them did not end well (or the run would have).
  size_t started = 0;
  for (size_t at = 0; at < log.size();) {
    if (log.compare(at, 5, "Page ") == 0) ++started;
    const size_t end = log.find('\n', at);
    if (end == std::string_view::npos) break;
    at = end + 1;
  }
  // A page whose image could not be read is never started: the pages before it all ended.
  const size_t done = std::min({texts.size(), started, pages});
  // An empty output tells nothing of its first page (no text, or none written): that page goes
  // through the engine again on its own.
  texts.resize(text.empty() ? 0 : done);
  return texts;
}

std::string OcrRichText(std::string_view text) {
  QString plain = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
  // The engine ends each page with a form feed, which a paragraph cannot hold.
  plain.remove(QChar('\f'));
  QTextDocument document;
  document.setPlainText(plain);
  return IEWriteRtf(document);
}

bool RichTextHandlerNamed(std::string_view xdgMimeOutput) {
  const size_t start = xdgMimeOutput.find_first_not_of(" \t\r\n");
  return start != std::string_view::npos && xdgMimeOutput.find(".desktop", start) != std::string_view::npos;
}
