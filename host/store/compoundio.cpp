/*
 * Holds the table of file operations that CCompoundFile writes through: a constant table of the
 * system's calls with the version-3 size limit, and an atomic pointer to the table in use, which
 * SetCompoundFileIo swaps and a null resets.
 */
#include "host/store/compoundio.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>

#include "host/store/compoundformat.h"

namespace {

// Links the unnamed file through its /proc entry, which needs no privilege; without
// /proc, through the descriptor itself.
int PublishFile(int fd, const char* path)
{
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    // AT_SYMLINK_FOLLOW makes linkat link the file that the /proc entry points to, not the entry
    // itself.
    if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path, AT_SYMLINK_FOLLOW) == 0)
        return 0;
    // Only a missing /proc entry falls back; any other failure, such as a path already taken, is
    // returned.
    if (errno != ENOENT)
        return -1;
    return linkat(fd, "", AT_FDCWD, path, AT_EMPTY_PATH);
}

const CompoundFileIo kSystemIo = {::pwrite, ::ftruncate, ::fdatasync, PublishFile, CompoundFormat::kVersion3Limit};

std::atomic<const CompoundFileIo*> g_io{&kSystemIo};

} // namespace

const CompoundFileIo& GetCompoundFileIo()
{
    return *g_io.load(std::memory_order_acquire);
}

const CompoundFileIo& SystemCompoundFileIo()
{
    return kSystemIo;
}

void SetCompoundFileIo(const CompoundFileIo* io)
{
    // The release store pairs with the acquire load in GetCompoundFileIo, so a reader that sees
    // the new pointer also sees the table's fields.
    g_io.store(io != nullptr ? io : &kSystemIo, std::memory_order_release);
}
