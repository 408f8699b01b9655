// GuardedTransport: an analytics transport for lifetime tests. While it lives it forwards every
// request to the transport it owns; deleting it leaves a tombstone in its storage, which is
// never given back, so a client that still sends through it is counted, not let into freed memory.
#pragma once

#include "AnalyticsTransport.h"

#include <cstddef>
#include <memory>
#include <new>
#include <string>
#include <utility>

class GuardedTransport : public AnalyticsTransport
{
public:
    // What the test reads once the transport is gone; it must outlive every use of the transport.
    struct Record
    {
        int forwarded = 0;
        int afterDeletion = 0;
        bool deleted = false;
    };

    GuardedTransport(std::unique_ptr<AnalyticsTransport> inner, Record& record)
        : m_pInner(std::move(inner)), m_Record(record)
    {
    }
    ~GuardedTransport() override
    {
        m_Record.deleted = true;
        DyingRecord() = &m_Record;
    }
    GuardedTransport(const GuardedTransport&) = delete;
    GuardedTransport& operator=(const GuardedTransport&) = delete;

    void SetHeaders(const std::string& headers) override
    {
        if (m_pInner)
            m_pInner->SetHeaders(headers);
        else
            ++m_Record.afterDeletion;
    }
    bool Request(const std::string& verb, const std::string& path, const std::string& data,
                 const std::string& referrer) override
    {
        if (!m_pInner) {
            ++m_Record.afterDeletion;
            return false;
        }
        ++m_Record.forwarded;
        return m_pInner->Request(verb, path, data, referrer);
    }

    static void* operator new(std::size_t size) { return ::operator new(size); }
    // Runs after the destructor: the storage stays, holding a transport without an inner one.
    static void operator delete(void* storage) { ::new (storage) GuardedTransport(nullptr, *DyingRecord()); }

private:
    static Record*& DyingRecord()
    {
        static Record* record = nullptr;
        return record;
    }

    std::unique_ptr<AnalyticsTransport> m_pInner;
    Record& m_Record;
};
