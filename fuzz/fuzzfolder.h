// A folder of the fuzzer's own for the one file it writes each run, under $TMPDIR (or
// /tmp): made on first use, and gone, with the file, when the fuzzer exits.
#pragma once

#include <unistd.h>

#include <string>

#include "tests/common/tempfolder.h"

class CFuzzFolder {
public:
    CFuzzFolder(const char* name, const char* file)
    {
        m_folder = MakeTempFolder(name);
        if (!m_folder.empty())
            m_file = m_folder + "/" + file;
    }
    ~CFuzzFolder()
    {
        if (m_folder.empty())
            return;
        unlink(m_file.c_str());
        rmdir(m_folder.c_str());
    }
    CFuzzFolder(const CFuzzFolder&) = delete;
    CFuzzFolder& operator=(const CFuzzFolder&) = delete;

    // The file's path; empty when the folder could not be made.
    const std::string& File() const { return m_file; }

private:
    std::string m_folder;
    std::string m_file;
};
