// The process-wide storage through which every data file is opened: the program's own
// resources first, then whatever folders callers add at the front or the back. It owns
// only its resource child; added folders stay their callers'.
#pragma once

#include "Engine/MetaStorage.h"
#include "Engine/ResourceStorage.h"

namespace Storage
{

class CMainStorage : public CMetaStorage
{
public:
    CMainStorage();

private:
    CResourceStorage m_ResourceStorage;
};

// Created with its resource child on the first call; destroyed at program exit.
CMainStorage* GetMainStorage();

} // namespace Storage
