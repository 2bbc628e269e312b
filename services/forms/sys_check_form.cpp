/*
 * Shows the findings of a system check as read-only text and turns the user's answer into a result
 * code. ShowModal is the usual way in: it fills SysInfo and the picture, and exec() then triggers
 * showEvent, which builds the report and centres the window. Printing builds the report too if no
 * showing has done so. The text is built only once, so SysInfo and DefaultIni must be complete
 * before either happens. Without a Qt application a plain message box takes the form's place.
 */
#include "services/forms/sys_check_form.h"

#include <QApplication>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPrintDialog>
#include <QPrinter>
#include <QScreen>
#include <QShowEvent>
#include <QVBoxLayout>

#include "foundation/path_help.h"
#include "foundation/text_db_client.h"
#include "platform/ui/ui.h"
#include "services/forms/setup_picture.h"

namespace {

constexpr int kDirID = 75;
constexpr int kHelpContext = 3;
constexpr char kCaption[] = "Norlit Kalvar - Systemcheck";

// Turns autoDefault off, which Qt switches on for push buttons in a dialog. Otherwise whichever
// button has the focus would take Enter away from BtnWiederholen, the declared default.
TTDBButton* MakeButton(const char* Caption, int TextID, QWidget* Parent) {
  auto* button = new TTDBButton(QString::fromUtf8(Caption), Parent);
  button->CaptionIds().SetTextID(TextID);
  button->CaptionIds().SetDirID(kDirID);
  button->setAutoDefault(false);
  return button;
}

// The preset for ConfirmPrint. The dialog writes the user's choices into Printer, so the caller
// must print with that same object.
bool StandardPrintDialog(QPrinter& Printer, QWidget* Parent) {
  QPrintDialog dialog(&Printer, Parent);
  return dialog.exec() == QDialog::Accepted;
}

}  // namespace

TSysCheckForm::TSysCheckForm(QWidget* Owner)
    // A dialog border whose only border icon is the close button.
    : QDialog(Owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                         Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint),
      SysInfo(std::make_unique<TSysInfo>()),
      ConfirmPrint(StandardPrintDialog) {
  setModal(true);
  setWindowTitle(QString::fromUtf8(kCaption));
  // Without the file the tags stay to the expander's rule.
  DefaultIni.LoadFromFile(GetProgramFileName("Default.ini"));

  Label1 = new QLabel(QString::fromUtf8("Systemkonfiguration unvollständig oder "), this);
  Label1->setObjectName("Label1");
  Label2 = new QLabel(QString::fromUtf8("fehlerhaft !"), this);
  Label2->setObjectName("Label2");
  for (QLabel* l : {Label1, Label2}) {
    l->setTextFormat(Qt::PlainText);
    QFont bold = l->font();
    bold.setBold(true);
    // A 9 pt font becomes 12.6 pt.
    bold.setPointSizeF(bold.pointSizeF() * 1.4);
    l->setFont(bold);
  }

  PN_Image = new QFrame(this);
  PN_Image->setObjectName("PN_Image");
  PN_Image->setFrameShape(QFrame::Panel);
  PN_Image->setFrameShadow(QFrame::Sunken);
  TheImage = new QLabel(PN_Image);
  TheImage->setObjectName("TheImage");
  TheImage->setFixedSize(kSetupPictureSize);
  TheImage->setScaledContents(true);
  auto* imageLayout = new QVBoxLayout(PN_Image);
  imageLayout->setContentsMargins(0, 0, 0, 0);
  imageLayout->addWidget(TheImage);

  RichEd_SysCheckInfo = new QTextEdit(this);
  RichEd_SysCheckInfo->setObjectName("RichEd_SysCheckInfo");
  RichEd_SysCheckInfo->setReadOnly(true);
  RichEd_SysCheckInfo->setAcceptRichText(false);
  RichEd_SysCheckInfo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  RichEd_SysCheckInfo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  RichEd_SysCheckInfo->setMinimumSize(420, 300);

  BtnWiederholen = MakeButton("&Wiederholen", 8, this);
  BtnWiederholen->setObjectName("BtnWiederholen");
  BtnWiederholen->setDefault(true);
  BtnCancel = MakeButton("Abbrechen", 4, this);
  BtnCancel->setObjectName("BtnCancel");
  BtnIgnore = MakeButton("&Ignorieren", 6, this);
  BtnIgnore->setObjectName("BtnIgnore");
  // The start-up offers only to check again or to stop.
  BtnIgnore->setVisible(false);
  BtnDrucken = MakeButton("Drucken...", 5, this);
  BtnDrucken->setObjectName("BtnDrucken");
  BtnHelp = MakeButton("&Hilfe", 9, this);
  BtnHelp->setObjectName("BtnHelp");

  auto* title = new QVBoxLayout;
  title->setSpacing(0);
  title->addWidget(Label1);
  title->addWidget(Label2);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(BtnDrucken);
  buttons->addWidget(BtnHelp);
  buttons->addStretch(1);
  buttons->addWidget(BtnIgnore);
  buttons->addWidget(BtnWiederholen);
  buttons->addWidget(BtnCancel);
  auto* right = new QVBoxLayout;
  right->addLayout(title);
  right->addWidget(RichEd_SysCheckInfo, 1);
  right->addLayout(buttons);
  auto* body = new QHBoxLayout(this);
  body->addWidget(PN_Image, 0, Qt::AlignTop);
  body->addLayout(right, 1);
  // The window keeps the size that the layout asks for and cannot be resized; a report longer than
  // the text box is read with its scroll bars.
  body->setSizeConstraint(QLayout::SetFixedSize);

  connect(BtnWiederholen, &QPushButton::clicked, this, [this] { done(IDRETRY); });
  connect(BtnCancel, &QPushButton::clicked, this, [this] { done(IDCANCEL); });
  connect(BtnIgnore, &QPushButton::clicked, this, [this] { done(IDOK); });
  // Printing and help leave the dialog open; the three connections above end it.
  connect(BtnDrucken, &QPushButton::clicked, this, [this] { BtnDruckenClick(); });
  connect(BtnHelp, &QPushButton::clicked, this, [] { UI().ShowHelp(kHelpContext); });
}

