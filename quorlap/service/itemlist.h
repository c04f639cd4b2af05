#pragma once

#include <memory>
#include <utility>

// A record kept in an ItemList. Sorted insertion asks the item whether it comes before
// another; a unique list refuses an item with the same identity as one it holds.
class ListItem {
public:
    virtual ~ListItem() = default;
    virtual bool Before(const ListItem& other) const = 0;
    virtual bool SameIdentity(const ListItem& other) const = 0;
};

// A doubly linked list that owns its values, in insertion or sorted order. Equal items
// keep their arrival order.
class ItemList {
public:
    struct Node {
        Node* next = nullptr;
        Node* prev = nullptr;
        std::unique_ptr<ListItem> value;
    };

    explicit ItemList(bool unique = false) : m_Unique(unique) {}
    ~ItemList();
    ItemList(const ItemList&) = delete;
    ItemList& operator=(const ItemList&) = delete;

    bool Append(std::unique_ptr<ListItem> value);
    bool AddFirst(std::unique_ptr<ListItem> value);
    // -1 or the count appends, 0 adds first, otherwise before the node at index. Past the
    // end: false, and value stays with the caller (it is handed back untouched).
    bool InsertAt(std::unique_ptr<ListItem>& value, int index);
    // (found, value) of the node at index.
    std::pair<bool, ListItem*> GetAt(int index) const;
    // False when a unique list already holds an item of that identity (the item is freed).
    bool InsertSorted(std::unique_ptr<ListItem> item);
    // Frees the node and its value; false for a null node.
    bool RemoveNode(Node* node);
    void RemoveAll();

    int GetCount() const { return m_Count; }
    Node* GetHead() const { return m_Head; }
    Node* GetTail() const { return m_Tail; }
    // The node the last removal left current.
    Node* GetCursor() const { return m_Cursor; }

private:
    Node* NodeAt(int index) const;

    int m_Count = 0;
    Node* m_Head = nullptr;
    Node* m_Tail = nullptr;
    Node* m_Cursor = nullptr;
    bool m_Unique;
};
