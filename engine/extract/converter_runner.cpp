/*
 * Starts one program, watches it until it ends, runs out of time or fills its output file, then
 * kills the processes it left. RunChildProcess drives this: it opens the output file and the
 * capture pipe, and SpawnSetup wires them to the child. Its loop turns between waitpid, the file
 * size, the deadline and a poll that feeds Drain. EndLeftovers spares what Descendants listed
 * earlier, so that list has to be taken before the spawn and the cleanup has to follow it.
 */
#include "engine/extract/converter_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <dirent.h>
#include <sys/pidfd.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <utility>

extern char** environ;

namespace {

// Errors with which posix_spawn reports that the program could not be
// executed, as opposed to a child that could not be made at all.
bool IsExecFailure(int error) {
  switch (error) {
    case ENOENT:
    case EACCES:
    case ENOEXEC:
    case ENOTDIR:
    case ELOOP:
    case ENAMETOOLONG:
    case EPERM:
    case ETXTBSY:
    case EISDIR:
    case ELIBBAD: return true;
    default: return false;
  }
}

// Owns the spawn attribute and file-action objects.
class SpawnSetup {
 public:
  SpawnSetup() {
    attrOk_ = posix_spawnattr_init(&attr_) == 0;
    actionsOk_ = posix_spawn_file_actions_init(&actions_) == 0;
  }
  ~SpawnSetup() {
    if (attrOk_) posix_spawnattr_destroy(&attr_);
    if (actionsOk_) posix_spawn_file_actions_destroy(&actions_);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;

  bool Prepare(int stdoutFd, int stderrFd) {
    if (!attrOk_ || !actionsOk_) return false;
    sigset_t none;
    sigset_t defaults;
    // Blocked and ignored signals both survive exec, so without these resets a converter could
    // inherit settings that keep SIGPIPE or SIGTERM from ending it.
    sigemptyset(&none);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGTERM);
    sigaddset(&defaults, SIGCHLD);
    // Group 0 makes the child the leader of a new group whose id is its own pid, which is what
    // lets RunChildProcess reach the whole group with kill(-pid).
    if (posix_spawnattr_setflags(&attr_, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF) != 0 ||
        posix_spawnattr_setpgroup(&attr_, 0) != 0 || posix_spawnattr_setsigmask(&attr_, &none) != 0 ||
        posix_spawnattr_setsigdefault(&attr_, &defaults) != 0) {
      return false;
    }
    if (stdoutFd >= 0 && posix_spawn_file_actions_adddup2(&actions_, stdoutFd, STDOUT_FILENO) != 0) return false;
    if (stderrFd >= 0 && posix_spawn_file_actions_adddup2(&actions_, stderrFd, STDERR_FILENO) != 0) return false;
    // File actions run in the order they were added, so the close comes last: the descriptors
    // duplicated above usually lie above 2 and would be gone before dup2 could use them.
    return posix_spawn_file_actions_addclosefrom_np(&actions_, STDERR_FILENO + 1) == 0;
  }

  const posix_spawnattr_t* attr() const { return &attr_; }
  const posix_spawn_file_actions_t* actions() const { return &actions_; }

