// ObjectRoom: room for one object that the test makes and ends itself. Ending it runs its
// destructor and fills the room with 0xDB bytes; Untouched then tells whether anything (a
// handler that outlived the object) wrote into the ended object since. The room itself stays
// the test's until the ObjectRoom goes, so such a write is seen, never undefined.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <new>
#include <utility>

template <class T> class ObjectRoom
{
public:
    static constexpr unsigned char kPattern = 0xDB;

    ObjectRoom() : m_pBytes(static_cast<unsigned char*>(::operator new(sizeof(T)))) {}
    ~ObjectRoom()
    {
        End();
        ::operator delete(m_pBytes);
    }
    ObjectRoom(const ObjectRoom&) = delete;
    ObjectRoom& operator=(const ObjectRoom&) = delete;

    template <class... Args> T& Make(Args&&... args)
    {
        End();
        m_pObject = new (m_pBytes) T(std::forward<Args>(args)...);
        return *m_pObject;
    }
    void End()
    {
        if (!m_pObject)
            return;
        m_pObject->~T();
        m_pObject = nullptr;
        std::memset(m_pBytes, kPattern, sizeof(T));
    }
    bool Untouched() const
    {
        return std::all_of(m_pBytes, m_pBytes + sizeof(T), [](unsigned char byte) { return byte == kPattern; });
    }

private:
    unsigned char* m_pBytes;
    T* m_pObject = nullptr;
};
