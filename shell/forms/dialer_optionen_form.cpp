/*
 * Runs an options dialog whose pages belong to others. Lenders add their sheets and OK checks
 * before ShowModal and take both back after it; each added sheet makes FitPages work out the size
 * again. OK passes through the checks, while Cancel, reject and the close-all message go straight
 * to done, so the modal run ends with 1 or 2.
 */
#include "shell/forms/dialer_optionen_form.h"

#include <QHBoxLayout>
#include <QStyle>
#include <QTabBar>
#include <QVBoxLayout>
#include <utility>

#include "foundation/dialer_msgs.h"
#include "platform/messages/messages.h"
#include "platform/ui/qt/dialog_placement.h"
#include "platform/ui/ui.h"

namespace {

constexpr int kOk = 1;
constexpr int kCancel = 2;
const QSize kPageControlSize(585, 340);
const QSize kFormSize(592, 373);

}  // namespace

TDialer_OptionenForm::TDialer_OptionenForm(QWidget* Owner) : QDialog(Owner, FixedDialogFlags()) {
  setModal(true);
  setWindowTitle(QStringLiteral("Optionen"));
  PageControl1 = new QTabWidget(this);
  PageControl1->setObjectName("PageControl1");
  PageControl1->setMinimumSize(kPageControlSize);
  BtnOk = new QPushButton(QStringLiteral("Ok"), this);
  BtnOk->setObjectName("BtnOk");
  BtnOk->setDefault(true);
  BtnCancel = new QPushButton(QStringLiteral("Abbrechen"), this);
  BtnCancel->setObjectName("BtnCancel");
  BtnCancel->setAutoDefault(false);
  BtnHelp = new QPushButton(QStringLiteral("Hilfe"), this);
  BtnHelp->setObjectName("BtnHelp");
  BtnHelp->setAutoDefault(false);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(BtnOk);
  buttons->addWidget(BtnCancel);
  buttons->addWidget(BtnHelp);
  auto* main = new QVBoxLayout(this);
  main->addWidget(PageControl1, 1);
  main->addLayout(buttons);
  resize(kFormSize);
  FitPages();

  connect(BtnOk, &QPushButton::clicked, this, [this] { BtnOkClick(); });
  connect(BtnCancel, &QPushButton::clicked, this, [this] { done(kCancel); });
  connect(BtnHelp, &QPushButton::clicked, this, [this] { BtnHelpClick(); });
  // The callback captures this, so the window must not outlive the dialog; the destructor removes
  // it.
  handle_ = AllocateHWnd("TDialer_OptionenForm", [this](UINT Msg, WPARAM, LPARAM) -> LRESULT {
    if (Msg == WM_DIALER_CLOSEALL) done(kCancel);
    return 0;
  });
}

TDialer_OptionenForm::~TDialer_OptionenForm() { DeallocateHWnd(handle_); }

// addTab makes the page control the sheet's parent. A sheet still inside when the dialog is
// destroyed is deleted with it, so lenders must take theirs back first.
void TDialer_OptionenForm::AddSheet(QWidget* Sheet) {
  if (!Sheet) return;
  PageControl1->addTab(Sheet, Sheet->windowTitle());
  FitPages();
}

void TDialer_OptionenForm::FitPages() {
  // The stored sizes hold the pages and tab titles in the original's small
  // font; with the fonts installed here the dialog grows to what its pages
  // and the row of tab titles need, and keeps that size.
  const int frame = style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, PageControl1);
  // Starts from the constant, not from the current minimum, so wide pages of an earlier run do not
  // count. With a tab row of 700 and a frame of 2 the width becomes at least 704 instead of 585.
  const QSize need = kPageControlSize.expandedTo(PageControl1->minimumSizeHint())
                         .expandedTo({PageControl1->tabBar()->sizeHint().width() + 2 * frame, 0});
  PageControl1->setMinimumSize(need);
  // Lifts the bounds left by an earlier call; otherwise the dialog could not change its size for
  // the new pages.
  setMinimumSize(0, 0);
  setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
  resize(kFormSize);
  FixDialogSize(this);
}

void TDialer_OptionenForm::AddSheets(const std::vector<QWidget*>& List) {
  for (QWidget* sheet : List) AddSheet(sheet);
}

int TDialer_OptionenForm::ShowModal() {
  // A sheet lent for the first time shows the dialog's first page.
  if (PageControl1->count() > 0) PageControl1->setCurrentIndex(0);
  const int result = exec();
  return result == kOk ? kOk : kCancel;
}

void TDialer_OptionenForm::AddOkCheck(std::function<bool()> Check) {
  // Calling an empty std::function throws, so an empty check is dropped here and BtnOkClick can
  // call each entry untested.
  if (Check) okChecks_.push_back(std::move(Check));
}

// Checks may refer to their lender's objects, so they have to go before those do.
void TDialer_OptionenForm::ClearOkChecks() { okChecks_.clear(); }

void TDialer_OptionenForm::BtnOkClick() {
  // Checks run in the order they were added and stop at the first refusal, so one click brings at
  // most one refusal. With no checks OK closes at once.
  for (const auto& check : okChecks_)
    if (!check()) return;
  done(kOk);
}

void TDialer_OptionenForm::BtnHelpClick() {
  // Without pages there is no current widget and nothing happens; a page lacking the property asks
  // for help context 0.
  if (const QWidget* page = PageControl1->currentWidget())
    UI().ShowHelp(page->property("HelpContext").toInt());
}

// QDialog's own reject would end with 0; this keeps the result at 2.
void TDialer_OptionenForm::reject() { done(kCancel); }

TKV_OptionenForm::TKV_OptionenForm(QWidget* Owner) : TDialer_OptionenForm(Owner) {
  // Runs after the base constructor, so it replaces the title set there.
  setWindowTitle(QStringLiteral("Norlit Kalvar Einstellungen"));
}
