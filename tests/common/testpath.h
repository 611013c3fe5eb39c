// Files that a test needs from the tree (helper scripts, plug-ins, lists written by the
// build) are compiled in relative to the test program's own folder; TestPath gives the
// full path when the test runs.
#pragma once

#include <filesystem>
#include <string>

inline std::string TestPath(const char* relative)
{
    static const std::filesystem::path folder =
        std::filesystem::canonical("/proc/self/exe").parent_path();
    return (folder / relative).string();
}

// The same, quoted for a shell command line.
inline std::string TestPathArg(const char* relative)
{
    return "'" + TestPath(relative) + "'";
}
