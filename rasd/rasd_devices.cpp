#include "rasd/rasd_devices.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "platform/ras/ras_types.h"

namespace rasd {

namespace fs = std::filesystem;

namespace {

// The first line of a small sysfs or lock file, printable characters only.
std::string FirstLine(const std::string& path, size_t max = 128) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return "";
  char buf[256];
  ssize_t n = ::read(fd, buf, std::min(sizeof buf, max));
  ::close(fd);
  std::string out;
  for (ssize_t i = 0; i < n && buf[i] != '\n'; ++i)
    if (static_cast<unsigned char>(buf[i]) >= 0x20 && buf[i] != 0x7f) out += buf[i];
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

// ttyS2 before ttyS10.
bool ByNumber(const std::string& a, const std::string& b) {
  size_t da = a.find_first_of("0123456789"), db = b.find_first_of("0123456789");
  std::string pa = a.substr(0, da), pb = b.substr(0, db);
  if (pa != pb) return pa < pb;
  long na = da == std::string::npos ? -1 : std::atol(a.c_str() + da);
  long nb = db == std::string::npos ? -1 : std::atol(b.c_str() + db);
  return na != nb ? na < nb : a < b;
}

std::vector<std::string> Names(const std::string& dir) {
  std::vector<std::string> out;
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
    out.push_back(it->path().filename().string());
  std::sort(out.begin(), out.end(), ByNumber);
  return out;
}

// The maker and product a USB device names in sysfs, found from the tty's
// device upwards (an ACM tty sits on the interface, a serial converter's one
// level further down).
std::string UsbName(const std::string& sysfs, const std::string& tty) {
  std::error_code ec;
  fs::path p = fs::canonical(sysfs + "/class/tty/" + tty + "/device", ec);
  if (ec) return "";
  for (int up = 0; up < 4 && !p.empty() && p != p.root_path(); ++up, p = p.parent_path()) {
    std::string product = FirstLine((p / "product").string());
    if (product.empty()) continue;
    std::string maker = FirstLine((p / "manufacturer").string());
    return maker.empty() ? product : maker + " " + product;
  }
  return "";
}

}  // namespace

std::vector<RealDevice> DiscoverDevices(const RealConfig& real,
                                        const std::vector<DeviceConfig>& configured) {
  std::vector<RealDevice> out;
  auto named = [&](const std::string& path) {
    for (const auto& c : configured)
      if (std::find(c.paths.begin(), c.paths.end(), path) != c.paths.end()) return true;
    return false;
  };
  for (const std::string& tty : Names(real.dev)) {
    const bool serial = tty.rfind("ttyS", 0) == 0;
    const bool usb = tty.rfind("ttyUSB", 0) == 0 || tty.rfind("ttyACM", 0) == 0;
    if (!serial && !usb) continue;
    const std::string path = "/dev/" + tty;
    if (named(path)) continue;
    RealDevice d;
    d.type = RASDT_Modem;
    d.paths = {path};
    d.port = tty;
    if (serial) {
      // Every 8250 port the kernel knows has a node; only a UART it found
      // behind one has a type other than 0.
      std::string type = FirstLine(real.sysfs + "/class/tty/" + tty + "/type");
      if (type.empty() || std::atoi(type.c_str()) == 0) continue;
      d.name = "Standardmodem (" + tty + ")";
    } else {
      std::string usbName = UsbName(real.sysfs, tty);
      d.name = (usbName.empty() ? std::string("USB-Modem") : usbName) + " (" + tty + ")";
    }
    out.push_back(d);
  }
  for (const std::string& nic : Names(real.sysfs + "/class/net")) {
    // ARPHRD_ETHER; loopback, PPP and tunnels have other types.
    if (FirstLine(real.sysfs + "/class/net/" + nic + "/type") != "1" || named(nic)) continue;
    RealDevice d;
    d.type = RASDT_PPPoE;
    d.name = "PPPoE (" + nic + ")";
    d.paths = {nic};
    d.port = nic;
    out.push_back(d);
  }
  for (const auto& c : configured) {
    if (c.paths.empty()) continue;  // a simulated device has no place on this machine
    RealDevice d;
    d.name = c.name;
    d.type = c.type;
    d.paths = c.paths;
    d.channels = static_cast<int>(c.paths.size());
    d.port = fs::path(c.paths[0]).filename().string();
    out.push_back(d);
  }
  return out;
}

bool HeldByOther(const RealDevice& device, const RealConfig& real) {
  if (device.type == RASDT_PPPoE) return false;
  for (const auto& path : device.paths) {
    std::string lock = real.lockDir + "/LCK.." + fs::path(path).filename().string();
    int fd = ::open(lock.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) continue;
    char buf[16] = {};
    ssize_t n = ::read(fd, buf, sizeof buf - 1);
    ::close(fd);
    long pid = 0;
    if (n == 4 && std::string(buf, 4).find_first_not_of("0123456789 ") != std::string::npos) {
      // The old binary form: the pid as an int.
      int raw = 0;
      std::memcpy(&raw, buf, 4);
      pid = raw;
    } else if (n > 0) {
      pid = std::strtol(buf, nullptr, 10);
    }
    if (pid > 0 && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM)) return true;
  }
  return false;
}

}  // namespace rasd
