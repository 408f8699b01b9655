// A small set of items drawn at random among the least-used ones, so that every item comes up
// about equally often and never twice in a row while there is another. It copies the items
// it is given and draws with the C library's rand().
#pragma once

#include <cstdlib>
#include <vector>

template <typename T> class LeastUsedChooser
{
public:
    // Appends the item with no uses; no item counts as drawn last any more.
    void Add(const T& item)
    {
        m_Items.push_back(item);
        m_UseCounts.push_back(0);
        m_nCurrent = -1;
    }

    // One draw among the items of the smallest use count, leaving out the item drawn last
    // unless it is the only one; the drawn item's use count grows by one. An empty set gives
    // an empty item (T()) and no current item.
    T Choose()
    {
        const int count = GetCount();
        if (count == 0) {
            m_nCurrent = -1;
            return T();
        }
        int smallest = -1;
        for (int i = 0; i < count; ++i)
            if (i != m_nCurrent && (smallest < 0 || m_UseCounts[i] < m_UseCounts[smallest]))
                smallest = i;
        // Only the item drawn last remains when it is the only one.
        std::vector<int> candidates;
        if (smallest < 0)
            candidates.push_back(m_nCurrent);
        for (int i = 0; smallest >= 0 && i < count; ++i)
            if (i != m_nCurrent && m_UseCounts[i] == m_UseCounts[smallest])
                candidates.push_back(i);
        m_nCurrent = candidates[std::rand() % static_cast<int>(candidates.size())];
        ++m_UseCounts[m_nCurrent];
        return m_Items[m_nCurrent];
    }

    int GetCount() const { return static_cast<int>(m_Items.size()); }
    bool IsEmpty() const { return m_Items.empty(); }
    const T& GetItem(int index) const { return m_Items[index]; }
    int GetUseCount(int index) const { return m_UseCounts[index]; }
    // The index drawn last; -1 for none.
    int GetCurrent() const { return m_nCurrent; }
    // An index outside the set means none.
    void SetCurrent(int index) { m_nCurrent = index >= 0 && index < GetCount() ? index : -1; }

private:
    std::vector<T> m_Items;
    std::vector<int> m_UseCounts;
    int m_nCurrent = -1;
};
