// EffectVariable: one named value (DWORD, float4, matrix, texture, float4 array or matrix array)
// that effect passes read when they are applied and materials and scene features write. It only
// types, clamps and dumps its value; it owns neither the texture nor the array storage it points at.
#pragma once

#include <d3d9.h>
#include <d3dx9.h>

#include <cstdint>
#include <string>

class EffectVariable
{
public:
    enum Type : uint32_t
    {
        TVUndefined = 0,
        TVDWORD = 1,
        TVVector = 2,
        TVMatrix = 3,
        TVTexture = 4,
        TVMatrixArray = 5,
        TVVectorArray = 6
    };

    // Undefined, zero payloads, the identity matrix, no texture, no arrays, no array room.
    EffectVariable(const char* name, const char* effectName);
    // A variable of its own name holding every payload field of value, its type and array room.
    EffectVariable(const EffectVariable& value, const char* name, const char* effectName);
    EffectVariable(const EffectVariable&) = default;
    EffectVariable& operator=(const EffectVariable&) = default;

    Type GetType() const { return m_Type; }
    std::string GetName() const { return m_strName; }
    const std::string& GetEffectName() const { return m_strEffectName; }
    void SetEffectName(const char* effectName) { m_strEffectName = effectName ? effectName : ""; }

    // The payload fields, whatever the type: a pass reads the one its binding needs.
    const DWORD* GetValue() const { return &m_Value; }
    const D3DXVECTOR4* GetVector() const { return &m_Vector; }
    const D3DXMATRIX* GetMatrix() const { return &m_Matrix; }
    IDirect3DBaseTexture9* const* GetTexture() const { return &m_pTexture; }
    const D3DXMATRIX* GetMatrixArray() const { return m_pMatrixArray; }
    uint32_t GetMatrixArrayCount() const { return m_nMatrixArrayCount; }
    const D3DXVECTOR4* GetVectorArray() const { return m_pVectorArray; }
    uint32_t GetVectorArrayCount() const { return m_nVectorArrayCount; }
    uint32_t GetMaxArrayLength() const { return m_nMaxArrayLength; }
    // Set by the effect loader from the declared size of an array constant.
    void SetMaxArrayLength(uint32_t length) { m_nMaxArrayLength = length; }

    // Typed assignment: the first one fixes the type; one of another type later is ignored.
    void SetDWORD(DWORD value);
    void SetVector(const D3DXVECTOR4& vector);
    void SetMatrix(const D3DXMATRIX& matrix);
    void SetTexture(IDirect3DBaseTexture9* texture);

    // Array assignment, from any type: keeps the pointer (the caller keeps the storage alive and
    // rewrites it in place) and applies at most GetMaxArrayLength elements, logging a longer one.
    uint32_t SetVectorArray(const D3DXVECTOR4* vectors, uint32_t count);
    void SetMatrixArray(const D3DXMATRIX* matrices, uint32_t count);

    // Writes the applied value to the log.
    void Dump() const;

private:
    bool Accepts(Type type);

    DWORD m_Value = 0;
    D3DXVECTOR4 m_Vector = D3DXVECTOR4(0.0f, 0.0f, 0.0f, 0.0f);
    D3DXMATRIX m_Matrix;
    IDirect3DBaseTexture9* m_pTexture = nullptr;
    Type m_Type = TVUndefined;
    std::string m_strName;
    std::string m_strEffectName;
    const D3DXMATRIX* m_pMatrixArray = nullptr;
    uint32_t m_nMatrixArrayCount = 0;
    const D3DXVECTOR4* m_pVectorArray = nullptr;
    uint32_t m_nVectorArrayCount = 0;
    uint32_t m_nMaxArrayLength = 0;
};
