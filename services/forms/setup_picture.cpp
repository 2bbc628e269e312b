/*
 * Loads the side picture, fits it to its fixed place and builds the window that the wizards share.
 * LayOutWizard leaves the picture label empty and hands it back, so that the wizard can fill it
 * with the result of SetupPicture. A missing picture is no error on this path: it ends as an empty
 * pixmap.
 */
#include "services/forms/setup_picture.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include "foundation/path_help.h"

// The result is never null; only a successful load replaces its empty pixmap.
std::unique_ptr<TSetupImage> LoadSetupImage() {
  auto image = std::make_unique<TSetupImage>();
  QPixmap picture;
  if (picture.load(QString::fromStdString(GetProgramFileName("Setup.bmp"))))
    image->Picture = picture;
  return image;
}

QPixmap SetupPicture(const TSetupImage* Image) {
  if (!Image || Image->Picture.isNull()) return {};
  // The right size skips the scaling; a picture of 100 x 100 would be stretched to 200 x 439.
  if (Image->Picture.size() == kSetupPictureSize) return Image->Picture;
  return Image->Picture.scaled(kSetupPictureSize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

TWizardFrame LayOutWizard(QDialog* Wizard, QWidget* Pages, QPushButton* Back, QPushButton* Next,
                          QPushButton* Cancel, QPushButton* Help) {
  TWizardFrame frame{};
  frame.PN_Image = new QFrame(Wizard);
  frame.PN_Image->setObjectName("PN_Image");
  frame.TheImage = new QLabel(frame.PN_Image);
  frame.TheImage->setObjectName("TheImage");
  frame.TheImage->setFixedSize(kSetupPictureSize);
  frame.TheImage->setScaledContents(true);
  auto* imageLayout = new QVBoxLayout(frame.PN_Image);
  imageLayout->setContentsMargins(0, 0, 0, 0);
  imageLayout->addWidget(frame.TheImage);

  // Fixed, so that no page's texts change the window: both wizards keep one size.
  Pages->setFixedSize(kWizardPageSize);
  auto* body = new QHBoxLayout;
  body->addWidget(frame.PN_Image, 0, Qt::AlignTop);
  body->addWidget(Pages, 0, Qt::AlignTop);

  auto* line = new QFrame(Wizard);
  line->setObjectName("Bevel1");
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Sunken);

  // Back and next side by side, apart from the buttons that leave or explain.
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(Back);
  buttons->addWidget(Next);
  buttons->addSpacing(12);
  buttons->addWidget(Cancel);
  buttons->addWidget(Help);

  // Wizard must not have a layout yet, as Qt does not install a second one. Through this layout
  // Pages and the buttons become children of Wizard.
  auto* outer = new QVBoxLayout(Wizard);
  outer->addLayout(body);
  outer->addWidget(line);
  outer->addLayout(buttons);
  outer->setSizeConstraint(QLayout::SetFixedSize);
  return frame;
}