 private:
  posix_spawnattr_t attr_{};
  posix_spawn_file_actions_t actions_{};
  bool attrOk_ = false;
  bool actionsOk_ = false;
};

// Sole owner of a descriptor; a negative value stands for none, so it can also hold an output file
// that was not asked for.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  void Reset() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

ChildOutcome FromStatus(int status) {
  ChildOutcome outcome;
  if (WIFEXITED(status)) {
    outcome.end = ChildOutcome::End::Exited;
    outcome.exitStatus = WEXITSTATUS(status);
  } else {
    outcome.end = ChildOutcome::End::Signaled;
  }
  return outcome;
}

// Blocking wait; false when the child's end cannot be awaited.
bool WaitBlocking(pid_t pid, int* status) {
  for (;;) {
    if (waitpid(pid, status, 0) == pid) return true;
    if (errno != EINTR) return false;
  }
}

int64_t FileSize(const std::string& path) {
  struct stat st {};
  // The -1 for an empty path or a failed stat lies below any limit in force, so the size tests in
  // RunChildProcess do not fire.
  return !path.empty() && stat(path.c_str(), &st) == 0 ? static_cast<int64_t>(st.st_size) : -1;
}

// The children of pid, from the "children" lists of its threads; false
// when the system keeps no such lists.
bool ChildrenOf(pid_t pid, std::vector<pid_t>* out) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/task", static_cast<int>(pid));
  DIR* tasks = opendir(path);
  if (tasks == nullptr) return false;
  bool listed = false;
  while (const dirent* entry = readdir(tasks)) {
    if (entry->d_name[0] == '.') continue;
    const std::string file = std::string(path) + "/" + entry->d_name + "/children";
    const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    listed = true;
    std::string text;
    char buffer[4096];
    ssize_t got = 0;
    while ((got = read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(got));
    close(fd);
    const char* at = text.c_str();
    char* end = nullptr;
    // The list is numbers parted by spaces: "812 815 " gives 812, then 815, and at the last space
    // strtol finds no digits and sets end back to at, which stops the loop.
    for (long child = std::strtol(at, &end, 10); end != at; child = std::strtol(at, &end, 10)) {
      out->push_back(static_cast<pid_t>(child));
      at = end;
    }
  }
  closedir(tasks);
  return listed;
}

// The parent of pid from its stat line ("pid (name) state parent ...",
// the name ending at the last ')'); -1 when unknown.
pid_t ParentOf(const char* pidText) {
  const std::string path = std::string("/proc/") + pidText + "/stat";
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  char text[512];
  const ssize_t got = read(fd, text, sizeof text - 1);
  close(fd);
  if (got <= 0) return -1;
  text[got] = '\0';
  // The name may hold spaces and brackets itself: in "42 (a) b) S 7" the last bracket is the one
  // before S, so the parent read is 7.
  const char* close = std::strrchr(text, ')');
  char state = 0;
  long parent = 0;
  if (close == nullptr || std::sscanf(close + 1, " %c %ld", &state, &parent) != 2) return -1;
  return static_cast<pid_t>(parent);
}

// Every process below this one: the engine's children and theirs.
std::vector<pid_t> Descendants() {
  std::vector<pid_t> found{getpid()};
  bool listed = true;
  // The list is its own work queue: with engine 10, child 20 and grandchild 30 it grows from 10 to
  // 10, 20 and then 10, 20, 30. It is indexed because the insert may move its storage.
  for (size_t i = 0; i < found.size() && listed; ++i) {
    std::vector<pid_t> children;
    // Failure counts for the engine itself alone, at index 0; a process further down may have
    // exited since it was found.
    listed = ChildrenOf(found[i], &children) || i > 0;
    found.insert(found.end(), children.begin(), children.end());
  }
  if (!listed) {
    // No children lists: walk every process's parent.
    std::vector<std::pair<pid_t, pid_t>> parents;
    if (DIR* proc = opendir("/proc")) {
      while (const dirent* entry = readdir(proc)) {
        char* end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        if (pid > 0 && *end == '\0') parents.emplace_back(static_cast<pid_t>(pid), ParentOf(entry->d_name));
      }
      closedir(proc);
    }
    found.assign(1, getpid());
    for (size_t i = 0; i < found.size(); ++i) {
      for (const auto& [pid, parent] : parents) {
        if (parent == found[i]) found.push_back(pid);
      }
    }
  }
  found.erase(found.begin());
  return found;
}

// The engine adopts whatever a converter leaves behind, so that a child in
// a session of its own can still be found and ended.
void BecomeSubreaper() {
  // The static makes the call happen once per process. It has to precede the spawn, since orphans
  // go to a subreaper only once it is set.
  static const bool done = prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) == 0;
  (void)done;
}

// Kills every process below the engine that was not there before the run
// and reaps those that become its children.
void EndLeftovers(const std::vector<pid_t>& before) {
  // One round may not do: a process can fork while the list is being made, and the children of a
  // killed one pass to the engine and show up in the next list.
  for (int round = 0; round < 100; ++round) {
    std::vector<pid_t> left;
    for (pid_t pid : Descendants()) {
      if (std::find(before.begin(), before.end(), pid) == before.end()) left.push_back(pid);
    }
    if (left.empty()) return;
    for (pid_t pid : left) kill(pid, SIGKILL);
    for (pid_t pid : left) {
      int status = 0;
      waitpid(pid, &status, 0);  // only our own children; others go on to their parents
    }
    if (round > 0) {
      timespec pause{0, 2 * 1000 * 1000};
      nanosleep(&pause, nullptr);
    }
  }
}

// Keeps the first bytes read from the capture pipe and drops the rest.
void Drain(int fd, std::string* captured, size_t keep) {
  char buffer[65536];
  for (;;) {
    const ssize_t got = read(fd, buffer, sizeof buffer);
    // The descriptor must be non-blocking: an emptied pipe then ends the loop with EAGAIN, while a
    // blocking one would stop here as long as a writer holds it open.
    if (got <= 0) return;
    if (captured->size() < keep) {
      // With keep 4096 and 4000 bytes held, a read of 500 adds 96; the size test above keeps the
      // subtraction from wrapping.
      captured->append(buffer, std::min(static_cast<size_t>(got), keep - captured->size()));
    }
  }
}

}  // namespace

std::string PathArgument(const char* path) {
  if (path == nullptr) return {};
  if (path[0] == '-') return std::string("./") + path;
  return path;
}

