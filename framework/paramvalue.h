// The typed binding of a parameter node to storage inside the plug-in, and the option
// list entry. Both cross the plug-in boundary: the host reads and writes bound values in
// place, so field order and widths are part of the contract.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

// Type tags of a binding. Tags from kTagList upward mark a list whose element has the tag
// minus kTagList; the host tests list elements one by one and never writes them.
enum ParamTag : int32_t {
    kTagNone = 0,
    kTagBool = 1,
    kTagInt8 = 2,    // understood by the host, never bound by a plug-in
    kTagUInt8 = 3,
    kTagInt16 = 4,
    kTagUInt16 = 5,
    kTagInt = 6,
    kTagUInt = 7,    // understood by the host, never bound by a plug-in
    kTagLong = 8,
    kTagDword = 9,
    kTagFloat = 10,
    kTagDouble = 11, // understood by the host, never bound by a plug-in
    kTagString = 12, // std::string holding UTF-8 text
    kTagList = 0x40,
    kTagDwordList = kTagList + kTagDword,   // std::vector<uint32_t>
    kTagDoubleList = kTagList + kTagDouble, // std::vector<double>
};

struct ParamValue {
    // The empty binding {null, 0, 0}.
    ParamValue() = default;
    ParamValue(void* target, int32_t size, int32_t tag) : m_target(target), m_size(size), m_tag(tag) {}

    // Target, size and tag all set.
    bool IsComplete() const { return m_target != nullptr && m_size != 0 && m_tag != kTagNone; }

    static ParamValue FromBool(bool& v) { return Bind(v, kTagBool); }
    static ParamValue FromByte(uint8_t& v) { return Bind(v, kTagUInt8); }
    static ParamValue FromShort(int16_t& v) { return Bind(v, kTagInt16); }
    static ParamValue FromWord(uint16_t& v) { return Bind(v, kTagUInt16); }
    static ParamValue FromInt(int32_t& v) { return Bind(v, kTagInt); }
    static ParamValue FromLong(int32_t& v) { return Bind(v, kTagLong); }
    static ParamValue FromDword(uint32_t& v) { return Bind(v, kTagDword); }
    static ParamValue FromFloat(float& v) { return Bind(v, kTagFloat); }
    static ParamValue FromString(std::string& v) { return Bind(v, kTagString); }
    static ParamValue FromDwordList(std::vector<uint32_t>& v) { return Bind(v, kTagDwordList); }
    static ParamValue FromDoubleList(std::vector<double>& v) { return Bind(v, kTagDoubleList); }

    void* m_target = nullptr;
    int32_t m_size = 0;
    int32_t m_tag = kTagNone;

private:
    template <typename T>
    static ParamValue Bind(T& v, ParamTag tag)
    {
        return ParamValue(&v, int32_t(sizeof(T)), tag);
    }
};

// One entry of an option list or name table. A list is an array ended by an entry whose
// text is null; the plug-in keeps its lists for its whole life.
struct NameEntry {
    int32_t m_key;
    const char* m_text; // UTF-8
};

static_assert(std::is_standard_layout_v<ParamValue> && sizeof(ParamValue) == 16 &&
                  offsetof(ParamValue, m_size) == 8 && offsetof(ParamValue, m_tag) == 12,
              "ParamValue crosses the plug-in boundary");
static_assert(std::is_standard_layout_v<NameEntry> && sizeof(NameEntry) == 16 && offsetof(NameEntry, m_text) == 8,
              "NameEntry crosses the plug-in boundary");
