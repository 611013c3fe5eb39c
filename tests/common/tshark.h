// tshark as the tests' independent decoder: write the octets to a capture file, run one
// tshark over all of them and read the fields it reports, per frame number.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "tests/common/tempfolder.h"

namespace TsharkTest {

inline bool HaveTshark()
{
    return std::system("command -v tshark >/dev/null 2>&1 && command -v text2pcap >/dev/null 2>&1") == 0;
}

inline std::string RunCommand(const std::string& command)
{
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return output;
    char buffer[4096];
    size_t n = 0;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        output.append(buffer, n);
    pclose(pipe);
    return output;
}

inline std::vector<std::string> SplitText(const std::string& text, char separator)
{
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(text);
    while (std::getline(in, part, separator))
        parts.push_back(part);
    if (!text.empty() && text.back() == separator)
        parts.emplace_back();
    return parts;
}

// A folder of its own under $TMPDIR (or /tmp), removed with the object.
class CTempDir {
public:
    CTempDir() : m_path(MakeTempFolder("corvexa-tshark")) {}
    ~CTempDir()
    {
        if (!m_path.empty())
            RunCommand("rm -rf '" + m_path + "'");
    }
    CTempDir(const CTempDir&) = delete;
    CTempDir& operator=(const CTempDir&) = delete;

    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
};

using FieldRows = std::map<int, std::vector<std::string>>;

// Runs `tshark -T fields` over a capture file: per frame number, one column per field
// (several values of one field joined by ",").
inline FieldRows ReadFields(const std::string& pcapPath, const std::string& options,
                            const std::vector<std::string>& fields)
{
    std::string command = "tshark -n -r " + pcapPath + " " + options +
                          " -T fields -E separator=/t -E aggregator=, -e frame.number";
    for (const std::string& field : fields)
        command += " -e " + field;
    command += " 2>/dev/null";
    FieldRows rows;
    for (const std::string& line : SplitText(RunCommand(command), '\n')) {
        std::vector<std::string> columns = SplitText(line, '\t');
        if (columns.size() != fields.size() + 1 || columns[0].empty())
            continue;
        const int number = std::atoi(columns[0].c_str());
        columns.erase(columns.begin());
        rows[number] = std::move(columns);
    }
    return rows;
}

// The same over payloads carried as TCP segments between ports 2404 (text2pcap wraps
// each hex line in Ethernet, IPv4 and TCP headers).
inline FieldRows ReadTcpPayloadFields(const std::vector<std::string>& hexPayloads, const std::string& options,
                                      const std::vector<std::string>& fields)
{
    CTempDir dir;
    if (dir.Path().empty())
        return {};
    {
        std::ofstream text(dir.Path() + "/frames.txt");
        for (const std::string& hex : hexPayloads)
            text << "0000 " << hex << "\n\n";
    }
    const std::string pcap = dir.Path() + "/frames.pcap";
    if (std::system(("text2pcap -q -T 2404,2404 " + dir.Path() + "/frames.txt " + pcap + " >/dev/null 2>&1").c_str()) != 0)
        return {};
    return ReadFields(pcap, options, fields);
}

}  // namespace TsharkTest
