/*
 * Ties each object's life to the overlay's registry: every constructor, the copy one included,
 * registers the new object, and the destructor unregisters it.
 */
#include "ObjectInformation.h"

#include "ObjectInfoOverlay.h"

CObjectInformation::CObjectInformation()
{
    ObjectInfoOverlay::Instance().Register(this);
    m_bPickable = true;
}

CObjectInformation::CObjectInformation(const CObjectInformation& other) : m_bPickable(other.m_bPickable)
{
    ObjectInfoOverlay::Instance().Register(this);
}

CObjectInformation::~CObjectInformation()
{
    ObjectInfoOverlay::Instance().Unregister(this);
}
