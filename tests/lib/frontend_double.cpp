/*
 * Starts the engine as a child process and plays the other end of its System V shared-memory
 * segments. ClaimIpcId picks an id, EngineProcess runs the program, and FrontEnd finds the
 * segments from a key file plus that id. Attach has to succeed before a method reads or writes a
 * block, because the pointers are null until then. Two words at the start of the status block
 * serve as spin locks shared with the engine: the one at byte 0 covers the status block, the one
 * at byte 4 the log buffer.
 */
#include "tests/lib/frontend_double.h"

#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

extern char** environ;

namespace vesk_test {

namespace {

// TakeLog accepts no record whose end lies beyond this many bytes.
constexpr size_t kLogUsable = 15000;

// The top byte is cast before its shift because a value of 0x80 or more would otherwise be shifted
// into the sign bit of an int. Bytes 01 02 00 00 give 513.
uint32_t Le32(const unsigned char* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }

void SleepMs(int ms) { usleep(static_cast<useconds_t>(ms) * 1000); }

// The offset must be a multiple of four, since atomic_ref needs an aligned word.
std::atomic_ref<uint32_t> WordRef(unsigned char* block, size_t offset) {
  return std::atomic_ref<uint32_t>(*reinterpret_cast<uint32_t*>(block + offset));
}

// Size 0 without IPC_CREAT makes shmget a pure lookup, so asking never creates a segment. A
// missing key file and a missing segment both give -1.
int SegmentId(const std::string& keyFile, int32_t id) {
  key_t key = ftok(keyFile.c_str(), id);
  if (key == -1) return -1;
  return shmget(key, 0, 0);
}

std::string StatusKeyFile() { return EnginePath(); }
std::string LogKeyFile() { return std::string(VESK_DIST_DIR) + "/.VeskLogBuffer"; }
std::string PageDataKeyFile() { return std::string(VESK_DIST_DIR) + "/.VeskPageDataBuffer"; }

}  // namespace

std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string MinimalConfig(const std::vector<std::string>& keyLines) {
  std::string text = "\xEF\xBB\xBF__7_01004 for Linux\r\n";
  for (const auto& line : keyLines) text += line + "\r\n";
  return text;
}

int32_t ClaimIpcId() {
  const char* tmp = getenv("TMPDIR");
  std::string folder = std::string(tmp != nullptr && tmp[0] != '\0' ? tmp : "/tmp") + "/vesk-ipc-ids-" +
                       std::to_string(getuid());
  mkdir(folder.c_str(), 0700);
  for (int32_t id = 100; id <= 255; ++id) {
    std::string lock = folder + "/" + std::to_string(id) + ".lock";
    // O_CLOEXEC keeps a spawned engine from inheriting the descriptor and holding the claim after
    // this process has ended.
    int fd = open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) continue;
    // The lock belongs to this one opening of the file, so a second claim in the same process is
    // refused too and moves on to the next id.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
      close(fd);
      continue;
    }
    if (SegmentId(StatusKeyFile(), id) >= 0) {  // an engine that did not claim it
      close(fd);
      continue;
    }
    return id;  // fd stays open: the claim lasts as long as the process
  }
  return -1;
}

std::string EnginePath() { return std::string(VESK_DIST_DIR) + "/" + EngineFileName(); }

