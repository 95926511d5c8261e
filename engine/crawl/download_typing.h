// ClassifyDownload: the FileType, code page and proposed file name of an
// accepted answer, from its Content-Type and Content-Disposition headers.
//
// A Content-Type that says nothing definite (type 2, 38, or an unsupported
// type overruled by a file name) is decided by the extension of the
// disposition name, else of the URL. The configured extension list and the
// skip lists apply to a disposition name as to URLs. The URL's extension is
// read with its ";jsessionid=..." style tail cut; the answer's url is the URL
// so cut (when it has no query), which the slot keeps.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/core/file_types.h"

class HttpSession;

// What ClassifyDownload reads of an answer (HttpSession, or a fake in tests).
class DownloadHeaders {
 public:
  virtual ~DownloadHeaders() = default;
  // As HttpSession's getters: false when the answer has no such header.
  virtual bool ContentType(char* buffer, size_t* size) = 0;
  virtual bool ContentDisposition(char* buffer, size_t* size) = 0;
};

// The headers of a session's last answer.
class SessionHeaders : public DownloadHeaders {
 public:
  explicit SessionHeaders(HttpSession& session) : session_(session) {}
  bool ContentType(char* buffer, size_t* size) override;
  bool ContentDisposition(char* buffer, size_t* size) override;

 private:
  HttpSession& session_;
};

struct DownloadTyping {
  bool ok = false;
  FileType type = FileType::Unknown;
  int32_t codePage = 0;         // 0 none or unknown charset
  std::string dispositionName;  // accepted name, empty for none
  std::string url;              // the URL for the slot
  std::string failure;          // when !ok: the text for "Could not download file: %s"
};

DownloadTyping ClassifyDownload(DownloadHeaders& headers, const char* url);

// The file name of a Content-Disposition value ("filename=", else the
// extended "filename*=" form); empty unless 1 to 255 characters.
std::string DispositionFileName(const char* value);

// The type the Content-Type table gives c (30: unsupported); 2 for empty.
int32_t ContentTypeToFileType(const char* contentType);
