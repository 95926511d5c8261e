// Wildcard matchers. Both are iterative (a star remembers one restart
// point), so a pattern of many '*' costs at most text x pattern steps.
#pragma once

// True when the whole text matches the whole pattern: '*' any run (the empty
// one included), '?' exactly one character, every other byte itself (ASCII
// letters ignoring case unless caseSensitive). Text and pattern each end at
// their terminator or at the terminator byte, whichever comes first.
bool WildCardCompare(const char* text, const char* pattern, bool caseSensitive, char terminator = '\0');
// Case-sensitive match with '*' (no '?'). A '*' takes the shortest run that
// lets the match go on, and a '$' decides the match when the matcher reaches
// it: true exactly when the whole text is consumed then; no earlier '*' is
// retried (so "a.pdf.pdf" does not match "*.pdf$"). Without '$' the whole
// text must match.
bool WildCardMatchAnchored(const char* text, const char* pattern);
