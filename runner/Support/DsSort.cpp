#include "runner/Support/DsSort.h"

#include <algorithm>

void Ds_SortOrder(std::vector<int32_t>& order, DsSortLessFn less, void* context) {
    const size_t n = order.size();
    if (n < 2) return;
    std::vector<int32_t> from = order;
    std::vector<int32_t> to(n);
    for (size_t width = 1; width < n; width *= 2) {
        for (size_t lo = 0; lo < n; lo += 2 * width) {
            const size_t mid = std::min(lo + width, n);
            const size_t hi = std::min(lo + 2 * width, n);
            size_t i = lo, j = mid, k = lo;
            // The right item goes first only when it is less: equal items keep
            // their order.
            while (i < mid && j < hi) to[k++] = less(context, from[j], from[i]) ? from[j++] : from[i++];
            while (i < mid) to[k++] = from[i++];
            while (j < hi) to[k++] = from[j++];
        }
        from.swap(to);
    }
    order.swap(from);
}
