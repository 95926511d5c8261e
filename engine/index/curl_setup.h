// libcurl's global set-up, done once and only by runs that use HTTP: its
// TLS and name libraries cost an offline run memory and start-up time.
#pragma once

// Initialises libcurl the first time it is called; later calls do nothing.
// Call it before starting any thread that uses libcurl: the set-up itself is
// not safe against other threads' transfers.
void EnsureCurlInitialised();
