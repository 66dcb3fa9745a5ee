// The editor's entry point (see edit_page.h).
#include "editor/edit_page.h"

#include <QGuiApplication>
#include <QLabel>
#include <QScreen>

#include "editor/editor_rules.h"
#include "editor/main_ed.h"

namespace {

// Runs one modal editing session and collects its outcome from the editor object, which lives on
// this function's stack. Placement comes before PrepareForPage and ShowModal, and the result is
// read after the modal loop ends but before the editor is destroyed.
TScreenRect ScreenRectOf(const QRect& r) { return {r.left(), r.top(), r.width(), r.height()}; }

}  // namespace

TEditorResult EditPage(TEditorHost& host, const TEditorRequest& request) {
  TfrmMainEd editor(host, request.Owner);
  // The designed size is the smallest.
  editor.setMinimumSize(editor.size());
  std::vector<TScreenRect> workAreas;
  for (const QScreen* screen : QGuiApplication::screens()) workAreas.push_back(ScreenRectOf(screen->availableGeometry()));
  const QScreen* primary = QGuiApplication::primaryScreen();
  const TScreenRect primaryArea = primary != nullptr ? ScreenRectOf(primary->availableGeometry()) : TScreenRect{};
  const TScreenRect placed =
      EditorPlacement(request.Bounds, workAreas, primaryArea, editor.width(), editor.height());
  editor.setGeometry(placed.Left, placed.Top, placed.Width, placed.Height);
  // The maximized state is applied after setGeometry, so the placed rectangle remains the one to
  // restore to.
  if (request.Bounds && request.Maximized) editor.setWindowState(Qt::WindowMaximized);
  host.SetHintPane([&editor](const std::string& hint) { editor.RzStatus3->setText(QString::fromStdString(hint)); });
  editor.PrepareForPage();
  editor.ShowModal();
  // The hint callback holds a reference to the local editor, so it must be replaced before this
  // function returns.
  host.SetHintPane({});

  TEditorResult result;
  result.Tag = editor.Tag;
  result.Maximized = editor.isMaximized();
  // While maximized, the normal geometry is reported, so the next session does not take the
  // full-screen size for the ordinary one.
  result.Bounds = ScreenRectOf(result.Maximized ? editor.normalGeometry() : editor.geometry());
  return result;
}
