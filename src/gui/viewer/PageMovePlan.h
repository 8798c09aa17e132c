#pragma once

#include <vector>

namespace ll::gui {

// One page move as the document model takes it: the page at `from` goes in
// front of the page now at `before` (page count + 1: to the end).
struct PageMove {
    int from = 0;
    int before = 0;
    bool operator==(const PageMove&) const = default;
};

// The moves, run in turn, that gather `pages` (1-based, any order) in
// ascending order in front of page `before` of a document of `count` pages
// (count + 1: at its end). One move per page that is not yet in its place,
// so pages that only make room are never moved themselves. Pages out of
// range are left out; an empty plan when nothing moves.
std::vector<PageMove> PlanPageMoves(int count, std::vector<int> pages, int before);

} // namespace ll::gui
