#include "host/store/compoundio.h"

#include <unistd.h>

#include <atomic>

#include "host/store/compoundformat.h"

namespace {

const CompoundFileIo kSystemIo = {::pwrite, ::ftruncate, CompoundFormat::kVersion3Limit};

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
    g_io.store(io != nullptr ? io : &kSystemIo, std::memory_order_release);
}
