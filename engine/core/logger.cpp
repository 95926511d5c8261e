/*
 * Builds, counts and routes the engine's messages. The formatting helpers and LogSkippedFile make
 * a bounded text and end in LogMessage, which holds the global mutex while it updates the run
 * counters, cleans the text and calls the current sink. With the engine's logger as sink,
 * OutputLogger::Log then serves the shared buffer, the console and the file in that order, under
 * its own lock. CreateLogger installs that sink; until one is set, messages reach no output
 * through LogMessage.
 */
#include "engine/core/logger.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <exception>

#include "engine/core/engine_config.h"
#include "engine/core/run_statistics.h"
#include "engine/core/shared_memory.h"
#include "engine/core/url_util.h"
#include "layout/byte_order.h"

namespace {

// Not recursive, and held while the sink runs: code reached from a sink's Log must not call
// LogMessage. Failures to open the log file are therefore printed and not logged.
std::mutex g_logMutex;  // serialises every message of the process
// Not owned: replacing the sink does not delete the former one.
LoggerInterface* g_logSink = nullptr;
// The logger under its concrete type, which gives access to setters that LoggerInterface lacks.
// SetLogSink does not change it.
OutputLogger* g_engineLogger = nullptr;

// Uses localtime_r with a local struct because threads would otherwise share the library's static
// one. A result that does not fit 64 bytes makes strftime return 0 and gives an empty string.
std::string FormatTime(time_t t, const char* format) {
  tm local{};
  localtime_r(&t, &local);
  char text[64];
  size_t n = strftime(text, sizeof text, format, &local);
  return std::string(text, n);
}

// The head of a shared log record, before its text.
constexpr size_t kSharedLogRecordHead = 16;

// How many times a writer without no-wait looks for the reader (every 50 ms)
// before it overwrites the buffer anyway.
constexpr int kReaderWaitLooks = 200;

}  // namespace

std::string LogDateText(time_t t) { return FormatTime(t, "%m/%d/%y"); }
std::string LogTimeText(time_t t) { return FormatTime(t, "%H:%M:%S"); }

OutputLogger::OutputLogger() { Clear(); }

OutputLogger::~OutputLogger() { CloseStream(); }

void OutputLogger::Lock() {
  if (sharedLock_) LockLogBuffer();
  mutex_.lock();
}

void OutputLogger::Unlock() {
  mutex_.unlock();
  if (sharedLock_) UnlockLogBuffer();
}

// Closes the current stream first, so a repeated call leaks no descriptor. The mode 0600 takes
// effect when the file is created; an existing file keeps its own.
bool OutputLogger::OpenStream(bool truncate) {
  CloseStream();
  // Never through a link planted at the log's name.
  int flags = O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | (truncate ? O_TRUNC : O_APPEND);
  int fd = open(logFilePath_.c_str(), flags, 0600);
  if (fd < 0) return false;
  // With fdopen, "w" does not empty the file; O_TRUNC above has done that. From here on fclose
  // also closes the descriptor, but after a failed fdopen it must be closed by hand.
  logFile_ = fdopen(fd, truncate ? "w" : "a");
  if (logFile_ == nullptr) {
    close(fd);
    return false;
  }
  return true;
}

// Resetting the pointer allows repeated calls, and null is how Log and SetLogFile tell that no
// stream is open.
void OutputLogger::CloseStream() {
  if (logFile_ != nullptr) {
    fclose(logFile_);
    logFile_ = nullptr;
  }
}

