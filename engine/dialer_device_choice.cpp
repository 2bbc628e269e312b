/*
 * Decides what a device panel lists, selects and shows, working on two parallel lists of names and
 * types. The refresh keeps those lists current, and the other functions work on a copy of them
 * without changing it.
 */
#include "engine/dialer_device_choice.h"

#include <algorithm>

#include "foundation/sys_utils.h"
#include "platform/ras/mag_ras_con.h"

namespace {

bool Contains(const std::vector<std::string>& list, const std::string& s) {
  return std::find(list.begin(), list.end(), s) != list.end();
}

// The position of a name in the catalogue, -1 when it is not there or has no type.
int TypedIndexOf(const TDeviceCatalogue& c, const std::string& name) {
  // The first matching name decides. With three names and two types, a match at index 2 gives -1,
  // so callers may index Types with any result from 0 up.
  for (size_t i = 0; i < c.Names.size(); ++i)
    if (SameText(c.Names[i], name)) return i < c.Types.size() ? static_cast<int>(i) : -1;
  return -1;
}

}  // namespace

const std::vector<std::string>& SuitableDeviceTypes(TDeviceKind Kind) {
  static const std::vector<std::string> kISDN = {"modem", "isdn"};
  static const std::vector<std::string> kModem = {"modem"};
  static const std::vector<std::string> kDSL = {"modem", "isdn", "pppoe"};
  switch (Kind) {
    case TDeviceKind::ISDN: return kISDN;
    case TDeviceKind::Modem: return kModem;
    case TDeviceKind::DSL: break;
  }
  return kDSL;
}

TDeviceCatalogue DeviceCatalogueOf(const TMagRasCon& Con) {
  return {Con.DeviceNameList(), Con.DeviceTypeList()};
}

bool TDeviceCatalogueRefresh::Run(TMagRasCon& Con) {
  if (static_cast<int>(Con.DeviceNameList().size()) == lastCount_) return true;
  // A failure leaves lastCount_ alone, so the next call tries again.
  if (Con.GetDeviceList() != 0) return false;
  lastCount_ = static_cast<int>(Con.DeviceNameList().size());
  return true;
}

TChosenDevice DeviceChosen(const TDeviceCatalogue& Catalogue, const std::string& Item) {
  TChosenDevice d;
  const int i = TypedIndexOf(Catalogue, Item);
  if (i < 0) return d;
  d.Known = true;
  d.Name = Item;
  d.Type = Catalogue.Types[static_cast<size_t>(i)];
  // Compared exactly, so a type spelled "Modem" is not configurable.
  d.Configurable = d.Type == "modem";
  return d;
}

TDeviceListFill DeviceListFill(const TDeviceCatalogue& Catalogue, const std::string& Device,
                               bool OnlySuitable, const std::vector<std::string>& Types) {
  // Take A as modem, B as pppoe and only modem suitable. Stored device A gives the list A with
  // index 0 selected; stored device B gives A and B with index 1, and OnlySuitable turns false.
  std::vector<std::string> suitable;
  for (size_t i = 0; i < Catalogue.Names.size(); ++i)
    if (i < Catalogue.Types.size() && Contains(Types, Catalogue.Types[i]))
      suitable.push_back(Catalogue.Names[i]);

  TDeviceListFill f;
  // Hiding the stored device would look as if it had been dropped.
  f.OnlySuitable = OnlySuitable && (Device.empty() || Contains(suitable, Device));
  f.Items = f.OnlySuitable ? std::move(suitable) : Catalogue.Names;
  if (!Device.empty()) {
    const auto it = std::find(f.Items.begin(), f.Items.end(), Device);
    if (it != f.Items.end()) f.Selected = static_cast<int>(it - f.Items.begin());
  }
  if (f.Selected >= 0) f.Chosen = DeviceChosen(Catalogue, f.Items[static_cast<size_t>(f.Selected)]);
  return f;
}

bool DeviceSuits(const TDeviceCatalogue& Catalogue, const std::string& Device,
                 const std::vector<std::string>& Types) {
  const int i = TypedIndexOf(Catalogue, Device);
  // Only the catalogue's type is lowered, so Types must hold lower-case entries.
  return i >= 0 && Contains(Types, LowerCase(Catalogue.Types[static_cast<size_t>(i)]));
}
