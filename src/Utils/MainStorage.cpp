/*
 * Creates the one process-wide main storage on first call and returns it; its constructor appends
 * its resource storage to its children.
 */
#include "Engine/MainStorage.h"

#include <memory>

namespace Storage
{

CMainStorage::CMainStorage()
{
    AddStorage(&m_ResourceStorage, false);
}

CMainStorage* GetMainStorage()
{
    static const std::unique_ptr<CMainStorage> s_pMainStorage(new CMainStorage);
    return s_pMainStorage.get();
}

} // namespace Storage
