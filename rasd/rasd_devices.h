// The devices of real lines: serial and USB modems and ISDN adapters behind
// ttyS*, ttyUSB* and ttyACM*, the Ethernet interfaces PPPoE can run on, and
// the devices the configuration names. Everything is read below the roots the
// configuration gives (sysfs=, dev=, lock_dir=), so that tests can hand it a
// tree of their own.
#pragma once
#include <string>
#include <vector>

#include "rasd/rasd_config.h"

namespace rasd {

struct RealDevice {
  std::string name;
  std::string type;  // "modem", "isdn", "pppoe"
  int channels = 1;
  std::vector<std::string> paths;  // per channel: a tty, or the interface
  std::string port;                // what the port list shows: "ttyS0", "eth0"
};

std::vector<RealDevice> DiscoverDevices(const RealConfig& real,
                                        const std::vector<DeviceConfig>& configured);
// Another program holds one of the device's ttys: a UUCP lock file (the one
// pppd and the other dialers write) naming a live process.
bool HeldByOther(const RealDevice& device, const RealConfig& real);

}  // namespace rasd
