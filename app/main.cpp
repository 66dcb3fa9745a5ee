// Program entry: starts the imaging units, then the main window of the document editor.
#include <QApplication>
#include <QMainWindow>

#include "io/formats/format_codecs.h"
#include "io/iounit.h"

int main(int argc, char** argv) {
  IEInitVavodIvIOUnit();
  IEInstallFormatCodecs();

  QApplication app(argc, argv);
  QMainWindow window;
  window.setWindowTitle("Kestrava");
  window.resize(1024, 768);
  window.show();
  const int result = app.exec();

  IEFinalizeVavodIvIOUnit();
  return result;
}
