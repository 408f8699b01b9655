// ScriptedAnalyticsHttpPlatform: AnalyticsHttpClient's WinINet as tests script it, in place while
// the object lives. Handles are tokens with a parent: closing one closes what is still open under
// it, as WinINet does, and a close of a handle already gone is counted. A send completes at once,
// fails or goes on asynchronously as scripted; asynchronous requests complete through the
// session's status callback when the test says or when the end's wait reaches the scripted time.
// The wait moves a clock of its own and never sleeps.
#pragma once

#include "AnalyticsHttpPlatform.h"

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

class ScriptedAnalyticsHttpPlatform : public AnalyticsHttpPlatform
{
public:
    enum class Send
    {
        AtOnce,
        Pending,
        Fails
    };
    // Never: the asynchronous requests complete only when the test completes them.
    static constexpr DWORD kNever = 0xFFFFFFFF;

    ScriptedAnalyticsHttpPlatform() { SetAnalyticsHttpPlatform(this); }
    ~ScriptedAnalyticsHttpPlatform() override { SetAnalyticsHttpPlatform(nullptr); }
    ScriptedAnalyticsHttpPlatform(const ScriptedAnalyticsHttpPlatform&) = delete;
    ScriptedAnalyticsHttpPlatform& operator=(const ScriptedAnalyticsHttpPlatform&) = delete;

    // How every send ends, and the error code of a failing one.
    Send send = Send::Pending;
    DWORD sendError = ERROR_INTERNET_CANNOT_CONNECT;
    // The time of the wait's clock at which the requests under way complete.
    DWORD completeAt = kNever;

    // The wait's clock in milliseconds and the time-outs the waits were given.
    DWORD now = 0;
    std::vector<DWORD> waits;
    // Closes of a handle that was already closed, or never opened.
    int closesOfGoneHandles = 0;
    // The requests in the order they were opened.
    std::vector<HINTERNET> requests;

    bool IsOpen(HINTERNET handle) const
    {
        const auto found = m_Handles.find(handle);
        return found != m_Handles.end() && found->second.open;
    }
    // Handles opened and not closed.
    int OpenHandles() const
    {
        int open = 0;
        for (const auto& handle : m_Handles)
            open += handle.second.open ? 1 : 0;
        return open;
    }
    int PendingRequests() const { return static_cast<int>(m_Pending.size()); }

    // The requests under way complete, successfully or with the error, through the callback of
    // their session, as WinINet completes them on its threads (even those the session's close
    // has cut off).
    void CompletePending(DWORD error = ERROR_SUCCESS)
    {
        const std::vector<HINTERNET> pending = std::move(m_Pending);
        m_Pending.clear();
        for (const HINTERNET request : pending) {
            INTERNET_ASYNC_RESULT result = {error == ERROR_SUCCESS ? 1u : 0u, error};
            m_Callback(request, m_Handles[request].context, INTERNET_STATUS_REQUEST_COMPLETE, &result, sizeof(result));
        }
    }

    HINTERNET OpenSession(const char*, DWORD, DWORD) override { return Open(nullptr, 0); }
    void SetStatusCallback(HINTERNET, INTERNET_STATUS_CALLBACK callback) override { m_Callback = callback; }
    HINTERNET Connect(HINTERNET session, const char*, INTERNET_PORT, DWORD, DWORD_PTR context) override
    {
        return Open(session, context);
    }
    HINTERNET OpenRequest(HINTERNET connection, const char*, const char*, const char*, DWORD,
                          DWORD_PTR context) override
    {
        const HINTERNET request = Open(connection, context);
        requests.push_back(request);
        return request;
    }
    bool SendRequest(HINTERNET request, const char*, void*, DWORD) override
    {
        switch (send) {
        case Send::AtOnce:
            return true;
        case Send::Pending:
            m_Pending.push_back(request);
            SetLastError(ERROR_IO_PENDING);
            return false;
        case Send::Fails:
            break;
        }
        SetLastError(sendError);
        return false;
    }
    bool CloseInternetHandle(HINTERNET handle) override
    {
        if (!IsOpen(handle)) {
            ++closesOfGoneHandles;
            SetLastError(ERROR_INVALID_HANDLE);
            return false;
        }
        Close(handle);
        return true;
    }
    DWORD WaitForEvent(HANDLE event, DWORD milliseconds) override
    {
        waits.push_back(milliseconds);
        if (WaitForSingleObject(event, 0) == WAIT_OBJECT_0)
            return WAIT_OBJECT_0;
        const DWORD timeout = now + milliseconds;
        if (completeAt != kNever && completeAt >= now && completeAt - now <= milliseconds) {
            now = completeAt;
            CompletePending();
            if (WaitForSingleObject(event, 0) == WAIT_OBJECT_0)
                return WAIT_OBJECT_0;
        }
        now = timeout;
        return WAIT_TIMEOUT;
    }

private:
    struct Handle
    {
        HINTERNET parent;
        DWORD_PTR context;
        bool open;
    };

    HINTERNET Open(HINTERNET parent, DWORD_PTR context)
    {
        const HINTERNET handle =
            reinterpret_cast<HINTERNET>(static_cast<std::uintptr_t>(0x1000 + 4 * m_Handles.size()));
        m_Handles[handle] = {parent, context, true};
        return handle;
    }
    void Close(HINTERNET handle)
    {
        m_Handles[handle].open = false;
        for (auto& child : m_Handles) {
            if (child.second.parent == handle && child.second.open)
                Close(child.first);
        }
    }

    std::map<HINTERNET, Handle> m_Handles;
    std::vector<HINTERNET> m_Pending;
    INTERNET_STATUS_CALLBACK m_Callback = nullptr;
};
