// Replacing the index set of the output folder as one: the search program
// reads either the old set or the new one, also when the engine stops at
// any moment (the protocol and file names are in layout/index_swap.h).
#pragma once

#include <string>
#include <vector>

#include "layout/index_swap.h"

// Names relative to OUTDIR, temporaries first. Syncs every temporary,
// writes and syncs the journal, renames each pair under the exclusive swap
// lock and removes the journal. False, logged, when a step failed; the
// old set is then kept when no rename was made, and a journal that stays
// is finished by CompletePendingSwap.
bool SwapIndexSet(const vesk::SwapPairs& pairs);

// At the start of a run: finishes the renames of a journal an earlier run
// left in OUTDIR and removes it, then removes the given temporaries that a
// stopped run left behind (names relative to OUTDIR).
void CompletePendingSwap(const std::vector<std::string>& staleTemporaries);
