// ShortBuffer: a compiler message buffer whose reported size stops short of the bytes it holds,
// with no closing zero inside that size, so code that reads its text past the size shows the
// bytes beyond. The test owns it; Release never frees it.
#pragma once

#include <d3dx9.h>

#include <string>

class ShortBuffer : public ID3DXBuffer
{
public:
    // The buffer reports text as its bytes; beyond holds what lies after them (then a zero).
    ShortBuffer(const std::string& text, const std::string& beyond) : m_Bytes(text + beyond), m_nSize(text.size()) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** object) override
    {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++m_nReferences; }
    ULONG STDMETHODCALLTYPE Release() override { return --m_nReferences; }
    void* STDMETHODCALLTYPE GetBufferPointer() override { return &m_Bytes[0]; }
    DWORD STDMETHODCALLTYPE GetBufferSize() override { return static_cast<DWORD>(m_nSize); }

    ULONG References() const { return m_nReferences; }

private:
    std::string m_Bytes;
    std::size_t m_nSize;
    ULONG m_nReferences = 1;
};