int OutputLogger::Log(const char* text, uint32_t type) {
  Lock();
  time_t now = time(nullptr);
  std::string line = text;
  if (type == kLogRunStartEnd) {
    char date[32] = "";
    ctime_r(&now, date);
    // The line end that ctime_r writes would split the log line in two. With no line end present,
    // strcspn gives the length and the write changes nothing.
    date[strcspn(date, "\n")] = '\0';
    std::string suffix = std::string(" at ") + date;
    // A long text loses its own end and keeps the date: " at " plus 24 date characters make 28, so
    // 304 - 1 - 28 leaves 275 for the text.
    size_t room = kMaxRunLogMessage - 1 - suffix.size();
    if (line.size() > room) line.resize(room);
    line += suffix;
  }
  // Taken before WriteShared raises the count, so the first record answers 0.
  int before = recordCount_;
  if (buffer_ != nullptr) WriteShared(line.c_str(), type, now);
  if (consoleEcho_) {
    printf("[%s] %s\n", LogTimeText(now).c_str(), line.c_str());
    fflush(stdout);
  }
  if (fileLog_) {
    bool open = logFile_ != nullptr;
    // After a failed open no message tries again until SetLogFile clears openFailed_, unless the
    // file is reopened for each message.
    if (!open && (reopenPerMessage_ || !openFailed_)) {
      // Opened once and kept (unless asked to reopen per message); a
      // failure is then reported once, not per message.
      open = OpenStream(false);
      openFailed_ = !open;
      if (!open) {
        printf("Error: Unable to open log file path: %s", logFilePath_.c_str());
        fflush(stdout);
      }
    }
    if (open) {
      // Read again because WriteShared may have slept while waiting for the reader; the file line
      // can thus be later than the shared record.
      time_t lineTime = time(nullptr);
      fprintf(logFile_, "%.2d|%s %s|%s\n", static_cast<int>(type), LogDateText(lineTime).c_str(),
              LogTimeText(lineTime).c_str(), line.c_str());
      // Hands each line to the system at once, so it is not lost in the stream's buffer if the
      // process dies.
      fflush(logFile_);
      if (reopenPerMessage_) CloseStream();
    }
  }
  Unlock();
  return buffer_ != nullptr ? before : 0;
}

// Zeroing the buffer also zeroes the first word, which WaitForReader polls. The record count is
// kept, so the answers of Log go on rising across a clear.
void OutputLogger::Clear() {
  if (buffer_ != nullptr && bufferSize_ > 0) memset(buffer_, 0, static_cast<size_t>(bufferSize_));
  writeOffset_ = 0;
}

// Polls until the first 32-bit word of the buffer reads 0, for at most 200 looks of 50 ms, about
// ten seconds. The shared lock is given up during each sleep, since a reader that needs it could
// otherwise never empty the buffer.
void OutputLogger::WaitForReader() {
  for (int look = 0; look < kReaderWaitLooks && GetLe32Unchecked(buffer_) != 0; ++look) {
    if (sharedLock_) UnlockLogBuffer();
    usleep(50 * 1000);
    if (sharedLock_) LockLogBuffer();
  }
}

void OutputLogger::WriteShared(const char* text, uint32_t type, time_t time) {
  if (buffer_ == nullptr) return;
  // With offset 1000 and a text of 84 bytes this gives 1000 + 16 + 84 = 1100, so a buffer of 1024
  // makes a writer without no-wait wait first. Where the record then goes is left to
  // WriteSharedLogRecord, which receives the offset by pointer.
  size_t needed = static_cast<size_t>(writeOffset_) + kSharedLogRecordHead + strlen(text);
  if (!noWait_ && needed > static_cast<size_t>(bufferSize_)) WaitForReader();
  WriteSharedLogRecord(buffer_, bufferSize_, &writeOffset_, text, type, time);
  ++recordCount_;
}

// With file logging off, or when the open file already has this name, just the name is stored.
// Otherwise the existing file is renamed, so its earlier lines continue under the new name, and is
// opened for appending. The path must not be null and is cut to 1031 bytes.
bool OutputLogger::SetLogFile(const char* path) {
  std::string newPath(path, strnlen(path, kLogFilePathSize - 1));
  Lock();
  openFailed_ = false;
  bool ok = true;
  if (!fileLog_ || (strcasecmp(newPath.c_str(), logFilePath_.c_str()) == 0 && logFile_ != nullptr)) {
    logFilePath_ = newPath;
  } else {
    CloseStream();
    struct stat st;
    if (stat(logFilePath_.c_str(), &st) == 0) rename(logFilePath_.c_str(), newPath.c_str());
    logFilePath_ = newPath;
    if (!OpenStream(false)) {
      printf("Error: Unable to open log file path: %s", newPath.c_str());
      fflush(stdout);
      // Later messages then skip the file until EnableFileLog turns it on again.
      fileLog_ = false;
      ok = false;
    }
  }
  Unlock();
  return ok;
}

