#include "platform/pages.h"

#include <sys/mman.h>
#include <unistd.h>

namespace pages {

namespace {

// Gives the whole pages within [from, to) back to the system: bytes of a
// buffer that nothing reads again. The page where the buffer's allocation
// begins (with its header) is never among them, since `from` is past it.
void release(const char *from, const char *to)
{
    const auto page = uintptr_t(sysconf(_SC_PAGESIZE));
    const uintptr_t first = (uintptr_t(from) + page - 1) & ~(page - 1);
    const uintptr_t last = uintptr_t(to) & ~(page - 1);
    if (last > first)
        madvise(reinterpret_cast<void *>(first), last - first, MADV_DONTNEED);
}

} // namespace

bool dropFront(QByteArray &bytes, qsizetype count)
{
    if (count <= 0 || count >= bytes.size() || !bytes.isDetached())
        return false;
    const char *from = bytes.constData();
    // An array that holds its bytes alone moves its start, nothing else.
    bytes.remove(0, count);
    if (bytes.constData() == from + count)
        release(from, from + count);
    return true;
}

} // namespace pages
