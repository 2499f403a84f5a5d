/*
 * Moves a selection through a paged list and maps screen rows to entries. The first visible entry
 * is not stored but follows from index - row + 1, so a move that changes the index alone scrolls
 * the list, while one that changes both by the same amount keeps it still.
 */
#include "frontend/list_position.h"

#include <algorithm>

#include "platform/terminal_keys.h"

void ListPosition::selectOnPage(int entry) {
    index = entry;
    // Entry 17 lands on row 17, entry 18 on row 1 of the next page.
    row = ((entry - 1) % kListPageSize) + 1;
}

bool moveSelection(ListPosition& p, std::uint8_t key) {
    using namespace keycode;
    switch (key) {
        case kUp:
            if (p.index > 1) {
                --p.index;
                if (p.row > 1) --p.row;
            }
            return true;
        case kDown:
            if (p.index < p.count) {
                ++p.index;
                if (p.row < kListPageSize) ++p.row;
            }
            return true;
        case kPgUp:
            if (p.index > 1) {
                // The row stays: from entry 20 on row 3 the first visible entry goes from 18 to 1,
                // and entry 3 is selected.
                int first = std::max(1, p.firstVisible() - kListPageSize);
                p.index = first + p.row - 1;
            }
            return true;
        case kPgDn: {
            int first = p.firstVisible() + kListPageSize;
            if (first <= p.count) {
                // A short last page pulls the row up: with 20 entries, entry 10 on row 10 moves to
                // entry 20 on row 3.
                if (first + p.row - 1 > p.count) {
                    p.index = p.count;
                    p.row = p.count - first + 1;
                } else {
                    p.index = first + p.row - 1;
                }
            }
            return true;
        }
        case kHome:
            p.index = 1;
            p.row = 1;
            return true;
        case kEnd:
            if (p.count > 0) {
                p.index = p.count;
                p.row = std::min(p.count, kListPageSize);
            }
            return true;
        default:
            return false;
    }
}

int entryOnScreenRow(const ListPosition& p, int screenRow) {
    constexpr int kFirstListRow = 4;
    int line = screenRow - kFirstListRow + 1;
    if (line < 1 || line > kListPageSize) return 0;
    int entry = p.firstVisible() + line - 1;
    return entry >= 1 && entry <= p.count ? entry : 0;
}

void DepthStack::push(int index, int row) {
    if (depth_ == kCapacity) {
        std::move(places_.begin() + 1, places_.end(), places_.begin());
        --depth_;
    }
    places_[static_cast<std::size_t>(depth_++)] = {index, row};
}

bool DepthStack::pop(int& index, int& row) {
    // index and row stay untouched here.
    if (depth_ == 0) return false;
    --depth_;
    index = places_[static_cast<std::size_t>(depth_)].first;
    row = places_[static_cast<std::size_t>(depth_)].second;
    return true;
}
