#pragma once
// Lists of track paths as the lists and the intake use them: clearing a batch of the paths a list
// holds already. Pure; any thread.

#include <string>
#include <vector>

using PathList = std::vector<std::u16string>;

// The batch without paths already in existing or earlier in the batch (ASCII case folded). The
// cancel flag, read at every 4096th entry, gives an empty result.
PathList DedupeImportPaths(const PathList& existing, const PathList& batch,
                           const bool* cancel = nullptr);
