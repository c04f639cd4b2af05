#pragma once

#include "keldra/grid/gridtypes.h"

#include <bit>
#include <cstdint>
#include <vector>

// The selected cells as one bit per cell, row by row. Selecting and asking cost the same for
// every cell, and the cells come out in row order with no search.
class GridSelectionSet {
public:
    bool Contains(int row, int col) const;
    void Insert(int row, int col);
    void Erase(int row, int col);
    void Clear();
    long long Size() const { return m_Count; }
    bool Empty() const { return m_Count == 0; }
    // Drops every cell at or beyond rows or cols.
    void Truncate(int rows, int cols);
    // The smallest box holding every cell; invalid (-1) when empty.
    CCellRange Bounds() const;
    // Every cell in row order, columns ascending.
    std::vector<CCellID> Cells() const;
    // Whether every cell of range is in the set and nothing else is.
    bool IsExactly(const CCellRange& range) const;

    template <typename F> void ForEach(F&& visit) const {
        for (int row = 0; row < m_Rows; ++row) {
            const std::uint64_t* words = RowWords(row);
            for (int w = 0; w < m_WordsPerRow; ++w)
                for (std::uint64_t bits = words[w]; bits != 0; bits &= bits - 1)
                    visit(row, w * 64 + std::countr_zero(bits));
        }
    }

private:
    const std::uint64_t* RowWords(int row) const {
        return m_Bits.data() + size_t(row) * size_t(m_WordsPerRow);
    }
    void Grow(int row, int col);

    std::vector<std::uint64_t> m_Bits;
    int m_WordsPerRow = 0;
    int m_Rows = 0; // rows held in m_Bits
    long long m_Count = 0;
};
