// Where tests make their temporary folders: under $TMPDIR, or /tmp without it, so that a
// test run that gives each step a folder of its own finds none of them left behind.
#pragma once

#include <cstdlib>
#include <string>

// A pattern for mkdtemp: "<temporary folder>/<name>-XXXXXX".
inline std::string TempFolderPattern(const char* name)
{
    const char* base = std::getenv("TMPDIR");
    return std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/" + name + "-XXXXXX";
}
