#pragma once
// A full disk for one scope of a test: while a FileSizeLimit lives, no write
// of this process reaches a file at or past limit bytes (the write fails
// with EFBIG, as it fails with ENOSPC on a full disk).

#include <csignal>
#include <sys/resource.h>

struct FileSizeLimit {
    rlimit old{};
    explicit FileSizeLimit(rlim_t limit)
    {
        ::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &old);
        rlimit now = old;
        now.rlim_cur = limit;
        ::setrlimit(RLIMIT_FSIZE, &now);
    }
    ~FileSizeLimit() { ::setrlimit(RLIMIT_FSIZE, &old); }
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;
};
