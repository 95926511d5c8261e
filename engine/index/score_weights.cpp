/*
 * Keeps no state, so both calls may be repeated or reordered freely.
 */
#include "engine/index/score_weights.h"

bool InitScoreWeights() { return true; }
void FreeScoreWeights() {}
