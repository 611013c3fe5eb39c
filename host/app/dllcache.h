// CDllCache: the protocol plug-ins loaded by this process, each once, kept until the
// process ends (a plug-in is never unloaded while threads of it might run). Libraries
// are loaded with dlopen(RTLD_NOW | RTLD_LOCAL) from the plug-in folder beside the
// program.
//
// Threads: GUI thread; the list has a mutex of its own all the same.
#pragma once

#include <mutex>
#include <string>
#include <utility>
#include <vector>

class CDllCache {
public:
    static CDllCache& Instance();

    // The handle of the library at path, loading it the first time; null when it cannot
    // be loaded, with the error number and the loader's text.
    void* Load(const std::string& path, int* error, std::string* reason);
    size_t GetCount();

private:
    CDllCache() = default;

    std::mutex m_mutex;
    std::vector<std::pair<std::string, void*>> m_entries; // in load order
};

// The same, for the document's loading steps.
void* LoadCachedLibrary(const std::string& path, int* error = nullptr, std::string* reason = nullptr);
// The program's folder followed by "tvxdll/".
std::string GetPluginFolder();
