// Zel104.so as the host loads it: GetProtocolInstance makes the three protocol objects
// and refuses other kinds; each object starts, pauses, resumes, stops and is released
// within a bounded time.
#include "framework/interfaces.h"
#include "tests/common/freeport.h"
#include "tests/common/testpath.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <chrono>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

GetProtocolInstanceFunc Entry()
{
    static void* const handle = dlopen(TestPath(ZEL104_PLUGIN).c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr)
        return nullptr;
    return reinterpret_cast<GetProtocolInstanceFunc>(dlsym(handle, kProtocolEntryName));
}

IParam* Child(IParam* node, const std::string& name)
{
    for (int32_t i = 0; node != nullptr && i < node->GetChildCount(); ++i) {
        if (name == node->GetChild(i)->GetName())
            return node->GetChild(i);
    }
    return nullptr;
}

TEST(Zel104Plugin, RefusesUnknownKindsAndMakesNothingForANullOut)
{
    const GetProtocolInstanceFunc entry = Entry();
    ASSERT_NE(entry, nullptr) << dlerror();
    for (int32_t kind : {0, 4, -1}) {
        IProtocol* protocol = nullptr;
        EXPECT_FALSE(entry(&protocol, kind)) << kind;
        EXPECT_EQ(protocol, nullptr);
    }
    EXPECT_TRUE(entry(nullptr, kProtocolSlave));
}

// A new object of the kind with one station, its port set when it has one.
IProtocol* Make(int32_t kind, int port)
{
    IProtocol* protocol = nullptr;
    if (!Entry()(&protocol, kind))
        return nullptr;
    IParam* tree = protocol->CreateParam();
    EXPECT_NE(tree, nullptr);
    if (IParam* number = Child(Child(tree, "端口定义"), "端口号"))
        *static_cast<int32_t*>(number->GetValueRef()->m_target) = port;
    tree->Release();
    EXPECT_NE(protocol->NewDevice(), nullptr);
    EXPECT_TRUE(protocol->CommitNewDevice());
    return protocol;
}

TEST(Zel104Plugin, EachKindStartsPausesAndStopsInBoundedTime)
{
    ASSERT_NE(Entry(), nullptr) << dlerror();
    // The master needs the slave to connect to: the slave is made first and stays.
    const int port = TestNet::FreeTcpPort();
    std::vector<IProtocol*> made;
    for (int32_t kind : {kProtocolSlave, kProtocolMaster, kProtocolMonitor}) {
        SCOPED_TRACE(kind);
        IProtocol* protocol = Make(kind, port);
        if (protocol == nullptr)
            continue;
        made.push_back(protocol);
        const auto start = Clock::now();
        if (protocol->Start()) {
            EXPECT_EQ(protocol->GetState(), kStateRunning);
            EXPECT_TRUE(protocol->Pause(true));
            EXPECT_EQ(protocol->GetState(), kStatePaused);
            EXPECT_TRUE(protocol->Pause(false));
            if (kind != kProtocolSlave)
                protocol->Stop();
        } else {
            EXPECT_EQ(kind, kProtocolMonitor) << "only a capture may be missing here: " << protocol->GetLastError();
            EXPECT_NE(std::string(protocol->GetLastError()), "");
        }
        EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count(), 5000);
    }
    for (IProtocol* protocol : made) {
        const auto start = Clock::now();
        protocol->Stop();
        EXPECT_EQ(protocol->GetState(), kStateStopped);
        protocol->Release();
        EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count(), 5000);
    }
}

}  // namespace
