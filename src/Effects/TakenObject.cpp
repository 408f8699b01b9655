/*
 * Hands each child to the parent, or removes it when there is no parent or the parent refuses it,
 * then unlinks and deletes the object.
 */
#include "TakenObject.h"

#include "Engine/GeomObject.h"

void DeleteTakenObject(GeomObject* object)
{
    Object* parent = object->GetParent();
    while (object->GetChildCount() > 0) {
        Object* child = object->GetChild(0);
        if (!parent || !parent->AddChild(child))
            object->RemoveChild(child);
    }
    if (parent)
        parent->RemoveChild(object);
    delete object;
}
