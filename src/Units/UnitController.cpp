#include "UnitController.h"

#include "Engine/MainStorage.h"
#include "Log.h"
#include "LuaState.h"

#include <vector>

bool UnitController::RunLuaFiles(lua_State* state, const std::string& fileName, std::string* textBuffer)
{
    Storage::CMainStorage* storage = Storage::GetMainStorage();
    Storage::IStorageFile* file = storage->OpenFile(fileName);
    if (!file) {
        LogPrintf(&g_Log, "Error at UnitController::RunLuaFiles failed to open file '%s'\n", fileName.c_str());
        return false;
    }
    std::vector<char> buffer(static_cast<size_t>(file->GetSize()) + 1, '\0');
    file->Read(buffer.data(), file->GetSize());
    storage->CloseFile(file);
    const std::string text(buffer.data());
    if (textBuffer)
        *textBuffer = text;

    // The text itself is the chunk name, as luaL_loadstring names a chunk: messages then start
    // with its first line.
    if (luaL_loadbufferx(state, text.c_str(), text.size(), text.c_str(), "t") != 0 ||
        lua_pcall(state, 0, LUA_MULTRET, 0) != 0) {
        const char* message = lua_tostring(state, -1);
        FormatLuaError(fileName, text, message ? message : "(error object is not a string)");
        return false;
    }
    return true;
}
