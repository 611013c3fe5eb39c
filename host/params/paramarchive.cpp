// Parameter trees, values, variants and devices in a project file; see paramarchive.h.
#include "host/params/paramarchive.h"

#include "host/params/paramconv.h"

#include <stdexcept>

namespace {

// The storage forms of variant types. Each group has one width in the file, whatever the width of
// the type itself.
enum class TVarGroup { Signed, Unsigned, Real, Bool, Narrow, Wide, None };

TVarGroup GroupOf(uint16_t type)
{
    switch (type) {
    case VT_I1:
    case VT_I2:
    case VT_I4:
    case VT_I8:
    case VT_INT: return TVarGroup::Signed;
    case VT_UI1:
    case VT_UI2:
    case VT_UI4:
    case VT_UI8:
    case VT_UINT: return TVarGroup::Unsigned;
    case VT_R4:
    case VT_R8: return TVarGroup::Real;
    case VT_BOOL: return TVarGroup::Bool;
    case VT_BSTR:
    case VT_LPSTR: return TVarGroup::Narrow;
    case VT_LPWSTR: return TVarGroup::Wide;
    default: return TVarGroup::None;
    }
}

// The smallest stored point record of a file version: number, an empty name and, from
// version 3, 64 ids each with a bare variant type.
uint64_t MinPointBytes(int32_t version)
{
    // The minimum is a 4-byte number plus the one-byte length of an empty name. From
    // kVersionPointProperties on, each of the kStoredProperties entries adds a 4-byte id and a
    // bare 2-byte type, the least a variant takes.
    uint64_t bytes = sizeof(int32_t) + 1;
    if (version >= kVersionPointProperties)
        bytes += uint64_t(kStoredProperties) * (sizeof(int32_t) + sizeof(uint16_t));
    return bytes;
}

void WritePoints(CArchive& ar, IInfoMgr* manager, int32_t version)
{
    const int32_t count = manager->GetCount();
    ar.Write<int32_t>(count);
    for (int32_t j = 0; j < count; ++j) {
        IInfo* point = manager->GetInfo(j);
        // A missing point still writes number 0, an empty name and default properties, so the file
        // holds exactly count records.
        ar.Write<int32_t>(point ? point->GetAddress() : 0);
        ar.WriteText(point ? point->GetName() : "");
        if (version < kVersionPointProperties)
            continue;
        // Every id from 0 to kStoredProperties-1 is written. For a null point the value stays a
        // default Variant.
        for (int32_t id = 0; id < kStoredProperties; ++id) {
            Variant value;
            if (point)
                point->GetProperty(id, &value);
            ar.Write<int32_t>(id);
            SerializeVariant(ar, value);
        }
    }
}

void ReadPoints(CArchive& ar, IInfoMgr* manager, int32_t version)
{
    // The manager is emptied first, so the file's points replace the existing ones.
    manager->Clear();
    const int32_t count = ar.Read<int32_t>();
    if (count < 0)
        throw CArchiveError("a negative point count");
    // The count is checked against the bytes left before any point is created. At a version
    // without properties, a count of 1000 needs at least 5000 bytes.
    ar.Need(uint64_t(count) * MinPointBytes(version));
    for (int32_t j = 0; j < count; ++j) {
        const int32_t number = ar.Read<int32_t>();
        const std::string name = ar.ReadText();
        // Points are found or created by number, so a number repeated in the file lands on the
        // same point and the later name wins.
        IInfo* point = manager->GetOrCreateInfo(number);
        // Without a point, the name and properties are still read, which keeps the stream in step.
        if (point)
            point->SetName(name.c_str());
        if (version < kVersionPointProperties)
            continue;
        for (int32_t k = 0; k < kStoredProperties; ++k) {
            // The stored id is applied, not the loop index.
            const int32_t id = ar.Read<int32_t>();
            Variant value;
            SerializeVariant(ar, value);
            if (point)
                point->SetProperty(id, &value);
        }
    }
}

void SerializePointTables(CArchive& ar, IDevice* device, int32_t version)
{
    // Versions below kVersionPointTables carry no point tables.
    if (version < kVersionPointTables)
        return;
    // Writing and reading walk the kinds in the same order. A kind without a manager is skipped,
    // so the file layout depends on the device having the same managers when it is read.
    for (int32_t kind : {kInfoYc, kInfoYx, kInfoYk}) {
        IInfoMgr* manager = device->GetInfoMgr(kind);
        if (!manager)
            continue;
        if (ar.IsStoring())
            WritePoints(ar, manager, version);
        else
            ReadPoints(ar, manager, version);
    }
}

} // namespace

