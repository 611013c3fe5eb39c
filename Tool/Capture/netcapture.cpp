/*
 * Wraps libpcap for network capture. The adapter list is held process-wide, refreshed at
 * construction and by GetAdapterOptions, and read from 1 upward by FindAdapter. OpenAdapter
 * creates and activates a promiscuous, immediate-mode handle with a large kernel buffer and
 * accepts only Ethernet. Start runs CaptureLoop on m_thread. The loop dispatches packets through
 * OnPcapPacket to DeliverPacket, which parses them and hands them to the sinks under
 * m_monitorMutex, and it counts dropped packets periodically. Close breaks the loop, joins the
 * thread, closes the handle and frees the sinks.
 */
#include "Tool/Capture/netcapture.h"

#include "Tool/Capture/capturetexts.h"
#include "Tool/Capture/packet.h"
#include "Tool/IOPort/serialparam.h"

#include <netinet/in.h>
#include <pcap.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <mutex>
#include <stdexcept>

namespace {

constexpr int kSnapshotLength = 65536;
constexpr int kReadTimeoutMs = 1000;
// The kernel's buffer of packets not yet taken. Its slots are as large as the adapter's
// largest packet, 64 KiB on the loopback adapter, where the library's default of 2 MiB
// holds about 30 packets: too few for a burst while the readers fall behind.
constexpr int kBufferBytes = 32 << 20;
// How often the packets the capture lost are counted.
constexpr std::chrono::milliseconds kLossCountPeriod{200};
// 255.255.255.0 in network order.
const uint32_t kDefaultNetmask = htonl(0xFFFFFF00u);

std::mutex g_adapterMutex;
std::vector<SAdapter> g_adapters;

// Returns the netmask of the first IPv4 address, in network order, skipping other families.
// nullopt makes SetFilter fall back to the default mask.
std::optional<uint32_t> FirstIpv4Netmask(const pcap_addr* address)
{
    for (; address != nullptr; address = address->next) {
        if (address->netmask != nullptr && address->netmask->sa_family == AF_INET) {
            sockaddr_in mask{};
            std::memcpy(&mask, address->netmask, sizeof mask);
            return mask.sin_addr.s_addr;
        }
    }
    return std::nullopt;
}

// Fills the process-wide list from the capture library; empty when it lists nothing.
std::vector<SAdapter> RefreshAdapters()
{
    std::vector<SAdapter> adapters;
    char error[PCAP_ERRBUF_SIZE] = {};
    pcap_if_t* list = nullptr;
    // When listing fails, the returned list and the shared list are both left empty.
    if (pcap_findalldevs(&list, error) == 0) {
        for (const pcap_if_t* device = list; device != nullptr; device = device->next) {
            SAdapter adapter;
            adapter.m_name = device->name != nullptr ? device->name : "";
            adapter.m_description = device->description != nullptr ? device->description : "";
            adapter.m_netmask = FirstIpv4Netmask(device->addresses);
            adapters.push_back(std::move(adapter));
        }
        pcap_freealldevs(list);
    }
    // The lock covers only the copy. The library call runs outside it.
    std::lock_guard<std::mutex> lock(g_adapterMutex);
    g_adapters = adapters;
    return adapters;
}

void OnPcapPacket(u_char* user, const pcap_pkthdr* header, const u_char* bytes)
{
    // The header's timestamp fields are narrowed to 32 bits.
    const CTimeVal time(int32_t(header->ts.tv_sec), int32_t(header->ts.tv_usec));
    // user is the CNetCapture passed to pcap_dispatch. caplen, not the wire length, bounds the
    // parse to the bytes actually captured.
    reinterpret_cast<CNetCapture*>(user)->DeliverPacket(time, bytes, header->caplen);
}

}  // namespace

CNetCapture::CNetCapture()
{
    // Refreshed here so FindAdapter sees the current adapters.
    RefreshAdapters();
}

CNetCapture::~CNetCapture()
{
    Close();
}

const NameEntry* CNetCapture::GetAdapterOptions()
{
    std::vector<std::string> texts;
    for (const SAdapter& adapter : RefreshAdapters())
        texts.push_back(adapter.m_description.empty() ? adapter.m_name : adapter.m_description);
    return InternOptionList(std::move(texts));
}

std::optional<SAdapter> CNetCapture::FindAdapter(int64_t n)
{
    std::lock_guard<std::mutex> lock(g_adapterMutex);
    // n counts from 1. Zero, a negative n or one past the end gives nullopt. The adapter is
    // returned as a copy made under the lock.
    if (n < 1 || uint64_t(n) > g_adapters.size())
        return std::nullopt;
    return g_adapters[size_t(n - 1)];
}

bool CNetCapture::OpenAdapter(const SAdapter* adapter)
{
    // A previous handle is closed and its thread stopped before a new one is opened.
    CloseHandle();
    m_error.clear();
    if (adapter == nullptr) {
        m_error = CaptureText::kAdapterMissing;
        return false;
    }
    const char* name = adapter->m_name.c_str();
    char error[PCAP_ERRBUF_SIZE] = {};
    pcap_t* handle = pcap_create(name, error);
    if (handle == nullptr) {
        m_error = FormatString(CaptureText::kAdapterOpenFailed, name, error);
        return false;
    }
    // libpcap accepts these settings only before pcap_activate.
    pcap_set_snaplen(handle, kSnapshotLength);
    pcap_set_promisc(handle, 1);
    pcap_set_timeout(handle, kReadTimeoutMs);
    pcap_set_immediate_mode(handle, 1);
    pcap_set_buffer_size(handle, kBufferBytes);
    const int activated = pcap_activate(handle);
    // Negative results are errors. Positive warnings are accepted.
    if (activated < 0) {
        std::string reason = pcap_geterr(handle);
        if (reason.empty())
            reason = pcap_statustostr(activated);
        m_error = FormatString(CaptureText::kAdapterOpenFailed, name, reason.c_str());
        pcap_close(handle);
        return false;
    }
    const int linkType = pcap_datalink(handle);
    // Any link type other than Ethernet is refused, named by the library or, when it has no name,
    // by its number.
    if (linkType != DLT_EN10MB) {
        const char* typeName = pcap_datalink_val_to_name(linkType);
        const std::string reason =
            FormatString(CaptureText::kNotEthernet, typeName != nullptr ? typeName : std::to_string(linkType).c_str());
        m_error = FormatString(CaptureText::kAdapterOpenFailed, name, reason.c_str());
        pcap_close(handle);
        return false;
    }
    m_handle = handle;
    m_adapterName = name;
    return true;
}

