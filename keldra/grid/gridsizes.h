#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Row heights or column widths in pixels (0 hides the row or column), with their total kept
// up to date so that the grid's full height and width cost nothing to read, and a change count
// that tells cached positions when they went stale.
class GridSizeArray {
public:
    int size() const { return int(m_Sizes.size()); }
    bool empty() const { return m_Sizes.empty(); }
    unsigned operator[](int i) const { return m_Sizes[std::size_t(i)]; }
    const std::vector<unsigned>& Data() const { return m_Sizes; }
    std::int64_t Total() const { return m_nTotal; }
    std::uint64_t Generation() const { return m_nGeneration; }

    void Set(int i, unsigned size);
    void Insert(int i, unsigned size);
    void Append(unsigned size) { Insert(this->size(), size); }
    void Erase(int i);
    void Resize(int n, unsigned fill);
    void Fill(unsigned size);
    void Swap(int a, int b);
    void Assign(const std::vector<unsigned>& sizes);
    void Clear() { Assign({}); }

private:
    std::vector<unsigned> m_Sizes;
    std::int64_t m_nTotal = 0;
    std::uint64_t m_nGeneration = 0;
};

// Maps each displayed column to the stored column that holds its cells and width. It is
// always a permutation of 0 .. n-1, whatever is inserted, deleted or reordered.
class GridColumnOrder {
public:
    int size() const { return int(m_Order.size()); }
    int operator[](int displayed) const { return m_Order[std::size_t(displayed)]; }
    const std::vector<int>& Data() const { return m_Order; }

    // 0, 1, 2 ... n-1.
    void Reset(int n);
    void Clear() { m_Order.clear(); }
    // A new stored column p shown at position p; stored columns from p on move up by one.
    void Insert(int position);
    // Takes out the column shown at position and renumbers the stored columns above it;
    // returns the stored column it named.
    int Erase(int position);
    // Moves the column shown at from so that it is shown at to.
    void Move(int from, int to);
    // Takes a whole new order; refused (false) unless it is a permutation of 0 .. size-1.
    bool Assign(const std::vector<int>& order);
    static bool IsPermutation(const std::vector<int>& order);

private:
    std::vector<int> m_Order;
};