ChildOutcome RunChildProcess(const std::vector<std::string>& argv, const std::string& stdoutPath,
                             const ChildLimits& limits) {
  ChildOutcome failed;
  if (argv.empty()) {
    failed.error = EINVAL;
    return failed;
  }
  int outFd = -1;
  if (!stdoutPath.empty()) {
    unlink(stdoutPath.c_str());
    // A name that comes back between the unlink and this open makes O_EXCL fail, and the run ends
    // with outputNotCreated.
    outFd = open(stdoutPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (outFd < 0) {
      failed.error = errno;
      failed.outputNotCreated = true;
      return failed;
    }
  }
  const Fd outHolder(outFd);
  int pipeFds[2];
  if (pipe2(pipeFds, O_CLOEXEC) != 0) {
    failed.error = errno;
    return failed;
  }
  const Fd readEnd(pipeFds[0]);
  Fd writeEnd(pipeFds[1]);

  SpawnSetup setup;
  if (!setup.Prepare(outFd >= 0 ? outFd : pipeFds[1], pipeFds[1])) {
    failed.error = EINVAL;
    return failed;
  }
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  BecomeSubreaper();
  const std::vector<pid_t> before = Descendants();
  pid_t pid = -1;
  const int spawnError = posix_spawn(&pid, args[0], setup.actions(), setup.attr(), args.data(), environ);
  // While the engine holds its own write end, the pipe reports no hang-up, even after the last
  // child has closed it.
  writeEnd.Reset();
  if (spawnError != 0) {
    if (IsExecFailure(spawnError)) {
      ChildOutcome outcome;
      outcome.end = ChildOutcome::End::Exited;
      outcome.exitStatus = 127;
      return outcome;
    }
    failed.error = spawnError;
    return failed;
  }
  // No file the child writes may grow past the limit; the size is watched
  // as well, for a write made before the limit took hold.
  if (limits.maxOutputBytes >= 0) {
    const rlimit size{static_cast<rlim_t>(limits.maxOutputBytes), static_cast<rlim_t>(limits.maxOutputBytes)};
    prlimit(pid, RLIMIT_FSIZE, &size, nullptr);
  }

  // This affects the read end alone; the write end is an open file description of its own, so the
  // child's writes still block when the pipe is full.
  fcntl(readEnd.get(), F_SETFL, O_NONBLOCK);
  // The pidfd becomes readable when the child ends and wakes the poll at once. If it cannot be
  // had, poll skips the negative descriptor and the end is noticed at the next tick.
  const int pidfd = pidfd_open(pid, 0);
  const Fd pidHolder(pidfd);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limits.timeoutMs);
  std::string captured;
  bool pipeOpen = true;
  int status = 0;
  enum class Why { Ended, TimedOut, TooLarge, WaitFailed } why = Why::Ended;
  for (;;) {
    const pid_t got = waitpid(pid, &status, WNOHANG);
    if (got == pid) break;
    if (got < 0 && errno != EINTR) {
      why = Why::WaitFailed;
      break;
    }
    if (limits.maxOutputBytes >= 0 && FileSize(limits.outputPath) >= limits.maxOutputBytes) {
      why = Why::TooLarge;
      break;
    }
    // Waking about every 50 ms keeps the file size under watch. Near the deadline the wait is cut
    // down: a quiet child with a time-out of 120 ms is given about 50, 50 and 20.
    int wait = 50;
    if (limits.timeoutMs > 0) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
      if (left <= 0) {
        why = Why::TimedOut;
        break;
      }
      wait = static_cast<int>(std::min<int64_t>(left, wait));
    }
    pollfd watched[2] = {{pidfd, POLLIN, 0}, {pipeOpen ? readEnd.get() : -1, POLLIN, 0}};
    poll(watched, 2, wait);
    if (pipeOpen && (watched[1].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
      Drain(readEnd.get(), &captured, limits.captureBytes);
      // POLLHUP without POLLIN means the writers are gone and nothing is left to read. Watching on
      // would make each poll return at once and turn this into a busy loop.
      if ((watched[1].revents & POLLIN) == 0) pipeOpen = false;
    }
  }
  if (why != Why::Ended && why != Why::WaitFailed) {
    // The kill comes before the wait, while pid is still unreaped and cannot be given to another
    // process.
    kill(-pid, SIGKILL);
    WaitBlocking(pid, &status);
  }
  // Saved here because Drain and EndLeftovers may change errno.
  const int waitError = errno;
  Drain(readEnd.get(), &captured, limits.captureBytes);
  EndLeftovers(before);

  ChildOutcome outcome;
  if (why == Why::WaitFailed) {
    failed.error = waitError;
    failed.captured = captured;
    return failed;
  }
  if (why == Why::Ended) outcome = FromStatus(status);
  if (why == Why::TimedOut) outcome.end = ChildOutcome::End::TimedOut;
  // Measured once more, as the file may have reached the limit just before a normal end. Reaching
  // it is enough, because RLIMIT_FSIZE stops a file at the limit: with 1000, a file of 1000 bytes
  // counts as too large and one of 999 passes.
  if (why == Why::TooLarge || (limits.maxOutputBytes >= 0 && FileSize(limits.outputPath) >= limits.maxOutputBytes)) {
    outcome.end = ChildOutcome::End::OutputTooLarge;
  }
  if (outcome.end == ChildOutcome::End::OutputTooLarge && !limits.outputPath.empty()) {
    unlink(limits.outputPath.c_str());
  }
  outcome.captured = std::move(captured);
  return outcome;
}
