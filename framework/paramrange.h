// The range of an integer setting. A settings node carries it as its text "[low,high]"
// (the nodes of a settings tree have no text otherwise); the host refuses a typed value
// outside it, the same way as one that does not fit the setting's type.
#pragma once

#include "framework/interfaces.h"

#include <cstdint>
#include <cstdio>

// The ports a socket binds or connects to; 0 names none.
inline constexpr int64_t kLowestPort = 1;
inline constexpr int64_t kHighestPort = 65535;

inline IParam* SetValueRange(IParam* node, int64_t low, int64_t high)
{
    if (node)
        node->SetText("[%lld,%lld]", static_cast<long long>(low), static_cast<long long>(high));
    return node;
}

inline IParam* SetPortRange(IParam* node)
{
    return SetValueRange(node, kLowestPort, kHighestPort);
}

// False when the node carries no range.
inline bool GetValueRange(IParam* node, int64_t& low, int64_t& high)
{
    const char* text = node ? node->GetText() : nullptr;
    long long first = 0;
    long long last = 0;
    int end = 0;
    if (!text || std::sscanf(text, "[%lld,%lld]%n", &first, &last, &end) != 2 || end == 0 || text[end] != '\0' ||
        first > last)
        return false;
    low = first;
    high = last;
    return true;
}
