// The score weights of repeated hits (ScoreWeight in wordmap.h).
//
// The table is a compile-time constant, so there is nothing to build or
// free: InitScoreWeights answers true and the start-up needs no fallback.
// The two calls stay in the engine's start-up and end sequence.
#pragma once

bool InitScoreWeights();
void FreeScoreWeights();