bool OutputLogger::EnableFileLog(bool on) {
  Lock();
  // Enabling twice therefore reopens the file. When it is reopened per message, nothing is opened
  // here and a bad path shows at the next message.
  if (fileLog_) CloseStream();
  fileLog_ = on;
  bool ok = true;
  // Appending: the lines logged before the switch stay.
  if (on && !reopenPerMessage_ && !OpenStream(false)) {
    printf("Error: Unable to open log file path: %s", logFilePath_.c_str());
    fflush(stdout);
    fileLog_ = false;
    ok = false;
  }
  Unlock();
  return ok;
}

void OutputLogger::SetConsoleEcho(bool on) {
  Lock();
  consoleEcho_ = on;
  Unlock();
}

void OutputLogger::SetReserved(bool flag) {
  Lock();
  reserved_ = flag;
  Unlock();
}

// The buffer stays the caller's and must outlive its use here; attaching null stops shared output.
// The offset lets writing continue behind records already present.
void OutputLogger::AttachBuffer(unsigned char* buffer, int32_t size, int32_t writeOffset) {
  Lock();
  buffer_ = buffer;
  bufferSize_ = size;
  writeOffset_ = writeOffset;
  Unlock();
}

void OutputLogger::SetSharedLock(bool on) {
  // Taken without the shared word: the word is not in use until this is on.
  std::lock_guard lock(mutex_);
  sharedLock_ = on;
}

void OutputLogger::SetNoWait(bool on) {
  Lock();
  noWait_ = on;
  Unlock();
}

// A stream that is already open serves one more message and is closed after it.
void OutputLogger::SetReopenPerMessage(bool on) {
  Lock();
  reopenPerMessage_ = on;
  Unlock();
}

LoggerInterface* LogSink() { return g_logSink; }

// Waits for a LogMessage in progress, so once this returns no such call is still using the former
// sink.
void SetLogSink(LoggerInterface* sink) {
  std::lock_guard lock(g_logMutex);
  g_logSink = sink;
}

OutputLogger* EngineLogger() { return g_engineLogger; }

void InitLogLock() {
  // The log mutex is a static object, ready before main; nothing to do.
}

void CreateLogger(const char* logPath, bool consoleMode) {
  try {
    auto* logger = new OutputLogger;
    g_engineLogger = logger;
    // Installed before the path is set, so an exception from the steps below is reported through
    // the logger, while a failed construction is printed.
    SetLogSink(logger);
    logger->SetReserved(true);
    logger->SetLogFile(logPath);
    if (consoleMode) {
      logger->SetNoWait(true);
      logger->SetConsoleEcho(true);
    }
  } catch (const std::exception& e) {
    ShowMessageBox(0, e.what(), "Failed to initalize dialog window", 0);
    fflush(stdout);
    exit(1);
  }
}

// At 14:07:09 on 5 March 2024 "logs/run.txt" becomes "logs/run_240305140709.txt".
void MakeTimestampedNameAt(std::string& path, time_t when) {
  size_t slash = path.rfind('/');
  size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
  size_t dot = path.rfind('.');
  // A dot in a folder name is no extension: for "a.b/log" the stamp goes to the end of the path.
  if (dot == std::string::npos || dot < nameStart) dot = path.size();
  tm local{};
  localtime_r(&when, &local);
  char stamp[32];
  snprintf(stamp, sizeof stamp, "_%02d%02d%02d%02d%02d%02d", local.tm_year % 100, local.tm_mon + 1, local.tm_mday,
           local.tm_hour, local.tm_min, local.tm_sec);
  path.insert(dot, stamp);
}

void MakeTimestampedName(std::string& path) { MakeTimestampedNameAt(path, time(nullptr)); }

int LogMessage(const char* text, int type) {
  if (text == nullptr) return -1;
  // Held until the sink returns, which keeps messages of different threads in one order and guards
  // the counters.
  std::lock_guard lock(g_logMutex);
  if (type == kLogError) {
    ++g_runStats.errors;
  } else if (type == kLogWarning) {
    ++g_runStats.warnings;
  } else if (type == kLogBrokenLink && text[0] != '(') {
    ++g_runStats.brokenLinks;
  }
  if (type == kLogDebug && !g_config.LOGDEBUGMODE) return -1;
  // No line carries the credentials of a configured address.
  std::string clean = WithoutUserInfo(text);
  size_t examine = clean.size() < kMaxLogMessage ? clean.size() : kMaxLogMessage;
  for (size_t i = 0; i < examine; ++i) {
    if (clean[i] == '\r' || clean[i] == '\n') clean[i] = ' ';
  }
  if (g_logSink == nullptr) return -1;
  return g_logSink->Log(clean.c_str(), static_cast<uint32_t>(type));
}

