// The extraction commands' folder and mask dialog, answered as the user answers it.
#pragma once

#include <QTimer>
#include <string>
#include <vector>

#include "app/main_window.h"
#include "app/transfer/path_dialog.h"

namespace kestrava::test {

// The mask dialog, each time it is shown, gets folder (ending with '/') and the next mask and
// is accepted; an empty mask cancels it.
inline void AnswerMaskDialog(TfrmMain& window, const std::string& folder, std::vector<std::string> masks) {
  QTimer::singleShot(0, &window, [&window, folder, masks] {
    if (!window.frmPath->isVisible()) return AnswerMaskDialog(window, folder, masks);
    if (masks.front().empty()) return window.frmPath->reject();
    window.frmPath->FolderPanel->SetFolder(folder);
    window.frmPath->E4->setText(QString::fromStdString(masks.front()));
    const std::vector<std::string> rest(masks.begin() + 1, masks.end());
    window.frmPath->accept();
    if (!rest.empty()) AnswerMaskDialog(window, folder, rest);
  });
}

}  // namespace kestrava::test
