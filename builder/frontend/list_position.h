// The place of the selection in a list window (the drive list and the
// directory list): 17 entries are visible at a time.
#pragma once

#include <array>
#include <cstdint>
#include <utility>

constexpr int kListPageSize = 17;

struct ListPosition {
    int index = 1;  ///< selected entry, 1-based
    int row = 1;    ///< its row in the window's list, 1 to 17
    int count = 0;  ///< entries in the list

    int firstVisible() const { return index - row + 1; }
    /// Selects `entry` and puts it on the row it has when the list is shown
    /// page by page from its start: ((entry - 1) mod 17) + 1.
    void selectOnPage(int entry);
};

/// Moves the selection for Up, Down, PgUp, PgDn, Home and End; other keys
/// leave it alone. Returns false when the key is not one of these.
bool moveSelection(ListPosition& position, std::uint8_t key);

/// The entry shown on screen row `screenRow` of a list window whose list
/// starts at screen row 4 (rows 4 to 20), or 0 when that row shows no
/// entry.
int entryOnScreenRow(const ListPosition& position, int screenRow);

/// The places (index, row) in the parent directories, one pushed for each
/// step down. When it is full the oldest place is given up, so that the
/// nearest parents are always remembered.
class DepthStack {
  public:
    static constexpr int kCapacity = 200;

    void push(int index, int row);
    /// The place pushed last; false when the stack is empty.
    bool pop(int& index, int& row);
    void clear() { depth_ = 0; }
    int depth() const { return depth_; }

  private:
    std::array<std::pair<int, int>, kCapacity> places_{};
    int depth_ = 0;
};
