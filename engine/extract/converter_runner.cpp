#include "engine/extract/converter_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/pidfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <ctime>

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
    case ELIBBAD:
      return true;
    default:
      return false;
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

  bool Prepare(int stdoutFd) {
    if (!attrOk_ || !actionsOk_) return false;
    sigset_t none;
    sigset_t defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGTERM);
    sigaddset(&defaults, SIGCHLD);
    if (posix_spawnattr_setflags(&attr_, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK |
                                             POSIX_SPAWN_SETSIGDEF) != 0 ||
        posix_spawnattr_setpgroup(&attr_, 0) != 0 || posix_spawnattr_setsigmask(&attr_, &none) != 0 ||
        posix_spawnattr_setsigdefault(&attr_, &defaults) != 0) {
      return false;
    }
    if (stdoutFd >= 0 && posix_spawn_file_actions_adddup2(&actions_, stdoutFd, STDOUT_FILENO) != 0) return false;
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

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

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

// Waits at most timeoutMs; answers 1 ended, 0 still running, -1 failure.
int WaitWithTimeout(pid_t pid, int timeoutMs, int* status) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  const int pidfd = pidfd_open(pid, 0);
  const Fd holder(pidfd);
  for (;;) {
    const pid_t got = waitpid(pid, status, WNOHANG);
    if (got == pid) return 1;
    if (got < 0 && errno != EINTR) return -1;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) return 0;
    if (pidfd >= 0) {
      pollfd p{pidfd, POLLIN, 0};
      poll(&p, 1, static_cast<int>(left));
    } else {
      // No process descriptors on this kernel: poll the child's state.
      timespec pause{0, 5 * 1000 * 1000};
      nanosleep(&pause, nullptr);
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
                             int timeoutMs) {
  ChildOutcome failed;
  if (argv.empty()) {
    failed.error = EINVAL;
    return failed;
  }
  int outFd = -1;
  if (!stdoutPath.empty()) {
    unlink(stdoutPath.c_str());
    outFd = open(stdoutPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (outFd < 0) {
      failed.error = errno;
      failed.outputNotCreated = true;
      return failed;
    }
  }
  const Fd outHolder(outFd);

  SpawnSetup setup;
  if (!setup.Prepare(outFd)) {
    failed.error = EINVAL;
    return failed;
  }
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  pid_t pid = -1;
  const int spawnError = posix_spawn(&pid, args[0], setup.actions(), setup.attr(), args.data(), environ);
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

  int status = 0;
  if (timeoutMs > 0) {
    const int waited = WaitWithTimeout(pid, timeoutMs, &status);
    if (waited == 0) {
      kill(-pid, SIGKILL);
      WaitBlocking(pid, &status);
      ChildOutcome outcome;
      outcome.end = ChildOutcome::End::TimedOut;
      return outcome;
    }
    if (waited < 0) {
      failed.error = errno;
      return failed;
    }
  } else if (!WaitBlocking(pid, &status)) {
    failed.error = errno;
    return failed;
  }
  return FromStatus(status);
}
