/* Preloaded into the program by the end-to-end tests: every setenv, unsetenv, putenv and clearenv call that
 * changes the environment while the process has more than one thread is written to the file named by
 * MR_ENV_WATCH_LOG, one line each ("pid call name threads=N"). A call that changes nothing (unsetenv of a
 * variable that is not there, setenv of the value it has) writes nothing to the environment and is left out.
 * Built by the test that uses it. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static int thread_count(void) {
  char buf[4096];
  int fd = open("/proc/self/status", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  ssize_t n = read(fd, buf, sizeof buf - 1);
  close(fd);
  if (n <= 0) return -1;
  buf[n] = '\0';
  const char* at = strstr(buf, "\nThreads:");
  return at ? atoi(at + 9) : -1;
}

static void note(const char* call, const char* name) {
  int threads = thread_count();
  if (threads == 1) return;
  const char* path = getenv("MR_ENV_WATCH_LOG");
  if (!path) return;
  int fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return;
  char line[512];
  int len = snprintf(line, sizeof line, "%d %s %.200s threads=%d\n", (int)getpid(), call, name ? name : "", threads);
  if (len > 0) (void)!write(fd, line, (size_t)len < sizeof line ? (size_t)len : sizeof line - 1);
  close(fd);
}

int setenv(const char* name, const char* value, int overwrite) {
  static int (*real)(const char*, const char*, int);
  if (!real) real = (int (*)(const char*, const char*, int))dlsym(RTLD_NEXT, "setenv");
  const char* now = getenv(name);
  if (!now || (overwrite && strcmp(now, value) != 0)) note("setenv", name);
  return real(name, value, overwrite);
}

int unsetenv(const char* name) {
  static int (*real)(const char*);
  if (!real) real = (int (*)(const char*))dlsym(RTLD_NEXT, "unsetenv");
  if (getenv(name)) note("unsetenv", name);
  return real(name);
}

int putenv(char* string) {
  static int (*real)(char*);
  if (!real) real = (int (*)(char*))dlsym(RTLD_NEXT, "putenv");
  note("putenv", string);
  return real(string);
}

int clearenv(void) {
  static int (*real)(void);
  if (!real) real = (int (*)(void))dlsym(RTLD_NEXT, "clearenv");
  note("clearenv", "");
  return real();
}
