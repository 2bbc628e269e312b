// The dialog in which the user picks which of several dial-up connections to
// end. It lists every connection of the connection list with its name, state,
// number and connection type.
#pragma once
#include <QDialog>
#include <QTreeWidget>

#include "engine/dialer_con_control.h"
#include "engine/dialer_connection.h"
#include "foundation/forms/tdb_components.h"

class TAllConnsForm : public QDialog {
 public:
  explicit TAllConnsForm(QWidget* Owner = nullptr);

  // Shows the dialog for the connections of the list. The connection chosen
  // with "Trennen", or nil after "Abbruch", closing, or when the chosen
  // connection has left the list in the meantime: what comes back is always
  // a connection that is in the list when Execute returns.
  static DialCon_TConnection* Execute(QWidget* Owner, DialCon_TConnectionList* Connections);

  // One line per connection in list order, numbered from 0; the first line is
  // selected.
  void FillList(DialCon_TConnectionList* Connections);
  // The connection of the selected line as the list holds it now; nil when
  // nothing is selected or the connection is gone.
  DialCon_TConnection* SelectedConnection(DialCon_TConnectionList* Connections) const;

  QTreeWidget* ListView1;
  TTDBButton* TDBButton1;
  TTDBButton* TDBButton2;

 private:
  void FitColumns();
};

// The dialog as the controller's connection chooser; the program installs one
// with SetDialCtrlConnectionChooser.
class TAllConnsChooser : public TDialCtrl_ConnectionChooser {
 public:
  DialCon_TConnection* Choose(DialCon_TConnectionList* Connections) override {
    return TAllConnsForm::Execute(Owner, Connections);
  }
  QWidget* Owner = nullptr;  // the window the dialog belongs to; nil: none
};
