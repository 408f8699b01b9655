// The end of a geometry object an effect took out of the scene's object map to draw it itself
// (grass samples and hidden surfaces, leaves): the effect owns it from then on and deletes it
// with this, once. The object's children stay in the tree under its parent.
#pragma once

class GeomObject;

// Takes the object out of the object tree, handing its children to its parent, and deletes it.
void DeleteTakenObject(GeomObject* object);
