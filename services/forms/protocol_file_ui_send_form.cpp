/*
 * Builds a modal dialog with a text box, a one-line field and two buttons; labels and buttons take
 * their captions from text directory 85. Both buttons, Escape and closing the window end in
 * done(), so the caller looks at the result of exec() first and then fetches the two inputs as
 * UTF-8 strings. The inputs are neither checked nor sent here.
 */
#include "services/forms/protocol_file_ui_send_form.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QScreen>
#include <QVBoxLayout>

namespace {

// Serves labels and buttons alike, since it needs only CaptionIds(). The four texts used are the
// numbers 15 to 18.
template <class Control>
void BindCaption(Control* control, int TextID) {
  control->CaptionIds().SetTextID(TextID);
  control->CaptionIds().SetDirID(85);
}

}  // namespace

TProtocolFileUISendForm::TProtocolFileUISendForm(QWidget* Owner)
    : QDialog(Owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                         Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                         Qt::WindowCloseButtonHint) {
  setModal(true);
  setWindowTitle(QStringLiteral("Versand der Protokolldateien..."));

  ProtocolFile_TitelLabel = new TTDBLabel(this);
  ProtocolFile_TitelLabel->setWordWrap(true);
  BindCaption(ProtocolFile_TitelLabel, 16);
  mem_UserText = new QPlainTextEdit(this);
  ProtocolFile_TitelLabel->setBuddy(mem_UserText);
  ProtocolFile_Label = new TTDBLabel(this);
  ProtocolFile_Label->setWordWrap(true);
  BindCaption(ProtocolFile_Label, 15);
  ed_Referenzcode = new QLineEdit(this);
  ProtocolFile_Label->setBuddy(ed_Referenzcode);
  BtnSenden = new TTDBButton(this);
  BindCaption(BtnSenden, 17);
  BtnSenden->setDefault(true);
  BtnCancel = new TTDBButton(this);
  BindCaption(BtnCancel, 18);
  // With autoDefault on, a focused cancel button would take Enter away from BtnSenden.
  BtnCancel->setAutoDefault(false);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(BtnSenden);
  buttons->addWidget(BtnCancel);
  auto* main = new QVBoxLayout(this);
  main->addWidget(ProtocolFile_TitelLabel);
  main->addWidget(mem_UserText, 1);
  main->addWidget(ProtocolFile_Label);
  main->addWidget(ed_Referenzcode);
  main->addLayout(buttons);
  // Comes before the centring, which subtracts half of this size: a work area of 1920 x 1040 at
  // the origin gives 959 - 219 = 740 and 519 - 159 = 360 for the corner.
  resize(440, 320);
  if (QScreen* screen = QGuiApplication::primaryScreen())
    move(screen->availableGeometry().center() - rect().center());

  connect(BtnSenden, &QPushButton::clicked, this, [this] { done(1); });
  connect(BtnCancel, &QPushButton::clicked, this, [this] { done(2); });
}

std::string TProtocolFileUISendForm::UserText() const {
  return mem_UserText->toPlainText().toStdString();
}

std::string TProtocolFileUISendForm::ReferenceNumber() const {
  return ed_Referenzcode->text().toStdString();
}
