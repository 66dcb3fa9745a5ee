// The about box (see about_dialog.h).
#include "app/options/about_dialog.h"

#include <QApplication>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QStyle>

#include "app/model/messages.h"
#include "app/options/languages.h"

namespace {

// Builds the box's widgets once in the constructor and fills in the texts and the icon each time
// the box is shown. A click on a link label passes through an event filter to L4Click or L6Click,
// which hand a local page to the OpenPage callback. The caller therefore has to set OpenPage for
// the links to do anything.
QString Q(const std::string& text) { return QString::fromStdString(text); }

// The label only looks like a link: it holds plain text and the click is caught by a TClickFilter.
QLabel* LinkLabel(QWidget* parent, const char* name) {
  auto* label = new QLabel(parent);
  label->setObjectName(name);
  label->setCursor(Qt::PointingHandCursor);
  label->setStyleSheet("color: blue; text-decoration: underline;");
  return label;
}

// A label that reports a left click.
class TClickFilter : public QObject {
 public:
  TClickFilter(QObject* parent, std::function<void()> click) : QObject(parent), Click(std::move(click)) {}
  bool eventFilter(QObject*, QEvent* event) override {
    // Acts on the release of the left button and keeps that event from the label; other events go
    // on as usual.
    if (event->type() == QEvent::MouseButtonRelease && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
      Click();
      return true;
    }
    return false;
  }

 private:
  std::function<void()> Click;
};

}  // namespace

TfrmAbout::TfrmAbout(QWidget* parent, const QString& menuCaption, std::filesystem::path programFolder,
                     int32_t primaryLanguage)
    : QDialog(parent), MenuCaption(menuCaption), ProgramFolder(std::move(programFolder)), PrimaryLanguage(primaryLanguage) {
  setObjectName("frmAbout");
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);
  Im1 = new QLabel(this);
  Im1->setObjectName("Im1");
  L1 = new QLabel(this);
  L1->setObjectName("L1");
  L3 = new QLabel(this);
  L3->setObjectName("L3");
  L4 = LinkLabel(this, "L4");
  L5 = new QLabel("E-mail:", this);
  L5->setObjectName("L5");
  L6 = LinkLabel(this, "L6");
  btnOK = new QPushButton("&OK", this);
  btnOK->setObjectName("btnOK");
  btnOK->setDefault(true);
  connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
  // The dialog owns both filters and the labels, so the captured this is valid as long as clicks
  // can arrive.
  L4->installEventFilter(new TClickFilter(this, [this] { L4Click(); }));
  L6->installEventFilter(new TClickFilter(this, [this] { L6Click(); }));

  auto* layout = new QGridLayout(this);
  layout->addWidget(Im1, 0, 0, 3, 1, Qt::AlignTop);
  layout->addWidget(L1, 0, 1, 1, 2);
  // Each link stands right beside its label.
  layout->addWidget(L3, 1, 1);
  layout->addWidget(L4, 1, 2);
  layout->addWidget(L5, 2, 1);
  layout->addWidget(L6, 2, 2);
  layout->setHorizontalSpacing(4);
  // The link column takes the spare width, which keeps the links close to their labels.
  layout->setColumnStretch(2, 1);
  layout->addWidget(btnOK, 3, 0, 1, 3, Qt::AlignHCenter);
  // The size follows the contents, which matters because the texts arrive only in FormShow; the
  // user cannot resize the box.
  layout->setSizeConstraint(QLayout::SetFixedSize);
}

void TfrmAbout::showEvent(QShowEvent* event) {
  // The texts are set before the base class handles the event, so the layout knows them when the
  // box appears.
  FormShow();
  QDialog::showEvent(event);
}

void TfrmAbout::FormShow() {
  // Works on a copy, so MenuCaption keeps its form: "&About..." gives the title "About".
  setWindowTitle(QString(MenuCaption).remove("...").remove('&'));
  QIcon icon = QApplication::windowIcon();
  if (icon.isNull()) icon = style()->standardIcon(QStyle::SP_DesktopIcon);
  Im1->setPixmap(icon.pixmap(48, 48));
  L1->setText(Q("Kestrava " + MsgText("MsgAboutVersion") + " " + std::string(kProgramVersion)));
  L3->setText(Q(MsgText("MsgAboutHomepage")));
  L4->setText(Q(MsgText("MsgAboutHelpPages")));
  L6->setText(Q(MsgText("MsgAboutContact")));
}

void TfrmAbout::L4Click() {
  // Calling an empty std::function would throw, so without a callback the click does nothing.
  if (OpenPage) OpenPage(AboutHomePage(ProgramFolder, PrimaryLanguage).string());
}

void TfrmAbout::L6Click() {
  if (OpenPage) OpenPage((ProgramFolder / "help" / "contact.html").string());
}
