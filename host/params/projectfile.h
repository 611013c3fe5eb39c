// The sections of a project file: the frame (version, protocol kind, plug-in file name,
// storage folder as stored) and, with a protocol object, the communication tree, the
// device section and a reserved value. Paths are the document's matter: the folder is
// kept here as the file holds it. Threads: the GUI thread.
#pragma once

#include "framework/interfaces.h"
#include "host/params/archive.h"

#include <cstdint>
#include <string>

// The version a new project writes; a file read keeps its own.
inline constexpr int32_t kProjectVersion = 3;

struct TProjectFrame {
    int32_t version = kProjectVersion;
    int32_t kind = kProtocolMaster;
    std::string plugin; // file name with its extension, as stored
    std::string folder; // as stored: "\" separators, relative or absolute
};

// Writes or reads the frame; reading throws CArchiveError on a cut file.
void SerializeProjectFrame(CArchive& ar, TProjectFrame& frame);

enum class TSectionsResult {
    Ok,
    Mismatch,   // a tree or device section that does not fit the plug-in's
    FormatError // a cut or malformed file; what was read stays
};

// Writes or reads the communication tree, the devices and the reserved value; the
// stages report progress 50, 70 and 80 through the callback when given.
TSectionsResult SerializeProjectSections(CArchive& ar, IProtocol* protocol, int32_t version,
                                         void (*progress)(void* context, int percent) = nullptr,
                                         void* context = nullptr);
