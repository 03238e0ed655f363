// The data build's page packer: one page while everything fits, the rest on
// the next page, a clear margin between rectangles and along the edges.
#include <gtest/gtest.h>

#include <vector>

#include "game/data/assets/Pack.h"

namespace {

using game_assets::PackPages;
using game_assets::PackPlace;
using game_assets::PackSize;

// No two placed rectangles (each grown by the padding) overlap, and every
// one lies `padding` texels clear of its page's edges.
void ExpectApartAndInside(const std::vector<PackSize>& sizes, const std::vector<PackPlace>& places, int page,
                          int padding) {
    for (size_t a = 0; a < sizes.size(); ++a) {
        const PackPlace& p = places[a];
        EXPECT_GE(p.x, padding) << a;
        EXPECT_GE(p.y, padding) << a;
        EXPECT_LE(p.x + sizes[a].w + padding, page) << a;
        EXPECT_LE(p.y + sizes[a].h + padding, page) << a;
        for (size_t b = a + 1; b < sizes.size(); ++b) {
            const PackPlace& q = places[b];
            if (p.page != q.page) continue;
            const bool apart = p.x + sizes[a].w + padding <= q.x || q.x + sizes[b].w + padding <= p.x ||
                               p.y + sizes[a].h + padding <= q.y || q.y + sizes[b].h + padding <= p.y;
            EXPECT_TRUE(apart) << a << " and " << b;
        }
    }
}

TEST(PagePacker, EverythingFitsOnOnePageCutToItsUsedHeight) {
    // Two full-width strips and small pieces: on a page twice as wide they
    // all share page 0.
    const std::vector<PackSize> sizes = {{60, 30}, {60, 30}, {10, 10}, {25, 7}, {1, 1}, {40, 12}};
    std::vector<PackPlace> places;
    std::vector<int> heights;
    ASSERT_TRUE(PackPages(sizes, 128, 1, places, heights));
    ASSERT_EQ(heights.size(), 1u);
    int bottom = 0;
    for (size_t i = 0; i < sizes.size(); ++i) {
        EXPECT_EQ(places[i].page, 0) << i;
        bottom = std::max(bottom, places[i].y + sizes[i].h + 1);
    }
    EXPECT_EQ(heights[0], bottom);
    EXPECT_LT(heights[0], 128);
    ExpectApartAndInside(sizes, places, 128, 1);
}

TEST(PagePacker, WhatDoesNotFitGoesToTheNextPage) {
    // Three 40 x 40 squares cannot share a 64-texel page: one a page.
    const std::vector<PackSize> sizes = {{40, 40}, {40, 40}, {40, 40}, {5, 5}};
    std::vector<PackPlace> places;
    std::vector<int> heights;
    ASSERT_TRUE(PackPages(sizes, 64, 1, places, heights));
    ASSERT_EQ(heights.size(), 3u);
    std::vector<int> squaresOn(3, 0);
    for (size_t i = 0; i < 3; ++i) ++squaresOn[size_t(places[i].page)];
    EXPECT_EQ(squaresOn, std::vector<int>({1, 1, 1}));
    EXPECT_EQ(places[3].page, 0) << "the small one fits beside the first square";
    ExpectApartAndInside(sizes, places, 64, 1);
}

TEST(PagePacker, PaddingSeparatesTouchingCandidatesAndOversizeFails) {
    // 1 x 1 pictures packed densely: with a padding of 2 no two come closer
    // than 2 clear texels.
    const std::vector<PackSize> dots(30, PackSize{1, 1});
    std::vector<PackPlace> places;
    std::vector<int> heights;
    ASSERT_TRUE(PackPages(dots, 32, 2, places, heights));
    ExpectApartAndInside(dots, places, 32, 2);
    // A picture that leaves no room for its margins is refused.
    EXPECT_FALSE(PackPages({{32, 4}}, 32, 1, places, heights));
    EXPECT_FALSE(PackPages({{4, 31}}, 32, 1, places, heights));
    EXPECT_TRUE(PackPages({{30, 30}}, 32, 1, places, heights));
}

}  // namespace
