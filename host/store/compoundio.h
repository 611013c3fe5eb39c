// The file operations of CCompoundFile below it, in one table, and the size limit of the
// files it writes. The program always uses the system's calls and the version-3 limit;
// a test puts in a table of its own to make a write fail at a chosen point (a full disk,
// a failing device), to log every write in order (and so rebuild the file as a kill after
// any one of them leaves it) or to lower the limit, and drives the real store above it.
//
// Threads: the table is read at every call; it is swapped only while no file is written.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>

struct CompoundFileIo {
    ssize_t (*pwrite)(int fd, const void* data, size_t n, off_t offset);
    int (*ftruncate)(int fd, off_t length);
    // Brings the file's data to the disk.
    int (*fdatasync)(int fd);
    // Gives a file made without a name (O_TMPFILE) the path; fails when the path is taken.
    int (*publish)(int fd, const char* path);
    // The largest size a file may reach; a write past it is refused as at the file's limit.
    uint64_t sizeLimit;
};

// The table in use.
const CompoundFileIo& GetCompoundFileIo();
// The system's calls and the version-3 limit.
const CompoundFileIo& SystemCompoundFileIo();
// Puts a table in place (not copied; it must outlive its use); null restores the system's.
void SetCompoundFileIo(const CompoundFileIo* io);
