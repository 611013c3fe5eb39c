// Helpers of the IEC 101 tests: hex conversion, a text dump of description trees (name,
// text, span, value mark; bindings are never dereferenced) and span checks.
#pragma once

#include "Tool/Buffer/datanode.h"
#include "framework/param.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace zel101test {

inline std::vector<uint8_t> Hex(const std::string& text)
{
    std::vector<uint8_t> bytes;
    std::istringstream in(text);
    std::string octet;
    while (in >> octet)
        bytes.push_back(uint8_t(std::stoul(octet, nullptr, 16)));
    return bytes;
}

inline std::string ToHex(const uint8_t* data, size_t n)
{
    std::string text;
    char octet[4];
    for (size_t i = 0; i < n; ++i) {
        std::snprintf(octet, sizeof octet, i == 0 ? "%02X" : " %02X", data[i]);
        text += octet;
    }
    return text;
}

inline std::string ToHex(const ShardBufNode& node)
{
    return ToHex(node.GetData(), node.GetLength());
}

inline CDataNode Record(const std::vector<uint8_t>& bytes, const CTimeVal& time = CTimeVal())
{
    return CDataNode(time, bytes.data(), uint32_t(bytes.size()), kUndetermined);
}

// One line per node: indentation, name, text, [offset+length], "*" for a value node,
// "+" for an expanded one.
inline void DumpNode(IParam* node, int depth, std::string& out)
{
    int32_t offset = 0;
    int32_t length = 0;
    node->GetSpan(&offset, &length);
    out += std::string(size_t(depth) * 2, ' ') + node->GetName() + " | " + node->GetText() + " | " +
           std::to_string(offset) + "+" + std::to_string(length) + (node->HasValue() ? " *" : "") +
           (node->IsExpanded() ? " +" : "") + "\n";
    for (int32_t i = 0; i < node->GetChildCount(); ++i)
        DumpNode(node->GetChild(i), depth + 1, out);
}

inline std::string Dump(IParam* root)
{
    std::string out;
    DumpNode(root, 0, out);
    return out;
}

inline std::pair<int32_t, int32_t> Span(IParam* node)
{
    int32_t offset = 0;
    int32_t length = 0;
    node->GetSpan(&offset, &length);
    return {offset, length};
}

// The direct children of node follow each other without gaps from the node's offset;
// with `exact` they end at the node's end, otherwise they stay within it.
inline void ExpectChildrenContiguous(IParam* node, bool exact)
{
    const auto [offset, length] = Span(node);
    int32_t cursor = offset;
    for (int32_t i = 0; i < node->GetChildCount(); ++i) {
        IParam* child = node->GetChild(i);
        const auto span = Span(child);
        EXPECT_EQ(span.first, cursor) << "gap before " << child->GetName() << " in " << node->GetName();
        cursor = span.first + span.second;
    }
    if (exact)
        EXPECT_EQ(cursor, offset + length) << "children of " << node->GetName() << " end early";
    else
        EXPECT_LE(cursor, offset + length) << "children of " << node->GetName() << " run past it";
}

// Every node lies within [0, size).
inline void ExpectSpansWithin(IParam* node, int32_t size)
{
    const auto [offset, length] = Span(node);
    EXPECT_GE(offset, 0) << node->GetName();
    EXPECT_LE(offset + length, size) << node->GetName() << " " << node->GetText();
    for (int32_t i = 0; i < node->GetChildCount(); ++i)
        ExpectSpansWithin(node->GetChild(i), size);
}

// The tree root owned by a test.
struct TreeDeleter {
    void operator()(IParam* p) const { p->Release(); }
};

}  // namespace zel101test
