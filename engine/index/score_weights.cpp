// Placeholder until the word indexer lands: the table it builds from the
// configuration's weights does not exist yet.
#include "engine/index/score_weights.h"

void InitScoreWeights() {}
void FreeScoreWeights() {}
