#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

// Per-block processing times in 0.1 µs bins, allocated once, so millions of blocks can be counted
// without the record itself growing the resident memory being watched.
class BlockTimeHistogram
{
public:
    static constexpr double binMicroseconds = 0.1;
    static constexpr int numBins = 500000; // up to 50 ms; longer blocks land in the last bin

    BlockTimeHistogram() : counts(numBins, 0) {}

    void add(double microseconds)
    {
        const auto bin = static_cast<int64_t>(microseconds / binMicroseconds);
        ++counts[static_cast<size_t>(std::clamp<int64_t>(bin, 0, numBins - 1))];
        ++total;
        longest = std::max(longest, microseconds);
    }

    // The time below which the given fraction of blocks fell (upper edge of its bin).
    double percentile(double fraction) const
    {
        const auto rank = static_cast<uint64_t>(fraction * static_cast<double>(total));
        uint64_t seen = 0;
        for (int bin = 0; bin < numBins; ++bin)
        {
            seen += counts[static_cast<size_t>(bin)];
            if (seen > rank)
                return std::min((bin + 1) * binMicroseconds, longest);
        }
        return longest;
    }

    double maximum() const { return longest; }
    uint64_t count() const { return total; }
    uint64_t countAbove(double microseconds) const
    {
        uint64_t n = 0;
        for (int bin = static_cast<int>(microseconds / binMicroseconds); bin < numBins; ++bin)
            n += counts[static_cast<size_t>(bin)];
        return n;
    }

private:
    std::vector<uint64_t> counts;
    uint64_t total = 0;
    double longest = 0.0;
};
