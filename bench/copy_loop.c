/* The per-byte yardstick: the floor's file work plus a plain copy of every
   byte, one at a time, from the input buffer to the output buffer.  Built
   with loop-to-memcpy conversion and vectorising off so that the loop stays
   a byte loop. */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

static char in[4 << 20];
static char out[4 << 20];

static void rewrite(const char *name) {
  size_t size = 0;
  ssize_t got;
  int fd = open(name, O_RDONLY);
  if (fd < 0) _exit(1);
  while ((got = read(fd, in + size, sizeof in - size)) > 0) size += (size_t)got;
  close(fd);
  for (size_t i = 0; i < size; ++i) out[i] = in[i];
  fd = open(name, O_WRONLY | O_TRUNC);
  if (fd < 0 || write(fd, out, size) != (ssize_t)size) _exit(1);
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
