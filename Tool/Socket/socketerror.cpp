/*
 * Translates the errno of each failed socket call into a Winsock code by a linear search of a
 * fixed table and keeps the result per thread, so each thread reads only its own last error; the
 * texts come from the shared table in sockettexts.h, found by code.
 */
#include "Tool/Socket/socketerror.h"

#include "Tool/Socket/sockettexts.h"

#include <cerrno>

namespace LibSocket {

namespace {

struct ErrnoCode {
    int error;
    int32_t code;
};

// errno values of Linux sockets and the Winsock code of the same meaning.
constexpr ErrnoCode kErrnoCodes[] = {
    {EINTR, 10004},           {EACCES, 10013},          {EPERM, 10013},
    {EFAULT, 10014},          {EINVAL, 10022},          {EMFILE, 10024},
    {ENFILE, 10024},          {EAGAIN, 10035},          {EINPROGRESS, 10036},
    {EALREADY, 10037},        {ENOTSOCK, 10038},        {EBADF, 10038},
    {EDESTADDRREQ, 10039},    {EMSGSIZE, 10040},        {EPROTOTYPE, 10041},
    {ENOPROTOOPT, 10042},     {EPROTONOSUPPORT, 10043}, {ESOCKTNOSUPPORT, 10044},
    {EOPNOTSUPP, 10045},      {EPFNOSUPPORT, 10046},    {EAFNOSUPPORT, 10047},
    {EADDRINUSE, 10048},      {EADDRNOTAVAIL, 10049},   {ENETDOWN, 10050},
    {ENETUNREACH, 10051},     {ENETRESET, 10052},       {ECONNABORTED, 10053},
    {ECONNRESET, 10054},      {ENOBUFS, 10055},         {ENOMEM, 10055},
    {EISCONN, 10056},         {ENOTCONN, 10057},        {ESHUTDOWN, 10058},
    {EPIPE, 10058},           {ETIMEDOUT, 10060},       {ECONNREFUSED, 10061},
    {EHOSTDOWN, 10064},       {EHOSTUNREACH, 10065},
};

// Too many open files (EMFILE, ENFILE) and no buffer space (ENOBUFS, ENOMEM).
constexpr int32_t kTooManySocketsError = 10024;
constexpr int32_t kNoBufferSpaceError = 10055;

// Per thread: a failure on one thread never overwrites the code another thread is about to read.
thread_local int32_t t_lastError = 0;

}  // namespace

int32_t ErrnoToWinsock(int error)
{
    // The first match wins; EACCES and EPERM both give 10013, and an errno missing from the table
    // records 0, which reads as no error.
    for (const ErrnoCode& entry : kErrnoCodes) {
        if (entry.error == error)
            return entry.code;
    }
    return 0;
}

int32_t GetLastSocketError()
{
    return t_lastError;
}

void SetLastSocketError(int32_t code)
{
    t_lastError = code;
}

void RecordSocketErrno(int error)
{
    t_lastError = ErrnoToWinsock(error);
}

bool IsOutOfResources(int32_t code)
{
    return code == kTooManySocketsError || code == kNoBufferSpaceError;
}

std::string WinsockErrorText(int32_t code)
{
    // Searched from the end, so when a code appears twice the later entry's text is the one
    // returned.
    for (int i = kWinsockTextCount - 1; i >= 0; --i) {
        if (kWinsockTexts[i].code == code)
            return kWinsockTexts[i].text;
    }
    return std::string();
}

std::string LastSocketErrorText()
{
    return WinsockErrorText(t_lastError);
}

}  // namespace LibSocket
