/*
 * Keeps a set of cells as a bitmap, one bit per cell, stored row after row in 64-bit words with
 * the same number of words for each row. Insert enlarges the bitmap on demand through Grow, and
 * Truncate cuts off rows and columns. The running count has to match the bits set at all times,
 * because Bounds, Cells and IsExactly rely on it.
 */
#include "keldra/grid/gridselectionset.h"

#include <algorithm>
#include <bit>

namespace {
// Must equal the width of the std::uint64_t words, as columns are split into word and bit by it.
constexpr int kBits = 64;
}

// A cell outside the bitmap is simply not in the set. Column 70 is bit 6 of word 1.
bool GridSelectionSet::Contains(int row, int col) const {
    if (row < 0 || col < 0 || row >= m_Rows || col >= m_WordsPerRow * kBits)
        return false;
    return (RowWords(row)[col / kBits] >> (col % kBits)) & 1;
}

void GridSelectionSet::Grow(int row, int col) {
    // Rounds up to whole words, so column 70 needs 2. The width does not shrink here.
    const int words = std::max(m_WordsPerRow, col / kBits + 1);
    if (words != m_WordsPerRow) {
        // Wider rows: each row's words move to their new place.
        std::vector<std::uint64_t> bits(size_t(m_Rows) * size_t(words), 0);
        for (int r = 0; r < m_Rows; ++r)
            std::copy_n(RowWords(r), m_WordsPerRow, bits.begin() + ptrdiff_t(r) * words);
        m_Bits.swap(bits);
        m_WordsPerRow = words;
    }
    // Done after the widening, so the added rows already get the new width and can just be
    // appended.
    if (row >= m_Rows) {
        m_Rows = row + 1;
        m_Bits.resize(size_t(m_Rows) * size_t(m_WordsPerRow), 0);
    }
}

void GridSelectionSet::Insert(int row, int col) {
    if (row < 0 || col < 0)
        return;
    if (row >= m_Rows || col >= m_WordsPerRow * kBits)
        Grow(row, col);
    std::uint64_t& word = m_Bits[size_t(row) * size_t(m_WordsPerRow) + size_t(col / kBits)];
    const std::uint64_t bit = std::uint64_t(1) << (col % kBits);
    // Inserting a cell twice must not count it twice.
    if (!(word & bit)) {
        word |= bit;
        ++m_Count;
    }
}

void GridSelectionSet::Erase(int row, int col) {
    if (!Contains(row, col))
        return;
    m_Bits[size_t(row) * size_t(m_WordsPerRow) + size_t(col / kBits)] &= ~(std::uint64_t(1) << (col % kBits));
    --m_Count;
}

void GridSelectionSet::Clear() {
    m_Bits.clear();
    m_Rows = 0;
    m_WordsPerRow = 0;
    m_Count = 0;
}

void GridSelectionSet::Truncate(int rows, int cols) {
    rows = std::max(rows, 0);
    cols = std::max(cols, 0);
    if (rows < m_Rows) {
        // The bits of the dropped rows are counted before resize discards them.
        for (size_t i = size_t(rows) * size_t(m_WordsPerRow); i < m_Bits.size(); ++i)
            m_Count -= std::popcount(m_Bits[i]);
        m_Rows = rows;
        m_Bits.resize(size_t(m_Rows) * size_t(m_WordsPerRow));
    }
    if (cols < m_WordsPerRow * kBits)
        for (int row = 0; row < m_Rows; ++row)
            for (int w = cols / kBits; w < m_WordsPerRow; ++w) {
                std::uint64_t& word = m_Bits[size_t(row) * size_t(m_WordsPerRow) + size_t(w)];
                const int first = w * kBits;
                // Keeps the bits below cols. For cols 70, word 1 starts at 64 and keeps 2^6 - 1,
                // that is columns 64 to 69. Words starting at or after cols are emptied, so the
                // shift stays below 64.
                const std::uint64_t keep = cols <= first ? 0 : (std::uint64_t(1) << (cols - first)) - 1;
                m_Count -= std::popcount(word & ~keep);
                word &= keep;
            }
}

CCellRange GridSelectionSet::Bounds() const {
    if (m_Count == 0)
        return CCellRange();
    int minRow = -1, maxRow = -1;
    std::vector<std::uint64_t> columns(size_t(m_WordsPerRow), 0);
    for (int row = 0; row < m_Rows; ++row) {
        const std::uint64_t* words = RowWords(row);
        bool any = false;
        for (int w = 0; w < m_WordsPerRow; ++w) {
            // Merging all rows into one gives the used columns in the same pass that finds the
            // rows.
            columns[size_t(w)] |= words[w];
            any = any || words[w] != 0;
        }
        if (any) {
            if (minRow < 0)
                minRow = row;
            maxRow = row;
        }
    }
    int minCol = -1, maxCol = -1;
    for (int w = 0; w < m_WordsPerRow; ++w)
        if (columns[size_t(w)] != 0) {
            if (minCol < 0)
                minCol = w * kBits + std::countr_zero(columns[size_t(w)]);
            // If bits 6 and 9 of word 1 are used, the lowest column is 64 + 6 = 70 and the highest
            // 127 - 54 = 73.
            maxCol = w * kBits + kBits - 1 - std::countl_zero(columns[size_t(w)]);
        }
    return CCellRange(minRow, minCol, maxRow, maxCol);
}

std::vector<CCellID> GridSelectionSet::Cells() const {
    std::vector<CCellID> cells;
    cells.reserve(size_t(m_Count));
    ForEach([&](int row, int col) { cells.emplace_back(row, col); });
    return cells;
}

bool GridSelectionSet::IsExactly(const CCellRange& range) const {
    if (!range.IsValid())
        return m_Count == 0;
    // As many cells as the range holds, within the same bounds, leave no room for a gap. The count
    // is compared first because Bounds reads the whole bitmap.
    const long long area =
        (long long)(range.GetMaxRow() - range.GetMinRow() + 1) * (range.GetMaxCol() - range.GetMinCol() + 1);
    if (area != m_Count)
        return false;
    const CCellRange box = Bounds();
    return box.GetMinRow() == range.GetMinRow() && box.GetMaxRow() == range.GetMaxRow() &&
           box.GetMinCol() == range.GetMinCol() && box.GetMaxCol() == range.GetMaxCol();
}
