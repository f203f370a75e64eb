#pragma once

#include <QtGlobal>

// The bound of a backlog by count and by size: drops the oldest of `items` (the front first)
// while more than `maxCount` of them wait or `size`, the sum of their sizeOf(), exceeds
// `maxSize`; the newest always stays. Keeps `size` up to date; the number dropped.
template <typename Items, typename SizeOf>
int dropOldestBeyond(Items& items, qsizetype& size, qsizetype maxCount, qsizetype maxSize,
                     SizeOf sizeOf) {
    int dropped = 0;
    while (qsizetype(items.size()) > 1 && (qsizetype(items.size()) > maxCount || size > maxSize)) {
        size -= sizeOf(items.front());
        items.erase(items.begin());
        ++dropped;
    }
    return dropped;
}
