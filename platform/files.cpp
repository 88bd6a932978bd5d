// Files and directories on Linux: descriptors, status, whole files replaced in one rename, directory
// listings, renaming without replacing.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform.h"

namespace zol::platform {

namespace {

// A path the system would cut at its first NUL byte names another file than the one asked for.
bool usable(const std::string& path) { return path.find('\0') == std::string::npos; }

}  // namespace

bool path_fits(const std::string& path) {
    if (path.size() >= PATH_MAX) return false;
    size_t start = 0;
    while (start < path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        if (end - start > NAME_MAX) return false;
        start = end + 1;
    }
    return true;
}

int file_open(const std::string& path, OpenMode mode) {
    if (!usable(path)) return -1;
    // Without waiting: a named pipe that no program writes to (reads from) would hold the open forever. Opened
    // so, a pipe with no reader refuses a writer at once (ENXIO).
    int flags = O_CLOEXEC | O_NONBLOCK;
    switch (mode) {
        case OpenMode::read: flags |= O_RDONLY; break;
        case OpenMode::write_new: flags |= O_WRONLY | O_CREAT | O_TRUNC; break;
        case OpenMode::write_keep: flags |= O_WRONLY | O_CREAT; break;
        case OpenMode::append: flags |= O_WRONLY | O_CREAT | O_APPEND; break;
    }
    int fd = -1;
    struct stat st;
    // A regular file written where it stands is opened to read too, where its mode lets this process: what a
    // write covers is read first, to be put back if the write fails (file_write_at). Only a regular file: a
    // pipe opened so would be its own reader, and a device's open may do something.
    if (mode == OpenMode::write_keep && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        do {
            fd = ::open(path.c_str(), (flags & ~O_WRONLY) | O_RDWR, 0666);
        } while (fd < 0 && errno == EINTR);
        if (fd >= 0 && (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
            ::close(fd);
            fd = -1;
        }
    }
    while (fd < 0) {
        fd = ::open(path.c_str(), flags, 0666);
        if (fd < 0 && errno != EINTR) return fd;
    }
    // Linux opens a directory for reading; its reads would fail with EISDIR.
    if (mode == OpenMode::read && (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode))) {
        ::close(fd);
        errno = EISDIR;
        return -1;
    }
    // Reads and writes wait for their bytes: a pipe with a writer (one that is still opening it too) is read
    // to its end, one with none reads as empty; a write waits for its reader to take the bytes.
    int status = ::fcntl(fd, F_GETFL);
    if (status < 0 || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool make_private_file(const std::string& path) {
    if (!usable(path)) return false;
    int fd;
    do {
        fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0600);  // a pipe: no wait for a reader
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return false;
    // A file made earlier with a wider mode is narrowed too.
    bool done = ::fchmod(fd, 0600) == 0;
    ::close(fd);
    return done;
}

int64_t file_size(int fd) {
    struct stat st;
    if (::fstat(fd, &st) != 0) return -1;
    return S_ISREG(st.st_mode) ? int64_t(st.st_size) : 0;
}

bool file_reserve(int fd, int64_t offset, size_t count) {
    struct stat st;
    if (count == 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return true;
    if (offset < 0) offset = int64_t(st.st_size);
    struct rlimit limit;
    if (::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
        uint64_t(offset) + count > uint64_t(limit.rlim_cur)) {
        errno = EFBIG;
        return false;
    }
    // The size stays: what is not written yet must not be read as zeros meanwhile.
    int reserved;
    do {
        reserved = ::fallocate(fd, FALLOC_FL_KEEP_SIZE, off_t(offset), off_t(count));
    } while (reserved != 0 && errno == EINTR);
    return reserved == 0 || errno == EOPNOTSUPP || errno == ENOSYS;
}

bool file_seek(int fd, int64_t offset) { return offset >= 0 && ::lseek(fd, off_t(offset), SEEK_SET) == off_t(offset); }

int64_t file_read(int fd, void* buffer, size_t count) {
    auto* p = static_cast<uint8_t*>(buffer);
    size_t done = 0;
    while (done < count) {
        ssize_t n = ::read(fd, p + done, count - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        if (n == 0) break;
        done += size_t(n);
    }
    return int64_t(done);
}

bool file_write(int fd, const void* bytes, size_t count) {
    auto* p = static_cast<const uint8_t*>(bytes);
    while (count > 0) {
        ssize_t n = ::write(fd, p, count);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += n;
        count -= size_t(n);
    }
    return true;
}

namespace {

// Reads until count bytes are in or the file ends, from offset without moving the descriptor.
int64_t read_at(int fd, void* buffer, size_t count, int64_t offset) {
    auto* p = static_cast<uint8_t*>(buffer);
    size_t done = 0;
    while (done < count) {
        ssize_t n = ::pread(fd, p + done, count - done, off_t(offset + int64_t(done)));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return -1;
        if (n == 0) break;
        done += size_t(n);
    }
    return int64_t(done);
}

}  // namespace

bool file_write_at(int fd, int64_t offset, const void* bytes, size_t count) {
    struct stat st;
    if (::fstat(fd, &st) != 0) return false;
    if (!S_ISREG(st.st_mode)) return (offset <= 0 || file_seek(fd, offset)) && file_write(fd, bytes, count);
    int64_t old_size = int64_t(st.st_size), at = offset < 0 ? old_size : offset;
    if (!file_reserve(fd, at, count)) return false;
    // What the write covers of the old content, to be put back (held in memory: it is no larger than the
    // bytes the caller holds already).
    // A descriptor opened to write only (the file's mode lets this process write it, not read it) cannot keep
    // them: a failure then cuts the file back to its old size only.
    std::string covered(at < old_size ? size_t(std::min<int64_t>(int64_t(count), old_size - at)) : 0, '\0');
    int64_t kept = read_at(fd, covered.data(), covered.size(), at);
    if (kept < 0 && errno != EBADF) return false;
    covered.resize(kept < 0 ? 0 : size_t(kept));
    if (offset >= 0 && !file_seek(fd, offset)) return false;
    auto* p = static_cast<const uint8_t*>(bytes);
    size_t done = 0;
    while (done < count) {
        ssize_t n = ::write(fd, p + done, count - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += size_t(n);
    }
    if (done == count) return true;
    int refused = errno;
    // Overwriting bytes the file holds takes no new room; the part past the old end goes. At the end of a
    // file that others append to, only a size that is the old one and this write's share is cut back: a later
    // append of another program stays.
    for (size_t put = 0; put < std::min(done, covered.size());) {
        ssize_t n = ::pwrite(fd, covered.data() + put, std::min(done, covered.size()) - put, off_t(at + int64_t(put)));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        put += size_t(n);
    }
    if (::fstat(fd, &st) == 0 && int64_t(st.st_size) > old_size &&
        (offset >= 0 || int64_t(st.st_size) == old_size + int64_t(done))) {
        (void)::ftruncate(fd, off_t(old_size));
    }
    errno = refused;
    return false;
}

// A close interrupted by a signal has still released the descriptor on Linux: it must not be retried.
bool file_close(int fd) { return ::close(fd) == 0 || errno == EINTR; }

namespace {

bool in_system_tree(const std::string& path) {
    // The shared memory's files are files as any other, replaced whole.
    if (path.compare(0, 9, "/dev/shm/") == 0) return false;
    for (const char* root : {"/proc/", "/sys/", "/dev/"}) {
        if (path.compare(0, std::strlen(root), root) == 0) return true;
    }
    return false;
}

// Follows the path's symbolic links one at a time to the file they lead to, absolute in *path. False when
// that file is to be written in place: one of the links or the file lies under /proc, /sys or /dev (as
// /dev/stdout leads to /proc/self/fd/1, then to whatever the descriptor is), it is no regular file, it has
// other names (hard links) that must see the new content, or the links cannot be followed.
bool follow_to_replaceable(std::string* path) {
    // A current directory that cannot be named (deleted) leaves the name relative: the system then finds
    // nothing there, where "/" put before it would reach a file of the root directory.
    std::string dir = (*path)[0] == '/' ? std::string() : get_current_dir();
    std::string p = dir.empty() ? *path : dir + "/" + *path;
    for (int hops = 0; hops < 40; hops++) {
        if (in_system_tree(p)) return false;
        struct stat st;
        if (::lstat(p.c_str(), &st) != 0) {
            *path = p;
            return errno == ENOENT;  // a new file
        }
        if (!S_ISLNK(st.st_mode)) {
            *path = p;
            return S_ISREG(st.st_mode) && st.st_nlink == 1;
        }
        char target[PATH_MAX];
        ssize_t n = ::readlink(p.c_str(), target, sizeof target);
        if (n <= 0 || size_t(n) == sizeof target) return false;
        p = target[0] == '/' ? std::string(target, size_t(n)) : p.substr(0, p.rfind('/') + 1) + std::string(target, size_t(n));
    }
    return false;
}

// A regular file is emptied only once it has the room for the new content: where the disk lacks it, the old
// content stays whole. The system files, devices and pipes take the bytes as they come.
ReplaceStatus write_in_place(const std::string& path, const void* bytes, size_t count) {
    int fd = file_open(path, OpenMode::write_keep);
    if (fd < 0) return ReplaceStatus::cannot_open;
    struct stat st;
    bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    bool written = file_write_at(fd, 0, bytes, count);
    if (regular) written = written && ::ftruncate(fd, off_t(count)) == 0;
    return file_close(fd) && written ? ReplaceStatus::ok : ReplaceStatus::cannot_write;
}

// The descriptor of this process that a path names through /proc/self/fd or /dev/fd, itself or by a link
// (as /dev/stdout), or -1.
int own_descriptor(const std::string& path) {
    const std::string dirs[] = {"/proc/self/fd/", "/proc/thread-self/fd/", "/dev/fd/",
                                "/proc/" + std::to_string(::getpid()) + "/fd/"};
    std::string p = path;
    for (int hops = 0; hops < 40; hops++) {
        for (const std::string& dir : dirs) {
            size_t digits = p.size() - dir.size();
            if (p.size() > dir.size() && digits <= 9 && p.compare(0, dir.size(), dir) == 0 &&
                p.find_first_not_of("0123456789", dir.size()) == std::string::npos) {
                return std::stoi(p.substr(dir.size()));
            }
        }
        char target[PATH_MAX];
        ssize_t n = ::readlink(p.c_str(), target, sizeof target);
        if (n <= 0 || size_t(n) == sizeof target) return -1;
        p = target[0] == '/' ? std::string(target, size_t(n)) : p.substr(0, p.rfind('/') + 1) + std::string(target, size_t(n));
    }
    return -1;
}

// A free name for a temporary in dir: short whatever the target's length, hidden, and gone with the rename.
std::string temporary_name(const std::string& dir) {
    static uint32_t made = 0;
    return dir + ".zol-write-" + std::to_string(::getpid()) + "-" + std::to_string(made++);
}

// A file with no name in dir: a process killed while it writes leaves nothing of it. -1 where the file
// system makes none (errno says why).
int open_unnamed(const std::string& dir, mode_t mode) {
    int fd;
    do {
        fd = ::open(dir.empty() ? "." : dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// Gives the unnamed file of fd a free name in dir, in *name. Through /proc where it is mounted; a process
// with the right to find any file may link the descriptor itself. ENOENT when it can do neither.
bool name_unnamed(int fd, const std::string& dir, std::string* name) {
    std::string self = "/proc/self/fd/" + std::to_string(fd);
    for (int attempt = 0; attempt < 100; attempt++) {
        *name = temporary_name(dir);
        if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name->c_str(), AT_SYMLINK_FOLLOW) == 0) return true;
        if (errno == EEXIST || errno == EINTR) continue;
        if (::linkat(fd, "", AT_FDCWD, name->c_str(), AT_EMPTY_PATH) == 0) return true;
        if (errno != EEXIST) return false;
    }
    return false;
}

// Gives fd the extended attributes of the file at from, its access list among them: whoever could use the
// old file can use the new one. The capabilities of a program are left behind, as a write in place drops
// them. False when one cannot be given.
bool copy_attributes(const std::string& from, int fd) {
    std::vector<char> names(1024), value(256), present(256);
    ssize_t n;
    while ((n = ::listxattr(from.c_str(), names.data(), names.size())) < 0) {
        if (errno == ENOTSUP) return true;
        ssize_t need = errno == ERANGE ? ::listxattr(from.c_str(), nullptr, 0) : -1;
        if (need < 0) return false;
        names.resize(size_t(need) + 1);
    }
    // An old file with no access list has only its mode: the one a default list gave the new file goes.
    if (::getxattr(from.c_str(), "system.posix_acl_access", nullptr, 0) < 0 && errno == ENODATA &&
        ::fremovexattr(fd, "system.posix_acl_access") != 0 && errno != ENODATA && errno != ENOTSUP) {
        return false;
    }
    for (ssize_t at = 0; at < n; at += ssize_t(std::strlen(&names[size_t(at)])) + 1) {
        const char* name = &names[size_t(at)];
        if (std::strcmp(name, "security.capability") == 0) continue;
        ssize_t size;
        while ((size = ::getxattr(from.c_str(), name, value.data(), value.size())) < 0) {
            ssize_t need = errno == ERANGE ? ::getxattr(from.c_str(), name, nullptr, 0) : -1;
            if (need < 0) break;
            value.resize(size_t(need) + 1);
        }
        if (size < 0) {
            if (errno == ENODATA) continue;  // removed meanwhile
            return false;
        }
        // One the new file has already (a security label given to every new file there) needs no right to set.
        ssize_t has = ::fgetxattr(fd, name, present.data(), present.size());
        if (has == size && std::memcmp(present.data(), value.data(), size_t(size)) == 0) continue;
        if (::fsetxattr(fd, name, value.data(), size_t(size), 0) != 0) return false;
    }
    return true;
}

}  // namespace

ReplaceStatus file_replace(const std::string& path, const void* bytes, size_t count) {
    if (path.empty() || !usable(path)) return ReplaceStatus::cannot_open;
    std::string target = path;
    if (!follow_to_replaceable(&target)) {
        // One of the process's own streams is written where it stands, after what went there before (a
        // reopened one would start at the beginning of a file the output is appended to, and empty it).
        int own = own_descriptor(path);
        if (own < 0) return write_in_place(path, bytes, count);
        int flags = ::fcntl(own, F_GETFL);
        if (flags < 0 || (flags & O_ACCMODE) == O_RDONLY) return ReplaceStatus::cannot_open;
        return file_write(own, bytes, count) ? ReplaceStatus::ok : ReplaceStatus::cannot_write;
    }
    struct stat old;
    bool exists = ::stat(target.c_str(), &old) == 0;
    std::string dir = target.substr(0, target.rfind('/') + 1), temporary;
    // The new content is written to a file with no name first where the file system allows it, named only
    // for the rename; elsewhere to a named temporary, which a kill during the write leaves behind.
    // A new target is made as any program makes one, the umask or the directory's default access list
    // applied by the system; a replacement is private until it has the old file's owner and mode.
    mode_t mode = exists ? 0600 : 0666;
    static bool unnamed_failed = false;
    int fd = unnamed_failed ? -1 : open_unnamed(dir, mode);
    bool unnamed = fd >= 0;
    for (int attempt = 0; attempt < 100 && fd < 0; attempt++) {
        temporary = temporary_name(dir);
        fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd < 0 && errno != EEXIST && errno != EINTR) break;
    }
    if (fd < 0) {
        // A directory this process may not add to may still hold a file it may write.
        if (errno == EACCES || errno == EPERM) return write_in_place(path, bytes, count);
        return ReplaceStatus::cannot_open;
    }
    auto discard = [&] {
        ::close(fd);
        if (!unnamed) ::unlink(temporary.c_str());
    };
    // A replacement takes the old file's owner, attributes and mode. The owner first: a change of owner
    // clears the set-user-ID bits; the mode last, over the access list a default one gave the new file. An
    // owner this process may not give, or attributes it cannot carry over, are kept by writing in place.
    if (exists) {
        if (((old.st_uid != ::geteuid() || old.st_gid != ::getegid()) && ::fchown(fd, old.st_uid, old.st_gid) != 0) ||
            !copy_attributes(target, fd)) {
            discard();
            return write_in_place(path, bytes, count);
        }
        (void)::fchmod(fd, old.st_mode & 07777);
    }
    if (!file_write(fd, bytes, count)) {
        discard();
        return ReplaceStatus::cannot_write;
    }
    if (unnamed && !name_unnamed(fd, dir, &temporary)) {
        int refused = errno;
        ::close(fd);
        if (refused != ENOENT) return ReplaceStatus::cannot_write;
        // Neither /proc nor the right to link a descriptor: named temporaries from now on.
        unnamed_failed = true;
        return file_replace(path, bytes, count);
    }
    if (!file_close(fd)) {
        ::unlink(temporary.c_str());
        return ReplaceStatus::cannot_write;
    }
    if (::rename(temporary.c_str(), target.c_str()) == 0) return ReplaceStatus::ok;
    int refused = errno;
    ::unlink(temporary.c_str());
    // A file that cannot be replaced, only written: a mount point (as a container's /etc/hosts), one in a
    // sticky directory that another user owns.
    if (refused == EBUSY || refused == EPERM || refused == EACCES || refused == EXDEV) {
        return write_in_place(path, bytes, count);
    }
    return ReplaceStatus::cannot_write;
}

bool path_info(const std::string& path, PathInfo* info) {
    struct stat st;
    if (!usable(path) || ::stat(path.c_str(), &st) != 0) return false;
    info->directory = S_ISDIR(st.st_mode);
    info->size = S_ISREG(st.st_mode) ? int64_t(st.st_size) : 0;
    info->modified_seconds = int64_t(st.st_mtim.tv_sec);
    info->modified_nanoseconds = int32_t(st.st_mtim.tv_nsec);
    return true;
}

bool make_directory(const std::string& path) { return usable(path) && ::mkdir(path.c_str(), 0777) == 0; }

bool remove_file(const std::string& path) { return usable(path) && ::unlink(path.c_str()) == 0; }

bool remove_directory(const std::string& path) { return usable(path) && ::rmdir(path.c_str()) == 0; }

bool rename_no_replace(const std::string& from, const std::string& to) {
    if (!usable(from) || !usable(to)) return false;
    if (::syscall(SYS_renameat2, AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), 1u /* RENAME_NOREPLACE */) == 0) {
        return true;
    }
    if (errno != EINVAL && errno != ENOSYS) return false;
    // A file system that cannot rename atomically without replacing: look first. Another process could
    // still make the target between the look and the rename.
    struct stat st;
    if (::lstat(to.c_str(), &st) == 0 || errno != ENOENT) return false;
    return ::rename(from.c_str(), to.c_str()) == 0;
}

bool list_directory(const std::string& path, std::vector<DirEntry>* entries) {
    if (!usable(path)) return false;
    DIR* dir = ::opendir(path.c_str());
    if (!dir) return false;
    std::string base = path;
    if (!base.empty() && base.back() != '/') base += '/';
    for (;;) {
        errno = 0;
        dirent* e = ::readdir(dir);
        if (!e) break;
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
        bool directory = e->d_type == DT_DIR;
        if (e->d_type == DT_UNKNOWN || e->d_type == DT_LNK) {
            struct stat st;
            directory = ::stat((base + e->d_name).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
        }
        entries->push_back({e->d_name, directory});
    }
    bool complete = errno == 0;
    ::closedir(dir);
    return complete;
}

}  // namespace zol::platform
