// Translating a window's own texts (see window_translation.h).
#include "app/options/window_translation.h"

#include <QAbstractButton>
#include <QAction>
#include <QCoreApplication>
#include <QEvent>
#include <QComboBox>
#include <QDockWidget>
#include <QGroupBox>
#include <QHash>
#include <QLabel>
#include <QMenu>
#include <QToolBar>
#include <QVariant>
#include <QWidget>

#include "app/model/menu_state.h"
#include "app/options/language_file.h"
#include "app/options/languages.h"

namespace {

// The dynamic property of a window that holds the language it was last translated to.
constexpr const char* kLanguageProperty = "lngLanguage";

// The dynamic property that keeps an object's text from before its first translation.
const char* OriginalProperty(TLanguageProperty property) {
  switch (property) {
    case TLanguageProperty::Caption: return "lngOriginalCaption";
    case TLanguageProperty::Hint: return "lngOriginalHint";
    case TLanguageProperty::Items: return "lngOriginalItems";
  }
  return "";
}

constexpr TLanguageProperty kProperties[] = {TLanguageProperty::Caption, TLanguageProperty::Hint,
                                            TLanguageProperty::Items};

QString JoinHint(const QString& toolTip, const QString& statusTip) {
  if (statusTip.isEmpty()) return toolTip.isEmpty() ? QString() : toolTip + "|";
  return toolTip + "|" + statusTip;
}

// The text of one property of object; nothing for a property the object does not have.
std::optional<QString> ReadText(QObject& object, const QWidget& window, TLanguageProperty property) {
  if (property == TLanguageProperty::Items) {
    auto* box = qobject_cast<QComboBox*>(&object);
    if (box == nullptr) return std::nullopt;
    QStringList items;
    for (int i = 0; i < box->count(); ++i) items << box->itemText(i);
    return items.join('\n');
  }
  if (property == TLanguageProperty::Hint) {
    if (auto* action = qobject_cast<QAction*>(&object)) return JoinHint(action->toolTip(), action->statusTip());
    if (auto* widget = qobject_cast<QWidget*>(&object)) return JoinHint(widget->toolTip(), widget->statusTip());
    return std::nullopt;
  }
  if (&object == &window) return window.windowTitle();
  // A tool bar's and a docked tool window's title shows in their menu and over the docked window.
  if (qobject_cast<QToolBar*>(&object) != nullptr || qobject_cast<QDockWidget*>(&object) != nullptr)
    return static_cast<QWidget&>(object).windowTitle();
  if (auto* action = qobject_cast<QAction*>(&object)) return action->text();
  if (auto* menu = qobject_cast<QMenu*>(&object)) return menu->title();
  if (auto* button = qobject_cast<QAbstractButton*>(&object)) return button->text();
  if (auto* label = qobject_cast<QLabel*>(&object)) return label->text();
  if (auto* group = qobject_cast<QGroupBox*>(&object)) return group->title();
  return std::nullopt;
}

void WriteText(QObject& object, QWidget& window, TLanguageProperty property, const QString& text) {
  if (property == TLanguageProperty::Items) {
    auto* box = qobject_cast<QComboBox*>(&object);
    const QStringList items = text.split('\n');
    // The entries are data of the box (their index is a setting): only their texts change.
    for (int i = 0; i < box->count() && i < items.size(); ++i) box->setItemText(i, items[i]);
    return;
  }
  if (property == TLanguageProperty::Hint) {
    const std::string hint = text.toStdString();
    const QString toolTip = QString::fromStdString(ToolTipText(hint));
    const QString statusTip = QString::fromStdString(StatusHintText(hint));
    if (auto* action = qobject_cast<QAction*>(&object)) {
      action->setToolTip(toolTip);
      action->setStatusTip(statusTip);
    } else if (auto* widget = qobject_cast<QWidget*>(&object)) {
      widget->setToolTip(toolTip);
      widget->setStatusTip(statusTip);
    }
    return;
  }
  if (&object == &window || qobject_cast<QToolBar*>(&object) != nullptr || qobject_cast<QDockWidget*>(&object) != nullptr) {
    static_cast<QWidget&>(object).setWindowTitle(text);
  } else if (auto* action = qobject_cast<QAction*>(&object)) {
    action->setText(text);
  } else if (auto* menu = qobject_cast<QMenu*>(&object)) {
    menu->setTitle(text);
  } else if (auto* button = qobject_cast<QAbstractButton*>(&object)) {
    button->setText(text);
  } else if (auto* label = qobject_cast<QLabel*>(&object)) {
    label->setText(text);
  } else if (auto* group = qobject_cast<QGroupBox*>(&object)) {
    group->setTitle(text);
  }
}

// The object lies in window and not in another window (a dialog) that window owns; pop-up
// menus are part of the window they belong to.
bool BelongsTo(const QObject* object, const QWidget& window) {
  for (; object != nullptr; object = object->parent()) {
    if (object == &window) return true;
    const auto* widget = qobject_cast<const QWidget*>(object);
    if (widget != nullptr && widget->isWindow() && qobject_cast<const QMenu*>(widget) == nullptr) return false;
  }
  return false;
}

// The name an object goes by in a language file: its own; a label a form made for its field
// (which has no name of its own) goes by the field's name with "L_" in front.
QString NameOf(const QObject& object) {
  if (!object.objectName().isEmpty()) return object.objectName();
  const auto* label = qobject_cast<const QLabel*>(&object);
  if (label == nullptr || label->buddy() == nullptr || label->buddy()->objectName().isEmpty()) return {};
  return "L_" + label->buddy()->objectName();
}

QList<QObject*> WindowObjects(QWidget& window) {
  QList<QObject*> objects{&window};
  for (QObject* object : window.findChildren<QObject*>()) {
    if (BelongsTo(object, window)) objects << object;
  }
  return objects;
}

}  // namespace

