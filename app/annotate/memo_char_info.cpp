// The face names of the screen's fonts (see memo_char_info.h).
#include "app/annotate/memo_char_info.h"

#include <QFont>
#include <QFontDatabase>
#include <QFontInfo>

namespace {

constexpr qsizetype kFaceNameLength = 32;

}  // namespace

QStringList ScreenFontNames() {
  QStringList names;
  for (const QString& family : QFontDatabase::families()) names.append(family.left(kFaceNameLength));
  names.sort();
  // Families that differ only after the 32nd character become equal once cut, so repeats are
  // removed after the cut.
  names.removeDuplicates();
  return names;
}

QString ScreenFontNameOf(const QString& face) {
  if (QFontDatabase::hasFamily(face)) return face.left(kFaceNameLength);
  // QFontInfo gives the family Qt really matched, cut like the list so that a search there finds
  // it.
  return QFontInfo(QFont(face)).family().left(kFaceNameLength);
}
