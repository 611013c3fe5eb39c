// The plug-in's settings in a project file: a parameter tree as its values in tree order
// (matched to the plug-in's tree by position, no names), one bound value by its stored
// type tag, a Variant by its type, and the device section with the point tables.
// Reading writes straight into the plug-in's settings and creates its devices; a stored
// tree wider than the plug-in's throws std::runtime_error (kTreeMismatch), a cut or
// malformed archive CArchiveError. Threads: the GUI thread, before the protocol starts
// when reading; writing reads the settings without a lock.
#pragma once

#include "framework/interfaces.h"
#include "host/params/archive.h"

#include <cstdint>

// A tree handed out by the plug-in, released once however its use ends.
class CParamTree {
public:
    explicit CParamTree(IParam* tree) : m_tree(tree) {}
    ~CParamTree()
    {
        if (m_tree)
            m_tree->Release();
    }
    CParamTree(const CParamTree&) = delete;
    CParamTree& operator=(const CParamTree&) = delete;
    IParam* Get() const { return m_tree; }

private:
    IParam* m_tree;
};

inline constexpr char kTreeMismatch[] = "SerializeParam load exception\n";

// Point properties stored per point.
inline constexpr int32_t kStoredProperties = 64;
// File versions from which the device section holds point tables, and point properties.
inline constexpr int32_t kVersionPointTables = 2;
inline constexpr int32_t kVersionPointProperties = 3;

void SerializeParam(CArchive& ar, IParam* node);
void SerializeParamValue(CArchive& ar, const ParamValue& value);
// On reading the variant is replaced by the value read.
void SerializeVariant(CArchive& ar, Variant& value);
// The devices of the protocol object and, by the file version, their points.
void SerializeDevices(CArchive& ar, IProtocol* protocol, int32_t version);