void SerializeParam(CArchive& ar, IParam* node)
{
    // A null node reads or writes nothing.
    if (!node)
        return;
    const int32_t children = node->GetChildCount();
    if (ar.IsStoring()) {
        // The layout is the child count, then the node's own value, then each child depth first.
        ar.Write<int32_t>(children);
        SerializeParamValue(ar, *node->GetValueRef());
        for (int32_t i = 0; i < children; ++i)
            SerializeParam(ar, node->GetChild(i));
        return;
    }
    const int32_t stored = ar.Read<int32_t>();
    // The file may hold fewer children than the node but never more. Children past the stored
    // count are left untouched.
    if (stored > children)
        throw std::runtime_error(kTreeMismatch);
    SerializeParamValue(ar, *node->GetValueRef());
    for (int32_t i = 0; i < stored; ++i)
        SerializeParam(ar, node->GetChild(i));
}

void SerializeParamValue(CArchive& ar, const ParamValue& value)
{
    if (ar.IsStoring()) {
        // The tag is written first, then a payload whose width depends on the tag.
        ar.Write<int32_t>(value.m_tag);
        switch (value.m_tag) {
        case kTagBool:
        case kTagInt:
        // Bool, Int and Long all take four signed bytes.
        case kTagLong: ar.Write<int32_t>(GetInt(value)); break;
        case kTagInt8: ar.Write<int8_t>(int8_t(GetInt(value))); break;
        case kTagInt16: ar.Write<int16_t>(int16_t(GetInt(value))); break;
        case kTagUInt8: ar.Write<uint8_t>(uint8_t(GetUInt(value))); break;
        case kTagUInt16: ar.Write<uint16_t>(uint16_t(GetUInt(value))); break;
        case kTagUInt:
        case kTagDword: ar.Write<uint32_t>(GetUInt(value)); break;
        // A float value is narrowed to four bytes.
        case kTagFloat: ar.Write<float>(float(GetDouble(value))); break;
        case kTagDouble: ar.Write<double>(GetDouble(value)); break;
        case kTagString: ar.WriteText(GetString(value)); break;
        // Any other tag writes no payload.
        default: break;
        }
        return;
    }
    // The tag read from the file, not the value's current tag, decides the payload width. An
    // unknown tag reads nothing more and leaves the value untouched.
    switch (ar.Read<int32_t>()) {
    case kTagBool:
    case kTagInt:
    case kTagLong: SetInt(value, ar.Read<int32_t>()); break;
    case kTagInt8: SetInt(value, ar.Read<int8_t>()); break;
    case kTagInt16: SetInt(value, ar.Read<int16_t>()); break;
    case kTagUInt8: SetUInt(value, ar.Read<uint8_t>()); break;
    case kTagUInt16: SetUInt(value, ar.Read<uint16_t>()); break;
    case kTagUInt:
    case kTagDword: SetUInt(value, ar.Read<uint32_t>()); break;
    case kTagFloat: SetDouble(value, ar.Read<float>()); break;
    case kTagDouble: SetDouble(value, ar.Read<double>()); break;
    case kTagString: SetString(value, ar.ReadText()); break;
    default: break;
    }
}

