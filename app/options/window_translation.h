// Applying a language to a window: the texts of the language file's section named after the
// window's object name go to the window's objects (actions, menus, buttons, labels, group
// boxes, list boxes, tool bars and docked tool windows; the window itself by its own name). A
// label that a form made for a field goes by the field's name with "L_" in front. The texts an object had before its
// first translation are kept on it, so that the next language, English included, starts from
// them: a text the next language does not name goes back to English.
//
// Every window of the program speaks the active language: a window takes it when it is made
// ready to be shown for the first time, and every window there is takes a new language when
// the language is switched. The texts a window builds itself (from the message table) it
// builds when it is shown.
#pragma once

#include <functional>
#include <string_view>

class QObject;
class QWidget;
struct TLanguageFile;

// Translates window by file (nullptr: the built-in texts). Objects for which fixed(name) is
// true keep their texts.
void TranslateWindow(QWidget& window, const TLanguageFile* file,
                     const std::function<bool(std::string_view objectName)>& fixed = {});

// Translates window by the active language (languages.h), leaving the window's fixed texts
// (IsFixedText); a window that already speaks it is left as it is.
void TranslateToActiveLanguage(QWidget& window);
// From now on until owner goes, every window of the program (not a menu, which belongs to its
// window) takes the active language the first time it is made ready to be shown.
void TranslateWindowsWhenMade(QObject& owner);
