/*
 * Looks up a sound among the executable's raw-data resources, preferring a nonzero numeric id over
 * the name.
 */
#include "SoundRead.h"

HRSRC FindSoundResource(DWORD resourceId, const std::string& name)
{
    if (resourceId != 0)
        return FindResourceA(nullptr, MAKEINTRESOURCEA(resourceId), MAKEINTRESOURCEA(10));
    if (name.empty())
        return nullptr;
    return FindResourceA(nullptr, name.c_str(), MAKEINTRESOURCEA(10));
}
