// Counts the vertex transforms a first-in, first-out post-transform cache needs for an indexed
// triangle list: the yardstick of the vertex-cache tests and benchmark. It only counts.
#pragma once

#include <windows.h>

#include <algorithm>
#include <cstddef>
#include <deque>
#include <vector>

inline size_t FifoCacheMisses(const std::vector<WORD>& indices, size_t cacheSize = 16)
{
    std::deque<WORD> cache;
    size_t misses = 0;
    for (WORD index : indices) {
        if (std::find(cache.begin(), cache.end(), index) != cache.end())
            continue;
        ++misses;
        cache.push_back(index);
        if (cache.size() > cacheSize)
            cache.pop_front();
    }
    return misses;
}

// Misses per triangle; 0 for an empty list.
inline double FifoCacheMissRatio(const std::vector<WORD>& indices, size_t cacheSize = 16)
{
    return indices.empty() ? 0.0 : static_cast<double>(FifoCacheMisses(indices, cacheSize)) / (indices.size() / 3);
}
