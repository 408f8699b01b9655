/*
 * Checks RefCounter through a subclass that counts its own destructor calls. A copy, whether made
 * by construction or by assignment, does not take over its source's holders. Release returns the
 * count that is left, and the release that reaches zero deletes the object.
 */
#include "Engine/RefCounter.h"

#include <gtest/gtest.h>

namespace {

class Counted : public RefCounter
{
public:
    explicit Counted(int* deletions) : m_pDeletions(deletions) {}
    // Both the original and the copy point at the same counter, so deletions counts every Counted
    // destroyed.
    ~Counted() override { ++*m_pDeletions; }

private:
    int* m_pDeletions;
};

TEST(RefCounter, ANewOrCopiedObjectIsHeldByNobody)
{
    int deletions = 0;
    auto* original = new Counted(&deletions);
    original->AddRef();
    original->AddRef();
    // Copy-constructed from an object that has two holders, yet the copy starts with none.
    auto* copy = new Counted(*original);
    EXPECT_EQ(copy->GetReferenceCount(), 0);
    *copy = *original;
    // Assignment from the original, with its count of 2, leaves the copy's count at 0 and the
    // original's unchanged.
    EXPECT_EQ(copy->GetReferenceCount(), 0) << "assignment keeps the target's own holders";
    EXPECT_EQ(original->GetReferenceCount(), 2);
    copy->AddRef();
    EXPECT_EQ(copy->Release(), 0);
    EXPECT_EQ(deletions, 1);
    EXPECT_EQ(original->Release(), 1);
    EXPECT_EQ(deletions, 1);
    EXPECT_EQ(original->Release(), 0);
    EXPECT_EQ(deletions, 2) << "the last release deletes";
}

} // namespace
