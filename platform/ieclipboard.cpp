// The clipboard over QClipboard and QMimeData.
#include "platform/ieclipboard.h"

#include <QByteArray>
#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

bool IEOpenClipboard() {
  return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr && QGuiApplication::clipboard() != nullptr;
}

std::string IEFindClipboardFormat(const std::string& name) {
  if (!IEOpenClipboard()) return {};
  const QMimeData* data = QGuiApplication::clipboard()->mimeData();
  if (data == nullptr) return {};
  const QString wanted = QString::fromStdString(name);
  for (const QString& format : data->formats()) {
    if (format.compare(wanted, Qt::CaseInsensitive) == 0) return format.toStdString();
  }
  return {};
}

bool IESetClipboardItems(const std::vector<TIEClipboardItem>& items) {
  if (!IEOpenClipboard()) return false;
  auto* data = new QMimeData;
  for (const auto& [format, bytes] : items) {
    data->setData(QString::fromStdString(format),
                  QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size())));
  }
  // The clipboard takes ownership of the data.
  QGuiApplication::clipboard()->setMimeData(data);
  return true;
}

std::optional<std::vector<uint8_t>> IEGetClipboardData(const std::string& format) {
  if (!IEOpenClipboard()) return std::nullopt;
  const QMimeData* data = QGuiApplication::clipboard()->mimeData();
  const QString name = QString::fromStdString(format);
  if (data == nullptr || !data->hasFormat(name)) return std::nullopt;
  const QByteArray bytes = data->data(name);
  return std::vector<uint8_t>(bytes.begin(), bytes.end());
}
