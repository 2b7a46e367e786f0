/* The least a run can cost: the same file work as the editor's common case,
   done with bare system calls and nothing else.  Reads DOOR.SYS and
   USERINFO.DAT whole, writes each back in place, and looks for QUELL.CFG and
   QUELL.DAT.  Runs in the drop directory. */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

static char buffer[4 << 20];

static void rewrite(const char *name) {
  size_t size = 0;
  ssize_t got;
  int fd = open(name, O_RDONLY);
  if (fd < 0) _exit(1);
  while ((got = read(fd, buffer + size, sizeof buffer - size)) > 0) size += (size_t)got;
  close(fd);
  fd = open(name, O_WRONLY | O_TRUNC);
  if (fd < 0 || write(fd, buffer, size) != (ssize_t)size) _exit(1);
  close(fd);
}

int main(void) {
  struct stat st;
  stat("QUELL.CFG", &st);
  rewrite("DOOR.SYS");
  rewrite("USERINFO.DAT");
  stat("QUELL.DAT", &st);
  return 0;
}
