/*
 * Starts the main window and writes a tab-separated listing of it, one object per line, led by A
 * for an action, M for a menu and P for a widget of the file panel.
 */
#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QLabel>
#include <QAbstractButton>
#include <QGroupBox>
#include <QComboBox>
#include <QLineEdit>
#include <QTest>
#include <fstream>
#include "tests/app/main_window_fixture.h"
#include "app/panel/file_panel.h"
namespace {
class Scratch : public MainWindowFixture {};
TEST_F(Scratch, Dump) {
  auto w = Start({});
  std::ofstream out("/tmp/h53b/dump.txt");
  for (QAction* a : w->findChildren<QAction*>()) {
    // Unnamed actions are left out, while menus and panel widgets are written even when their name
    // field is empty.
    if (a->objectName().isEmpty()) continue;
    out << "A\t" << a->objectName().toStdString() << "\t" << a->text().toStdString() << "\t" << a->toolTip().toStdString() << "\t" << a->statusTip().toStdString() << "\n";
  }
  for (QMenu* m : w->findChildren<QMenu*>()) out << "M\t" << m->objectName().toStdString() << "\t" << m->menuAction()->objectName().toStdString() << "\t" << m->title().toStdString() << "\n";
  for (QWidget* x : w->FilePanel->findChildren<QWidget*>()) {
    // Stays empty for a widget that is neither label, button nor group box.
    std::string t;
    if (auto* l = qobject_cast<QLabel*>(x)) t = l->text().toStdString();
    if (auto* b = qobject_cast<QAbstractButton*>(x)) t = b->text().toStdString();
    if (auto* g = qobject_cast<QGroupBox*>(x)) t = g->title().toStdString();
    out << "P\t" << x->objectName().toStdString() << "\t" << x->metaObject()->className() << "\t" << t << "\t" << x->toolTip().toStdString() << "\n";
  }
}
}
