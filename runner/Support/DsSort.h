// Internal to the containers: the sort behind list and grid sorts.
#pragma once

#include <cstdint>
#include <vector>

// Sorts order (n positions) with a merge sort by less(context, a, b). Every
// position stays in order exactly once whatever less answers (it need not be
// transitive), and nothing is read outside the array. When less throws,
// order is left a permutation and the exception passes on.
using DsSortLessFn = bool (*)(void* context, int32_t a, int32_t b);
void Ds_SortOrder(std::vector<int32_t>& order, DsSortLessFn less, void* context);
