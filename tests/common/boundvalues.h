// Reads every value an analysis tree binds, after the analysing call has returned, as a
// host reading the detail tree would. Under AddressSanitizer a binding into freed heap
// or into the stack of the returned call is caught here (the test programs that use this
// ask for detect_stack_use_after_return).
#pragma once

#include "framework/interfaces.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace BoundValues {

// Every bound value read; with octets checked, a one-octet value spanning one octet of the
// frame is that octet (trees whose one-octet values are all whole octets). The count of
// values read.
inline int ReadAll(IParam* node, const std::vector<uint8_t>& frame, bool checkOctets = true)
{
    int read = 0;
    const ParamValue* value = node->GetValueRef();
    if (value != nullptr && value->IsComplete() && value->m_tag < kTagString) {
        std::vector<uint8_t> copy(size_t(value->m_size));
        std::memcpy(copy.data(), value->m_target, copy.size());
        ++read;
        int32_t offset = 0;
        int32_t length = 0;
        node->GetSpan(&offset, &length);
        if (checkOctets && value->m_size == 1 && length == 1 && offset >= 0 && size_t(offset) < frame.size()) {
            EXPECT_EQ(copy[0], frame[size_t(offset)]) << node->GetName() << " at " << offset;
        }
    }
    for (int32_t i = 0; i < node->GetChildCount(); ++i)
        read += ReadAll(node->GetChild(i), frame, checkOctets);
    return read;
}

}  // namespace BoundValues
