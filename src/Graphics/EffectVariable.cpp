/*
 * Holds one named effect parameter whose type is fixed by the first setter that runs. The scalar,
 * vector, matrix and texture setters claim the type only while it is undefined, and they are
 * ignored once another type holds. The array setters overwrite the type every time. Arrays are
 * kept as pointers, not copies, with their counts clamped to the maximum length, and Dump writes
 * the current value to the log.
 */
#include "Engine/EffectVariable.h"

#include "Log.h"

#include <algorithm>

namespace {

// Where the effect types are declared; the dump names it for a type value it does not know.
const char kEffectHeader[] = "include/Engine/Effect.h";
const unsigned kEffectTypeLine = 86;

// Writes the four rows: the first is prefixed by first and an opening parenthesis, the rest by
// indent. The last row ends without a newline, so the caller's next output follows it.
void DumpMatrix(const D3DXMATRIX& m, const char* first, const char* indent)
{
    LogPrintf(&g_Log, "%s(%f, %f, %f, %f\n", first, m._11, m._12, m._13, m._14);
    LogPrintf(&g_Log, "%s%f, %f, %f, %f\n", indent, m._21, m._22, m._23, m._24);
    LogPrintf(&g_Log, "%s%f, %f, %f, %f\n", indent, m._31, m._32, m._33, m._34);
    LogPrintf(&g_Log, "%s%f, %f, %f, %f)", indent, m._41, m._42, m._43, m._44);
}

} // namespace

EffectVariable::EffectVariable(const char* name, const char* effectName)
    : m_strName(name ? name : ""), m_strEffectName(effectName ? effectName : "")
{
    D3DXMatrixIdentity(&m_Matrix);
}

// Copies every field of value through the copy constructor, then replaces only the two names; null
// names become empty strings.
EffectVariable::EffectVariable(const EffectVariable& value, const char* name, const char* effectName)
    : EffectVariable(value)
{
    m_strName = name ? name : "";
    m_strEffectName = effectName ? effectName : "";
}

// Locks the type on first use: an undefined variable takes type and returns true, and afterwards
// only that same type is accepted. Example: SetDWORD then SetVector leaves the variable a DWORD
// and drops the vector.
bool EffectVariable::Accepts(Type type)
{
    if (m_Type == TVUndefined)
        m_Type = type;
    return m_Type == type;
}

void EffectVariable::SetDWORD(DWORD value)
{
    if (Accepts(TVDWORD))
        m_Value = value;
}

void EffectVariable::SetVector(const D3DXVECTOR4& vector)
{
    if (Accepts(TVVector))
        m_Vector = vector;
}

void EffectVariable::SetMatrix(const D3DXMATRIX& matrix)
{
    if (Accepts(TVMatrix))
        m_Matrix = matrix;
}

void EffectVariable::SetTexture(IDirect3DBaseTexture9* texture)
{
    if (Accepts(TVTexture))
        m_pTexture = texture;
}

uint32_t EffectVariable::SetVectorArray(const D3DXVECTOR4* vectors, uint32_t count)
{
    // An oversized array is logged but still stored, with its count clamped: 40 vectors against a
    // maximum of 32 keep the first 32, and 32 is returned as the count actually used.
    if (count > m_nMaxArrayLength)
        LogPrintf(&g_Log, "Error: constant float4 vector array too big (%u > %u) [%s: %s]\n", count, m_nMaxArrayLength,
                  m_strEffectName.c_str(), m_strName.c_str());
    m_pVectorArray = vectors;
    m_Type = TVVectorArray;
    m_nVectorArrayCount = std::min(count, m_nMaxArrayLength);
    return m_nVectorArrayCount;
}

void EffectVariable::SetMatrixArray(const D3DXMATRIX* matrices, uint32_t count)
{
    if (count > m_nMaxArrayLength)
        LogPrintf(&g_Log, "Error: constant float4x4 matrix array too big (%u > %u) [%s: %s]\n", count,
                  m_nMaxArrayLength, m_strEffectName.c_str(), m_strName.c_str());
    m_pMatrixArray = matrices;
    m_Type = TVMatrixArray;
    m_nMatrixArrayCount = std::min(count, m_nMaxArrayLength);
}

void EffectVariable::Dump() const
{
    switch (m_Type) {
    case TVUndefined:
        LogPrintf(&g_Log, "TVUndefined:?;");
        break;
    case TVDWORD:
        LogPrintf(&g_Log, "TVDWORD:%i", static_cast<int>(m_Value));
        break;
    case TVVector:
        LogPrintf(&g_Log, "TVVector:(%f, %f, %f, %f)", m_Vector.x, m_Vector.y, m_Vector.z, m_Vector.w);
        break;
    case TVMatrix:
        DumpMatrix(m_Matrix, "TVMatrix:", "          ");
        break;
    case TVTexture:
        LogPrintf(&g_Log, "TVTexture:(-----)");
        break;
    case TVVectorArray:
        // A null array pointer prints nothing, whatever the count.
        for (uint32_t i = 0; m_pVectorArray && i < m_nVectorArrayCount; ++i) {
            const D3DXVECTOR4& v = m_pVectorArray[i];
            LogPrintf(&g_Log, "TVVectorArray[%i]:(%f, %f, %f, %f)", static_cast<int>(i), v.x, v.y, v.z, v.w);
        }
        break;
    case TVMatrixArray:
        for (uint32_t i = 0; m_pMatrixArray && i < m_nMatrixArrayCount; ++i) {
            LogPrintf(&g_Log, "TVMatrixArray[%i]:", static_cast<int>(i));
            DumpMatrix(m_pMatrixArray[i], "", "                  ");
        }
        break;
    // A type value outside the listed cases logs the header name and line constant instead of a
    // value.
    default:
        LogPrintf(&g_Log, "Error in %s, line %u\n", kEffectHeader, kEffectTypeLine);
        break;
    }
}
