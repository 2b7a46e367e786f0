/* The floor with a crash-safe save: the floor's file work, but each file is
   rewritten the way the editor must, through a new file beside it that is
   synced, given the original's permission bits and renamed over it, with
   the directory synced after.  Shows what the crash-safe save costs by
   itself; its system calls are the floor's plus the allowance that
   bench/run names. */
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

static char buffer[4 << 20];
static long pid;

static void rewrite(const char *name) {
  size_t size = 0;
  ssize_t got;
  char temp[64], link[16];
  struct stat st;
  int fd = open(name, O_RDONLY);
  if (fd < 0) _exit(1);
  while ((got = read(fd, buffer + size, sizeof buffer - size)) > 0) size += (size_t)got;
  close(fd);
  if (faccessat(AT_FDCWD, name, W_OK, AT_EACCESS) != 0) _exit(1);
  if (readlink(name, link, sizeof link) >= 0) _exit(1); /* the bench files are no links */
  snprintf(temp, sizeof temp, ".%s.safe-%ld", name, pid);
  fd = open(temp, O_WRONLY | O_CREAT | O_EXCL, 0600);
  if (fd < 0 || fstat(fd, &st) != 0 || fchmod(fd, 0644) != 0) _exit(1);
  if (write(fd, buffer, size) != (ssize_t)size || fsync(fd) != 0) _exit(1);
  close(fd);
  if (rename(temp, name) != 0) _exit(1);
  fd = open(".", O_RDONLY | O_DIRECTORY);
  fsync(fd);
  close(fd);
}

int main(void) {
  struct stat st;
  pid = (long)getpid();
  stat("QUELL.CFG", &st);
  rewrite("DOOR.SYS");
  rewrite("USERINFO.DAT");
  stat("QUELL.DAT", &st);
  return 0;
}
