// UTF-8 <-> UTF-16 through QString, which holds UTF-16 itself.
#include "platform/utf16.h"

#include <QString>

std::u16string Utf8ToUtf16(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).toStdU16String();
}

std::string Utf16ToUtf8(std::u16string_view text) {
  return QString(reinterpret_cast<const QChar*>(text.data()), static_cast<qsizetype>(text.size())).toUtf8().toStdString();
}
