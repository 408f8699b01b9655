// The intrusive reference count shared by managed textures, meshes and keyframe sets: a new or
// copied object starts at 0, each holder adds one, and the holder that lets go of the last
// reference deletes the object. Plain, not atomic: only the render thread touches these objects.
#pragma once

class RefCounter
{
public:
    RefCounter() = default;
    // A copy is a new object: nobody holds it yet.
    RefCounter(const RefCounter&) {}
    RefCounter& operator=(const RefCounter&) { return *this; }
    virtual ~RefCounter() = default;

    void AddRef() { ++m_nReferences; }
    // Returns the references left; the release that brings the count to 0 deletes the object.
    int Release()
    {
        const int left = --m_nReferences;
        if (left <= 0)
            delete this;
        return left;
    }
    int GetReferenceCount() const { return m_nReferences; }

private:
    int m_nReferences = 0;
};
