// The host's text forms of the shared record types: the hexadecimal text of a frame's
// bytes (" 68 0B FF"), its reverse parse, and the order of frame times. They are free
// functions of the host only; the plug-ins do not have them. No state, any thread.
#pragma once

#include <string_view>

#include "Tool/Buffer/datanode.h"

// For each byte a blank and two upper-case hexadecimal digits; empty for no bytes.
ShardBufNode ToHexText(const ShardBufNode& bytes);
// Replaces the bytes of node with those the text describes: tokens split at blanks
// (0x20 only), each giving one byte of its last two digits; no character is refused.
void FromHexText(ShardBufNode& node, std::string_view text);

bool operator<(const CTimeVal& a, const CTimeVal& b);
bool operator==(const CTimeVal& a, const CTimeVal& b);
bool operator>(const CTimeVal& a, const CTimeVal& b);
