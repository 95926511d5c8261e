// Jobs on an existing index: the page list for the front end (command 8) and
// page deletion (command 9).
#pragma once

// Starts the page-data thread that fills the shared page-data buffer.
void StartPageDataThread();
// Deletes one page, or every page a list file names; answers success.
bool DeletePages(const char* pageArgument, bool isList);
