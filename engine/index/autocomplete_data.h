// The autocomplete file vesk_autocomplete.vdat: one suggestion a line, from
// the run's autocomplete dictionary and the imported search log.
#pragma once

// 1 when the file was written, 0 when it could not be created.
int WriteAutocompleteFile();
