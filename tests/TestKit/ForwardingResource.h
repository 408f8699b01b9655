// ForwardingResource: the base of the kit's stand-ins for Direct3D resources (a buffer or a
// texture that records or refuses one call): every IDirect3DResource9 call goes to the real
// resource given. It holds no reference of its own; the stand-in decides about AddRef/Release.
#pragma once

#include <d3d9.h>

template <class TInterface> class ForwardingResource : public TInterface
{
public:
    explicit ForwardingResource(TInterface* real) : m_pReal(real) {}
    virtual ~ForwardingResource() = default;

    HRESULT STDMETHODCALLTYPE GetDevice(IDirect3DDevice9** device) override { return m_pReal->GetDevice(device); }
    HRESULT STDMETHODCALLTYPE SetPrivateData(REFGUID guid, const void* data, DWORD size, DWORD flags) override
    {
        return m_pReal->SetPrivateData(guid, data, size, flags);
    }
    HRESULT STDMETHODCALLTYPE GetPrivateData(REFGUID guid, void* data, DWORD* size) override
    {
        return m_pReal->GetPrivateData(guid, data, size);
    }
    HRESULT STDMETHODCALLTYPE FreePrivateData(REFGUID guid) override { return m_pReal->FreePrivateData(guid); }
    DWORD STDMETHODCALLTYPE SetPriority(DWORD priority) override { return m_pReal->SetPriority(priority); }
    DWORD STDMETHODCALLTYPE GetPriority() override { return m_pReal->GetPriority(); }
    void STDMETHODCALLTYPE PreLoad() override { m_pReal->PreLoad(); }
    D3DRESOURCETYPE STDMETHODCALLTYPE GetType() override { return m_pReal->GetType(); }

protected:
    TInterface* m_pReal;
};
