/*
 * Checks a doubly linked list that owns its items, covering insertion by position, sorted
 * insertion and removal. A small integer item serves as payload, and Walk turns a list into pairs
 * for comparison while it verifies the back links, the tail and the count. A bad splice therefore
 * fails even when the forward order looks right. The removal test also follows the cursor, which
 * moves with each removed node.
 */
#include "quorlap/service/itemlist.h"

#include <gtest/gtest.h>
#include <vector>

namespace {
// Order and identity look at value only, so tag can tell apart two items the list takes for equal.
// The casts are unchecked: a list compared this way must hold nothing but Number.
struct Number : ListItem {
    explicit Number(int v, int tag = 0) : value(v), tag(tag) {}
    bool Before(const ListItem& o) const override { return value < static_cast<const Number&>(o).value; }
    bool SameIdentity(const ListItem& o) const override {
        return value == static_cast<const Number&>(o).value;
    }
    int value;
    int tag;
};

std::unique_ptr<ListItem> N(int v, int tag = 0) {
    return std::make_unique<Number>(v, tag);
}

// (value, tag) from head to tail, checking the back links on the way.
std::vector<std::pair<int, int>> Walk(const ItemList& list) {
    std::vector<std::pair<int, int>> out;
    ItemList::Node* prev = nullptr;
    for (ItemList::Node* node = list.GetHead(); node; node = node->next) {
        EXPECT_EQ(node->prev, prev);
        prev = node;
        const auto& n = static_cast<const Number&>(*node->value);
        out.emplace_back(n.value, n.tag);
    }
    // For an empty list prev is still null here, so the tail must be null as well.
    EXPECT_EQ(list.GetTail(), prev);
    EXPECT_EQ(list.GetCount(), static_cast<int>(out.size()));
    return out;
}
using Items = std::vector<std::pair<int, int>>;
} // namespace

TEST(ItemList, InsertAtPositions) {
    ItemList list;
    EXPECT_FALSE(list.GetAt(0).first);
    auto v = N(1);
    EXPECT_TRUE(list.InsertAt(v, 0));
    EXPECT_EQ(list.GetHead(), list.GetTail());
    ItemList other;
    auto w = N(1);
    EXPECT_TRUE(other.InsertAt(w, -1));
    EXPECT_EQ(other.GetHead(), other.GetTail());

    list.Append(N(3));
    auto two = N(2);
    EXPECT_TRUE(list.InsertAt(two, 1));
    auto past = N(9);
    // The list holds 1, 2, 3, so position 5 is refused, while position 3, equal to the count,
    // appends below.
    EXPECT_FALSE(list.InsertAt(past, 5));
    ASSERT_TRUE(past); // refused: still the caller's
    auto end = N(4);
    EXPECT_TRUE(list.InsertAt(end, 3));
    list.AddFirst(N(0));
    EXPECT_EQ(Walk(list), (Items{{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}}));
    const auto [found, item] = list.GetAt(2);
    ASSERT_TRUE(found);
    EXPECT_EQ(static_cast<Number*>(item)->value, 2);
    EXPECT_FALSE(list.GetAt(5).first);
}

TEST(ItemList, SortedInsertKeepsArrivalOrderOfEqualItems) {
    ItemList list;
    for (int v : {3, 1, 2})
        EXPECT_TRUE(list.InsertSorted(N(v)));
    EXPECT_TRUE(list.InsertSorted(N(2, 1)));
    EXPECT_EQ(Walk(list), (Items{{1, 0}, {2, 0}, {2, 1}, {3, 0}}));

    // With true the list refuses an equal item; the duplicates tried are its tail, 3, and its
    // head, 1.
    ItemList unique(true);
    for (int v : {3, 1, 2})
        EXPECT_TRUE(unique.InsertSorted(N(v)));
    EXPECT_FALSE(unique.InsertSorted(N(3, 1)));
    EXPECT_FALSE(unique.InsertSorted(N(1, 1)));
    EXPECT_EQ(Walk(unique), (Items{{1, 0}, {2, 0}, {3, 0}}));
}

TEST(ItemList, RemovalMovesTheCursor) {
    ItemList list;
    for (int v : {1, 2, 3, 4})
        list.Append(N(v));
    ItemList::Node* second = list.GetHead()->next;
    EXPECT_TRUE(list.RemoveNode(second));
    EXPECT_EQ(list.GetCursor(), list.GetHead()->next); // the node after: 3
    EXPECT_TRUE(list.RemoveNode(list.GetHead()));
    EXPECT_EQ(list.GetCursor(), list.GetHead());
    // No node follows the tail, so the cursor falls back to the one before it.
    EXPECT_TRUE(list.RemoveNode(list.GetTail()));
    EXPECT_EQ(Walk(list), (Items{{3, 0}}));
    EXPECT_EQ(list.GetCursor(), list.GetHead());
    EXPECT_FALSE(list.RemoveNode(nullptr));

    ItemList two;
    two.Append(N(1));
    two.Append(N(2));
    two.RemoveNode(two.GetTail());
    EXPECT_EQ(two.GetHead(), two.GetTail());
    EXPECT_EQ(two.GetCursor(), two.GetHead());
    two.RemoveNode(two.GetHead());
    EXPECT_EQ(two.GetCursor(), nullptr);
    two.RemoveAll();
    EXPECT_EQ(two.GetCount(), 0);
    EXPECT_EQ(two.GetHead(), nullptr);
}