int CNetCapture::SetFilter(const SAdapter& adapter, const char* text)
{
    // Used before a handle exists, this throws rather than returning an error code.
    if (m_handle == nullptr)
        throw std::logic_error(CaptureText::kFilterBeforeOpen);
    const uint32_t netmask = adapter.m_netmask.value_or(kDefaultNetmask);
    // Null, "null" or "NULL" means no filter and counts as success (1).
    if (text == nullptr || std::strcmp(text, "null") == 0 || std::strcmp(text, "NULL") == 0)
        return 1;
    bpf_program program{};
    // Optimization is on. The netmask matters only for broadcast tests in the expression. A
    // negative result is returned unchanged.
    const int compiled = pcap_compile(m_handle, &program, text, 1, netmask);
    if (compiled < 0)
        return compiled;
    const int set = pcap_setfilter(m_handle, &program);
    // The program is freed once set, since the library keeps its own copy.
    pcap_freecode(&program);
    return set < 0 ? set : 1;
}

void CNetCapture::AddMonitor(CNetMonitor* monitor)
{
    // A null sink is ignored. Any other is owned from here until Close.
    if (monitor == nullptr)
        return;
    CScopedLock lock(m_monitorMutex);
    m_monitors.emplace_back(monitor);
}

bool CNetCapture::Start()
{
    if (m_handle == nullptr)
        return false;
    return m_thread.Start(this, &CNetCapture::CaptureLoop);
}

void CNetCapture::CaptureLoop()
{
    using Clock = std::chrono::steady_clock;
    Clock::time_point counted = Clock::now();
    uint64_t lost = 0;
    while (m_thread.IsRunning()) {
        // A count of -1 handles every packet in one buffer. The call returns PCAP_ERROR_BREAK
        // after pcap_breakloop and a negative error when the adapter fails.
        const int result = pcap_dispatch(m_handle, -1, &OnPcapPacket, reinterpret_cast<u_char*>(this));
        if (result == PCAP_ERROR_BREAK)
            break;
        if (result < 0) {
            // The adapter went, or the capture failed otherwise.
            if (m_thread.IsRunning())
                Tell([&](CNetMonitor& monitor) { monitor.OnFailed(FormatString(CaptureText::kAdapterFailed,
                                                                               m_adapterName.c_str(),
                                                                               pcap_geterr(m_handle))); });
            break;
        }
        // Losses are counted at most every 200 ms, and once more after the loop ends.
        if (Clock::now() - counted >= kLossCountPeriod) {
            counted = Clock::now();
            CountLost(lost);
        }
    }
    CountLost(lost);
}

void CNetCapture::CountLost(uint64_t& lost)
{
    pcap_stat counts{};
    if (pcap_stats(m_handle, &counts) != 0)
        return;
    // The library's counts are cumulative. Only the increase since the last report is sent,
    // clamped to UINT32_MAX.
    const uint64_t now = uint64_t(counts.ps_drop) + counts.ps_ifdrop;
    if (now <= lost)
        return;
    const uint32_t count = uint32_t(std::min<uint64_t>(now - lost, UINT32_MAX));
    lost = now;
    Tell([&](CNetMonitor& monitor) { monitor.OnLost(count); });
}

template <class F>
void CNetCapture::Tell(F&& tell)
{
    // Sinks are called under the lock, so AddMonitor and Close wait until a delivery ends.
    CScopedLock lock(m_monitorMutex);
    for (const std::unique_ptr<CNetMonitor>& monitor : m_monitors)
        tell(*monitor);
}

void CNetCapture::Close()
{
    CloseHandle();
    // Also the sinks of a start that failed before a handle was open.
    CScopedLock lock(m_monitorMutex);
    m_monitors.clear();
}

void CNetCapture::CloseHandle()
{
    // breakloop comes first so a dispatch in progress returns. The handle is closed only after the
    // thread is joined, so the loop never uses a closed handle.
    if (m_handle != nullptr)
        pcap_breakloop(m_handle);
    m_thread.Stop();
    if (m_handle != nullptr) {
        pcap_close(m_handle);
        m_handle = nullptr;
    }
}

bool CNetCapture::IsRunning() const
{
    return m_thread.IsRunning();
}

std::string CNetCapture::GetError() const
{
    return m_error;
}

void CNetCapture::DeliverPacket(const CTimeVal& time, const uint8_t* bytes, uint32_t length)
{
    SCapturedPacket packet;
    // TCP segments without payload still tell where a stream begins and ends.
    if (!ParseCapturedPacket(bytes, length, packet) || (packet.m_payloadLength == 0 && packet.m_protocol != kIpTcp))
        return;
    Tell([&](CNetMonitor& monitor) { monitor.OnPacket(packet, time); });
}