// Formats before any lock is taken; a longer result is cut to 2199 bytes.
int LogFormat(int type, const char* format, ...) {
  if (format == nullptr) return -1;
  char text[kMaxLogMessage];
  va_list args;
  va_start(args, format);
  vsnprintf(text, sizeof text, format, args);
  va_end(args);
  return LogMessage(text, type);
}

int LogFileError(const char* format, const char* fileName, int errorCode, int type) {
  char text[kMaxLogMessage];
  // Code 0 means no error is known and gives "Unknown", where strerror would describe a success.
  snprintf(text, sizeof text, format, fileName, errorCode != 0 ? strerror(errorCode) : "Unknown");
  return LogMessage(text, type);
}

int LogSystemError(const char* format, int /*errorCode*/, int type) {
  char text[kMaxLogMessage];
  snprintf(text, sizeof text, format, "No additional info");
  return LogMessage(text, type);
}

int ShowMessageBox(unsigned /*flags*/, const char* text, const char* caption, unsigned /*style*/) {
  // The mutex is released again before LogFormat, because LogMessage takes the same one and would
  // block on it.
  bool haveSink;
  {
    std::lock_guard lock(g_logMutex);
    haveSink = g_logSink != nullptr;
  }
  if (haveSink) {
    LogFormat(kLogInfoBox, "[%s] %s", caption, text);
  } else {
    printf("[%s] %s\n", caption, text);
  }
  return 1;
}

// Call it right after the failure: errno belongs to the thread, and a later library call may
// overwrite it.
int LastErrorCode() { return errno; }

std::string SkipReasonText(uint32_t reason, const char* path) {
  switch (reason) {
    case kSkipPageSkipList: return " (Blocked by page skip list)";
    case kSkipExtensionList: return " (Blocked by extensions list)";
    case kSkipDuplicate: return " (Identical page found: CRC signature matched)";
    case kSkipMaxFileSize: return " (Max. file size limit reached)";
    case kSkipExternalSite: return " (External site - does not match base URL)";
    case kSkipFileAttributes: {
      // The letters a folder listing shows for the file: read-only, hidden.
      std::string letters;
      // Checked now, when the line is written. For "docs/.plan" without write access the letters
      // are "RH"; a path that does not exist also gives R.
      if (path != nullptr && access(path, W_OK) != 0) letters += 'R';
      const char* name = path != nullptr ? strrchr(path, '/') : nullptr;
      // Without a slash the whole path is the name, and a null path stays null and adds no letter.
      name = name != nullptr ? name + 1 : path;
      if (name != nullptr && name[0] == '.') letters += 'H';
      return " (Blocked by file attributes: " + letters + ")";
    }
    case kSkipUnderscore: return " (File begins with an underscore)";
    case kSkipPluginInput: return " (Failed to write input file for plugin in Vesk folder)";
    case kSkipPluginFailed: return " (Plugin failed)";
    case kSkipUnreadable: return " (Could not open or read from file)";
    case kSkipImageTooSmall: return " (Image filesize smaller than minimum specified)";
    case kSkipRobotsTxt: return " (Blocked by robots.txt)";
    case kSkipPstReader: return " (PST reader component not installed. Please reinstall.)";
    case kSkipContentFilter: return " (Blocked by content filter)";
    case kSkipEmptyFile: return " (File is empty)";
    case kSkipFileLinkRefused: return " (File link outside the start folders)";
    default: return "";
  }
}

void LogSkippedFile(const char* path) {
  uint32_t reason = SkipReason();
  std::string text = std::string("Skipping ") + (path != nullptr ? path : "") + SkipReasonText(reason, path);
  if (text.size() >= kMaxLogMessage) text.resize(kMaxLogMessage - 1);
  LogMessage(text.c_str(), kLogSkipped);
  // Left in place, the reason would be reported again for this thread's next skipped file.
  SetSkipReason(0);
}
