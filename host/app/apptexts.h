// The texts of the project document and its commands, in one table.
#pragma once

#include <cstdint>

namespace AppText {

extern const char* const kCannotLoadLibrary;  // errno, full path
extern const char* const kInvalidLibrary;     // full path
extern const char* const kUnsupportedProtocol;
extern const char* const kStorageFolderInvalid; // folder
extern const char* const kStorageFolderChosen;  // followed by the folder
extern const char* const kSaveChanges;
extern const char* const kPluginFolderName;
extern const char* const kStoredLibraryExtension;
extern const char* const kLibraryExtension;
extern const char* const kSectionsMismatch;
extern const char* const kFileFormatError;
extern const char* const kSaveFailed; // path, reason

} // namespace AppText

// The document's commands: identifier, menu text, shortcut (empty: none).
enum DocCommand : uint32_t {
    kCmdStart = 33085,
    kCmdPause = 33086,
    kCmdStop = 33087,
    kCmdComSet = 33089,
    kCmdDevSet = 33114,
    kCmdImportPoints = 33158,
    kCmdExportPoints = 33161,
    kCmdCopyPath = 33176,
    kCmdOpenFolder = 33177,
    kCmdClearNames = 33200,
};

struct DocCommandText {
    DocCommand id;
    const char* menuText;
    const char* shortcut;
};

extern const DocCommandText kDocCommandTexts[10];
