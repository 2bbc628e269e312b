#include "engine/forms/dialer_all_connections_unit.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QVBoxLayout>
#include <algorithm>

namespace {

// Each line keeps the connection it shows and its identifier: the pointer
// alone could outlive the connection while the dialog is open.
constexpr int kConnectionRole = Qt::UserRole;
constexpr int kIDRole = Qt::UserRole + 1;
const QSize kFormSize(591, 151);
constexpr int kColumnWidths[] = {30, 275, 100, 100, 150};
constexpr int kNameColumn = 1;
constexpr int kNameWidth = kColumnWidths[kNameColumn];

QString Q(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

TAllConnsForm::TAllConnsForm(QWidget* Owner) : QDialog(Owner) {
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                 Qt::WindowCloseButtonHint);
  setModal(true);

  ListView1 = new QTreeWidget(this);
  ListView1->setColumnCount(5);
  ListView1->setHeaderLabels({QStringLiteral("Nr."), QStringLiteral("Verbindung"),
                              QStringLiteral("Status"), QStringLiteral("Verbunden mit"),
                              QStringLiteral("Verbindungstyp")});
  for (int i = 0; i < 5; ++i) ListView1->setColumnWidth(i, kColumnWidths[i]);
  ListView1->setRootIsDecorated(false);
  ListView1->setItemsExpandable(false);
  ListView1->setSelectionBehavior(QAbstractItemView::SelectRows);
  ListView1->setSelectionMode(QAbstractItemView::SingleSelection);
  ListView1->setEditTriggers(QAbstractItemView::NoEditTriggers);
  ListView1->header()->setStretchLastSection(false);

  TDBButton1 = new TTDBButton(QStringLiteral("Trennen"), this);
  TDBButton2 = new TTDBButton(QStringLiteral("Abbruch"), this);
  TDBButton1->setDefault(true);
  TDBButton2->setAutoDefault(false);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(TDBButton1);
  buttons->addWidget(TDBButton2);
  auto* main = new QVBoxLayout(this);
  main->addWidget(ListView1, 1);
  main->addLayout(buttons);
  setFixedSize(kFormSize);

  connect(TDBButton1, &QPushButton::clicked, this, [this] { accept(); });
  connect(TDBButton2, &QPushButton::clicked, this, [this] { reject(); });
}

void TAllConnsForm::FillList(DialCon_TConnectionList* Connections) {
  ListView1->clear();
  if (Connections == nullptr) return;
  {
    // Workers add and remove connections; walking the list unlocked could
    // read a connection while it is freed. The lock is re-entrant, so a
    // caller that already holds it loses nothing.
    DialCon_TListReadGuard lock(*Connections);
    for (int32_t i = 0; i < Connections->Count(); ++i) {
      DialCon_TConnection* c = Connections->Items(i);
      std::string state;
      c->StateText(state);
      auto* item = new QTreeWidgetItem(
          {QString::number(i), Q(c->Name()), Q(state), Q(c->Number()), Q(c->ConnectionType())});
      item->setData(0, kConnectionRole, QVariant::fromValue(reinterpret_cast<quintptr>(c)));
      item->setData(0, kIDRole, c->ID.load());
      ListView1->addTopLevelItem(item);
    }
  }
  if (ListView1->topLevelItemCount() > 0) ListView1->setCurrentItem(ListView1->topLevelItem(0));
  FitColumns();
}

void TAllConnsForm::FitColumns() {
  // The short columns keep their stored widths, wider where their titles
  // and lines need it; the connection's name takes the rest, at least its
  // stored width (a longer name is shortened with an ellipsis). The dialog
  // grows so that no column needs scrolling sideways.
  int others = 0;
  for (int i = 0; i < ListView1->columnCount(); ++i) {
    if (i == kNameColumn) continue;
    ListView1->resizeColumnToContents(i);
    ListView1->setColumnWidth(i, std::max(ListView1->columnWidth(i), kColumnWidths[i]));
    others += ListView1->columnWidth(i);
  }
  const QMargins m = layout()->contentsMargins();
  const int frame = 2 * ListView1->frameWidth() + m.left() + m.right();
  const int width = std::max(kFormSize.width(), others + kNameWidth + frame);
  setFixedSize(width, kFormSize.height());
  ListView1->setColumnWidth(kNameColumn, width - frame - others);
}

DialCon_TConnection* TAllConnsForm::SelectedConnection(DialCon_TConnectionList* Connections) const {
  const QList<QTreeWidgetItem*> selected = ListView1->selectedItems();
  if (Connections == nullptr || selected.isEmpty()) return nullptr;
  const QTreeWidgetItem* item = selected.first();
  const auto shown = item->data(0, kConnectionRole).value<quintptr>();
  const int32_t id = item->data(0, kIDRole).toInt();
  // Identifiers are reused once free, so the line's connection must still be
  // the very object that holds the identifier.
  DialCon_TConnection* now = Connections->FindByID(id);
  return now != nullptr && reinterpret_cast<quintptr>(now) == shown ? now : nullptr;
}

DialCon_TConnection* TAllConnsForm::Execute(QWidget* Owner, DialCon_TConnectionList* Connections) {
  TAllConnsForm form(Owner);
  form.setWindowTitle(QStringLiteral("Welche Verbindung soll getrennt werden?"));
  form.FillList(Connections);
  if (form.exec() != QDialog::Accepted) return nullptr;
  return form.SelectedConnection(Connections);
}
