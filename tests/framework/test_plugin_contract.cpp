// The plug-in contract, checked on every plug-in of the build (each corvexa_plugin is
// listed automatically): it loads as the host loads it, exports nothing but its entry
// function, and answers every operation of every interface it hands out.
#include <dlfcn.h>
#include <elf.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "framework/interfaces.h"
#include "tests/common/testpath.h"
#include "tests/framework/recording_callback.h"

namespace {

// One line of the plug-in list: a library path, and whether the contract may start that plug-in.
struct PluginEntry {
    std::string path;
    bool start; // the contract may start, pause and stop it
};

// Reads a path and an integer from each line and skips any line where both do not parse. A missing
// file gives an empty list, which leaves the parameterized suite with no instances.
std::vector<PluginEntry> ReadPluginList()
{
    std::vector<PluginEntry> entries;
    std::ifstream list(TestPath(CORVEXA_CONTRACT_LIST));
    std::string line;
    while (std::getline(list, line)) {
        std::istringstream fields(line);
        PluginEntry entry;
        int start = 0;
        if (fields >> entry.path >> start) {
            // Any nonzero number counts as true.
            entry.start = start != 0;
            entries.push_back(entry);
        }
    }
    return entries;
}

// Test names use the file name without its directory or extension.
std::string NameOf(const testing::TestParamInfo<PluginEntry>& info)
{
    return std::filesystem::path(info.param.path).stem().string();
}

// Loads a plug-in once, as the host does, and keeps it for the life of the process.
GetProtocolInstanceFunc LoadEntry(const std::string& path)
{
    // Handles are kept per path and never closed, so repeated tests reuse one load and pointers
    // taken from a plug-in stay valid. RTLD_LOCAL keeps each library's symbols out of the global
    // namespace, which the side-by-side test relies on.
    static std::map<std::string, void*> handles;
    void*& handle = handles[path];
    if (handle == nullptr)
        handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    // A failed open leaves a null entry in the map, so the next call for that path tries dlopen
    // again.
    if (handle == nullptr) {
        ADD_FAILURE() << dlerror();
        return nullptr;
    }
    // Returns null when the entry symbol is missing, and callers report that.
    return reinterpret_cast<GetProtocolInstanceFunc>(dlsym(handle, kProtocolEntryName));
}

// The names a shared object exports: defined, global or weak, visible symbols of its
// dynamic symbol table (what nm -D --defined-only lists).
std::set<std::string> ExportedSymbols(const std::string& path)
{
    // Reads the whole file into memory and walks its section headers directly instead of going
    // through the loader.
    std::ifstream file(path, std::ios::binary);
    const std::string image((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::set<std::string> names;
    // Checks a range against the image without overflow by comparing size with image.size() -
    // offset rather than adding offset and size.
    const auto fits = [&image](uint64_t offset, uint64_t size) {
        return offset <= image.size() && size <= image.size() - offset;
    };
    // Rejects anything too short for a header, lacking the ELF magic, or not 64-bit, because only
    // the 64-bit structures are used below.
    if (!fits(0, sizeof(Elf64_Ehdr)) || image.compare(0, SELFMAG, ELFMAG) != 0 || image[EI_CLASS] != ELFCLASS64) {
        ADD_FAILURE() << path << " is not a 64-bit ELF file";
        return names;
    }
    const auto* header = reinterpret_cast<const Elf64_Ehdr*>(image.data());
    // A section table lying outside the file gives an empty set without reporting a failure.
    if (!fits(header->e_shoff, uint64_t(header->e_shnum) * sizeof(Elf64_Shdr)))
        return names;
    const auto* sections = reinterpret_cast<const Elf64_Shdr*>(image.data() + header->e_shoff);
    for (int i = 0; i < header->e_shnum; ++i) {
        const Elf64_Shdr& symbols = sections[i];
        // Only dynamic symbol tables count. Their sh_link names the matching string table, and an
        // index past the section count is skipped.
        if (symbols.sh_type != SHT_DYNSYM || symbols.sh_link >= header->e_shnum)
            continue;
        const Elf64_Shdr& strings = sections[symbols.sh_link];
        if (!fits(symbols.sh_offset, symbols.sh_size) || !fits(strings.sh_offset, strings.sh_size))
            continue;
        const auto* table = reinterpret_cast<const Elf64_Sym*>(image.data() + symbols.sh_offset);
        const size_t count = symbols.sh_size / sizeof(Elf64_Sym);
        // Entry 0 of a symbol table is the reserved null symbol, so the scan starts at 1.
        for (size_t s = 1; s < count; ++s) {
            const Elf64_Sym& sym = table[s];
            const int binding = ELF64_ST_BIND(sym.st_info);
            const int visibility = ELF64_ST_VISIBILITY(sym.st_other);
            // Undefined symbols are imports, not exports. A name offset past the string table
            // would point outside it.
            if (sym.st_shndx == SHN_UNDEF || sym.st_name >= strings.sh_size)
                continue;
            // Local symbols are not exported.
            if (binding != STB_GLOBAL && binding != STB_WEAK && binding != STB_GNU_UNIQUE)
                continue;
            // Hidden and internal symbols cannot be reached from outside the object, so only
            // default and protected symbols remain.
            if (visibility != STV_DEFAULT && visibility != STV_PROTECTED)
                continue;
            // The name runs from its offset to the first NUL in the string table.
            names.insert(std::string(image.c_str() + strings.sh_offset + sym.st_name));
        }
    }
    return names;
}

// Depth at which ReadTree stops, so a cyclic tree fails instead of recursing without end.
constexpr int kMaxDepth = 32;
// Upper bound on the command types tried, so that an enumeration which never returns null still
// ends.
constexpr uint32_t kMaxEnumeration = 256;

// Calls every reading operation of a tree, depth first.
void ReadTree(IParam* node, int depth = 0)
{
    // An ASSERT in a void helper returns only from this call, so a failure in one subtree does not
    // stop its siblings from being read.
    ASSERT_NE(node, nullptr);
    ASSERT_LT(depth, kMaxDepth) << "tree too deep or cyclic";
    ASSERT_NE(node->GetName(), nullptr);
    ASSERT_NE(node->GetText(), nullptr);
    ASSERT_NE(node->GetValueRef(), nullptr);
    // Both values start at -1, so a length left unwritten fails the non-negative check.
    int32_t offset = -1, length = -1;
    node->GetSpan(&offset, &length);
    EXPECT_GE(length, 0) << node->GetName();
    if (const NameEntry* options = node->GetOptions()) {
        // Counts entries up to the terminator with null text, giving up at 100000 so that a list
        // without an end is reported instead of read forever.
        uint32_t n = 0;
        while (options[n].m_text != nullptr && n < 100000)
            ++n;
        EXPECT_LT(n, 100000u) << "option list of " << node->GetName() << " has no end";
    }
    // These results are not checked; the calls only have to complete.
    node->HasValue();
    node->IsVisible();
    node->IsExpanded();
    const int32_t count = node->GetChildCount();
    ASSERT_GE(count, 0);
    // Index -1 and index count are both out of range and must give null.
    EXPECT_EQ(node->GetChild(-1), nullptr);
    EXPECT_EQ(node->GetChild(count), nullptr);
    for (int32_t i = 0; i < count; ++i)
        ReadTree(node->GetChild(i), depth + 1);
}

// Reads a tree, then calls every building operation on its root and releases it.
void ExerciseTree(IParam* root)
{
    // Takes ownership of root and releases it at the end, so callers pass a tree they own and must
    // not use it afterwards.
    ASSERT_NE(root, nullptr);
    ReadTree(root);
    // Each setter is given the value just read, so the tree stays as it was; only the returned
    // node and the round trip are checked.
    const std::string name = root->GetName();
    EXPECT_EQ(root->SetName(name.c_str()), root);
    EXPECT_STREQ(root->GetName(), name.c_str());
    const std::string text = root->GetText();
    EXPECT_EQ(root->SetText("%s", text.c_str()), root);
    EXPECT_STREQ(root->GetText(), text.c_str());
    int32_t offset = 0, length = 0;
    root->GetSpan(&offset, &length);
    // With the cursor set to the current offset, SetSpan must leave it at offset plus length; for
    // example, offset 4 and length 3 give 7.
    int32_t cursor = offset;
    EXPECT_EQ(root->SetSpan(&cursor, length), root);
    EXPECT_EQ(cursor, offset + length);
    EXPECT_EQ(root->SetHasValue(root->HasValue()), root);
    EXPECT_EQ(root->SetVisible(root->IsVisible()), root);
    EXPECT_EQ(root->SetExpanded(root->IsExpanded()), root);

    // Static, so the pointer given as the options list stays valid for the whole life of the tree.
    static const NameEntry options[] = {{1, "one"}, {0, nullptr}};
    // The new children bind this local, which outlives them because root is released before the
    // function returns.
    int32_t bound = 0;
    const int32_t before = root->GetChildCount();
    IParam* withOptions = root->AddChild("contract", ParamValue::FromInt(bound), options);
    IParam* plain = root->AddChild("contract value", ParamValue::FromInt(bound));
    IParam* group = root->AddGroup("contract group");
    ASSERT_NE(withOptions, nullptr);
    ASSERT_NE(plain, nullptr);
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(withOptions->GetOptions(), options);
    EXPECT_TRUE(plain->HasValue());
    EXPECT_FALSE(group->HasValue());
    EXPECT_EQ(root->GetChildCount(), before + 3);
    // Moves plain from root into group. Detaching at depth 0 finds it as a direct child of root.
    // Once it is under group, depth 0 no longer finds it but depth 1 does, after which the caller
    // owns it and releases it.
    EXPECT_TRUE(root->DetachChild(plain, 0));
    EXPECT_TRUE(group->AttachChild(plain));
    EXPECT_FALSE(group->AttachChild(plain));
    EXPECT_FALSE(root->DetachChild(plain, 0));
    EXPECT_TRUE(root->DetachChild(plain, 1));
    plain->Release();
    root->Release();
}

// Reads each property id from 0 to 63 and writes it back. SetProperty must accept exactly the ids
// that GetProperty knows.
void ExerciseInfo(IInfo* info)
{
    ASSERT_NE(info, nullptr);
    const std::string name = info->GetName();
    info->SetName(name.c_str());
    EXPECT_STREQ(info->GetName(), name.c_str());
    for (int32_t id = 0; id < 64; ++id) {
        Variant value;
        const bool known = info->GetProperty(id, &value);
        EXPECT_EQ(info->SetProperty(id, &value), known) << "property " << id;
    }
    const Variant value = info->GetValue();
    info->SetValue(&value);
    info->GetAddress();
    EXPECT_EQ(info->GetStatus(), 0);
}

// kind is the value the manager is expected to report as its own.
void ExerciseInfoMgr(IInfoMgr* manager, int32_t kind)
{
    ASSERT_NE(manager, nullptr);
    ASSERT_NE(manager->GetName(), nullptr);
    EXPECT_EQ(manager->GetKind(), kind);
    const int32_t start = manager->GetStartAddress();
    manager->SetStartAddress(start);
    EXPECT_EQ(manager->GetStartAddress(), start);
    for (int32_t id = 0; id < 64; ++id) {
        int32_t width = 100;
        manager->GetPropertyCaption(id, &width);
    }
    const int32_t count = manager->GetCount();
    ASSERT_GE(count, 0);
    // Checks at most the first four points. After a successful GetInfo, GetLastGap must not be -1,
    // and after GetInfo(-1) it must be -1, so the gap follows the most recent lookup.
    for (int32_t i = 0; i < std::min(count, 4); ++i) {
        IInfo* info = manager->GetInfo(i);
        ASSERT_NE(info, nullptr);
        EXPECT_NE(manager->GetLastGap(), -1);
        EXPECT_EQ(manager->FindInfo(info->GetAddress()), info);
        EXPECT_EQ(manager->GetOrCreateInfo(info->GetAddress()), info);
        ExerciseInfo(info);
    }
    EXPECT_EQ(manager->GetInfo(-1), nullptr);
    EXPECT_EQ(manager->GetLastGap(), -1);
    EXPECT_EQ(manager->GetInfo(count), nullptr);
    EXPECT_FALSE(manager->RemoveInfo(count));
    // No point is expected at an address 100 past start plus count, so GetOrCreateInfo must add
    // one. That point is then removed again as the last index.
    IInfo* created = manager->GetOrCreateInfo(start + count + 100);
    ASSERT_NE(created, nullptr);
    EXPECT_EQ(manager->GetCount(), count + 1);
    EXPECT_EQ(manager->FindInfo(start + count + 100), created);
    EXPECT_TRUE(manager->RemoveInfo(manager->GetCount() - 1));
    manager->Clear();
    EXPECT_EQ(manager->GetCount(), 0);
}

// GetInfoMgr is expected to return null for kinds 0 and 4, and a manager for each kind from
// kInfoYc to kInfoYk.
void ExerciseDevice(IDevice* device)
{
    ASSERT_NE(device, nullptr);
    const std::string name = device->GetName();
    device->SetName(name.c_str());
    EXPECT_STREQ(device->GetName(), name.c_str());
    device->GetAddress();
    EXPECT_EQ(device->GetInfoMgr(0), nullptr);
    EXPECT_EQ(device->GetInfoMgr(4), nullptr);
    // CreateParam hands over a new tree, which ExerciseTree then releases.
    ExerciseTree(device->CreateParam());
    device->ApplyParam();
    for (int32_t kind = kInfoYc; kind <= kInfoYk; ++kind)
        ExerciseInfoMgr(device->GetInfoMgr(kind), kind);
}

void ExerciseCommands(IProtocol* protocol, IDevice* device, const CDataNode& frame)
{
    // For both values of the primary flag, tries command types from 0 until CreateCmd returns
    // null, up to kMaxEnumeration.
    for (int primary = 0; primary < 2; ++primary) {
        for (uint32_t type = 0; type < kMaxEnumeration; ++type) {
            ICmd* cmd = protocol->CreateCmd(type, primary != 0);
            if (cmd == nullptr)
                break;
            ASSERT_NE(cmd->GetName(), nullptr);
            ASSERT_NE(cmd->GetTitle(), nullptr);
            ExerciseTree(cmd->Describe());
            CDataNode out;
            // Encodes into an empty node and decodes that result, then decodes a copy of the given
            // frame so that the caller's frame stays unchanged.
            cmd->Encode(&out);
            cmd->Decode(&out);
            CDataNode other(frame);
            cmd->Decode(&other);
            cmd->Release();
        }
    }
    uint32_t type = 0;
    for (; type < kMaxEnumeration; ++type) {
        IParam* param = nullptr;
        // GetCmdName returns null past the last command. For a known type it may also hand out a
        // parameter tree through the second argument, and the caller then owns that tree.
        const char* name = protocol->GetCmdName(type, &param);
        if (name == nullptr) {
            EXPECT_EQ(param, nullptr) << "nothing is written past the last command";
            break;
        }
        // Asking with a null tree pointer must give the same name.
        EXPECT_EQ(protocol->GetCmdName(type, nullptr), std::string(name));
        // ExecCmd runs with the device and the tree before the tree is exercised and released.
        protocol->ExecCmd(type, device, param);
        if (param != nullptr)
            ExerciseTree(param);
    }
    // Reaching the bound means no null name was ever returned.
    EXPECT_LT(type, kMaxEnumeration) << "the command list has no end";
}

void ExerciseFilters(IProtocol* protocol, CDataNode& frame)
{
    // Tries filter kinds 0 to 3; a null filter means that kind is not offered.
    for (int32_t kind = 0; kind < 4; ++kind) {
        IFilter* filter = protocol->CreateFilter(kind);
        if (filter == nullptr)
            continue;
        IParam* criteria = filter->CreateParam();
        ASSERT_NE(criteria, nullptr);
        // Reads the criteria tree after extracting from the frame. Extracting from an empty buffer
        // must then not fail, before the tree is exercised and released.
        filter->Extract(&frame);
        ReadTree(criteria);
        ShardBufNode empty;
        filter->Extract(&empty);
        ExerciseTree(criteria);
        filter->Release();
    }
}

// Drives one protocol object through every operation of its table and of every
// interface reachable from it.
void ExerciseProtocol(IProtocol* protocol, bool start)
{
    // The callback must be accepted once and refused as a duplicate. Because it lives on the
    // stack, it is removed before the function returns.
    CRecordingCallback callback;
    EXPECT_TRUE(protocol->AddCallback(&callback));
    EXPECT_FALSE(protocol->AddCallback(&callback));
    EXPECT_EQ(protocol->GetState(), kStateStopped);
    ASSERT_NE(protocol->GetLastError(), nullptr);

    ExerciseTree(protocol->CreateParam());

    const int32_t devices = protocol->GetDeviceCount();
    EXPECT_EQ(protocol->GetDevice(-1), nullptr);
    EXPECT_EQ(protocol->GetDevice(devices), nullptr);
    // NewDevice returns a device before it is committed. Only if CommitNewDevice succeeds is the
    // device counted and exercised; otherwise the failure must leave an error text. Either way the
    // device is still passed to the command checks.
    IDevice* device = protocol->NewDevice();
    ASSERT_NE(device, nullptr);
    if (protocol->CommitNewDevice()) {
        EXPECT_EQ(protocol->GetDeviceCount(), devices + 1);
        EXPECT_EQ(protocol->GetDevice(devices), device);
        ExerciseDevice(device);
    } else {
        ASSERT_NE(protocol->GetLastError(), nullptr);
    }

    // A fixed five-byte downlink frame, used by the commands, the filters and AnalyseFrame alike.
    CDataNode frame(CTimeVal(), "\x10\x49\x01\x4A\x16", 5, kDownlink);
    ExerciseCommands(protocol, device, frame);
    ExerciseFilters(protocol, frame);
    // Calls AnalyseFrame with each flag alone and then with both; a null result is allowed.
    for (uint32_t flags : {kAnalyseDescribe, kAnalyseApply, kAnalyseDescribe | kAnalyseApply}) {
        if (IParam* tree = protocol->AnalyseFrame(flags, &frame))
            ExerciseTree(tree);
    }
    protocol->SendFrame(&frame, 0);
    ShardBufNode read;
    protocol->ReadFrame(&read, 0);

    // Start may fail, and only a successful start is checked through the running and paused
    // states.
    if (start && protocol->Start()) {
        EXPECT_EQ(protocol->GetState(), kStateRunning);
        protocol->SendFrame(&frame, 0);
        EXPECT_TRUE(protocol->Pause(true));
        EXPECT_EQ(protocol->GetState(), kStatePaused);
        EXPECT_TRUE(protocol->Pause(false));
        EXPECT_EQ(protocol->GetState(), kStateRunning);
    }
    // Stop is called whether or not the object started, and after it Pause must fail.
    protocol->Stop();
    EXPECT_EQ(protocol->GetState(), kStateStopped);
    EXPECT_FALSE(protocol->Pause(true));

    // Devices are removed from the last index down, so the indices of the ones still to remove do
    // not shift.
    for (int32_t i = protocol->GetDeviceCount() - 1; i >= 0; --i)
        EXPECT_TRUE(protocol->RemoveDevice(protocol->GetDevice(i)));
    EXPECT_FALSE(protocol->RemoveDevice(nullptr));
    EXPECT_EQ(protocol->GetDeviceCount(), 0);

    EXPECT_TRUE(protocol->RemoveCallback(&callback));
    EXPECT_FALSE(protocol->RemoveCallback(&callback));
}

// Loads the plug-in named by the current parameter, and fails the test without aborting it when
// the entry symbol is missing.
class PluginContract : public testing::TestWithParam<PluginEntry> {
protected:
    GetProtocolInstanceFunc Entry()
    {
        GetProtocolInstanceFunc entry = LoadEntry(GetParam().path);
        EXPECT_NE(entry, nullptr) << "no " << kProtocolEntryName << " in " << GetParam().path;
        return entry;
    }
};

} // namespace

// Guards against an empty or outdated list by requiring one known plug-in file name to appear in
// it.
TEST(PluginContractList, NamesEveryPluginOfTheBuild)
{
    bool found = false;
    for (const PluginEntry& entry : ReadPluginList())
        found = found || std::filesystem::path(entry.path).filename() == "ContractFake.so";
    EXPECT_TRUE(found) << "the test plug-in is missing from " << TestPath(CORVEXA_CONTRACT_LIST);
}

// Any extra exported symbol, or a missing entry function, makes the two sets differ.
TEST_P(PluginContract, ExportsOnlyItsEntryFunction)
{
    EXPECT_EQ(ExportedSymbols(GetParam().path), std::set<std::string>{kProtocolEntryName});
}

// For kinds outside the valid range the entry returns false and leaves the output pointer
// unchanged; the marker value 0x1 is compared, never dereferenced. For valid kinds it accepts a
// null output and returns true.
TEST_P(PluginContract, EntryRefusesUnknownKindsAndMakesNothingWithoutAnOutput)
{
    GetProtocolInstanceFunc entry = Entry();
    ASSERT_NE(entry, nullptr);
    for (int32_t kind : {0, 4, -1, 0x55}) {
        IProtocol* untouched = reinterpret_cast<IProtocol*>(0x1);
        EXPECT_FALSE(entry(&untouched, kind)) << kind;
        EXPECT_EQ(untouched, reinterpret_cast<IProtocol*>(0x1));
    }
    for (int32_t kind = kProtocolMaster; kind <= kProtocolMonitor; ++kind)
        EXPECT_TRUE(entry(nullptr, kind)) << kind;
}

// Two calls for the same kind must give two distinct objects. The first is driven through every
// operation, while the second is only released, which shows that an untouched object can be
// released.
TEST_P(PluginContract, EveryKindAnswersEveryOperation)
{
    GetProtocolInstanceFunc entry = Entry();
    ASSERT_NE(entry, nullptr);
    for (int32_t kind = kProtocolMaster; kind <= kProtocolMonitor; ++kind) {
        SCOPED_TRACE(testing::Message() << "kind " << kind);
        IProtocol* first = nullptr;
        IProtocol* second = nullptr;
        ASSERT_TRUE(entry(&first, kind));
        ASSERT_TRUE(entry(&second, kind));
        ASSERT_NE(first, nullptr);
        EXPECT_NE(first, second);
        ExerciseProtocol(first, GetParam().start);
        second->Release();
        first->Release();
    }
}

// Releasing a started object must stop it, which shows up as a final status event on the callback.
// A plug-in that may not be started, or that fails to start, skips the test.
TEST_P(PluginContract, ReleaseStopsARunningObject)
{
    if (!GetParam().start)
        GTEST_SKIP() << "the plug-in is not started by the contract test";
    GetProtocolInstanceFunc entry = Entry();
    ASSERT_NE(entry, nullptr);
    IProtocol* protocol = nullptr;
    ASSERT_TRUE(entry(&protocol, kProtocolSlave));
    CRecordingCallback callback;
    protocol->AddCallback(&callback);
    if (!protocol->Start()) {
        const std::string reason = protocol->GetLastError();
        protocol->Release();
        GTEST_SKIP() << reason;
    }
    // The callback stays registered to see the stop that Release makes.
    protocol->Release();
    ASSERT_FALSE(callback.m_events.empty());
    EXPECT_EQ(callback.m_events.back().text, "停止");
    EXPECT_EQ(callback.m_events.back().category, kEventStatus);
}

// Creates one instance per listed plug-in, each named by NameOf.
INSTANTIATE_TEST_SUITE_P(Plugins, PluginContract, testing::ValuesIn(ReadPluginList()), NameOf);

// Loads every plug-in at once and has each create a monitor object. Distinct entry addresses show
// that no two plug-ins resolved to the same function.
TEST(PluginContractList, AllPluginsLoadSideBySideInOneProcess)
{
    std::vector<IProtocol*> protocols;
    std::set<void*> entries;
    for (const PluginEntry& entry : ReadPluginList()) {
        GetProtocolInstanceFunc create = LoadEntry(entry.path);
        ASSERT_NE(create, nullptr) << entry.path;
        entries.insert(reinterpret_cast<void*>(create));
        IProtocol* protocol = nullptr;
        ASSERT_TRUE(create(&protocol, kProtocolMonitor));
        protocols.push_back(protocol);
    }
    EXPECT_EQ(entries.size(), protocols.size()) << "each plug-in keeps its own entry";
    // Objects of all plug-ins live at once, each working with its own copy of the
    // framework.
    for (IProtocol* protocol : protocols) {
        IParam* tree = protocol->CreateParam();
        ASSERT_NE(tree, nullptr);
        ReadTree(tree);
        tree->Release();
    }
    for (IProtocol* protocol : protocols)
        protocol->Release();
}
