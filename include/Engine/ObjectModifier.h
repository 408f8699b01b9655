// A per-frame operation attached to a scene object: Object::Update applies each of an
// object's modifiers after its world matrix is computed. Objects hold plain pointers; whoever
// creates a modifier owns it and destroys it through its own type.
#pragma once

#include <string>

class Object;

class ObjectModifier
{
public:
    // Changes the object's world matrix or vertices for this frame.
    virtual void Apply(Object* object) = 0;
    // A display name for lists and lookups.
    virtual std::string GetName() { return "Undefined"; }

protected:
    ~ObjectModifier() = default;
};
