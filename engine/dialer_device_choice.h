// The device choice of the RAS connector's option panels, apart from their
// widgets: which devices suit a connection kind, what a device list holds and
// selects for the stored device, which radio button of its panel is checked,
// and what the panel shows for the device chosen in a list.
#pragma once
#include <string>
#include <vector>

class TMagRasCon;

// The connection kinds with a device panel, in the order of the option pages.
enum class TDeviceKind { ISDN, Modem, DSL };

// The device types that suit a kind, as the catalogue names them.
const std::vector<std::string>& SuitableDeviceTypes(TDeviceKind Kind);

// The dial-up devices as the RAS component lists them: two parallel lists.
struct TDeviceCatalogue {
  std::vector<std::string> Names;
  std::vector<std::string> Types;
};
TDeviceCatalogue DeviceCatalogueOf(const TMagRasCon& Con);

// Reading the catalogue asks the service, so the component's lists are read
// again only at the first use and when their size changed meanwhile.
class TDeviceCatalogueRefresh {
 public:
  // False when a needed refresh failed; the component then keeps its old lists
  // and the device list is left as it is.
  bool Run(TMagRasCon& Con);

 private:
  int lastCount_ = -1;
};

// What the panel shows for the item chosen in a device list. Known is false
// when the item is not in the catalogue (or has no type there): the panel
// then keeps what it showed.
struct TChosenDevice {
  bool Known = false;
  std::string Name;           // the item as the list holds it
  std::string Type;           // the catalogue's type, for the type field
  bool Configurable = false;  // the "Konfigurieren" button: for type "modem" only
};
// Names are found without regard to case, as the catalogue's list finds them.
TChosenDevice DeviceChosen(const TDeviceCatalogue& Catalogue, const std::string& Item);

// A device list after a fill.
struct TDeviceListFill {
  std::vector<std::string> Items;
  int Selected = -1;         // -1: no item
  bool OnlySuitable = true;  // checks the panel's preselection button, else "Alle Geräte anzeigen"
  TChosenDevice Chosen;      // for the selected item
};
// Suitable devices are those whose type is one of Types exactly. A stored
// device that is not among them shows the whole catalogue; the stored device
// is selected when an item equals it exactly.
TDeviceListFill DeviceListFill(const TDeviceCatalogue& Catalogue, const std::string& Device,
                               bool OnlySuitable, const std::vector<std::string>& Types);

// Whether a device suits, as the items are drawn: the name is found without
// regard to case and its type compared in lower case.
bool DeviceSuits(const TDeviceCatalogue& Catalogue, const std::string& Device,
                 const std::vector<std::string>& Types);
