// The packet handler over crafted Ethernet frames. Every frame also goes through tshark,
// which must find the same addresses, ports and payload where the handler takes one, and
// must confirm why the handler drops the others.
#include "Tool/Capture/packet.h"
#include "tests/capture/capturetest.h"
#include "tests/common/tshark.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

using namespace CaptureTest;

namespace {

using Octets = std::string;

// Appends the low 16 bits of value in network byte order, high octet first: 2404 (0x0964) becomes
// 0x09 then 0x64.
void PutWord(Octets& out, int value)
{
    out.push_back(char(value >> 8));
    out.push_back(char(value));
}

// Two fixed six-octet addresses and the EtherType, with no tag and no frame check sequence, so the
// body begins at octet 14.
Octets Ethernet(int etherType, const Octets& body)
{
    Octets frame = Bytes({0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA, 0xBB});
    PutWord(frame, etherType);
    return frame + body;
}

// The defaults give a plain 20-octet IPv4 header carrying TCP, unfragmented; each case changes one
// field to break or redirect it.
struct Ip {
    int protocol = 6;
    int headerWords = 5;
    int total = -1;       // the right length when negative
    int fragment = 0;     // flags and offset
    int version = 4;
    Octets options;
};

// headerWords is written as given and is not derived from options, so a case can claim a header
// length that disagrees with the octets actually written. The defaults give a first octet of 0x45.
Octets Ipv4(const Ip& ip, const Octets& body)
{
    Octets header;
    header.push_back(char(ip.version << 4 | ip.headerWords));
    header.push_back(0);
    // With the defaults and kPayload over TCP this is 20 + 0 + 26 = 46.
    PutWord(header, ip.total >= 0 ? ip.total : int(20 + ip.options.size() + body.size()));
    PutWord(header, 1);
    PutWord(header, ip.fragment);
    header.push_back(64);
    header.push_back(char(ip.protocol));
    // The header checksum is left zero.
    PutWord(header, 0);
    header += Bytes({10, 0, 0, 1, 10, 0, 0, 2});
    return header + ip.options + body;
}

// Ports 3001 to 2404, sequence and acknowledgement 1, flags PSH and ACK. options must fill
// (offsetWords - 5) * 4 octets for the claimed offset to match what follows: offset 8 takes the 12
// octets of the options case.
Octets Tcp(const Octets& payload, int offsetWords = 5, const Octets& options = "")
{
    Octets segment;
    PutWord(segment, 3001);
    PutWord(segment, 2404);
    segment += Bytes({0, 0, 0, 1, 0, 0, 0, 1});
    segment.push_back(char(offsetWords << 4));
    segment.push_back(0x18);
    PutWord(segment, 1000);
    PutWord(segment, 0);
    PutWord(segment, 0);
    return segment + options + payload;
}

// The length field covers the 8-octet header plus payload; a zero checksum means none in UDP.
Octets Udp(const Octets& payload)
{
    Octets datagram;
    PutWord(datagram, 3001);
    PutWord(datagram, 2404);
    PutWord(datagram, int(8 + payload.size()));
    PutWord(datagram, 0);
    return datagram + payload;
}

// Why tshark agrees that a frame is dropped.
enum class Oracle {
    SamePayload,    // tshark finds the same ends and payload
    NoPayload,      // tshark finds the segment, without payload
    NotIpv4,        // the frame's own EtherType is not IPv4, or the header not version 4
    Error,          // tshark reports an error or a malformed packet
    Truncated,      // fewer bytes captured than the frame had
    Fragment,       // a fragment of a datagram
    NoTransport,    // neither TCP nor UDP
};

// parsed is what ParseCapturedPacket must return; protocol and payload are checked only for frames
// it takes. oracle says what tshark must show for the frame.
struct Case {
    const char* name;
    Octets frame;
    bool parsed;
    int protocol;
    Octets payload;
    Oracle oracle;
    // Written into the pcap record as the original length minus the captured length.
    uint32_t extra = 0;  // bytes the frame had beyond those captured
};

const Octets kPayload = Bytes({0x68, 0x04, 0x07, 0x00, 0x00, 0x00});

std::vector<Case> Cases()
{
    const Octets tcpFrame = Ethernet(0x0800, Ipv4({}, Tcp(kPayload)));
    // An 802.1Q tag sits where the EtherType would be, with IPv4 inside; the handler is expected
    // to drop it rather than look past the tag.
    Octets vlan = Bytes({0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA, 0xBB, 0x81, 0x00, 0x00, 0x05,
                         0x08, 0x00}) +
                  Ipv4({}, Tcp(kPayload));
    // A fixed IPv6 header: payload length 20 + 6 for the TCP segment, next header TCP, hop limit
    // 64, and both addresses ::1.
    Octets ipv6;
    ipv6 += Bytes({0x60, 0, 0, 0});
    PutWord(ipv6, int(20 + kPayload.size()));
    ipv6 += Bytes({6, 64});
    ipv6 += Octets(15, '\0') + Bytes({1}) + Octets(15, '\0') + Bytes({1});
    Ip udp;
    udp.protocol = 17;
    Ip shortHeader;
    // Four words claim a 16-octet header, below the 20-octet minimum, while 20 octets are still
    // written.
    shortHeader.headerWords = 4;
    Ip shortTotal;
    // 30 is less than the 20 + 20 octets the IP and TCP headers alone need.
    shortTotal.total = 30;
    Ip fragment;
    // 0x2000 sets the more-fragments flag at offset zero; 0x0010 below is an offset of 16
    // eight-octet units with no flag.
    fragment.fragment = 0x2000;
    Ip laterFragment;
    laterFragment.fragment = 0x0010;
    Ip version6;
    version6.version = 6;
    Ip icmp;
    icmp.protocol = 1;
    Ip withOptions;
    // Six words are 24 octets: the 20-octet header plus the four option octets.
    withOptions.headerWords = 6;
    withOptions.options = Bytes({1, 1, 1, 0});
    // The padded UDP case puts 16 octets after the datagram, so only the IP total length, not the
    // captured length, can keep the payload to two octets. The 13-octet case stops one octet short
    // of the EtherType.
    return {
        {"tcp with options", Ethernet(0x0800, Ipv4(withOptions, Tcp(kPayload, 8, Octets(12, '\1')))), true, 6,
         kPayload, Oracle::SamePayload},
        {"udp", Ethernet(0x0800, Ipv4(udp, Udp(kPayload))), true, 17, kPayload, Oracle::SamePayload},
        {"udp with ethernet padding", Ethernet(0x0800, Ipv4(udp, Udp(Bytes({1, 2})))) + Octets(16, '\0'), true, 17,
         Bytes({1, 2}), Oracle::SamePayload},
        {"pure acknowledgement", Ethernet(0x0800, Ipv4({}, Tcp(""))), true, 6, "", Oracle::NoPayload},
        {"arp", Ethernet(0x0806, Bytes({0, 1, 8, 0, 6, 4, 0, 1}) + Octets(20, '\0')), false, 0, "", Oracle::NotIpv4},
        {"ipv6", Ethernet(0x86DD, ipv6 + Tcp(kPayload)), false, 0, "", Oracle::NotIpv4},
        {"802.1Q tagged", vlan, false, 0, "", Oracle::NotIpv4},
        {"version 6 header under the IPv4 type", Ethernet(0x0800, Ipv4(version6, Tcp(kPayload))), false, 0, "",
         Oracle::NotIpv4},
        {"truncated", tcpFrame.substr(0, tcpFrame.size() - 3), false, 0, "", Oracle::Truncated, 3},
        {"shorter than the ethernet header", tcpFrame.substr(0, 13), false, 0, "", Oracle::Truncated, 60},
        {"header length below 5", Ethernet(0x0800, Ipv4(shortHeader, Tcp(kPayload))), false, 0, "", Oracle::Error},
        {"total length below the headers", Ethernet(0x0800, Ipv4(shortTotal, Tcp(kPayload))), false, 0, "",
         Oracle::Error},
        {"tcp data offset below 5", Ethernet(0x0800, Ipv4({}, Tcp(kPayload, 4))), false, 0, "", Oracle::Error},
        {"first fragment", Ethernet(0x0800, Ipv4(fragment, Tcp(kPayload))), false, 0, "", Oracle::Fragment},
        {"later fragment", Ethernet(0x0800, Ipv4(laterFragment, Tcp(kPayload))), false, 0, "", Oracle::Fragment},
        {"icmp", Ethernet(0x0800, Ipv4(icmp, Bytes({8, 0, 0, 0, 0, 1, 0, 1}))), false, 0, "", Oracle::NoTransport},
    };
}

TEST(PacketHandler, TakesThePayloadOfWellFormedIpv4TcpAndUdpOnly)
{
    for (const Case& c : Cases()) {
        SCapturedPacket packet;
        const auto* bytes = reinterpret_cast<const uint8_t*>(c.frame.data());
        // ASSERT rather than EXPECT, so a wrong accept or drop stops the test before the packet's
        // fields are read.
        ASSERT_EQ(ParseCapturedPacket(bytes, uint32_t(c.frame.size()), packet), c.parsed) << c.name;
        if (!c.parsed)
            continue;
        EXPECT_EQ(packet.m_protocol, c.protocol) << c.name;
        EXPECT_EQ(Octets(reinterpret_cast<const char*>(packet.m_payload), packet.m_payloadLength), c.payload) << c.name;
        EXPECT_EQ(packet.m_sourcePort, 3001) << c.name;
        EXPECT_EQ(packet.m_destinationPort, 2404) << c.name;
        EXPECT_EQ(Octets(reinterpret_cast<const char*>(packet.m_source), 4), Bytes({10, 0, 0, 1})) << c.name;
        EXPECT_EQ(Octets(reinterpret_cast<const char*>(packet.m_destination), 4), Bytes({10, 0, 0, 2})) << c.name;
    }
}

TEST(PacketHandler, NeverReadsBeyondTheCapturedBytes)
{
    // Every prefix of every frame, in a buffer of exactly that size: the address sanitizer
    // catches any read past it.
    for (const Case& c : Cases()) {
        for (size_t n = 0; n <= c.frame.size(); ++n) {
            // A vector of exactly n octets, so any read past the prefix leaves the allocation.
            std::vector<uint8_t> copy(c.frame.begin(), c.frame.begin() + long(n));
            SCapturedPacket packet;
            if (ParseCapturedPacket(copy.data(), uint32_t(n), packet)) {
                // The payload of an accepted prefix must end inside the bytes handed over.
                EXPECT_LE(packet.m_payload + packet.m_payloadLength, copy.data() + n) << c.name << " " << n;
            }
        }
    }
    SCapturedPacket packet;
    // A null buffer with a nonzero length must be refused, not read.
    EXPECT_FALSE(ParseCapturedPacket(nullptr, 100, packet));
}

// tshark's view of one frame.
enum Field { kEtherType, kVersion, kCapLen, kLen, kMoreFragments, kOffset, kTcpPayload, kUdpPayload, kSeverity,
             kMalformed, kSource, kDestination, kTcpSource, kTcpDestination, kUdpSource, kUdpDestination, kFieldCount };
const char* const kFields[kFieldCount] = {
    "eth.type", "ip.version", "frame.cap_len", "frame.len", "ip.flags.mf", "ip.frag_offset", "tcp.payload",
    "udp.payload", "_ws.expert.severity", "_ws.malformed", "ip.src", "ip.dst", "tcp.srcport", "tcp.dstport",
    "udp.srcport", "udp.dstport"};
// The severity tshark gives an error.
constexpr const char* kErrorSeverity = "8388608";

void PutLe32(std::ofstream& out, uint32_t value)
{
    const char bytes[4] = {char(value), char(value >> 8), char(value >> 16), char(value >> 24)};
    out.write(bytes, 4);
}

// Writes the frames as a classic pcap file of Ethernet frames.
void WritePcap(const std::string& path, const std::vector<Case>& cases)
{
    std::ofstream out(path, std::ios::binary);
    // Global header: magic, version, zone and accuracy zero, snapshot length 65535, link type 1
    // for Ethernet.
    PutLe32(out, 0xA1B2C3D4u);
    out.write("\x02\x00\x04\x00", 4);
    PutLe32(out, 0);
    PutLe32(out, 0);
    PutLe32(out, 65535);
    PutLe32(out, 1);
    // Each record gets its own second so the frames stay in case order.
    uint32_t second = 1;
    for (const Case& c : cases) {
        PutLe32(out, second++);
        PutLe32(out, 0);
        PutLe32(out, uint32_t(c.frame.size()));
        // An original length above the captured one is what makes tshark see a truncated frame.
        PutLe32(out, uint32_t(c.frame.size()) + c.extra);
        out.write(c.frame.data(), std::streamsize(c.frame.size()));
    }
}

TsharkTest::FieldRows Dissect(const std::vector<Case>& cases)
{
    TsharkTest::CTempDir dir;
    // Without a temporary directory no rows come back, and the size check in the test then fails.
    if (dir.Path().empty())
        return {};
    const std::string path = dir.Path() + "/frames.pcap";
    WritePcap(path, cases);
    // An empty filter, so every frame is dissected.
    return TsharkTest::ReadFields(path, "", std::vector<std::string>(std::begin(kFields), std::end(kFields)));
}

std::string LowerHex(const std::string& bytes)
{
    // Lowered to compare with tshark's payload text, which the test expects in lower case.
    std::string text = Hex(bytes);
    for (char& c : text)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

TEST(PacketHandler, TsharkAgreesWithEveryPayloadTakenAndEveryFrameDropped)
{
    if (!TsharkTest::HaveTshark())
        GTEST_SKIP() << "tshark is needed";
    const std::vector<Case> cases = Cases();
    const auto frames = Dissect(cases);
    ASSERT_EQ(frames.size(), cases.size()) << "tshark reported fewer frames";
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        // Rows are looked up by frame number, starting at 1.
        const std::vector<std::string>& f = frames.at(int(i) + 1);
        // A frame without a TCP source port is read through the UDP fields.
        const bool tcp = !f[kTcpSource].empty();
        const std::string payload = f[tcp ? kTcpPayload : kUdpPayload];
        switch (c.oracle) {
        case Oracle::SamePayload:
            EXPECT_EQ(f[kSource], "10.0.0.1") << c.name;
            EXPECT_EQ(f[kDestination], "10.0.0.2") << c.name;
            // The port is read from whichever transport tshark found.
            EXPECT_EQ(f[tcp ? kTcpSource : kUdpSource], "3001") << c.name;
            EXPECT_EQ(f[tcp ? kTcpDestination : kUdpDestination], "2404") << c.name;
            EXPECT_EQ(payload, LowerHex(c.payload)) << c.name;
            // Also checks that the case's expected protocol matches the transport tshark found.
            EXPECT_EQ(tcp ? 6 : 17, c.protocol) << c.name;
            break;
        case Oracle::NoPayload:
            EXPECT_TRUE(tcp) << c.name;
            EXPECT_EQ(payload, "") << c.name;
            break;
        case Oracle::NotIpv4:
            // Either test suffices: ARP and IPv6 fail on the EtherType, the version-6 header on
            // the version.
            EXPECT_TRUE(f[kEtherType] != "0x0800" || f[kVersion] != "4") << c.name << " " << f[kEtherType];
            break;
        case Oracle::Error:
            // An expert severity of error, or a malformed marker, is taken as tshark confirming
            // the drop.
            EXPECT_TRUE(f[kSeverity].find(kErrorSeverity) != std::string::npos || !f[kMalformed].empty())
                << c.name << " " << f[kSeverity];
            break;
        case Oracle::Truncated:
            // The captured length must be below the frame length written by WritePcap.
            EXPECT_LT(std::atoi(f[kCapLen].c_str()), std::atoi(f[kLen].c_str())) << c.name;
            break;
        case Oracle::Fragment:
            // A first fragment shows the flag; a later one shows a nonzero offset.
            EXPECT_TRUE(f[kMoreFragments] == "1" || (!f[kOffset].empty() && f[kOffset] != "0")) << c.name;
            break;
        case Oracle::NoTransport:
            // The version check shows the frame was valid IPv4 with neither transport.
            EXPECT_TRUE(f[kTcpSource].empty() && f[kUdpSource].empty()) << c.name;
            EXPECT_EQ(f[kVersion], "4") << c.name;
            break;
        }
    }
}

}  // namespace
