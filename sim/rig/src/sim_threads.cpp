/*
 * Answers from the kernel's entries under /proc/self/task, reading comm for a thread's name and
 * stat for its state; nothing is cached, so an answer holds only for the moment of the call.
 */
#include "sim_threads.h"

#include <dirent.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace sim {

pid_t thread_named(const char *name) {
  DIR *dir = opendir("/proc/self/task");
  if (!dir) return 0;
  // Room for 15 characters, as the kernel keeps them: "CONTROLLER_TOUCH" is looked up as
  // "CONTROLLER_TOUC".
  char wanted[16];
  std::snprintf(wanted, sizeof wanted, "%s", name);
  pid_t found = 0;
  while (dirent *e = readdir(dir)) {
    if (e->d_name[0] == '.') continue;
    char path[300], comm[32] = {0};
    std::snprintf(path, sizeof path, "/proc/self/task/%s/comm", e->d_name);
    FILE *in = std::fopen(path, "r");
    // The thread may have ended since the directory was read.
    if (!in) continue;
    if (std::fgets(comm, sizeof comm, in)) {
      comm[std::strcspn(comm, "\n")] = '\0';
      const pid_t tid = static_cast<pid_t>(std::atoi(e->d_name));
      // Ids normally grow, so the highest counts as the newest.
      if (std::strcmp(comm, wanted) == 0 && tid > found) found = tid;
    }
    std::fclose(in);
  }
  closedir(dir);
  return found;
}

bool thread_sleeping(pid_t tid) {
  char path[64], stat[512];
  std::snprintf(path, sizeof path, "/proc/self/task/%d/stat", static_cast<int>(tid));
  FILE *in = std::fopen(path, "r");
  if (!in) return false;
  size_t n = std::fread(stat, 1, sizeof stat - 1, in);
  std::fclose(in);
  stat[n] = '\0';
  /* The state follows the name, which may hold blanks and parentheses. */
  const char *close = std::strrchr(stat, ')');
  // Only state S passes; R (running) and D (uninterruptible wait) give false.
  return close && close[1] == ' ' && close[2] == 'S';
}

pid_t this_thread_id() { return static_cast<pid_t>(syscall(SYS_gettid)); }

}  // namespace sim
