// Applying a language to a window: the texts of the language file's section named after the
// window's object name go to the window's objects (actions, menus, buttons, labels, group
// boxes, list boxes; the window itself by its own name). The texts an object had before its
// first translation are kept on it, so that the next language, English included, starts from
// them: a text the next language does not name goes back to English.
#pragma once

#include <functional>
#include <string_view>

class QWidget;
struct TLanguageFile;

// Translates window by file (nullptr: the built-in texts). Objects for which fixed(name) is
// true keep their texts.
void TranslateWindow(QWidget& window, const TLanguageFile* file,
                     const std::function<bool(std::string_view objectName)>& fixed = {});
