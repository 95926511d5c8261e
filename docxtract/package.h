// Extracting the parts of an Office Open XML package (a ZIP archive) into a
// folder, one part at a time, under the part's last path component.
#pragma once

#include <string>

#include <minizip/unzip.h>

// Locates the part by its exact, case-sensitive name and extracts it into
// folder. 0 extracted, 2 no such part (after "file %s not found in the
// zipfile"), 1 the extraction failed.
int do_extract_onefile(unzFile package, const char* partName, const std::string& folder);

// Extracts the located entry into folder under its last path component
// (after the last '/' or '\'); an entry naming a folder is skipped. A part
// over kMaxPartSize is refused and leaves no file. 0, or the failure code.
int do_extract_currentfile(unzFile package, const std::string& folder);

// Sets the file's access and modification time to the entry's date, taken
// as local time.
void change_file_date(const char* fileName, const tm_unz& date);
