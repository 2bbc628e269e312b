/* kalvar-status.so: a pppd plugin that tells kalvar-rasd how its link goes.
 *
 * It adds the option "status-fd N" and writes one line per event to that
 * descriptor, each ending with pppd's exit status so far:
 *
 *   phase N status=S
 *   auth-up status=S
 *   ip-up LOCAL PEER DNS1 DNS2 IFNAME status=S
 *   ip-down status=S
 *   exit status=S
 *
 * The service reads states and addresses from here and never from pppd's
 * log, whose wording is not an interface. */
#include <arpa/inet.h>
#include <errno.h>
#include <stdio.h>
#include <unistd.h>

/* pppd.h defines what the other two use. */
/* clang-format off */
#include "pppd.h"
#include "fsm.h"
#include "ipcp.h"
/* clang-format on */

char pppd_version[] = VERSION;

static int status_fd = -1;

static option_t kalvar_options[] = {
    {"status-fd", o_int, &status_fd, "Descriptor for kalvar-rasd's status lines", OPT_PRIO, NULL, 0,
     0, NULL, 0, 0},
    {NULL, 0, NULL, NULL, 0, NULL, 0, 0, NULL, 0, 0}};

static void put_line(const char *text) {
  char line[256];
  int n;
  size_t done = 0;
  if (status_fd < 0) return;
  n = snprintf(line, sizeof line, "%s status=%d\n", text, status);
  if (n <= 0 || (size_t)n >= sizeof line) return;
  /* A pipe write this short is atomic; a reader that has gone must not stop
   * pppd (it ignores SIGPIPE while running). */
  while (done < (size_t)n) {
    ssize_t w = write(status_fd, line + done, (size_t)n - done);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return;
    done += (size_t)w;
  }
}

static const char *address(u_int32_t a, char *buf) {
  struct in_addr in;
  in.s_addr = a;
  return inet_ntop(AF_INET, &in, buf, INET_ADDRSTRLEN) ? buf : "0.0.0.0";
}

static void on_phase(void *arg, int phase) {
  char text[32];
  (void)arg;
  snprintf(text, sizeof text, "phase %d", phase);
  put_line(text);
}

static void on_auth_up(void *arg, int unused) {
  (void)arg;
  (void)unused;
  put_line("auth-up");
}

static void on_ip_up(void *arg, int unused) {
  char text[160], a[INET_ADDRSTRLEN], b[INET_ADDRSTRLEN], c[INET_ADDRSTRLEN], d[INET_ADDRSTRLEN];
  ipcp_options *go = &ipcp_gotoptions[0], *ho = &ipcp_hisoptions[0];
  (void)arg;
  (void)unused;
  snprintf(text, sizeof text, "ip-up %s %s %s %s %s", address(go->ouraddr, a),
           address(ho->hisaddr, b), address(go->dnsaddr[0], c), address(go->dnsaddr[1], d),
           ifname[0] ? ifname : "none");
  put_line(text);
}

static void on_ip_down(void *arg, int unused) {
  (void)arg;
  (void)unused;
  put_line("ip-down");
}

static void on_exit_notify(void *arg, int unused) {
  (void)arg;
  (void)unused;
  put_line("exit");
}

void plugin_init(void) {
  add_options(kalvar_options);
  add_notifier(&phasechange, on_phase, NULL);
  add_notifier(&auth_up_notifier, on_auth_up, NULL);
  add_notifier(&ip_up_notifier, on_ip_up, NULL);
  add_notifier(&ip_down_notifier, on_ip_down, NULL);
  add_notifier(&exitnotify, on_exit_notify, NULL);
}
