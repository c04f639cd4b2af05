/*
 * Keeps per-row or per-column sizes and the displayed-to-stored column mapping consistent as
 * entries are edited. Size edits adjust a running total and bump a generation number, so caches
 * can compare generations; order edits renumber stored columns so the mapping stays a permutation.
 * Positions are mostly used unchecked.
 */
#include "keldra/grid/gridsizes.h"

#include <algorithm>

void GridSizeArray::Set(int i, unsigned size) {
    // Widened to signed 64 bits first, so shrinking 20 to 15 adds -5 instead of wrapping.
    m_nTotal += std::int64_t(size) - std::int64_t(m_Sizes[size_t(i)]);
    m_Sizes[size_t(i)] = size;
    ++m_nGeneration;
}

void GridSizeArray::Insert(int i, unsigned size) {
    m_Sizes.insert(m_Sizes.begin() + i, size);
    m_nTotal += size;
    ++m_nGeneration;
}

void GridSizeArray::Erase(int i) {
    m_nTotal -= m_Sizes[size_t(i)];
    m_Sizes.erase(m_Sizes.begin() + i);
    ++m_nGeneration;
}

void GridSizeArray::Resize(int n, unsigned fill) {
    n = std::max(n, 0);
    // Entries about to be cut leave the total while still readable.
    for (int i = n; i < size(); ++i)
        m_nTotal -= m_Sizes[size_t(i)];
    if (n > size())
        m_nTotal += std::int64_t(fill) * (n - size());
    m_Sizes.resize(size_t(n), fill);
    ++m_nGeneration;
}

void GridSizeArray::Fill(unsigned size) {
    std::fill(m_Sizes.begin(), m_Sizes.end(), size);
    m_nTotal = std::int64_t(size) * this->size();
    ++m_nGeneration;
}

void GridSizeArray::Swap(int a, int b) {
    // The total stands, but positions between the two may shift, so the generation still changes.
    std::swap(m_Sizes[size_t(a)], m_Sizes[size_t(b)]);
    ++m_nGeneration;
}

void GridSizeArray::Assign(const std::vector<unsigned>& sizes) {
    m_Sizes = sizes;
    m_nTotal = 0;
    for (unsigned s : m_Sizes)
        m_nTotal += s;
    ++m_nGeneration;
}

void GridColumnOrder::Reset(int n) {
    m_Order.resize(size_t(std::max(n, 0)));
    for (int i = 0; i < size(); ++i)
        m_Order[size_t(i)] = i;
}

void GridColumnOrder::Insert(int position) {
    // Renumber first to free the value: {2,0,1} with Insert(1) becomes {3,0,2}, then {3,1,0,2}.
    for (int& stored : m_Order)
        if (stored >= position)
            ++stored;
    m_Order.insert(m_Order.begin() + position, position);
}

int GridColumnOrder::Erase(int position) {
    const int stored = m_Order[size_t(position)];
    m_Order.erase(m_Order.begin() + position);
    // Closes the gap: {1,2,0} with Erase(0) leaves {1,0} and returns 1.
    for (int& s : m_Order)
        if (s > stored)
            --s;
    return stored;
}

void GridColumnOrder::Move(int from, int to) {
    if (from < 0 || from >= size() || to < 0 || to >= size() || from == to)
        return;
    const int stored = m_Order[size_t(from)];
    m_Order.erase(m_Order.begin() + from);
    // After the removal, to is already the final index: Move(0, 2) turns {0,1,2,3} into {1,2,0,3}.
    m_Order.insert(m_Order.begin() + to, stored);
}

bool GridColumnOrder::Assign(const std::vector<int>& order) {
    if (int(order.size()) != size() || !IsPermutation(order))
        return false;
    m_Order = order;
    return true;
}

bool GridColumnOrder::IsPermutation(const std::vector<int>& order) {
    // n values in range without a repeat must cover 0 to n-1.
    std::vector<bool> seen(order.size(), false);
    for (int v : order) {
        if (v < 0 || v >= int(order.size()) || seen[size_t(v)])
            return false;
        seen[size_t(v)] = true;
    }
    return true;
}
