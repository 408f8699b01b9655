// The object tree: attaching, detaching and cycles, clones, the per-frame update of world
// matrices and modifiers.
#include "Engine/Object.h"
#include "Engine/ObjectModifier.h"
#include "LogWatch.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace
{
D3DXMATRIX Translation(float x, float y, float z)
{
    D3DXMATRIX m;
    D3DXMatrixTranslation(&m, x, y, z);
    return m;
}

// A chain Root > A > B > C; the unique_ptrs own the objects and the tree holds only raw pointers
// to them.
struct Tree
{
    std::unique_ptr<Object> root{new Object("Root")};
    std::unique_ptr<Object> a{new Object("A")};
    std::unique_ptr<Object> b{new Object("B")};
    std::unique_ptr<Object> c{new Object("C")};
    Tree()
    {
        root->AddChild(a.get());
        a->AddChild(b.get());
        b->AddChild(c.get());
    }
};

TEST(ObjectTree, AddChildMovesTheChildAndRecordsTheParent)
{
    Tree tree;
    EXPECT_EQ(tree.b->GetParent(), tree.a.get());
    // Reattaching B under Root takes it off A's list and appends it, so it becomes Root's child at
    // index 1.
    EXPECT_TRUE(tree.root->AddChild(tree.b.get()));
    EXPECT_EQ(tree.a->GetChildCount(), 0) << "detached from its old parent";
    EXPECT_EQ(tree.root->GetChildCount(), 2);
    EXPECT_EQ(tree.root->GetChild(1), tree.b.get());
    EXPECT_EQ(tree.b->GetParentName(), "Root");
    // Indices outside 0 to count - 1, on either side, return null.
    EXPECT_EQ(tree.root->GetChild(2), nullptr);
    EXPECT_EQ(tree.root->GetChild(-1), nullptr);
}

TEST(ObjectTree, CyclesAreRefusedAndChangeNothing)
{
    const struct
    {
        const char* rule;
        const char* parent;
        const char* child;
    } cases[] = {
        {"an object under itself", "B", "B"},
        {"a parent under its child", "B", "A"},
        {"the root under a grandchild", "C", "Root"},
    };
    for (const auto& c : cases) {
        Tree tree;
        Object* byName[] = {tree.root.get(), tree.a.get(), tree.b.get(), tree.c.get()};
        auto find = [&](const std::string& name) {
            for (Object* object : byName)
                if (object->GetName() == name)
                    return object;
            return static_cast<Object*>(nullptr);
        };
        Object* parent = find(c.parent);
        Object* child = find(c.child);
        Object* oldParent = child->GetParent();
        LogWatch log;
        // AddChild refuses when the child is the parent itself or one of its ancestors, logs the
        // exact message checked below and returns false.
        EXPECT_FALSE(parent->AddChild(child)) << c.rule;
        EXPECT_TRUE(log.Contains(std::string("Object::AddChild: \"") + c.child + "\" is an ancestor of \"" +
                                 c.parent + "\"; not attached\n"))
            << c.rule;
        EXPECT_EQ(child->GetParent(), oldParent) << c.rule;
        EXPECT_EQ(tree.root->GetChildCount(), 1) << c.rule;
        EXPECT_EQ(tree.a->GetChild(0), tree.b.get()) << c.rule;
        EXPECT_EQ(tree.b->GetChild(0), tree.c.get()) << c.rule;
        // Update walks down the tree, so it would never finish if a cycle had been made.
        tree.root->Update(); // ends: no cycle was made
    }
}

TEST(ObjectTree, RemoveChildOfANonChildChangesNothing)
{
    Tree tree;
    // C is Root's grandchild, not its child, so nothing changes.
    tree.root->RemoveChild(tree.c.get());
    EXPECT_EQ(tree.b->GetChildCount(), 1);
    EXPECT_EQ(tree.root->GetChildCount(), 1);
    tree.b->RemoveChild(tree.c.get());
    EXPECT_EQ(tree.b->GetChildCount(), 0);
    // RemoveChild drops C from B's list but does not clear C's parent pointer.
    EXPECT_EQ(tree.c->GetParent(), tree.b.get()) << "the parent pointer stays";
}

TEST(ObjectTree, ForEachDescendantVisitsChildrenBeforeGrandchildren)
{
    Tree tree;
    std::unique_ptr<Object> d(new Object("D"));
    tree.root->AddChild(d.get());
    std::vector<std::string> order;
    tree.root->ForEachDescendant([&](Object* object) { order.push_back(object->GetName()); });
    // Breadth first: both of Root's children (A, then D) before B and C.
    EXPECT_EQ(order, (std::vector<std::string>{"A", "D", "B", "C"}));
}

TEST(ObjectTree, CloneCopiesAndAttachesUnderTheSourceParent)
{
    Tree tree;
    tree.b->SetLocalMatrix(Translation(1, 2, 3));
    // The copy constructor takes the new name, copies the local matrix and attaches the copy under
    // the source's parent, so A now has two children.
    std::unique_ptr<Object> clone(new Object(*tree.b, "B2"));
    EXPECT_EQ(clone->GetName(), "B2");
    EXPECT_EQ(clone->GetParent(), tree.a.get());
    EXPECT_EQ(tree.a->GetChildCount(), 2);
    EXPECT_EQ(clone->GetChildCount(), 0) << "children are not copied";
    EXPECT_FLOAT_EQ(clone->GetLocalMatrix()._43, 3.0f);

    std::unique_ptr<Object> orphanClone(new Object(*tree.root, "Root2"));
    EXPECT_EQ(orphanClone->GetParent(), nullptr) << "a source without a parent gives an unattached copy";
    EXPECT_EQ(orphanClone->GetChildCount(), 0);
}

TEST(ObjectTree, UpdateComposesWorldMatricesDownTheTree)
{
    Tree tree;
    tree.root->SetLocalMatrix(Translation(100, 0, 0));
    tree.a->SetLocalMatrix(Translation(1, 0, 0));
    tree.b->SetLocalMatrix(Translation(0, 2, 0));
    tree.c->SetLocalMatrix(Translation(0, 0, 3));
    tree.root->Update();
    // Update starts below the object it is called on, so Root's own 100 in x is never applied and
    // is missing from C's position too.
    EXPECT_EQ(tree.root->GetPosition()->x, 0.0f) << "the object updated is not itself transformed";
    EXPECT_TRUE(*tree.c->GetPosition() == D3DXVECTOR3(1, 2, 3));

    // Marked valid by hand so the next line is seen to invalidate it.
    tree.b->SetTransformValid(true);
    tree.b->SetLocalMatrix(Translation(0, 5, 0)); // invalidates the subtree
    EXPECT_FALSE(tree.b->IsTransformValid());
    tree.root->Update();
    EXPECT_TRUE(*tree.c->GetPosition() == D3DXVECTOR3(1, 5, 3));
    // From (1, 5, 0) to C at (1, 5, 3) the distance is 3.
    EXPECT_FLOAT_EQ(tree.c->GetDistanceTo(1, 5, 0), 3.0f);
}

class CountingModifier : public ObjectModifier
{
public:
    explicit CountingModifier(std::string name, Object* adds = nullptr) : m_Name(std::move(name)), m_pAdds(adds) {}
    // Adds itself to the pending list on the first Apply only, then clears m_pAdds so later passes
    // just count.
    void Apply(Object* object) override
    {
        ++applied;
        if (m_pAdds)
            object->AddPendingModifier(this);
        m_pAdds = nullptr;
    }
    std::string GetName() override { return m_Name; }
    int applied = 0;

private:
    std::string m_Name;
    Object* m_pAdds;
};

TEST(ObjectTree, ModifiersRunInOrderAndPendingOnesJoinAfterThePass)
{
    Object object("Host");
    CountingModifier first("Noise");
    CountingModifier adding("Noise", &object);
    object.AddModifier(&first);
    object.AddModifier(&adding);
    object.Update();
    EXPECT_EQ(first.applied, 1);
    EXPECT_EQ(adding.applied, 1) << "a modifier added during the pass waits for the next";
    // The list becomes first, adding and then adding again, joined from pending after the pass.
    EXPECT_EQ(object.GetModifierCount(), 3);
    object.Update();
    // Adding is now listed twice, so the second pass runs it twice: 1 + 2 = 3.
    EXPECT_EQ(adding.applied, 3);
    // The second argument picks among modifiers with the same name, counted from 0: 0 is first, 1
    // and 2 are adding, and 3 matches none.
    EXPECT_EQ(object.FindModifier("Noise", 1), &adding);
    EXPECT_EQ(object.FindModifier("Noise", 3), nullptr);
    object.RemoveModifier(&adding);
    // Removing one copy of adding leaves first and adding, so index 2 is now past the end.
    EXPECT_EQ(object.GetModifier(1), &adding) << "only the first occurrence goes";
    EXPECT_EQ(object.GetModifier(2), nullptr);
}
} // namespace
