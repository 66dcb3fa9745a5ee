// File > File Info and its IPTC / DICOM dialog, used as the user uses them: a change typed into
// the dialog for the selected page (the apply-to question answered "Apply to selected pages"),
// the dialog closed and the main window active again, so that it takes its keys.
#pragma once

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QString>
#include <QTest>
#include <functional>

#include "app/main_window.h"
#include "app/metadata/metadata_dialog.h"
#include "app/pages/apply_to_dialog.h"
#include "app/pages/properties_dialog.h"

namespace kestrava::test {

// The user types at the end of a box of a dialog.
inline void TypeInto(QWidget* box, const QString& text) {
  box->setFocus(Qt::MouseFocusReason);
  QTest::keyClick(box, Qt::Key_End);
  QTest::keyClicks(box, text);
}

// The list's next entry, chosen with the Down key.
inline void NextEntry(QComboBox* list) {
  list->setFocus(Qt::TabFocusReason);
  QTest::keyClick(list, Qt::Key_Down);
}

// A resolution typed over both of the dialog's resolution boxes, and Set DPI.
inline void SetResolution(TfrmProperties& d, const char* dpi) {
  for (QLineEdit* box : {d.E_DPIX, d.E_DPIY}) {
    box->setFocus(Qt::TabFocusReason);
    box->selectAll();
    QTest::keyClicks(box, dpi);
  }
  QTest::mouseClick(d.btn_SetDPI, Qt::LeftButton);
}

// File Info for the selected page: the apply-to question answered with "Apply to selected
// pages", the change made, the dialog closed.
inline void ChangeInFileInfo(TfrmMain& w, const std::function<void(TfrmProperties&)>& change) {
  w.frmApplyTo->Ask = [](TfrmApplyTo& dialog) {
    QTest::mouseClick(dialog.RB2, Qt::LeftButton, {}, QPoint(6, dialog.RB2->height() / 2));
    return dialog.RB2->isChecked();
  };
  w.mnuTIFFProperties->trigger();
  TfrmProperties& d = *w.frmProperties;
  d.activateWindow();
  EXPECT_TRUE(QTest::qWaitForWindowActive(&d));
  change(d);
  d.close();
  w.activateWindow();
  EXPECT_TRUE(QTest::qWaitForWindowActive(&w));
}

// File Info, its IPTC / DICOM button, text typed at the end of the Document Title, OK; File
// Info closed.
inline void TypeIptcTitle(TfrmMain& w, const QString& text) {
  w.mnuTIFFProperties->trigger();
  QTest::mouseClick(w.frmProperties->btnMetaData, Qt::LeftButton);
  auto* title = w.frmMetaData->findChild<QLineEdit*>("T_Title");
  EXPECT_NE(title, nullptr);
  if (title != nullptr) TypeInto(title, text);
  QTest::mouseClick(w.frmMetaData->btnOK, Qt::LeftButton);
  w.frmProperties->close();
  w.activateWindow();
  EXPECT_TRUE(QTest::qWaitForWindowActive(&w));
}

}  // namespace kestrava::test
