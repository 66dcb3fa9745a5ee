// File > Open and File > Merge through the open dialog, answered as the user answers it: the
// names typed into the dialog's file name box and the dialog accepted.
#pragma once

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QTest>
#include <QTimer>

#include "app/files/file_dialogs.h"
#include "app/main_window.h"
#include "tests/support/set_up.h"
#include "tests/support/test_support.h"

namespace kestrava::test {

// Runs command, which shows the open dialog, types names into the dialog's name box, accepts
// the dialog and waits until the pages of the files are in.
inline void ChooseInOpenDialog(TfrmMain& window, QAction& command, const QString& names) {
  TfrmMain* w = &window;
  QTimer::singleShot(0, w, [w, names] {
    auto* name = w->OpenVavodIvDialog2->findChild<QLineEdit*>("fileNameEdit");
    ASSERT_NE(name, nullptr);
    name->setText(names);
    QMetaObject::invokeMethod(w->OpenVavodIvDialog2, "accept");
  });
  command.trigger();
  ASSERT_TRUE(QTest::qWaitFor([&] { return window.Doc.Busy == TDocumentBusy::Idle && !window.LoadingPages(); },
                              kPatienceMs));
}

}  // namespace kestrava::test
