// Helpers of the record-store tests: records with known fields, a private folder, and
// the independent reader (python3-olefile with struct) of the files the store writes.
#pragma once

#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "Tool/Buffer/datanode.h"
#include "tests/common/testpath.h"
#include "tests/common/tshark.h"

namespace storetest {

using TsharkTest::CTempDir;
using TsharkTest::RunCommand;
using TsharkTest::SplitText;

// Record i: time (1600000000 + i / 1000, i % 1000 * 1000), direction i % 2, flags i % 7,
// data of `length` bytes (i + k) & 0xFF, summary "S<i % 3>".
inline CDataNode MakeRecord(uint32_t i, uint32_t length = 6, const std::string& summary = std::string())
{
    std::vector<uint8_t> data(length);
    for (uint32_t k = 0; k < length; ++k)
        data[k] = uint8_t(i + k);
    CDataNode record(CTimeVal(int32_t(1600000000 + i / 1000), int32_t(i % 1000 * 1000)), data.data(), length,
                     int32_t(i % 2));
    record.SetFlags(int32_t(i % 7));
    record.SetText(ShardBufNode(summary.empty() ? ("S" + std::to_string(i % 3)).c_str() : summary.c_str()));
    return record;
}

inline std::string Hex(const uint8_t* data, size_t n)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    for (size_t i = 0; i < n; ++i) {
        text.push_back(digits[data[i] >> 4]);
        text.push_back(digits[data[i] & 0x0F]);
    }
    return text.empty() ? "-" : text;
}

// One record as the Python reader prints it after the page name and index.
inline std::string Describe(const CDataNode& record)
{
    std::ostringstream line;
    line << record.m_time.m_seconds << ' ' << record.m_time.m_microseconds << ' ' << (record.m_direction & 0xFF)
         << ' ' << uint32_t(record.GetFlags()) << ' ' << Hex(record.GetData(), record.GetLength()) << ' '
         << Hex(record.GetText().GetData(), record.GetText().GetLength());
    return line.str();
}

// What python3-olefile finds in a record file.
struct OleView {
    bool ok = false;
    std::string storages;
    int streams = -1;
    std::map<std::string, int> pageCounts;     // stream name -> record count
    std::map<std::string, uint64_t> pageSizes; // stream name -> bytes
    std::map<std::string, std::vector<std::string>> records; // stream name -> described records
    std::string output;
};

inline OleView ReadWithOlefile(const std::string& path)
{
    OleView view;
    view.output = RunCommand("/usr/bin/python3 " + TestPathArg(CORVEXA_RECORDFILE_PY) + " '" + path + "' 2>&1; echo \"exit $?\"");
    for (const std::string& line : SplitText(view.output, '\n')) {
        std::istringstream in(line);
        std::string kind;
        in >> kind;
        if (kind == "storages") {
            in >> view.storages;
        } else if (kind == "streams") {
            in >> view.streams;
        } else if (kind == "page") {
            std::string name;
            uint64_t size = 0;
            int count = 0;
            in >> name >> size >> count;
            view.pageSizes[name] = size;
            view.pageCounts[name] = count;
        } else if (kind == "rec") {
            std::string name;
            int index = 0;
            in >> name >> index;
            std::string rest;
            std::getline(in, rest);
            view.records[name].push_back(rest.substr(rest.find_first_not_of(' ')));
        } else if (kind == "exit") {
            int code = 1;
            in >> code;
            view.ok = code == 0;
        }
    }
    return view;
}

} // namespace storetest
