/* kalvar-chat: the connect program of kalvar-rasd's peers file for modems
 * and ISDN adapters. pppd runs it with the tty as standard input and output;
 * kalvar-rasd has left the chat script on descriptor 5 and a pipe for the
 * result on descriptor 6. It runs chat on the script, lets chat report the
 * modem's CONNECT line (the link speed) to descriptor 6, adds "exit N" with
 * chat's status there and ends with that status, which pppd takes as the
 * connect script's. */
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#define CHAT_PROGRAM "/usr/sbin/chat"
#define SCRIPT_FD 5
#define RESULT_FD 6
/* chat's own status for a fault of its own. */
#define CHAT_FAILED 2

static void report(int status) {
  char line[32];
  int n = snprintf(line, sizeof line, "exit %d\n", status);
  if (n > 0) {
    ssize_t w;
    do {
      w = write(RESULT_FD, line, (size_t)n);
    } while (w < 0 && errno == EINTR);
  }
}

int main(void) {
  int status = CHAT_FAILED;
  pid_t pid;
  if (fcntl(SCRIPT_FD, F_GETFD) < 0 || fcntl(RESULT_FD, F_GETFD) < 0) {
    fprintf(stderr, "kalvar-chat: no chat script from kalvar-rasd\n");
    return 1;
  }
  pid = fork();
  if (pid < 0) {
    report(CHAT_FAILED);
    return CHAT_FAILED;
  }
  if (pid == 0) {
    execl(CHAT_PROGRAM, "chat", "-s", "-r", "/dev/fd/6", "-f", "/dev/fd/5", (char *)NULL);
    _exit(CHAT_FAILED);
  }
  close(SCRIPT_FD);
  for (;;) {
    int ws = 0;
    pid_t r = waitpid(pid, &ws, 0);
    if (r < 0 && errno == EINTR) continue;
    if (r == pid && WIFEXITED(ws)) status = WEXITSTATUS(ws);
    break;
  }
  report(status);
  return status;
}