EngineProcess::EngineProcess(const std::vector<std::string>& args, const std::string& stdoutPath,
                             const std::string& argv0) {
  std::string program = EnginePath();
  std::vector<std::string> owned = {argv0.empty() ? program : argv0};
  owned.insert(owned.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // argv points into the strings of owned, which must not change from here until the spawn.
  for (auto& a : owned) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, stdoutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // The pid is reset on failure so that Wait and the destructor see that there is no child.
  if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
  posix_spawn_file_actions_destroy(&actions);
}

EngineProcess::~EngineProcess() {
  if (pid_ > 0 && !reaped_) {
    // The kill is followed by a wait so that the child does not stay behind as a zombie.
    kill(pid_, SIGKILL);
    Wait();
  }
}

// The status is kept after the first successful wait, because a child can be reaped only once. A
// child that never started also gives -1.
int EngineProcess::Wait() {
  if (pid_ <= 0) return -1;
  if (!reaped_) {
    int raw = 0;
    if (waitpid(pid_, &raw, 0) == pid_) {
      reaped_ = true;
      status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    }
  }
  return status_;
}

bool EngineProcess::Exited() {
  if (reaped_) return true;
  int raw = 0;
  // With WNOHANG waitpid answers 0 while the child runs. Once it has ended, the status is stored
  // here for a later Wait.
  if (waitpid(pid_, &raw, WNOHANG) == pid_) {
    reaped_ = true;
    status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  }
  return reaped_;
}

int RunEngine(const std::vector<std::string>& args, const std::string& folder, std::string* output,
              const std::string& argv0) {
  std::string out = folder + "/stdout.txt";
  int status;
  {
    EngineProcess engine(args, out, argv0);
    status = engine.Wait();
  }
  if (output != nullptr) *output = ReadWholeFile(out);
  return status;
}

FrontEnd::FrontEnd(int32_t ipcId) : id_(ipcId) {}

FrontEnd::~FrontEnd() {
  // Detaching leaves the segments themselves in place.
  if (status_ != nullptr) shmdt(status_);
  if (log_ != nullptr) shmdt(log_);
}

bool FrontEnd::Attach() {
  int statusId = SegmentId(StatusKeyFile(), id_);
  int logId = SegmentId(LogKeyFile(), id_);
  if (statusId < 0 || logId < 0) return false;
  void* status = shmat(statusId, nullptr, 0);
  void* log = shmat(logId, nullptr, 0);
  // shmat reports failure as the address -1, not as null.
  if (status == reinterpret_cast<void*>(-1) || log == reinterpret_cast<void*>(-1)) return false;
  status_ = static_cast<unsigned char*>(status);
  log_ = static_cast<unsigned char*>(log);
  return true;
}

bool FrontEnd::StatusBlockExists() const { return SegmentId(StatusKeyFile(), id_) >= 0; }
bool FrontEnd::LogBufferExists() const { return SegmentId(LogKeyFile(), id_) >= 0; }

void FrontEnd::RemoveOrphanSegments() const {
  for (const std::string& file : {StatusKeyFile(), LogKeyFile(), PageDataKeyFile()}) {
    int id = SegmentId(file, id_);
    shmid_ds info{};
    if (id >= 0 && shmctl(id, IPC_STAT, &info) == 0 && info.shm_nattch == 0) shmctl(id, IPC_RMID, nullptr);
  }
}

// The lock is not recursive: calling Word or SendCommand while holding it would loop forever.
void FrontEnd::Lock() {
  for (;;) {
    // A failed exchange stores the current value in expected, so it is set to 0 again for each
    // try.
    uint32_t expected = 0;
    if (WordRef(status_, 0).compare_exchange_strong(expected, 1)) return;
    SleepMs(10);
  }
}

void FrontEnd::Unlock() { WordRef(status_, 0).store(0); }

uint32_t FrontEnd::WordUnlocked(size_t offset) { return Le32(status_ + offset); }

uint32_t FrontEnd::Word(size_t offset) {
  Lock();
  uint32_t value = WordUnlocked(offset);
  Unlock();
  return value;
}

void FrontEnd::WriteWordUnlocked(size_t offset, uint32_t value) {
  for (int i = 0; i < 4; ++i) status_[offset + i] = static_cast<unsigned char>(value >> (8 * i));
}

void FrontEnd::SendCommand(uint32_t command) {
  Lock();
  WriteWordUnlocked(kCommand, command);
  Unlock();
}

// Each poll takes the lock through Word and gives it up before sleeping, which lets the engine
// change the word in between. The caller must not hold the lock.
bool FrontEnd::WaitForWord(size_t offset, uint32_t value) {
  for (int i = 0; i < 1500; ++i) {
    if (Word(offset) == value) return true;
    SleepMs(20);
  }
  return false;
}

bool FrontEnd::WaitForHeartbeatAbove(uint32_t value) {
  for (int i = 0; i < 1500; ++i) {
    if (Word(kHeartbeat) > value) return true;
    SleepMs(20);
  }
  return false;
}

std::vector<std::string> FrontEnd::TakeLog() {
  std::vector<std::string> texts;
  for (;;) {
    uint32_t expected = 0;
    if (WordRef(status_, 4).compare_exchange_strong(expected, 1)) break;
    SleepMs(10);
  }
  size_t offset = 0;
  while (offset + 16 <= kLogUsable) {
    // A record is a 16-byte header that begins with the text length, then the text. With length 5
    // at offset 0 the text fills bytes 16 to 20 and the next record starts at 21.
    uint32_t length = Le32(log_ + offset);
    // A zero length ends the list. At offset 14980 a length of 4 ends exactly at 15000 and is
    // taken, while 5 would end at 15001 and stops the loop.
    if (length == 0 || offset + 16 + length > kLogUsable) break;
    texts.emplace_back(reinterpret_cast<char*>(log_ + offset + 16), length);
    offset += 16 + length;
  }
  // A zero first length marks the buffer as empty. This is done before the lock is released, so
  // that a record written afterwards is not wiped.
  memset(log_, 0, 4);
  WordRef(status_, 4).store(0);
  return texts;
}

}  // namespace vesk_test
