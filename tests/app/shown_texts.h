// The texts a window shows the user, for the tests of its language: its title, labels, buttons,
// group boxes, tabs, tool tips and status hints, list, tree and table entries and heads, combo
// entries, spin box suffixes and the texts they show for their special value (a date box's "no
// date"), the captions of thumbnail strips, and its menus and tool bars with their items, of every part of the
// window (shown or not yet: a page of a dialog the user turns to, a box shown on demand), each
// under a key that names where it shows. Windows the window owns are not part of it.
#pragma once

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QAction>
#include <QCheckBox>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QDockWidget>
#include <QFontComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QRegularExpression>
#include <QMenu>
#include <QRadioButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QTabBar>
#include <QTableWidget>
#include <QTest>
#include <QTextDocumentFragment>
#include <QThread>
#include <QTimer>
#include <QWindow>
#include <QToolBar>
#include <QTreeWidget>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "app/model/menu_state.h"
#include "app/model/messages.h"
#include "app/options/language_file.h"
#include "tests/support/test_support.h"
#include "views/vavodivmview.h"

namespace kestrava::test {

using TShownTexts = std::map<std::string, QString>;

namespace shown_texts_detail {

// The object lies in window and not in another window it owns; pop-up menus are the window's.
inline bool BelongsTo(const QObject* object, const QWidget& window) {
  for (; object != nullptr; object = object->parent()) {
    if (object == &window) return true;
    const auto* widget = qobject_cast<const QWidget*>(object);
    if (widget != nullptr && widget->isWindow() && qobject_cast<const QMenu*>(widget) == nullptr) return false;
  }
  return false;
}

// Where object is in window: the names (or class and place among its like) from the window
// down.
inline std::string PathOf(const QObject* object, const QWidget& window) {
  std::string path;
  for (; object != nullptr && object != &window; object = object->parent()) {
    std::string step = object->objectName().toStdString();
    // A form's label by its field, as the language files name it.
    if (const auto* label = qobject_cast<const QLabel*>(object);
        step.empty() && label != nullptr && label->buddy() != nullptr && !label->buddy()->objectName().isEmpty())
      step = "L_" + label->buddy()->objectName().toStdString();
    if (step.empty()) {
      int place = 0;
      if (const QObject* parent = object->parent()) {
        for (const QObject* sibling : parent->children()) {
          if (sibling == object) break;
          if (std::string(sibling->metaObject()->className()) == object->metaObject()->className()) ++place;
        }
      }
      step = std::string(object->metaObject()->className()) + "#" + std::to_string(place);
    }
    path = path.empty() ? step : step + "/" + path;
  }
  return path;
}

inline QString Plain(const QString& text) {
  return Qt::mightBeRichText(text) ? QTextDocumentFragment::fromHtml(text).toPlainText() : text;
}

}  // namespace shown_texts_detail

inline TShownTexts ShownTexts(QWidget& window) {
  using namespace shown_texts_detail;
  TShownTexts texts;
  const auto put = [&](const QObject* object, const char* what, const QString& text) {
    const QString plain = Plain(text).trimmed();
    if (!plain.isEmpty()) texts[PathOf(object, window) + "." + what] = plain;
  };
  put(&window, "title", window.windowTitle());
  for (QObject* object : window.findChildren<QObject*>()) {
    if (!BelongsTo(object, window)) continue;
    if (auto* action = qobject_cast<QAction*>(object)) {
      if (action->isSeparator()) continue;
      put(action, "text", action->text());
      if (QString(action->text()).remove('&') != action->toolTip()) put(action, "toolTip", action->toolTip());
      put(action, "statusTip", action->statusTip());
      continue;
    }
    auto* widget = qobject_cast<QWidget*>(object);
    if (widget == nullptr) continue;
    put(widget, "toolTip", widget->toolTip());
    put(widget, "statusTip", widget->statusTip());
    if (auto* menu = qobject_cast<QMenu*>(widget)) put(menu, "title", menu->title());
    if (qobject_cast<QToolBar*>(widget) != nullptr || qobject_cast<QDockWidget*>(widget) != nullptr)
      put(widget, "title", widget->windowTitle());
    if (auto* label = qobject_cast<QLabel*>(widget)) put(label, "text", label->text());
    if (auto* button = qobject_cast<QAbstractButton*>(widget)) put(button, "text", button->text());
    if (auto* group = qobject_cast<QGroupBox*>(widget)) put(group, "title", group->title());
    if (auto* tabs = qobject_cast<QTabBar*>(widget)) {
      for (int i = 0; i < tabs->count(); ++i) put(tabs, ("tab" + std::to_string(i)).c_str(), tabs->tabText(i));
    }
    if (auto* spin = qobject_cast<QAbstractSpinBox*>(widget)) {
      if (auto* box = qobject_cast<QSpinBox*>(spin)) put(box, "suffix", box->suffix());
      if (auto* box = qobject_cast<QDoubleSpinBox*>(spin)) put(box, "suffix", box->suffix());
      put(spin, "specialValue", spin->specialValueText());
    }
    // A thumbnail's captions: its label above, its file below (data), its size or state inside.
    if (auto* strip = qobject_cast<TVavodIvMView*>(widget)) {
      for (int32_t i = 0; i < strip->ImageCount(); ++i) {
        const std::string page = "page" + std::to_string(i);
        put(strip, (page + ".top").c_str(), QString::fromStdString(strip->ImageTopText(i)->Caption));
        put(strip, (page + ".info").c_str(), QString::fromStdString(strip->ImageInfoText(i)->Caption));
        put(strip, (page + ".bottom").c_str(), QString::fromStdString(strip->ImageBottomText(i)->Caption));
      }
    }
    if (auto* box = qobject_cast<QComboBox*>(widget); box != nullptr && qobject_cast<QFontComboBox*>(box) == nullptr) {
      for (int i = 0; i < box->count(); ++i) put(box, ("item" + std::to_string(i)).c_str(), box->itemText(i));
    }
    if (auto* list = qobject_cast<QListWidget*>(widget)) {
      for (int i = 0; i < list->count(); ++i) put(list, ("item" + std::to_string(i)).c_str(), list->item(i)->text());
    }
    if (auto* tree = qobject_cast<QTreeWidget*>(widget)) {
      for (int c = 0; c < tree->columnCount(); ++c)
        put(tree, ("head" + std::to_string(c)).c_str(), tree->headerItem()->text(c));
      int n = 0;
      for (QTreeWidgetItemIterator it(tree); *it != nullptr; ++it, ++n) {
        for (int c = 0; c < tree->columnCount(); ++c)
          put(tree, ("item" + std::to_string(n) + "." + std::to_string(c)).c_str(), (*it)->text(c));
      }
    }
    if (auto* table = qobject_cast<QTableWidget*>(widget)) {
      for (int c = 0; c < table->columnCount(); ++c) {
        if (const QTableWidgetItem* head = table->horizontalHeaderItem(c))
          put(table, ("head" + std::to_string(c)).c_str(), head->text());
      }
    }
  }
  return texts;
}

// The texts of window shown narrower than they need, so that their ends are cut off: radio
// buttons, check boxes and one-line labels in view whose width is below their text's; not the
// panes of a status bar, which share the width the user gives the window. Each as "place: text".
inline std::vector<std::string> TextsCutOff(QWidget& window) {
  using namespace shown_texts_detail;
  std::vector<std::string> cut;
  for (QWidget* widget : window.findChildren<QWidget*>()) {
    if (!BelongsTo(widget, window) || !widget->isVisibleTo(&window)) continue;
    if (qobject_cast<QStatusBar*>(widget->parentWidget()) != nullptr) continue;
    QString text;
    if (auto* button = qobject_cast<QAbstractButton*>(widget);
        button != nullptr && (qobject_cast<QRadioButton*>(button) != nullptr || qobject_cast<QCheckBox*>(button) != nullptr))
      text = button->text();
    else if (auto* label = qobject_cast<QLabel*>(widget); label != nullptr && !label->wordWrap())
      text = label->text();
    if (text.trimmed().isEmpty() || widget->width() >= widget->sizeHint().width()) continue;
    cut.push_back(PathOf(widget, window) + ": \"" + Plain(text).toStdString() + "\" (" +
                  std::to_string(widget->width()) + " of " + std::to_string(widget->sizeHint().width()) + " pixels)");
  }
  return cut;
}

// Texts the same in English and German, which a German window shows as they stand (besides
// codes and abbreviations without a small letter, such as "OK", "DPI:" or "LZW", and file name
// extensions).
inline const std::set<QString>& SameInBothLanguages() {
  static const std::set<QString> same = {
      "Amplitude:", "Barcode:", "Barcodes", "Bcc:", "\"Bcc:\" <<", "Bilinear", "Cc:", "\"Cc:\" <<", "CIE Lab", "E-Mail",
      "Filter:", "Gamma:", "Hermite", "Homepage:", "Kestrava Version 2.9.5.742", "Lanczos3", "Linear", "Maximum",
      "Minimum", "Mitchell", "Normal", "Original:", "Phase:", "Pipette", "Port:", "Position", "Radius:", "Rate:",
      "Text", "Text:", "Transparent", "x", "Zoom &100%", "Zoom 100%", "Zoom: 100%", "Zoom: 100 %"};
  return same;
}

// Objects of a window whose texts are the user's or the system's data, not the program's words:
// file and folder names, the languages' own names, printers, barcode symbologies, file kinds.
inline bool ShowsData(const std::string& window, const std::string& place) {
  static const std::set<std::string> data = {"mrud1",        "Tree1",     "JamPathLabel1", "lookInCombo", "fileTypeCombo",
                                             "E_ExeFN",      "LangBox",   "Filter1",   "CB_Printers",   "EanCB",       "DCX",
                                             "TIF",          "TIFF",      "PDF",           "MDI",         "Codecs",
                                             "FontName",     "RzStatusPane3"};
  const std::string object = place.substr(place.rfind('/') + 1);
  const std::string name = object.substr(0, object.find('.'));
  // The main window's title names the document; a thumbnail's bottom text the page's file.
  return data.count(name) != 0 || (window == "frmMain" && place == ".title") || place.ends_with(".bottom");
}

// The words of a text composed of several that stayed English where the rest was translated:
// the words english and german (shown in the same place) begin or end with alike, when they
// differ. Only words of three letters or more: not a number, a file name, nor a word the same in
// both languages.
inline std::vector<QString> EnglishWordsKept(const QString& english, const QString& german) {
  static const QRegularExpression blanks("\\s+");
  static const QRegularExpression data("\\w\\.\\w|\\d");
  static const std::set<QString> same = [] {
    std::set<QString> words = {"Kestrava", "Bit"};
    for (const QString& text : SameInBothLanguages()) {
      for (const QString& word : text.split(blanks, Qt::SkipEmptyParts)) words.insert(word);
    }
    return words;
  }();
  const QStringList e = english.split(blanks, Qt::SkipEmptyParts), g = german.split(blanks, Qt::SkipEmptyParts);
  const qsizetype shorter = std::min(e.size(), g.size());
  qsizetype front = 0, back = 0;
  while (front < shorter && e[front] == g[front]) ++front;
  while (back < shorter - front && e[e.size() - 1 - back] == g[g.size() - 1 - back]) ++back;
  std::vector<QString> kept;
  static const QRegularExpression marks("^\\W+|\\W+$");
  const auto take = [&](const QString& word) {
    // The word without the marks around it ("(8 Bit)", "Kestrava.").
    const QString bare = QString(word).remove(marks);
    const auto letters = std::count_if(bare.begin(), bare.end(), [](QChar c) { return c.isLetter(); });
    if (same.count(word) == 0 && same.count(bare) == 0 && !data.match(bare).hasMatch() && letters >= 3 &&
        std::any_of(bare.begin(), bare.end(), [](QChar c) { return c.isLower(); }))
      kept.push_back(word);
  };
  for (qsizetype k = 0; k < front; ++k) take(g[k]);
  for (qsizetype k = g.size() - back; k < g.size(); ++k) take(g[k]);
  return kept;
}

// The texts of german (a window shown in German) that are English: the text shown in the same
// place in english (the window shown in English; not for data), English words the text kept
// where the rest of it was translated (a title composed from an English word and a translated
// one), or a built-in English message whose German text is another (also one without small
// letters, such as "N/A"); not a text the same in both languages. Each as "place: text".
inline std::vector<std::string> EnglishLeft(const std::string& window, const TShownTexts& english,
                                            const TShownTexts& german) {
  std::map<QString, std::string> messages;
  for (const TMessage& message : BuiltInMessages()) {
    const QString text = QString::fromUtf8(message.Text.data(), qsizetype(message.Text.size())).trimmed();
    if (MsgText(message.Name) != message.Text) messages.emplace(text, std::string(message.Name));
  }
  static const QRegularExpression extension("^\\.\\w+$");
  // A colour's code, a web or mail address, a size in pixels: data whatever the language.
  static const QRegularExpression code("^#[0-9a-f]{6}$|://|^[\\w.]+@[\\w.]+$|^\\d+ ?x ?\\d+$");
  std::vector<std::string> left;
  for (const auto& [place, text] : german) {
    if (SameInBothLanguages().count(text) != 0 || extension.match(text).hasMatch() || code.match(text).hasMatch())
      continue;
    const auto message = messages.find(text);
    if (message != messages.end()) {
      left.push_back(place + ": \"" + text.toStdString() + "\" (the English " + message->second + ")");
      continue;
    }
    // Codes and abbreviations without a small letter ("OK", "DPI:", "LZW") read alike.
    if (std::none_of(text.begin(), text.end(), [](QChar c) { return c.isLower(); })) continue;
    const auto before = english.find(place);
    if (before == english.end() || ShowsData(window, place)) continue;
    if (before->second == text) {
      left.push_back(place + ": \"" + text.toStdString() + "\"");
      continue;
    }
    const std::vector<QString> kept = EnglishWordsKept(before->second, text);
    if (!kept.empty()) {
      QStringList words(kept.begin(), kept.end());
      left.push_back(place + ": \"" + text.toStdString() + "\" (English words kept: " +
                     words.join(' ').toStdString() + ")");
    }
  }
  return left;
}

// What window shows of the texts its section of the language file gives: for each text whose
// object does not show it as the file has it (after TranslateWindow, before the program builds
// texts of its own), "section.object: what it shows". An object is named as the file names it
// (a form's label by "L_" and its field's name).
inline std::vector<std::string> SectionTextsNotShown(const TLanguageFile& file, QWidget& window) {
  std::vector<std::string> missing;
  const auto section = file.Windows.find(window.objectName().toStdString());
  if (section == file.Windows.end()) return {window.objectName().toStdString() + ": no section"};
  for (const TLanguageText& text : section->second) {
    const QString name = QString::fromStdString(text.Object);
    QObject* object = window.objectName() == name ? &window : window.findChild<QObject*>(name);
    if (object == nullptr && name.startsWith("L_")) {
      for (QLabel* label : window.findChildren<QLabel*>()) {
        if (label->objectName().isEmpty() && label->buddy() != nullptr && label->buddy()->objectName() == name.mid(2))
          object = label;
      }
    }
    const std::string place = section->first + "." + text.Object;
    if (object == nullptr) {
      missing.push_back(place + ": no such object");
      continue;
    }
    std::optional<QString> shown;
    std::string wanted = text.Text;
    if (text.Property == TLanguageProperty::Hint) {
      wanted = ToolTipText(text.Text);
      if (auto* action = qobject_cast<QAction*>(object)) shown = action->toolTip();
      else if (auto* widget = qobject_cast<QWidget*>(object)) shown = widget->toolTip();
    } else if (text.Property == TLanguageProperty::Items) {
      if (auto* box = qobject_cast<QComboBox*>(object)) {
        QStringList items;
        for (int i = 0; i < box->count(); ++i) items << box->itemText(i);
        shown = items.join('\n');
      }
    } else if (object == &window || qobject_cast<QToolBar*>(object) != nullptr ||
               qobject_cast<QDockWidget*>(object) != nullptr) {
      shown = static_cast<QWidget*>(object)->windowTitle();
    } else if (auto* action = qobject_cast<QAction*>(object)) {
      shown = action->text();
    } else if (auto* menu = qobject_cast<QMenu*>(object)) {
      shown = menu->title();
    } else if (auto* button = qobject_cast<QAbstractButton*>(object)) {
      shown = button->text();
    } else if (auto* label = qobject_cast<QLabel*>(object)) {
      shown = label->text();
    } else if (auto* group = qobject_cast<QGroupBox*>(object)) {
      shown = group->title();
    }
    if (!shown) {
      missing.push_back(place + ": shows no such text");
    } else if (shown->toStdString() != wanted) {
      missing.push_back(place + ": shows \"" + shown->toStdString() + "\", not \"" + wanted + "\"");
    }
  }
  return missing;
}

// Runs act on the first shown top-level window for which pick is true, once it is on the screen
// and waits for the user in an event loop (a modal dialog's); Saw is false when none did within
// the patience.
class TWindowWatch {
 public:
  explicit TWindowWatch(std::function<bool(QWidget&)> pick, std::function<void(QWidget&)> act)
      : Pick(std::move(pick)), Act(std::move(act)), Level(QThread::currentThread()->loopLevel()) {
    QObject::connect(&Timer, &QTimer::timeout, [this] {
      if (QThread::currentThread()->loopLevel() <= Level) return;
      for (QWidget* window : QApplication::topLevelWidgets()) {
        // A window being shown may let events through before it is on the screen and its loop
        // runs (a close then would not end the loop).
        if (!window->isVisible() || window->windowHandle() == nullptr || !window->windowHandle()->isExposed() ||
            !Pick(*window))
          continue;
        Timer.stop();
        Seen = true;
        Act(*window);
        return;
      }
      // Another window waits for the user: it is closed so that the test goes on, and named.
      QWidget* modal = QApplication::activeModalWidget();
      if (modal != nullptr && Since.elapsed() > kPatienceMs / 4) {
        ADD_FAILURE() << "a window waits that was not looked for: " << modal->objectName().toStdString() << " \""
                      << modal->windowTitle().toStdString() << "\"";
        modal->close();
      }
    });
    Since.start();
    Timer.start(5);
  }
  bool Saw() { return QTest::qWaitFor([this] { return Seen; }, kPatienceMs); }

 private:
  QTimer Timer;
  std::function<bool(QWidget&)> Pick;
  std::function<void(QWidget&)> Act;
  int Level;  // the depth of event loops where the watch began
  QElapsedTimer Since;
  bool Seen = false;
};

inline std::function<bool(QWidget&)> Named(const char* name) {
  return [name](QWidget& window) { return window.objectName() == name; };
}

}  // namespace kestrava::test