TSysCheckForm::~TSysCheckForm() = default;

// Escape and the close button end the report as its cancel button does.
void TSysCheckForm::reject() { done(IDCANCEL); }

// The label scales its contents, so a picture of another size still fills the place, while an
// empty one leaves it blank.
void TSysCheckForm::SetPicture(const QPixmap& Picture) { TheImage->setPixmap(Picture); }

// The flag keeps a second showing, or a print after the showing, from building the text again.
// Changes made to SysInfo after the first call therefore do not reach the report.
void TSysCheckForm::BuildReport() {
  if (built_) return;
  built_ = true;
  RichEd_SysCheckInfo->setPlainText(
      QString::fromStdString(SysInfo_ReportText(SysInfo.get(), &DefaultIni)));
}

// Reads the text box back, so the result is empty until BuildReport has run.
std::string TSysCheckForm::ReportText() const {
  return RichEd_SysCheckInfo->toPlainText().toStdString();
}

void TSysCheckForm::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Spontaneous events come from the window system, for instance when a minimized window is
  // restored. Without this return the dialog would jump back to the centre each time.
  if (event->spontaneous()) return;
  BuildReport();
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    // The frame with its title bar is centred, not just the client area; move() places the corner
    // of that same frame.
    QRect frame = frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    move(frame.topLeft());
  }
  raise();
  activateWindow();
}

// Works on a form that was never shown as well, because the report is built here if need be.
bool TSysCheckForm::PrintReport(QPrinter& Printer) {
  BuildReport();
  RichEd_SysCheckInfo->print(&Printer);
  // The document's printing reports nothing itself: a printer that could not
  // be opened or written is left in its error state.
  return Printer.printerState() != QPrinter::Error;
}

void TSysCheckForm::BtnDruckenClick() {
  QPrinter printer(QPrinter::HighResolution);
  printer.setDocName(QString::fromUtf8(kCaption));
  // An empty ConfirmPrint counts as a refusal; calling it would throw std::bad_function_call.
  if (!ConfirmPrint || !ConfirmPrint(printer, this)) return;
  if (!PrintReport(printer)) UI().MessageBox(0, GetDBText(kDirID, 7), "", MB_OK | MB_ICONWARNING);
}

int TSysCheckForm::ShowModal(HWND Owner, const TSysInfo& Info, TSetupImage* SetupImage) {
  if (!QApplication::instance()) {
    TDefaultIni ini;
    ini.LoadFromFile(GetProgramFileName("Default.ini"));
    const int answer = UI().MessageBox(Owner, SysInfo_ReportText(&Info, &ini), kCaption,
                                       MB_RETRYCANCEL | MB_ICONWARNING);
    // Narrows the box's answer to the two results promised, so anything but a retry means stop.
    return answer == IDRETRY ? IDRETRY : IDCANCEL;
  }
  TSysCheckForm form;
  // Has to come before exec(), since the first showing turns SysInfo into the text that is kept.
  form.SysInfo->Assign(Info);
  form.SetPicture(SetupPicture(SetupImage));
  const int result = form.exec();
  // Only the buttons give other results; anything else counts as closed.
  return result == IDRETRY || result == IDOK ? result : IDCANCEL;
}
