// The score weight table of the document word indexer.
#pragma once

// Builds the table from the loaded configuration (once, at start-up).
void InitScoreWeights();
void FreeScoreWeights();
