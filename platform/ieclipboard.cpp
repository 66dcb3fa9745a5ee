// The clipboard over QClipboard and QMimeData; another program's data on X11 is peeked at
// through platform/x11_selection.h.
#include "platform/ieclipboard.h"

#include <QByteArray>
#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <algorithm>

#include "platform/x11_selection.h"

namespace {

// How long another program may take to answer a question about its clipboard data (the
// window system's own client waits as long).
constexpr int kPeekTimeoutMs = 5000;

// The X11 targets that may hold a format's data: text as UTF-8, or as Latin-1 from older
// programs; any other format under its own name.
std::vector<std::string> X11Targets(const std::string& format) {
  if (format == "text/plain") return {"UTF8_STRING", "text/plain;charset=utf-8", "STRING"};
  return {format};
}

}  // namespace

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

std::optional<TIEClipboardPeek> IEPeekClipboardData(const std::string& format, size_t headBytes) {
  if (!IEOpenClipboard()) return std::nullopt;
  QClipboard* clipboard = QGuiApplication::clipboard();
  const QMimeData* data = clipboard->mimeData();
  const QString name = QString::fromStdString(format);
  if (data == nullptr || !data->hasFormat(name)) return std::nullopt;
  const QString platform = QGuiApplication::platformName();
  // The data is at hand when this program put it there, and on a clipboard that lives in the
  // process (the off-screen one).
  if (clipboard->ownsClipboard() || platform == "offscreen" || platform == "minimal") {
    const QByteArray bytes = data->data(name);
    TIEClipboardPeek peek;
    peek.Size = bytes.size();
    peek.Head.assign(bytes.begin(), bytes.begin() + std::min(bytes.size(), static_cast<qsizetype>(headBytes)));
    return peek;
  }
  if (platform != "xcb") return std::nullopt;
  std::optional<TX11SelectionPeek> peek = X11PeekClipboard(X11Targets(format), headBytes, kPeekTimeoutMs);
  if (!peek) return std::nullopt;
  return TIEClipboardPeek{peek->Size, std::move(peek->Head)};
}
