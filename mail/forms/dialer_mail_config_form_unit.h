// The mail settings page. The form only carries the tab sheet "E-Mail": the
// options dialog borrows it (GetSheet) and gives it back (TakeBackSheet).
// The page edits copies of the mail handler's settings and accounts; they
// reach the handler, and the registry, only when the dialog ends with OK.
//
// A lent sheet carries its tab caption as its window title and its help
// context in the property "HelpContext", for the dialog that shows it.
#pragma once
#include <QComboBox>
#include <QFileDialog>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTabWidget>
#include <QWidget>

#include "foundation/forms/tdb_components.h"
#include "mail/mail_config.h"

class TServerMessageHandler;

class TMailConfigForm : public QWidget {
 public:
  // MailHandler is not owned and must outlive the form.
  TMailConfigForm(QWidget* Owner, TServerMessageHandler* MailHandler);

  // Re-reads the handler's settings into the controls; the sheet to show.
  QWidget* GetSheet();
  // Puts the sheet back into the form; ModalResult 1 (OK) saves the page
  // through the handler.
  void TakeBackSheet(int ModalResult);

  void FillSoundList();
  void LoadFromHandler();
  void SaveToHandler();

  // The user's actions, callable by code as the user would trigger them.
  void CB_CheckForMailClick();
  void CB_AutoHidePopupClick();
  void UpdateSoundControls();
  void UpdateAccountButtons();
  void Btn_BrowseSoundFilesClick();
  void Btn_PlaySoundClick();
  void List_MailkontenClickCheck();
  void BtnKonto_NewClick();
  void BtnKonto_EditClick();
  void BtnKonto_DeleteClick();
  void BtnKonto_UpClick();
  void BtnKonto_DownClick();

  // The selected line; -1 for none.
  int SelectedAccount() const;

  TServerMessageHandler* MailHandler;
  // The page's working copies; line i of List_Mailkonten is account i.
  TMailConfig Config;

  QTabWidget* PageControl1;
  QWidget* TabSheet_MailKonfiguration;
  QPlainTextEdit* Memo1;
  TTDBGroupBox* Group_Allgemein;
  TTDBCheckBox* CB_CheckForMail;
  TTDBLabel* LB_MailCheckInterval;
  QComboBox* Combo_MailCheckInterval;
  TTDBCheckBox* CB_MailAutoDial;
  TTDBCheckBox* CB_MailSound;
  QComboBox* Combo_SoundFile;
  TTDBButton* Btn_BrowseSoundFiles;
  QPushButton* Btn_PlaySound;
  TTDBCheckBox* CB_ZeigePopup;
  TTDBCheckBox* CB_AutoHidePopup;
  TTDBCheckBox* CB_HideWithFadeOut;
  TTDBGroupBox* TDBGroupBox1;
  QListWidget* List_Mailkonten;
  TTDBButton* BtnKonto_New;
  TTDBButton* BtnKonto_Edit;
  TTDBButton* BtnKonto_Delete;
  QPushButton* BtnKonto_Up;
  QPushButton* BtnKonto_Down;
  QFileDialog* OpenDialog1;

 protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override;

 private:
  void FillAccountLines();
  QListWidgetItem* NewLine(const TMailServerAccount& Account);
  QPointer<QWidget> sheet_;
};
