/*
 * Caches each shared library this process loads, keyed by the exact path text, so a second request
 * for the same path returns the first handle without calling dlopen again. Entries are only ever
 * added, always under the cache's mutex, and are never closed. GetPluginFolder builds the folder
 * those libraries are looked up in from the running executable's own path.
 */
#include "host/app/dllcache.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cerrno>

#include "host/app/apptexts.h"

// This is a function-local static built on the first call, and C++11 makes that initialisation
// thread-safe.
CDllCache& CDllCache::Instance()
{
    static CDllCache cache;
    return cache;
}

void* CDllCache::Load(const std::string& path, int* error, std::string* reason)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // The search is linear and compares path strings, so two spellings of one file, such as a
    // relative and an absolute path, are held as two entries.
    for (const auto& [held, handle] : m_entries) {
        if (held == path)
            return handle;
    }
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* text = dlerror();
        // The loader sets no error number: a file that cannot be read gives its own, one
        // that is read but not loadable ENOEXEC.
        const int code = access(path.c_str(), R_OK) != 0 ? errno : ENOEXEC;
        if (error != nullptr)
            *error = code;
        if (reason != nullptr)
            *reason = text != nullptr ? text : "";
        return nullptr;
    }
    // Only successful loads are cached, so a path that failed is tried again on the next call.
    m_entries.emplace_back(path, handle);
    return handle;
}

size_t CDllCache::GetCount()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_entries.size();
}

void* LoadCachedLibrary(const std::string& path, int* error, std::string* reason)
{
    return CDllCache::Instance().Load(path, error, reason);
}

std::string GetPluginFolder()
{
    // readlink does not add a terminator and returns -1 on failure. Resizing to n drops the unused
    // zeros; on failure the string is left empty, rfind gives npos, npos+1 wraps to 0, and the
    // result is the bare folder name. For example, "/opt/app/bin/tool" gives
    // "/opt/app/bin/tvxdll/".
    std::string program(4096, '\0');
    const ssize_t n = readlink("/proc/self/exe", program.data(), program.size());
    program.resize(n > 0 ? size_t(n) : 0);
    return program.substr(0, program.rfind('/') + 1) + AppText::kPluginFolderName;
}
