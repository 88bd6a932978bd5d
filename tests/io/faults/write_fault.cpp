// Preloaded (LD_PRELOAD) into the program by the write-fault test: a file system that cannot reserve room
// (fallocate answers EOPNOTSUPP) and whose disk fills in the middle of a write. Writes to the regular files
// under ZOL_FAULT_DIR take ZOL_FAULT_BYTES bytes in all, the last of them in a short write, then fail with
// ENOSPC. Only write() runs short: putting back bytes a file held already needs no new room on a real disk
// either, and is done there with pwrite().
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>

namespace {

bool watched(int fd) {
    const char* dir = getenv("ZOL_FAULT_DIR");
    struct stat st;
    if (!dir || !*dir || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
    char target[4096];
    std::string link = "/proc/self/fd/" + std::to_string(fd);
    ssize_t n = readlink(link.c_str(), target, sizeof target);
    return n > 0 && size_t(n) >= std::strlen(dir) && std::strncmp(target, dir, std::strlen(dir)) == 0;
}

long bytes_left = -1;

}  // namespace

extern "C" {

int fallocate(int, int, off_t, off_t) {
    errno = EOPNOTSUPP;
    return -1;
}

int fallocate64(int, int, off_t, off_t) {
    errno = EOPNOTSUPP;
    return -1;
}

int posix_fallocate(int, off_t, off_t) { return EOPNOTSUPP; }

ssize_t write(int fd, const void* bytes, size_t count) {
    using Write = ssize_t (*)(int, const void*, size_t);
    static Write real = reinterpret_cast<Write>(dlsym(RTLD_NEXT, "write"));
    if (!watched(fd)) return real(fd, bytes, count);
    if (bytes_left < 0) bytes_left = getenv("ZOL_FAULT_BYTES") ? atol(getenv("ZOL_FAULT_BYTES")) : 0;
    if (bytes_left == 0 && count > 0) {
        errno = ENOSPC;
        return -1;
    }
    ssize_t n = real(fd, bytes, count < size_t(bytes_left) ? count : size_t(bytes_left));
    if (n > 0) bytes_left -= n;
    return n;
}

}  // extern "C"
