// The autocomplete file vesk_autocomplete.vdat: one suggestion a line, from
// the run's autocomplete dictionary (every variant, or the base word), the
// configured suggestions that are no base word of it, and the most frequent
// queries of the search log (a local path, or an http:// URL downloaded to
// searchwords.log.tmp in the output folder, which never outlives the call).
#pragma once

#include <cstddef>
#include <string>

// 1 when the file was written, 0 when it could not be created.
int WriteAutocompleteFile();

// Limits of the log download; tests lower them.
struct DownloadLimits {
  long connectTimeoutSeconds = 60;
  long lowSpeedBytesPerSecond = 100;
  long lowSpeedSeconds = 60;
};
DownloadLimits& TestDownloadLimits();

// Fetches an http:// URL into a new file (created exclusively, mode 0600;
// an older file of that name is replaced). True when the transfer completed
// without an error, HTTP errors and redirects included. Publishes the
// download as row 0 of the status block's thread table.
bool DownloadFile(const char* url, const char* path);
// libcurl's write callback; data is the download's state.
size_t DownloadWriteCallback(char* data, size_t itemSize, size_t itemCount, void* download);
