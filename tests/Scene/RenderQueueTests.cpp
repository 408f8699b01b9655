// The render queue: the draw order its sort gives for the keys geometry parts and scene effects
// produce, queueing an object twice and removing it once, and the empty queue.
#include "Engine/RenderQueue.h"
#include "Engine/RenderQueueObject.h"
#include "Engine/RenderQueueObjectPart.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace
{
// A part with fixed numbers that writes its name into a shared draw log.
class NamedPart : public RenderQueueObjectPart
{
public:
    // The group and key are fixed at construction and copied into the base fields only when the
    // queue asks for a key update.
    NamedPart(std::string name, int group, float key, std::vector<std::string>* log)
        : m_strName(std::move(name)), m_nFixedGroup(group), m_fFixedKey(key), m_pLog(log)
    {
    }
    void Render() override { m_pLog->push_back(m_strName); }
    void UpdateSortKey() override
    {
        m_nGroup = m_nFixedGroup;
        m_fSortKey = m_fFixedKey;
        // Counts key updates so the test can check the queue asks each part once per Render.
        ++m_nKeyUpdates;
    }
    int KeyUpdates() const { return m_nKeyUpdates; }

private:
    std::string m_strName;
    int m_nFixedGroup;
    float m_fFixedKey;
    std::vector<std::string>* m_pLog;
    int m_nKeyUpdates = 0;
};

class PartList : public RenderQueueObject
{
public:
    explicit PartList(std::vector<NamedPart*> parts) : m_Parts(std::move(parts)) {}
    unsigned GetPartCount() override { return static_cast<unsigned>(m_Parts.size()); }
    // No bounds check; the queue is expected to ask only for indices below GetPartCount.
    RenderQueueObjectPart* GetPart(unsigned index) override { return m_Parts[index]; }

private:
    std::vector<NamedPart*> m_Parts;
};

TEST(RenderQueue, DrawsOpaqueByBufferFrontToBackThenBlendedBackToFront)
{
    std::vector<std::string> drawn;
    // Added in an order that is wrong on every count; the names give the expected place.
    NamedPart blendedNear("7 blended at 10, index 2", 200000, -10.0002f, &drawn);
    NamedPart effect("5 effect group 150000", 150000, -1000.0f, &drawn);
    NamedPart secondBufferNear("4 buffer 1 at 1", 100001, 1.0f, &drawn);
    NamedPart blendedFar("6 blended at 30", 200000, -30.0f, &drawn);
    NamedPart firstBufferFar("3 buffer 0 at 50", 100000, 50.0f, &drawn);
    NamedPart lastOrdinalBelow50000("4b buffer 49999 at 0", 149999, 0.0f, &drawn);
    NamedPart firstBufferIndex1("2 buffer 0 at 5, index 1", 100000, 5.0001f, &drawn);
    NamedPart firstBufferIndex0("1 buffer 0 at 5, index 0", 100000, 5.0f, &drawn);
    // Group -5 sorts before every other part despite its huge key, so groups are compared as
    // signed values before keys.
    NamedPart negativeGroup("0 a signed group below the rest", -5, 1e9f, &drawn);

    PartList first({&blendedNear, &effect, &secondBufferNear});
    PartList second({&blendedFar, &firstBufferFar, &lastOrdinalBelow50000});
    PartList third({&firstBufferIndex1, &firstBufferIndex0, &negativeGroup});
    RenderQueue queue;
    queue.Add(&first);
    queue.Add(&second);
    queue.Add(&third);
    queue.Render();

    // Expected order is by group ascending, then by key ascending within a group. In group 100000,
    // keys 5 < 5.0001 < 50. In group 200000, -30 comes before -10.0002, so a more negative key
    // draws first. Group 149999 falls between 100001 and 150000.
    const std::vector<std::string> expected = {
        "0 a signed group below the rest", "1 buffer 0 at 5, index 0", "2 buffer 0 at 5, index 1",
        "3 buffer 0 at 50",                "4 buffer 1 at 1",          "4b buffer 49999 at 0",
        "5 effect group 150000",           "6 blended at 30",          "7 blended at 10, index 2"};
    EXPECT_EQ(drawn, expected);
    EXPECT_EQ(blendedNear.KeyUpdates(), 1) << "one key update per part and frame";

    drawn.clear();
    queue.Render();
    // A second frame is expected to redraw the same order from the already sorted list.
    EXPECT_EQ(drawn, expected) << "the next frame starts from the sorted order and keeps it";
}

TEST(RenderQueue, AddingTwiceDrawsTwiceAndOneRemoveTakesOneCopy)
{
    std::vector<std::string> drawn;
    NamedPart a("a", 100000, 1.0f, &drawn), b("b", 100000, 2.0f, &drawn), other("other", 100000, 3.0f, &drawn);
    PartList object({&a, &b});
    PartList single({&other});
    RenderQueue queue;
    queue.Add(&object);
    queue.Add(&single);
    queue.Add(&object);
    queue.Render();
    // Each Add queues every part of the object again, so a and b each appear twice, ordered by
    // keys 1, 1, 2, 2, 3.
    EXPECT_EQ(drawn, (std::vector<std::string>{"a", "a", "b", "b", "other"}));

    queue.Remove(&object);
    drawn.clear();
    queue.Render();
    EXPECT_EQ(drawn, (std::vector<std::string>{"a", "b", "other"})) << "one remove takes one copy of each part";

    NamedPart strangerPart("stranger", 0, 0.0f, &drawn);
    PartList stranger({&strangerPart});
    queue.Remove(&stranger);
    drawn.clear();
    queue.Render();
    EXPECT_EQ(drawn, (std::vector<std::string>{"a", "b", "other"})) << "removing parts never added changes nothing";

    // After the second Remove, the third finds no copy left and changes nothing.
    queue.Remove(&object);
    queue.Remove(&object);
    drawn.clear();
    queue.Render();
    EXPECT_EQ(drawn, (std::vector<std::string>{"other"})) << "removing more often than added is harmless";
}

TEST(RenderQueue, EmptyQueueDrawsNothing)
{
    RenderQueue queue;
    queue.Render();
    EXPECT_TRUE(queue.GetParts().empty());
    // An object with no parts adds nothing, and removing it leaves the queue empty.
    PartList empty({});
    queue.Add(&empty);
    queue.Remove(&empty);
    queue.Render();
    EXPECT_TRUE(queue.GetParts().empty());
}

TEST(RenderQueue, NaNKeysNeitherCrashNorDisturbTheOtherKeys)
{
    std::vector<std::string> drawn;
    std::vector<NamedPart*> parts;
    // Enough parts for the sort to partition, not only insert, with NaN keys spread among them.
    for (int i = 0; i < 200; ++i) {
        // Every seventh part, where i % 7 == 3, gets a NaN key. Since 37 and 200 share no factor,
        // (i * 37) % 200 gives the others distinct keys from 0 to 199.
        const float key = i % 7 == 3 ? std::nanf("") : static_cast<float>((i * 37) % 200);
        // Groups alternate between 100000 and 100001, so the order check also covers group
        // boundaries.
        parts.push_back(new NamedPart(std::to_string(key), 100000 + i % 2, key, &drawn));
    }
    PartList object(parts);
    RenderQueue queue;
    queue.Add(&object);
    queue.Render();
    ASSERT_EQ(drawn.size(), 200u);
    const auto& sorted = queue.GetParts();
    for (std::size_t i = 1; i < sorted.size(); ++i) {
        const RenderQueueObjectPart* a = sorted[i - 1];
        const RenderQueueObjectPart* b = sorted[i];
        ASSERT_LE(a->GetGroup(), b->GetGroup()) << i;
        // Keys are only compared between two non-NaN neighbours in the same group; the group order
        // must hold everywhere.
        if (a->GetGroup() == b->GetGroup() && !std::isnan(a->GetSortKey()) && !std::isnan(b->GetSortKey())) {
            EXPECT_LE(a->GetSortKey(), b->GetSortKey()) << i;
        }
    }
    // The parts are freed after the last use of the queue, which still holds pointers to them.
    for (NamedPart* part : parts)
        delete part;
}
} // namespace
