#include "gui/viewer/PageMovePlan.h"

#include <algorithm>
#include <cstddef>

namespace ll::gui {

std::vector<PageMove> PlanPageMoves(int count, std::vector<int> pages, int before) {
    std::vector<PageMove> moves;
    if (count < 1 || before < 1 || before > count + 1)
        return moves;
    std::sort(pages.begin(), pages.end());
    pages.erase(std::unique(pages.begin(), pages.end()), pages.end());
    std::erase_if(pages, [count](int p) { return p < 1 || p > count; });

    // The document as the moves leave it, by original page number, with a
    // mark standing in the gap the pages go to.
    constexpr int kGap = 0;
    std::vector<int> order;
    order.reserve(std::size_t(count) + 1);
    for (int p = 1; p <= count + 1; ++p) {
        if (p == before)
            order.push_back(kGap);
        if (p <= count)
            order.push_back(p);
    }
    const auto indexOf = [&order](int page) {
        return std::ptrdiff_t(std::find(order.begin(), order.end(), page) - order.begin());
    };
    // The page position of the entry at `index` (the gap has none: it
    // stands for the page behind it, or count + 1 at the end).
    const auto position = [&](std::ptrdiff_t index) {
        if (index >= std::ptrdiff_t(order.size()))
            return count + 1;
        return int(index) + 1 - (indexOf(kGap) < index ? 1 : 0);
    };
    // Puts `page` in front of the entry at `destination`.
    const auto move = [&](int page, std::ptrdiff_t destination) {
        const std::ptrdiff_t from = indexOf(page);
        const int fromPosition = position(from);
        const int beforePosition = position(destination);
        if (fromPosition != beforePosition && fromPosition + 1 != beforePosition)
            moves.push_back({fromPosition, beforePosition});
        order.erase(order.begin() + from);
        order.insert(order.begin() + (destination > from ? destination - 1 : destination), page);
    };

    // Pages in front of the gap go down to it, the last first, each in front
    // of the one placed before; pages behind it come up, the first first,
    // each behind the one placed before.
    int placed = kGap;
    for (auto page = pages.rbegin(); page != pages.rend(); ++page)
        if (*page < before) {
            move(*page, indexOf(placed));
            placed = *page;
        }
    placed = kGap;
    for (int page : pages)
        if (page >= before) {
            move(page, indexOf(placed) + 1);
            placed = page;
        }
    return moves;
}

} // namespace ll::gui
