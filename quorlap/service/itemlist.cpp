/*
 * A doubly linked list that owns its items and can keep them sorted and unique. The insert methods
 * all end in Append, AddFirst or a splice in the middle, and removal goes through RemoveNode, so
 * head, tail and count change together. Removal also moves the cursor, while inserting leaves it
 * alone.
 */
#include "quorlap/service/itemlist.h"

ItemList::~ItemList() {
    RemoveAll();
}

bool ItemList::Append(std::unique_ptr<ListItem> value) {
    Node* node = new Node;
    node->value = std::move(value);
    node->prev = m_Tail;
    if (m_Tail)
        m_Tail->next = node;
    else
        m_Head = node;
    m_Tail = node;
    ++m_Count;
    return true;
}

bool ItemList::AddFirst(std::unique_ptr<ListItem> value) {
    Node* node = new Node;
    node->value = std::move(value);
    node->next = m_Head;
    if (m_Head)
        m_Head->prev = node;
    else
        m_Tail = node;
    m_Head = node;
    ++m_Count;
    return true;
}

ItemList::Node* ItemList::NodeAt(int index) const {
    if (index < 0)
        return nullptr;
    Node* node = m_Head;
    for (int i = 0; node && i < index; ++i)
        node = node->next;
    return node;
}

// With three items, -1 and 3 append, 0 goes to the front, 1 and 2 insert before that node, and 4
// or -2 return false. In that last case the caller still holds the item, since it is passed by
// reference.
bool ItemList::InsertAt(std::unique_ptr<ListItem>& value, int index) {
    if (index == -1 || index == m_Count)
        return Append(std::move(value));
    if (index == 0)
        return AddFirst(std::move(value));
    Node* at = NodeAt(index);
    if (!at)
        return false;
    Node* node = new Node;
    node->value = std::move(value);
    node->next = at;
    node->prev = at->prev;
    // at->prev cannot be null, as index 0 was handled above.
    at->prev->next = node;
    at->prev = node;
    ++m_Count;
    return true;
}

std::pair<bool, ListItem*> ItemList::GetAt(int index) const {
    Node* node = NodeAt(index);
    return node ? std::make_pair(true, node->value.get())
                : std::make_pair(false, static_cast<ListItem*>(nullptr));
}

// Inserting 25 into 10, 20, 30 in ascending order finds place 2, before 30. A rejected duplicate
// is destroyed with the parameter.
bool ItemList::InsertSorted(std::unique_ptr<ListItem> item) {
    int insertAt = -1;
    int i = 0;
    for (Node* node = m_Head; node; node = node->next, ++i) {
        if (m_Unique && item->SameIdentity(*node->value))
            return false;
        if (insertAt < 0 && item->Before(*node->value)) {
            insertAt = i;
            // A unique list must be walked to its end, because an item of the same identity may
            // stand behind the insertion place.
            if (!m_Unique)
                break;
        }
    }
    if (insertAt < 0)
        insertAt = m_Count;
    return InsertAt(item, insertAt);
}

// The cursor moves to the node after the removed one, or to the new tail, wherever it stood
// before. Deleting the node frees its item, so pointers from GetAt to it become invalid.
bool ItemList::RemoveNode(Node* node) {
    if (!node)
        return false;
    if (node == m_Head && node == m_Tail) {
        m_Head = m_Tail = m_Cursor = nullptr;
    } else if (node == m_Head) {
        m_Head = node->next;
        m_Head->prev = nullptr;
        m_Cursor = m_Head;
    } else if (node == m_Tail) {
        m_Tail = node->prev;
        m_Tail->next = nullptr;
        m_Cursor = m_Tail;
    } else {
        node->prev->next = node->next;
        node->next->prev = node->prev;
        m_Cursor = node->next;
    }
    delete node;
    --m_Count;
    return true;
}

void ItemList::RemoveAll() {
    while (m_Head)
        RemoveNode(m_Head);
    m_Head = m_Tail = m_Cursor = nullptr;
    m_Count = 0;
}
