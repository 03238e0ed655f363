/*
 * Fills texture pages one after another: each round offers the rectangles still waiting to a fresh
 * stb_rect_pack context, records those it placed and carries the rest to the next page. An empty
 * list succeeds with no pages.
 */
#include "game/data/assets/Pack.h"

#include <algorithm>

#define STBRP_STATIC
#define STB_RECT_PACK_IMPLEMENTATION
#include <stb/stb_rect_pack.h>

namespace game_assets {

bool PackPages(const std::vector<PackSize>& sizes, int pageSize, int padding, std::vector<PackPlace>& places,
               std::vector<int>& pageHeights) {
    places.assign(sizes.size(), PackPlace{});
    pageHeights.clear();
    std::vector<size_t> waiting(sizes.size());
    for (size_t i = 0; i < waiting.size(); ++i) waiting[i] = i;
    // With 4096 and padding 1 the area is 4095, so a picture side may be at most 4094: it covers
    // texels 1 to 4094, leaving 0 and 4095 clear.
    const int area = pageSize - padding;
    std::vector<stbrp_node> nodes(size_t(std::max(area, 1)));
    while (!waiting.empty()) {
        std::vector<stbrp_rect> rects(waiting.size());
        for (size_t i = 0; i < waiting.size(); ++i) {
            const PackSize& p = sizes[waiting[i]];
            if (p.w + padding > area || p.h + padding > area) return false;
            rects[i].id = int(i), rects[i].w = p.w + padding, rects[i].h = p.h + padding;
        }
        stbrp_context context;
        stbrp_init_target(&context, area, area, nodes.data(), int(nodes.size()));
        stbrp_pack_rects(&context, rects.data(), int(rects.size()));
        const int page = int(pageHeights.size());
        pageHeights.push_back(0);
        std::vector<size_t> left;
        for (const stbrp_rect& r : rects) {
            // The id counts within this round's waiting list, which leads back to the caller's
            // index.
            const size_t k = waiting[size_t(r.id)];
            if (!r.was_packed) {
                left.push_back(k);
                continue;
            }
            places[k] = PackPlace{page, r.x + padding, r.y + padding};
            // r.h already holds the lower padding: a 10 texel picture at r.y 0 gives 0 + 1 + 11 =
            // 12.
            pageHeights.back() = std::max(pageHeights.back(), r.y + padding + r.h);
        }
        // A round that places nothing would otherwise repeat forever.
        if (left.size() == waiting.size()) return false;
        waiting = std::move(left);
    }
    return true;
}

}  // namespace game_assets
