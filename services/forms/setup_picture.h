// The side picture of the set-up dialogs (the system configuration wizard,
// the sign-up wizard and the system check's report), and the frame the two
// wizards share so that they look alike: the picture at the left, the page
// area beside it, a rule, and the buttons "< Zurück", "Weiter >",
// "Abbrechen" and "Hilfe" from the middle to the right edge.
#pragma once
#include <QFrame>
#include <QLabel>
#include <QPixmap>
#include <QSize>
#include <memory>

class QDialog;
class QPushButton;

// The program's side picture; the dialogs show a copy of it.
struct TSetupImage {
  QPixmap Picture;
};

// The place of the picture in every set-up dialog; a picture of another size
// is stretched to it.
inline constexpr QSize kSetupPictureSize(200, 439);
// The page area beside the picture in both wizards.
inline constexpr QSize kWizardPageSize(440, 439);

// The picture as the program ships it: "Setup.bmp" of the program's data. A
// file that cannot be read gives an empty picture, without a message, as the
// other pictures of the program folder do.
std::unique_ptr<TSetupImage> LoadSetupImage();

// What a dialog shows of the caller's picture: a copy at kSetupPictureSize;
// empty when the caller gives none.
QPixmap SetupPicture(const TSetupImage* Image);

struct TWizardFrame {
  QFrame* PN_Image;
  QLabel* TheImage;
};

// Lays Wizard out as every wizard of the program: the (empty) picture at its
// place, Pages at kWizardPageSize, the four buttons in their order. The
// window takes the size this gives and keeps it.
TWizardFrame LayOutWizard(QDialog* Wizard, QWidget* Pages, QPushButton* Back, QPushButton* Next,
                          QPushButton* Cancel, QPushButton* Help);
