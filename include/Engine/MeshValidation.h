// Checks a stored mesh's vertex format, byte counts and indices before any of its bytes are
// copied, split or drawn, so that a malformed pack cannot read or write out of bounds.
// Pure: it reads only its arguments and logs nothing; the caller names the object and logs.
#pragma once

#include <string>

enum class MeshUse
{
    Geometry, // a mesh of a frame: its vertices may be split into position, bone data and the rest
    Keyframe, // a vertex-keyframe mesh: position and normal are read from every vertex
};

// Empty when the mesh may be read; otherwise the reason it must be refused, one short phrase.
// numVertices and numIndices are the stored counts; vertices and indices the stored bytes.
std::string MeshRefusalReason(int vertexFormat, int numVertices, const std::string& vertices, int numIndices,
                              const std::string& indices, MeshUse use);
