// The about box (see about_dialog.h).
#include "editor/about_dialog.h"

#include <QApplication>
#include <QDesktopServices>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QStyle>
#include <map>

#include "app/model/messages.h"

namespace {

// Builds a fixed-size dialog whose two link lines open a web page or a mail program. The
// constructor creates the labels and hooks both links to the dialog's event filter; showEvent then
// supplies the texts that depend on the system language and lays out the link lines, since their
// widths are known only once the texts are set. A click travels from eventFilter to L4Click or
// L6Click, which build the URL afresh, and on through OpenSafeLink, which checks the scheme before
// calling the replaceable OpenLink.
constexpr QSize kClientSize(394, 144);
constexpr int kIconSize = 33;
// Must end in a slash, because AboutHomepage appends the language folder directly to it.
constexpr char kHomepage[] = "https://kestrava.orlenby.com/";
constexpr char kContact[] = "mailto:kestrava@orlenby.com";
// Rows of the link lines and the gap between a label and its link.
constexpr int kHomepageRow = 70;
constexpr int kContactRow = 92;
constexpr int kLinkGap = 4;

// The languages that have a page of their own, by the page's folder.
const std::map<QLocale::Language, const char*>& LocalPages() {
  // Built on the first call and kept; every call returns the same map, so an iterator from one
  // call can be compared with end() from another.
  static const std::map<QLocale::Language, const char*> pages = {
      {QLocale::Italian, "it"},   {QLocale::German, "de"},  {QLocale::Spanish, "es"},  {QLocale::French, "fr"},
      {QLocale::Portuguese, "pt"}, {QLocale::Russian, "ru"}, {QLocale::Dutch, "nl"},   {QLocale::Swedish, "sv"},
      {QLocale::Polish, "pl"},    {QLocale::Japanese, "ja"}, {QLocale::Czech, "cs"}};
  return pages;
}

// Makes a label that only looks like a link. It does not react to clicks itself, so the caller
// must install the event filter on it. The parent owns it.
QLabel* Link(QWidget* parent, const char* name) {
  auto* label = new QLabel(parent);
  label->setObjectName(name);
  label->setCursor(Qt::PointingHandCursor);
  label->setStyleSheet("color: blue; text-decoration: underline");
  return label;
}

// Places a label and its link as one line centred in the dialog.
void CentreLine(QLabel* label, QLabel* link, int width, int row) {
  // Both labels must be sized to their current text first, as the widths below are read from them.
  label->adjustSize();
  link->adjustSize();
  // The 2 is half of kLinkGap. With widths 60 and 180 in a 394 wide dialog, left is 77 - 2 = 75
  // and the link runs from 139 to 319, which leaves 75 on both sides.
  const int left = (width - label->width() - link->width()) / 2 - 2;
  label->move(left, row);
  link->move(left + label->width() + kLinkGap, row);
}

}  // namespace

// Appends the folder and a slash for a listed language, so Italian ends in "it/"; a language
// without an entry gets the bare homepage.
QUrl AboutHomepage(QLocale::Language language) {
  const auto found = LocalPages().find(language);
  return QUrl(QString(kHomepage) + (found != LocalPages().end() ? QString(found->second) + "/" : QString()));
}

QUrl AboutContact() { return QUrl(kContact); }

TfrmAboutEd::TfrmAboutEd(QWidget* parent, std::string itemCaption)
    : QDialog(parent), ItemCaption(std::move(itemCaption)) {
  setObjectName("frmAboutEd");
  setWindowTitle("About");
  setFixedSize(kClientSize);
  // Each child is given this dialog as its parent, so Qt deletes it with the dialog and the
  // members are plain pointers.
  Im1 = new QLabel(this);
  Im1->setObjectName("Im1");
  Im1->setGeometry(16, 16, kIconSize, kIconSize);
  L1 = new QLabel("BMP Editor v.2.1 for Kestrava.", this);
  L1->setObjectName("L1");
  L1->move(64, 16);
  L2 = new QLabel("A bitmap page editor for the pages of multi-page documents.", this);
  L2->setObjectName("L2");
  L2->move(64, 38);
  L3 = new QLabel("Homepage:", this);
  L3->setObjectName("L3");
  L4 = Link(this, "L4");
  L5 = new QLabel("E-mail:", this);
  L5->setObjectName("L5");
  L6 = Link(this, "L6");
  // A plain QLabel has no clicked signal, so the dialog watches the mouse events of both links
  // itself.
  L4->installEventFilter(this);
  L6->installEventFilter(this);
  btnOK = new QPushButton("OK", this);
  btnOK->setObjectName("btnOK");
  btnOK->setGeometry((kClientSize.width() - 75) / 2, 114, 75, 25);
  btnOK->setDefault(true);
  connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
  // The default opener. It can be replaced after construction, but must stay callable: invoking an
  // empty std::function throws.
  OpenLink = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
}

// Runs on each showing, so the caption, icon and language texts are set again before the lines are
// centred.
void TfrmAboutEd::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  QString caption = QString::fromStdString(ItemCaption);
  // Removes the dots a menu item carries, so "About..." becomes "About".
  caption.remove("...");
  setWindowTitle(caption);
  QIcon icon = QApplication::windowIcon();
  if (icon.isNull()) icon = style()->standardIcon(QStyle::SP_DesktopIcon);
  Im1->setPixmap(icon.pixmap(kIconSize, kIconSize));
  L1->adjustSize();
  L2->adjustSize();
  L3->setText(QString::fromStdString(MsgText("MsgAboutHomepage")));
  L4->setText(AboutHomepage(QLocale::system().language()).toString());
  // For a mailto URL the path is the address alone, so the label shows it without the scheme.
  L6->setText(AboutContact().path());
  // Has to follow the setText calls above, otherwise the lines would be centred by the widths of
  // the old texts.
  CentreLine(L3, L4, width(), kHomepageRow);
  CentreLine(L5, L6, width(), kContactRow);
}

bool TfrmAboutEd::eventFilter(QObject* watched, QEvent* event) {
  // The type is tested first because the cast to QMouseEvent is valid only for mouse events.
  if (event->type() == QEvent::MouseButtonRelease && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
    if (watched == L4) L4Click();
    if (watched == L6) L6Click();
  }
  // The event is passed on rather than consumed, so the label still handles its own release.
  return QDialog::eventFilter(watched, event);
}

void TfrmAboutEd::L4Click() { OpenSafeLink(AboutHomepage(QLocale::system().language())); }

void TfrmAboutEd::L6Click() { OpenSafeLink(AboutContact()); }

// Compares the scheme against a short list and returns false without calling OpenLink for anything
// else; otherwise the result is the opener's own. The click handlers ignore it.
bool TfrmAboutEd::OpenSafeLink(const QUrl& url) {
  const QString scheme = url.scheme().toLower();
  if (!url.isValid() || (scheme != "https" && scheme != "mailto")) return false;
  return OpenLink(url);
}