void SerializeVariant(CArchive& ar, Variant& value)
{
    if (ar.IsStoring()) {
        const uint16_t type = value.GetType();
        ar.Write<uint16_t>(type);
        // Signed and unsigned values take four bytes and reals take eight, so VT_I8 and VT_UI8
        // keep only what ToInt32 and ToUInt32 yield.
        switch (GroupOf(type)) {
        case TVarGroup::Signed: {
            int32_t number = 0;
            value.ToInt32(number);
            ar.Write<int32_t>(number);
            break;
        }
        case TVarGroup::Unsigned: {
            uint32_t number = 0;
            value.ToUInt32(number);
            ar.Write<uint32_t>(number);
            break;
        }
        case TVarGroup::Real: {
            double number = 0;
            value.ToDouble(number);
            ar.Write<double>(number);
            break;
        }
        // A bool is stored as a 32-bit VARIANT_TRUE or VARIANT_FALSE.
        case TVarGroup::Bool: ar.Write<int32_t>(value.GetBool() ? VARIANT_TRUE : VARIANT_FALSE); break;
        case TVarGroup::Narrow: ar.WriteText(value.GetText()); break;
        // Wide texts always take the UTF-16 form; narrow texts take it only when code page 936
        // cannot hold them.
        case TVarGroup::Wide: ar.WriteWideText(value.GetText()); break;
        // The type alone is written, with no payload.
        case TVarGroup::None: break;
        }
        return;
    }
    const uint16_t type = ar.Read<uint16_t>();
    Variant read;
    // The payload is read in its group's wide form and converted back to the stored type below.
    // For example, a VT_UI1 holding 200 is read as a UI4 of 200 and then changed to VT_UI1.
    switch (GroupOf(type)) {
    case TVarGroup::Signed: read = Variant::FromI4(ar.Read<int32_t>()); break;
    case TVarGroup::Unsigned: read = Variant::FromUI4(ar.Read<uint32_t>()); break;
    case TVarGroup::Real: read = Variant::FromR8(ar.Read<double>()); break;
    case TVarGroup::Bool: read = Variant::FromInt(ar.Read<int32_t>()); break;
    case TVarGroup::Narrow:
    // ReadText accepts either text form, so both groups read the same way.
    case TVarGroup::Wide: read = Variant::FromText(ar.ReadText()); break;
    case TVarGroup::None: read = Variant::Raw(type, 0); break;
    }
    // A value that cannot be brought back to its stored type makes the file malformed.
    if (read.GetType() != type && read.ChangeType(type) != VarResult::Ok)
        throw CArchiveError("a variant that does not convert to its type");
    // The value is replaced only after the type check passes, so a throw leaves it unchanged.
    value = read;
}

void SerializeDevices(CArchive& ar, IProtocol* protocol, int32_t version)
{
    // A null protocol reads or writes nothing.
    if (!protocol)
        return;
    if (ar.IsStoring()) {
        const int32_t count = protocol->GetDeviceCount();
        ar.Write<int32_t>(count);
        for (int32_t i = 0; i < count; ++i) {
            IDevice* device = protocol->GetDevice(i);
            if (!device)
                continue;
            // Each device is written as its parameter tree, built by CreateParam, followed by its
            // point tables.
            CParamTree tree(device->CreateParam());
            SerializeParam(ar, tree.Get());
            SerializePointTables(ar, device, version);
        }
        return;
    }
    // A negative count makes the file malformed.
    const int32_t count = ar.Read<int32_t>();
    if (count < 0)
        throw CArchiveError("a negative device count");
    // Every stored device record takes at least one byte.
    ar.Need(uint64_t(count));
    for (int32_t i = 0; i < count; ++i) {
        IDevice* device = protocol->NewDevice();
        if (!device)
            continue;
        {
            // The braces end the tree's scope before ApplyParam runs.
            CParamTree tree(device->CreateParam());
            SerializeParam(ar, tree.Get());
        }
        // The parameters just read take effect before the device is committed.
        device->ApplyParam();
        // A refused device stays out of the protocol object; its points are still read
        // so that reading stays in step with the file.
        protocol->CommitNewDevice();
        // The point tables are read into the same device after the commit.
        SerializePointTables(ar, device, version);
    }
}
