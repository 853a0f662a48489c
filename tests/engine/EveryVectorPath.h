#pragma once

// Tests run once per vector path (engine/VectorPath.h) this CPU supports, not only on the one the
// engine chooses by itself:
//
//     for (const VectorPath path : supportedVectorPaths())
//     {
//         SCOPED_TRACE(vector_path::name(path));
//         const vector_path::ForcedPathForTesting forced(path); // for the stages made or prepared here
//         ...
//     }
#include "VectorPath.h"

#include <vector>

// The paths this CPU and OS run, baseline first.
inline std::vector<VectorPath> supportedVectorPaths()
{
    std::vector<VectorPath> paths;
    for (const VectorPath path : vector_path::all)
        if (vector_path::isSupported(path))
            paths.push_back(path);
    return paths;
}
