// A mail server's side of a session played from fuzz input: the bytes wait in
// a socket pair whose other end the client under test reads as it would read
// the network; the client logs in as "anna" with short time-outs.
#pragma once
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

class FuzzMailPeer {
 public:
  // The whole reply goes into the socket at once: more than its buffer would
  // block here.
  static constexpr size_t kMaxInput = 64 * 1024;

  FuzzMailPeer(const uint8_t* data, size_t size) {
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv_) != 0) abort();
    if (size && write(sv_[1], data, size) != static_cast<ssize_t>(size)) abort();
    shutdown(sv_[1], SHUT_WR);
  }
  ~FuzzMailPeer() { close(sv_[1]); }
  FuzzMailPeer(const FuzzMailPeer&) = delete;
  FuzzMailPeer& operator=(const FuzzMailPeer&) = delete;

  // The client's end (the client owns it once connected on it).
  int ClientEnd() const { return sv_[0]; }

  template <class Client>
  static void Prepare(Client& c) {
    c.Settings.UserName = "anna";
    c.Settings.Password = "geheim";
    c.Settings.ReadTimeout = 1000;
    c.Settings.ReplyDeadline = 2000;
  }

 private:
  int sv_[2];
};
