/* Times two commands side by side: PAIRS pairs of runs, the two commands
   taking turns at going first, each run starting from the input files as
   they were (they are written back from SOURCEDIR before every run, outside
   the timed part).  A run is timed from just before the spawn to the end of
   the wait, with standard input and output on /dev/null.

   Prints shell assignments: the median wall time of each command in
   microseconds, the median and the 10th and 90th percentiles of the
   pairwise ratios A/B, and each command's exit status (which must be the
   same in every run).

   usage: pairs PAIRS WARMUP WORKDIR SOURCEDIR FILE... -- A [ARG...] -- B [ARG...] */
#define _GNU_SOURCE
#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char **environ;

struct file {
  const char *name;
  char *data;
  size_t size;
};

static struct file files[16];
static int file_count;
static int devnull;

static void die(const char *what) {
  perror(what);
  exit(2);
}

static void load(const char *dir, const char *name) {
  char path[4096];
  snprintf(path, sizeof path, "%s/%s", dir, name);
  int fd = open(path, O_RDONLY);
  if (fd < 0) die(path);
  off_t size = lseek(fd, 0, SEEK_END);
  lseek(fd, 0, SEEK_SET);
  struct file *f = &files[file_count++];
  f->name = name;
  f->data = malloc((size_t)size + 1);
  f->size = 0;
  ssize_t got;
  while ((got = read(fd, f->data + f->size, (size_t)size + 1 - f->size)) > 0) f->size += (size_t)got;
  close(fd);
}

static void restore(void) {
  for (int i = 0; i < file_count; ++i) {
    int fd = open(files[i].name, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || write(fd, files[i].data, files[i].size) != (ssize_t)files[i].size) die(files[i].name);
    close(fd);
  }
}

static double now_us(void) {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (double)ts.tv_sec * 1e6 + (double)ts.tv_nsec / 1e3;
}

/* One timed run; returns microseconds and stores the exit status. */
static double run(char **argv, int *status) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, devnull, 0);
  posix_spawn_file_actions_adddup2(&actions, devnull, 1);
  restore();
  pid_t pid;
  int wstatus;
  double start = now_us();
  if (posix_spawn(&pid, argv[0], &actions, NULL, argv, environ) != 0) die(argv[0]);
  if (waitpid(pid, &wstatus, 0) != pid) die("waitpid");
  double end = now_us();
  posix_spawn_file_actions_destroy(&actions);
  *status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
  return end - start;
}

static int compare(const void *a, const void *b) {
  double x = *(const double *)a, y = *(const double *)b;
  return (x > y) - (x < y);
}

static double percentile(double *v, int n, double p) {
  qsort(v, (size_t)n, sizeof *v, compare);
  return v[(int)(p * (n - 1) + 0.5)];
}

static void check(int expected, int seen, const char *which) {
  if (seen != expected) {
    fprintf(stderr, "pairs: command %s ended with %d, earlier with %d\n", which, seen, expected);
    exit(2);
  }
}

int main(int argc, char **argv) {
  if (argc < 8) {
    fprintf(stderr, "usage: pairs PAIRS WARMUP WORKDIR SOURCEDIR FILE... -- A [ARG...] -- B [ARG...]\n");
    return 2;
  }
  int pairs = atoi(argv[1]), warmup = atoi(argv[2]);
  const char *workdir = argv[3], *sourcedir = argv[4];
  int i = 5;
  for (; i < argc && strcmp(argv[i], "--") != 0; ++i) load(sourcedir, argv[i]);
  char **a = &argv[++i];
  for (; i < argc && strcmp(argv[i], "--") != 0; ++i) {
  }
  if (i >= argc || pairs < 1) {
    fprintf(stderr, "pairs: two commands are needed\n");
    return 2;
  }
  argv[i] = NULL;
  char **b = &argv[i + 1];
  if (chdir(workdir) != 0) die(workdir);
  devnull = open("/dev/null", O_RDWR);
  if (devnull < 0) die("/dev/null");

  int status_a, status_b, s;
  run(a, &status_a);
  run(b, &status_b);
  for (int k = 0; k < warmup; ++k) {
    run(a, &s), check(status_a, s, "A");
    run(b, &s), check(status_b, s, "B");
  }
  double *ta = malloc(sizeof(double) * (size_t)pairs);
  double *tb = malloc(sizeof(double) * (size_t)pairs);
  double *ratio = malloc(sizeof(double) * (size_t)pairs);
  for (int k = 0; k < pairs; ++k) {
    if (k % 2 == 0) {
      ta[k] = run(a, &s), check(status_a, s, "A");
      tb[k] = run(b, &s), check(status_b, s, "B");
    } else {
      tb[k] = run(b, &s), check(status_b, s, "B");
      ta[k] = run(a, &s), check(status_a, s, "A");
    }
    ratio[k] = ta[k] / tb[k];
  }
  printf("wall_a_us=%.1f\n", percentile(ta, pairs, 0.5));
  printf("wall_b_us=%.1f\n", percentile(tb, pairs, 0.5));
  printf("ratio_median=%.3f\n", percentile(ratio, pairs, 0.5));
  printf("ratio_p10=%.3f\n", percentile(ratio, pairs, 0.1));
  printf("ratio_p90=%.3f\n", percentile(ratio, pairs, 0.9));
  printf("status_a=%d\nstatus_b=%d\n", status_a, status_b);
  return 0;
}