void TranslateWindow(QWidget& window, const TLanguageFile* file,
                     const std::function<bool(std::string_view objectName)>& fixed) {
  const QList<QObject*> objects = WindowObjects(window);
  for (QObject* object : objects) {
    for (TLanguageProperty property : kProperties) {
      const QVariant original = object->property(OriginalProperty(property));
      if (!original.isValid()) continue;
      WriteText(*object, window, property, original.toString());
      object->setProperty(OriginalProperty(property), QVariant());
    }
  }
  if (file == nullptr) return;
  const auto section = file->Windows.find(window.objectName().toStdString());
  if (section == file->Windows.end()) return;
  QHash<QString, QObject*> byName;
  for (QObject* object : objects) {
    const QString name = NameOf(*object);
    if (!name.isEmpty() && !byName.contains(name)) byName.insert(name, object);
  }
  for (const TLanguageText& text : section->second) {
    if (fixed && fixed(text.Object)) continue;
    QObject* object = byName.value(QString::fromStdString(text.Object));
    if (object == nullptr) continue;
    const std::optional<QString> before = ReadText(*object, window, text.Property);
    if (!before) continue;
    if (!object->property(OriginalProperty(text.Property)).isValid())
      object->setProperty(OriginalProperty(text.Property), *before);
    WriteText(*object, window, text.Property, QString::fromStdString(text.Text));
  }
}

void TranslateToActiveLanguage(QWidget& window) {
  const int32_t language = Languages().CurrentId();
  const QVariant spoken = window.property(kLanguageProperty);
  if (spoken.isValid() && spoken.toInt() == language) return;
  const std::string name = window.objectName().toStdString();
  TranslateWindow(window, Languages().CurrentFile(),
                  [&name](std::string_view object) { return IsFixedText(name, object); });
  window.setProperty(kLanguageProperty, language);
}

namespace {

// Translates each window as the toolkit makes it ready for its first show (before its layout
// is settled, so that it takes the size of its translated texts).
class TWindowTranslator : public QObject {
 public:
  explicit TWindowTranslator(QObject& owner) : QObject(&owner) {}
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::Polish) return false;
    auto* window = qobject_cast<QWidget*>(watched);
    if (window != nullptr && window->isWindow() && qobject_cast<QMenu*>(window) == nullptr &&
        !window->objectName().isEmpty())
      TranslateToActiveLanguage(*window);
    return false;
  }
};

}  // namespace

void TranslateWindowsWhenMade(QObject& owner) {
  QCoreApplication::instance()->installEventFilter(new TWindowTranslator(owner));
}
