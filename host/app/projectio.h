// The project file on disk: a document written to and read from its ".cxs" file. The
// storage folder is stored relative to the file's folder with "\" separators and a
// final "\", and read with either separator. A save goes through a temporary file that
// replaces the old one only when complete; a failed save (the sections cut short, or the
// file not written) keeps the old file and the modified mark and says so.
// Reading loads the plug-in and reads the sections into its protocol object; a cut or
// malformed file or sections that do not fit are told and the project opens with what
// was read. Messages go through the prompt function. Threads: the GUI thread.
#pragma once

#include <functional>
#include <string>

class CVantrelDoc;

// Progress 0 to 100 of a read or write; -1 when it ends.
using TProgress = std::function<void(int percent)>;

// Writes the document; false when its sections or the file could not be written (told
// to the user).
bool WriteProjectFile(CVantrelDoc& doc, const std::string& path, const TProgress& progress = nullptr);
// Reads a project file into a new document; true when its protocol object was created.
bool ReadProjectFile(CVantrelDoc& doc, const std::string& path, const TProgress& progress = nullptr);

// The storage folder as the file holds it, from the project file's path.
std::string StoredFolder(const std::string& projectPath, const std::string& folder);
// The folder that a stored folder names, ending in "/".
std::string ResolvedFolder(const std::string& projectPath, const std::string& stored);
