// File > Save as through its dialog, answered as the user answers it: the name typed into the
// dialog's file name box and the dialog accepted.
#pragma once

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QTimer>
#include <string>

#include "app/files/file_dialogs.h"
#include "app/main_window.h"

namespace kestrava::test {

// The Save as dialog, once it shows (after whatever the command asks before it), takes name
// as typed into its file name box and is accepted.
inline void AnswerTheSaveDialog(TfrmMain& window, const std::string& name) {
  QTimer::singleShot(0, &window, [&window, name] {
    if (!window.SaveVavodIvDialog1->isVisible()) return AnswerTheSaveDialog(window, name);
    auto* box = window.SaveVavodIvDialog1->findChild<QLineEdit*>("fileNameEdit");
    if (box == nullptr) {
      ADD_FAILURE() << "the save dialog has no file name box";
      return;
    }
    box->setText(QString::fromStdString(name));
    QMetaObject::invokeMethod(window.SaveVavodIvDialog1, "accept");
  });
}

inline void SaveAsThroughTheDialog(TfrmMain& window, const std::string& name) {
  AnswerTheSaveDialog(window, name);
  window.mnuSaveAs->trigger();
}

}  // namespace kestrava::test
