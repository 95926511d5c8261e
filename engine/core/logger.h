// The engine's one way to report anything.
//
// LogFormat/LogMessage take a LogMessageType and a text. Under one
// process-wide mutex they count errors (8), warnings (9) and broken links
// (16, unless the text begins with '('), drop debug messages (13) unless
// LOGDEBUGMODE is on, turn CR and LF into spaces and hand the text to the one
// OutputLogger, which writes it to:
//   - the log file, one line "%.2d|%m/%d/%y %H:%M:%S|text";
//   - standard output in console mode, "[%H:%M:%S] text";
//   - the front end's shared log buffer once attached (SharedLogRecord).
// Type-10 texts get " at " and the ctime date appended. Before the logger
// exists messages are counted and dropped. Lock order: the log mutex, then
// lock word 1 of the status block (once the shared lock is on), then the
// logger's own mutex.
#pragma once

#include <atomic>
#include <cstdint>
#include <ctime>
#include <mutex>
#include <string>

enum LogMessageType : uint32_t {
  kLogIndexed = 0,
  kLogSkipped = 1,
  kLogInfo = 2,
  kLogFileWrite = 3,
  kLogDownload = 4,
  kLogUnused5 = 5,
  kLogConverter = 6,
  kLogInfoBox = 7,
  kLogError = 8,
  kLogWarning = 9,
  kLogRunStartEnd = 10,
  kLogQueue = 11,
  kLogSummary = 12,
  kLogDebug = 13,
  kLogThread = 14,
  kLogFiltered = 15,
  kLogBrokenLink = 16,
};

// SkipReason codes (per thread: SkipReason() in run_statistics.h).
enum SkipReasonCode : uint32_t {
  kSkipNone = 0,
  kSkipPageSkipList = 1,
  kSkipExtensionList = 2,
  kSkipDuplicate = 3,
  kSkipMaxFileSize = 4,
  kSkipExternalSite = 6,
  kSkipFileAttributes = 7,
  kSkipUnderscore = 8,
  kSkipPluginInput = 9,
  kSkipPluginFailed = 10,
  kSkipUnreadable = 11,
  kSkipImageTooSmall = 12,
  kSkipRobotsTxt = 13,
  kSkipPdfConverter = 14,
  kSkipPstReader = 15,
  kSkipContentFilter = 16,
  kSkipEmptyFile = 17,
  kSkipFileLinkRefused = 18,  // a file link outside the start folders
};

// Longest formatted message, terminator included.
inline constexpr size_t kMaxLogMessage = 2200;
// Longest type-10 text once the date is appended, terminator included.
inline constexpr size_t kMaxRunLogMessage = 304;
inline constexpr size_t kLogFilePathSize = 1032;

class LoggerInterface {
 public:
  virtual ~LoggerInterface() = default;
  virtual int Log(const char* text, uint32_t type) = 0;
  virtual void Clear() = 0;
  virtual void WriteShared(const char* text, uint32_t type, time_t time) = 0;
  virtual bool SetLogFile(const char* path) = 0;
  virtual bool EnableFileLog(bool on) = 0;
  virtual void SetConsoleEcho(bool on) = 0;
  virtual void SetReserved(bool flag) = 0;
  virtual void AttachBuffer(unsigned char* buffer, int32_t size, int32_t writeOffset) = 0;
};

class OutputLogger : public LoggerInterface {
 public:
  OutputLogger();
  ~OutputLogger() override;
  OutputLogger(const OutputLogger&) = delete;
  OutputLogger& operator=(const OutputLogger&) = delete;

  // Answers how many records the shared buffer had received before this one.
  int Log(const char* text, uint32_t type) override;
  void Clear() override;
  // REQUIRES: lock word 1 held when the buffer is shared with a reader.
  void WriteShared(const char* text, uint32_t type, time_t time) override;
  bool SetLogFile(const char* path) override;
  bool EnableFileLog(bool on) override;
  void SetConsoleEcho(bool on) override;
  void SetReserved(bool flag) override;
  void AttachBuffer(unsigned char* buffer, int32_t size, int32_t writeOffset) override;

  void SetSharedLock(bool on);
  void SetNoWait(bool on);
  void SetReopenPerMessage(bool on);

  const char* LogFilePath() const { return logFilePath_.c_str(); }
  int32_t WriteOffset() const { return writeOffset_; }

 private:
  void Lock();
  void Unlock();
  // Opens the log file for appending, or empty when truncate is set; 0600.
  bool OpenStream(bool truncate);
  void CloseStream();
  void WaitForReader();

  std::mutex mutex_;
  bool consoleEcho_ = false;
  bool reopenPerMessage_ = false;
  bool openFailed_ = false;  // the log file could not be opened
  bool fileLog_ = true;
  bool reserved_ = true;
  FILE* logFile_ = nullptr;
  bool noWait_ = true;
  std::atomic<bool> sharedLock_{false};  // read by every message, switched off at shutdown
  std::string logFilePath_ = "indexlog.txt";
  unsigned char* buffer_ = nullptr;
  int32_t bufferSize_ = 0;
  int32_t writeOffset_ = 0;
  int recordCount_ = 0;
};

// The process log sink; none until CreateLogger (or a test) sets one.
LoggerInterface* LogSink();
void SetLogSink(LoggerInterface* sink);
// The engine's logger, once created.
OutputLogger* EngineLogger();

void InitLogLock();

// Builds the engine's OutputLogger on logPath; in console mode it echoes to
// standard output and never waits for the front end. Ends the process with
// status 1 when the logger cannot be created.
void CreateLogger(const char* logPath, bool consoleMode);

// Inserts "_yymmddhhmmss" (local time now) between the name and the
// extension of path.
void MakeTimestampedName(std::string& path);
// The same at a given time, for tests.
void MakeTimestampedNameAt(std::string& path, time_t when);

int LogMessage(const char* text, int type);
int LogFormat(int type, const char* format, ...) __attribute__((format(printf, 2, 3)));
// format holds two "%s": the file name and the error text.
int LogFileError(const char* format, const char* fileName, int errorCode, int type);
// format holds one "%s": the error text.
int LogSystemError(const char* format, int errorCode, int type);
// Logs "[caption] text" as type 7 (printed when no logger exists yet); answers 1.
int ShowMessageBox(unsigned flags, const char* text, const char* caption, unsigned style);
int LastErrorCode();

// Logs "Skipping <path>" with the text of the calling thread's SkipReason, then
// resets it.
void LogSkippedFile(const char* path);
// The text a skip reason appends to the skip line ("" for codes without one).
std::string SkipReasonText(uint32_t reason, const char* path);

// Local date "%m/%d/%y" and time "%H:%M:%S" of t.
std::string LogDateText(time_t t);
std::string LogTimeText(time_t t);
