// The engine's link to its front end: three System V shared-memory segments.
//
// Keys are ftok(<program folder>/<key file>, id) with the key files
//   status block     "VeskEngine64" (the program file)   23,974 bytes
//   log buffer       ".VeskLogBuffer"                     15,001 bytes
//   page-data buffer ".VeskPageDataBuffer"                size of vesk_pagedata.vdat
// Segments are made exclusively, mode 0600, zero-filled.
//
// Status block, little-endian, offsets in bytes:
//   0 lock word 0 (whole block)   4 lock word 1 (log buffer)   8 reserved
//   12 heartbeat   16 command word   20 start option 1   24 start option 2
//   28 page-list count   32 page-list size   36 engine state   40 reserved[8]
//   48 text[2084] (zero-terminated, at most 2,083 characters)
//   2132 thread count   2136 downloaded[10]   2176 total[10]   2216 state[10]
//   2256 thread URLs[20840], back to back, each ending with a zero byte
//   23096 statistics[878] (PublishStatistics; layout in shared_memory.cpp)
// Log buffer: records {u32 length, u32 type, u32 time, u32 100, text bytes}
// back to back from 0 in the first 15,000 bytes, a u32 0 after the last one
// when it fits. Page-data buffer: URL, title, description of each page, each
// zero-terminated, back to back.
//
// Lock words are taken by an atomic compare-and-exchange 0 -> 1 on the mapped
// word; that exchange decides between the front end and every engine thread.
// The engine keeps one record per word of whether it holds it; release clears
// the word only when the engine holds it. Every status-block accessor below
// REQUIRES lock word 0 taken by the engine (or the block not yet shared).
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>

struct RunStatistics;

// The program file that keys the status block.
#if UINTPTR_MAX == 0xFFFFFFFFu
inline constexpr const char kProgramFileName[] = "VeskEngine";
#else
inline constexpr const char kProgramFileName[] = "VeskEngine64";
#endif
inline constexpr const char kLogBufferKeyFile[] = ".VeskLogBuffer";
inline constexpr const char kPageDataKeyFile[] = ".VeskPageDataBuffer";

inline constexpr size_t kStatusBlockSize = 23974;
inline constexpr size_t kLogBufferSize = 15001;
inline constexpr int32_t kLogBufferUsable = 15000;

// Status block offsets.
inline constexpr size_t kStatusLockWord = 0;
inline constexpr size_t kLogLockWord = 4;
inline constexpr size_t kStatusHeartbeat = 12;
inline constexpr size_t kStatusCommand = 16;
inline constexpr size_t kStatusStartOption1 = 20;
inline constexpr size_t kStatusStartOption2 = 24;
inline constexpr size_t kStatusPageCount = 28;
inline constexpr size_t kStatusPageDataSize = 32;
inline constexpr size_t kStatusState = 36;
inline constexpr size_t kStatusText = 48;
inline constexpr size_t kStatusTextSize = 2084;
inline constexpr size_t kStatusThreadCount = 2132;
inline constexpr size_t kStatusThreadDownloaded = 2136;
inline constexpr size_t kStatusThreadTotal = 2176;
inline constexpr size_t kStatusThreadState = 2216;
inline constexpr size_t kStatusThreadUrls = 2256;
inline constexpr size_t kStatusThreadUrlsSize = 20840;
inline constexpr size_t kStatusStatistics = 23096;
inline constexpr size_t kStatusStatisticsSize = 878;
inline constexpr int kMaxStatusThreads = 10;

// Builds the three key-file paths under programFolder and creates the two
// dot-files (empty, mode 0600) unless they exist; never follows a symlink.
// The caller goes on regardless of the answer.
bool CreateIpcKeyFiles(const char* programFolder);
// The key-file paths built by CreateIpcKeyFiles ("" before).
const char* StatusKeyPath();
const char* LogBufferKeyPath();
const char* PageDataKeyPath();

// Removes, for each of the three keys, a segment that no process is attached
// to, that has the size this engine makes for that key (any size for the
// page-data buffer) and that belongs to the current user. Answers whether
// one was removed.
bool RemoveOrphanSegments(int32_t id);

// Each ends the process with its message and exit status on failure.
bool CreateSharedStatus(int32_t id);
bool CreateSharedLogBuffer(int32_t id, size_t size);
// Takes lock word 0 itself (REQUIRES: the caller does not hold it) and
// releases it; false (and logged) when a page-data buffer exists already.
bool CreateSharedPageData(int32_t id, size_t size);

// Detach, forget, mark for removal; false when the detach fails. The status
// block first waits (at most a second) for another engine thread that holds
// lock word 0; lock attempts made after the removal find no block.
bool RemoveSharedStatus();
bool RemoveSharedLogBuffer();
// The engine keeps its page-data buffer to the end; tests that make one
// remove it so the next can.
bool RemoveSharedPageData();

// Mapped addresses, null until created.
unsigned char* SharedStatusBlock();
unsigned char* SharedLogBuffer();
unsigned char* SharedPageData();
size_t SharedPageDataSize();

// Lock word 0 (status block) and lock word 1 (log buffer). The blocking
// takes poll every 10 ms. All are no-ops (TryLock answers false) while the
// status block is not mapped.
bool TryLockStatusBlock();
void LockStatusBlock();
void UnlockStatusBlock();
void LockLogBuffer();
void UnlockLogBuffer();
bool HoldsStatusBlock();

// Status-block words (REQUIRES lock word 0 held).
uint32_t ReadStatusWord(size_t offset);
void WriteStatusWord(size_t offset, uint32_t value);
// Reads the command word and sets it to 0.
uint32_t TakeStatusCommand();
uint32_t PeekStatusCommand();
void WriteStatusCommand(uint32_t command);
uint32_t StatusState();
void SetStatusState(uint32_t state);
void BumpHeartbeat();
uint32_t StatusStartOption(int which);  // 1 or 2
void SetStatusPageList(uint32_t count, uint32_t size);
// Copies at most 2,083 bytes of text into the text field.
void SetStatusText(const char* text);

// Thread table (control loop only).
void SetStatusThreadCount(uint32_t count);
// REQUIRES: 0 <= index < kMaxStatusThreads.
void SetStatusThreadEntry(int index, uint32_t downloaded, uint32_t total, uint32_t sessionState);
// Writes url and its zero byte at urlOffset of the URL area (cut to fit) and
// answers the running offset of the next URL.
size_t SetStatusThreadUrl(size_t urlOffset, const char* url);

// Writes every statistics field of the status block from stats, now being
// the current time. False (nothing written) unless the engine holds word 0.
bool PublishStatistics(const RunStatistics& stats);
bool PublishStatisticsAt(const RunStatistics& stats, time_t now);

// Appends one SharedLogRecord to a log buffer of `usable` bytes at
// *writeOffset, restarting at 0 when the reader emptied the buffer (first
// word 0) or the record does not fit. Texts longer than an empty buffer
// holds are cut. REQUIRES: lock word 1 held when the buffer is shared.
void WriteSharedLogRecord(unsigned char* buffer, int32_t usable, int32_t* writeOffset, const char* text, uint32_t type,
                          time_t time);
