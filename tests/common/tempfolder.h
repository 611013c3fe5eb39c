// Where tests make their temporary folders: under $TMPDIR, or /tmp without it, so that a
// test run that gives each step a folder of its own finds none of them left behind.
#pragma once

#include <cstdlib>
#include <string>

// Makes "<temporary folder>/<name>-XXXXXX" with mkdtemp; its path, or empty when it cannot.
inline std::string MakeTempFolder(const char* name)
{
    const char* base = std::getenv("TMPDIR");
    std::string folder = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/" + name + "-XXXXXX";
    return mkdtemp(folder.data()) != nullptr ? folder : std::string();
}
