#define FUSE_USE_VERSION 31
#include "fuse_mount.h"

#include <fcntl.h>
#include <fuse_lowlevel.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "request_loop.h"

namespace unpakfs {

namespace {

using Clock = std::chrono::steady_clock;

/// A change is on the image within this time (plus the save itself).
constexpr auto kWriteBackDelay = std::chrono::milliseconds(500);
constexpr auto kWriteBackPoll = std::chrono::milliseconds(100);
/// How long the kernel may keep names and attributes: every change comes
/// through this process, which the kernel knows of.
constexpr double kCacheSeconds = 1.0;
/// The block size stat shows: large, so that cp and friends copy in large
/// pieces, whatever the sector size.
constexpr blksize_t kIoBlock = 64 * 1024;

/// The state the requests share with the write-back thread.
struct Server {
    MountedTree& disk;
    std::string image;
    std::ostream& err;
    uid_t uid;
    gid_t gid;
    mode_t fileModes;       ///< the permission bits of a file that is not locked
    mode_t directoryModes;  ///< and of a directory

    std::mutex mutex;
    std::condition_variable wake;
    bool stopping = false;
    bool pendingSince = false;  ///< a change waits for the write-back
    Clock::time_point firstChange;
    std::string lastError;  ///< the last failed save's reason, said once
    /// The errno of the last write-back when it failed (ENOSPC, ...), 0
    /// when it succeeded: fsync and close report it.
    int failed = 0;
    Clock::time_point failedAt;
    /// The kernel opens files without asking: each open and release would
    /// be a round trip for nothing, as the bytes written go to the disk
    /// with the next write-back anyway. A close still asks (flush), so
    /// that a failed write-back reaches the program that closes a file.
    bool noOpen = false;

    Server(MountedTree& d, std::string i, std::ostream& e, const Ownership& o)
        : disk(d),
          image(std::move(i)),
          err(e),
          uid(o.uid.value_or(::getuid())),
          gid(o.gid.value_or(::getgid())),
          fileModes(0777 & ~o.fileMask),
          directoryModes(0777 & ~o.directoryMask) {}

    /// The write bits a chmod gives or takes to unlock or lock a file: those
    /// a file shows, or all of them where the mask shows none.
    mode_t lockBits() const {
        const mode_t shown = fileModes & 0222;
        return shown != 0 ? shown : 0222;
    }

    /// After a request that may have changed the disk (mutex held).
    void noteChange() {
        if (disk.changed() && !pendingSince) {
            pendingSince = true;
            firstChange = Clock::now();
        }
    }

    /// Saves when the disk changed (mutex held). 0, or the failure's
    /// negative errno, said on the error stream the first time it happens;
    /// the first write-back that succeeds after a failure says so too. The
    /// `last` one, as the mount ends, names its failure in any case.
    int saveNow(bool last = false) {
        std::string error;
        // Hard links of the image keep the old file: a write-back renames
        // a new one over this name only.
        const std::uint64_t links = disk.changed() ? disk.otherLinks() : 0;
        const int result = disk.save(error);
        if (result == 0 && links != 0)
            err << "unpakfs: " << image << ": the image file has " << links << " other hard link"
                << (links == 1 ? "" : "s") << ", which the write-back left on the old disk"
                << std::endl;
        pendingSince = disk.changed();
        if (pendingSince) firstChange = Clock::now();
        if (result == 0) {
            if (failed != 0)
                err << "unpakfs: " << image << ": written back, after the failed write-back"
                    << std::endl;
            lastError.clear();
        } else if (last) {
            err << "unpakfs: " << image << ": cannot write back at the unmount: " << error
                << std::endl;
        } else if (error != lastError) {
            err << "unpakfs: " << image << ": cannot write back: " << error << std::endl;
            lastError = error;
        }
        failed = -result;
        if (failed != 0) failedAt = Clock::now();
        return result;
    }

    /// After a write-back failed: its negative errno, or the result of a
    /// new try when the failure is older than a write-back's delay (so
    /// that a copy of many files into a mount that cannot write back does
    /// not save the whole image at each close); 0 when none failed.
    int retryFailed() {
        if (failed == 0) return 0;
        if (Clock::now() - failedAt < kWriteBackDelay) return -failed;
        return saveNow();
    }

    void writeBackLoop() {
        std::unique_lock lock(mutex);
        while (!stopping) {
            wake.wait_for(lock, kWriteBackPoll);
            if (stopping) break;
            if (pendingSince && Clock::now() - firstChange >= kWriteBackDelay) saveNow();
        }
    }
};

Server& serverOf(fuse_req_t req) {
    return *static_cast<Server*>(fuse_req_userdata(req));
}

struct stat statOf(const Server& server, const Attributes& a) {
    struct stat st {};
    st.st_ino = a.ino;
    // A locked file is read-only, as a FAT file with its read-only flag.
    if (a.directory) {
        st.st_mode = S_IFDIR | server.directoryModes;
    } else {
        st.st_mode = S_IFREG | (a.locked ? server.fileModes & ~0222 : server.fileModes);
    }
    st.st_nlink = a.links;
    st.st_uid = server.uid;
    st.st_gid = server.gid;
    st.st_size = static_cast<off_t>(a.size);
    st.st_blksize = kIoBlock;
    const std::uint64_t sectorSize = server.disk.sectorSize();
    st.st_blocks = static_cast<blkcnt_t>((a.blocks * sectorSize + 511) / 512);
    st.st_mtim.tv_sec = a.mtime;
    st.st_atim.tv_sec = a.mtime;
    st.st_ctim.tv_sec = a.mtime;
    return st;
}

fuse_entry_param entryOf(const Server& server, const Attributes& a) {
    fuse_entry_param e{};
    e.ino = a.ino;
    e.attr = statOf(server, a);
    e.attr_timeout = kCacheSeconds;
    e.entry_timeout = kCacheSeconds;
    return e;
}

/// An entry for the kernel, which holds on to the node until it forgets it.
void replyEntry(fuse_req_t req, Server& server, const Attributes& a) {
    const fuse_entry_param e = entryOf(server, a);
    if (fuse_reply_entry(req, &e) == 0) server.disk.remember(a.ino);
}

void init(void* userdata, fuse_conn_info* conn) {
    Server& s = *static_cast<Server*>(userdata);
    // O_TRUNC comes as a size change, which checks the lock like any other.
    conn->want &= ~static_cast<unsigned>(FUSE_CAP_ATOMIC_O_TRUNC);
    if (conn->capable & FUSE_CAP_READDIRPLUS) conn->want |= FUSE_CAP_READDIRPLUS;
    s.noOpen = (conn->capable & FUSE_CAP_NO_OPEN_SUPPORT) != 0;
}

void forget(fuse_req_t req, fuse_ino_t ino, uint64_t count) {
    Server& s = serverOf(req);
    std::lock_guard lock(s.mutex);
    s.disk.forget(ino, count);
    fuse_reply_none(req);
}

void forgetMulti(fuse_req_t req, size_t count, fuse_forget_data* forgets) {
    Server& s = serverOf(req);
    std::lock_guard lock(s.mutex);
    for (size_t i = 0; i < count; ++i) s.disk.forget(forgets[i].ino, forgets[i].nlookup);
    fuse_reply_none(req);
}

void replyAttributes(fuse_req_t req, const Server& server, const Attributes& a) {
    const struct stat st = statOf(server, a);
    fuse_reply_attr(req, &st, kCacheSeconds);
}

void lookup(fuse_req_t req, fuse_ino_t parent, const char* name) {
    Server& s = serverOf(req);
    std::lock_guard lock(s.mutex);
    Attributes a;
    if (const int error = s.disk.lookup(parent, name, a)) {
        fuse_reply_err(req, -error);
        return;
    }
    replyEntry(req, s, a);
}

void getattr(fuse_req_t req, fuse_ino_t ino, fuse_file_info*) {
    Server& s = serverOf(req);
    std::lock_guard lock(s.mutex);
    Attributes a;
    if (const int error = s.disk.attributes(ino, a)) {
        fuse_reply_err(req, -error);
        return;
    }
    replyAttributes(req, s, a);
}

void setattr(fuse_req_t req, fuse_ino_t ino, struct stat* attr, int toSet, fuse_file_info*) {
    Server& s = serverOf(req);
    std::lock_guard lock(s.mutex);
    int error = 0;
    if ((toSet & FUSE_SET_ATTR_UID) && attr->st_uid != s.uid) error = -EPERM;
    if ((toSet & FUSE_SET_ATTR_GID) && attr->st_gid != s.gid) error = -EPERM;
    if (!error && (toSet & FUSE_SET_ATTR_SIZE))
        error = s.disk.truncate(ino, static_cast<std::uint64_t>(attr->st_size));
    // A file without write permission is a locked one, and the other way round.
    if (!error && (toSet & FUSE_SET_ATTR_MODE)) {
        Attributes a;
        error = s.disk.attributes(ino, a);
        if (!error && !a.directory)
            error = s.disk.setLocked(ino, (attr->st_mode & s.lockBits()) == 0);
    }
    if (!error && (toSet & (FUSE_SET_ATTR_MTIME | FUSE_SET_ATTR_MTIME_NOW))) {
        const std::time_t when =
            (toSet & FUSE_SET_ATTR_MTIME_NOW) ? std::time(nullptr) : attr->st_mtim.tv_sec;
        error = s.disk.setTime(ino, when);
    }
    s.noteChange();
    Attributes a;
    if (!error) error = s.disk.attributes(ino, a);
    if (error) {
        fuse_reply_err(req, -error);
        return;
    }
    replyAttributes(req, s, a);
}

/// A directory's entries as they were when it was opened, "." and ".." first.
struct Listing {
    std::vector<Entry> entries;
};

void opendir(fuse_req_t req, fuse_ino_t ino, fuse_file_info* fi) {
    Server& s = serverOf(req);
    std::lock_guard lock(s.mutex);
    auto listing = std::make_unique<Listing>();
    Attributes self;
    if (const int error = s.disk.attributes(ino, self)) {
        fuse_reply_err(req, -error);
        return;
    }
    listing->entries.push_back({".", self});
    listing->entries.push_back({"..", self});
    std::vector<Entry> entries;
    if (const int error = s.disk.list(ino, entries)) {
        fuse_reply_err(req, -error);
        return;
    }
    listing->entries.insert(listing->entries.end(), std::make_move_iterator(entries.begin()),
                            std::make_move_iterator(entries.end()));
    fi->fh = reinterpret_cast<std::uint64_t>(listing.get());
    if (fuse_reply_open(req, fi) == 0) listing.release();
}

/// Replies with the listing's entries from `offset` on, as many as fit:
/// `add(buffer, room, entry, next)` puts one in and gives the bytes it
/// needs (more than `room` when it did not fit).
template <class Add>
void replyListing(fuse_req_t req, size_t size, off_t offset, fuse_file_info* fi, Add add) {
    const auto* listing = reinterpret_cast<const Listing*>(fi->fh);
    std::vector<char> buffer(size);
    std::size_t used = 0;
    for (std::size_t i = static_cast<std::size_t>(std::max<off_t>(offset, 0));
         i < listing->entries.size(); ++i) {
        const std::size_t length =
            add(buffer.data() + used, size - used, listing->entries[i], static_cast<off_t>(i + 1));
        if (length > size - used) break;
        used += length;
    }
    fuse_reply_buf(req, buffer.data(), used);
}

void readdir(fuse_req_t req, fuse_ino_t, size_t size, off_t offset, fuse_file_info* fi) {
    const Server& s = serverOf(req);
    replyListing(req, size, offset, fi,
                 [&](char* buffer, size_t room, const Entry& entry, off_t next) {
                     const struct stat st = statOf(s, entry.attributes);
                     return fuse_add_direntry(req, buffer, room, entry.name.c_str(), &st, next);
                 });
}

/// readdir with each entry's attributes, so that the kernel needs no
/// lookup of its own for every name listed.
void readdirplus(fuse_req_t req, fuse_ino_t, size_t size, off_t offset, fuse_file_info* fi) {
    Server& s = serverOf(req);
    std::lock_guard lock(s.mutex);
    replyListing(req, size, offset, fi,
                 [&](char* buffer, size_t room, const Entry& entry, off_t next) {
                     const fuse_entry_param e = entryOf(s, entry.attributes);
                     const std::size_t length =
                         fuse_add_direntry_plus(req, buffer, room, entry.name.c_str(), &e, next);
                     // "." and ".." are not lookups; every other entry is one.
                     if (length <= room && next > 2) s.disk.remember(entry.attributes.ino);
                     return length;
                 });
}

void releasedir(fuse_req_t req, fuse_ino_t, fuse_file_info* fi) {
    delete reinterpret_cast<Listing*>(fi->fh);
    fuse_reply_err(req, 0);
}

void open(fuse_req_t req, fuse_ino_t ino, fuse_file_info* fi) {
    Server& s = serverOf(req);
    std::lock_guard lock(s.mutex);
    Attributes a;
    int error = s.disk.attributes(ino, a);
    if (!error && a.directory) error = -EISDIR;
    if (!error && (fi->flags & O_ACCMODE) != O_RDONLY) error = s.disk.openForWriting(ino);
    if (!error && (fi->flags & O_TRUNC)) error = s.disk.truncate(ino, 0);
    s.noteChange();
    // Once the kernel was told, it asks no more; writes check the lock.
    if (!error && s.noOpen) error = -ENOSYS;
    if (error) {
        fuse_reply_err(req, -error);
        return;
    }
    fi->fh = ino;
    fuse_reply_open(req, fi);
}

void create(fuse_req_t req, fuse_ino_t parent, const char* name, mode_t, fuse_file_info* fi) {
    Server& s = serverOf(req);
    std::lock_guard lock(s.mutex);
    Attributes a;
    const int error = s.disk.create(parent, name, a);
    s.noteChange();
    if (error) {
        fuse_reply_err(req, -error);
        return;
    }
    fi->fh = a.ino;
    const fuse_entry_param e = entryOf(s, a);
    if (fuse_reply_create(req, &e, fi) == 0) s.disk.remember(a.ino);
}

void read(fuse_req_t req, fuse_ino_t ino, size_t size, off_t offset, fuse_file_info*) {
    Server& s = serverOf(req);
    std::lock_guard lock(s.mutex);
    std::span<const std::uint8_t> bytes;
    if (const int error = s.disk.read(ino, static_cast<std::uint64_t>(offset), size, bytes)) {
        fuse_reply_err(req, -error);
        return;
    }
    fuse_reply_buf(req, reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

void write(fuse_req_t req, fuse_ino_t ino, const char* data, size_t size, off_t offset,
           fuse_file_info*) {
    Server& s = serverOf(req);
    std::lock_guard lock(s.mutex);
    const int error = s.disk.write(
        ino, static_cast<std::uint64_t>(offset),
        std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(data), size));
    s.noteChange();
    if (error) {
        fuse_reply_err(req, -error);
        return;
    }
    fuse_reply_write(req, size);
}

void flush(fuse_req_t req, fuse_ino_t ino, fuse_file_info*) {
    Server& s = serverOf(req);
    std::lock_guard lock(s.mutex);
    // A read-only mount has no write-back to report: ENOSYS, and the
    // kernel sends no more flushes. Without opens the bytes wait for the
    // write-back (see Server::noOpen).
    if (s.disk.readOnly()) {
        fuse_reply_err(req, ENOSYS);
        return;
    }
    int error = s.noOpen ? 0 : s.disk.flush(ino);
    s.noteChange();
    if (!error) error = s.retryFailed();
    fuse_reply_err(req, -error);
}

/// Sent without waiting for the answer, so the closing program goes on
/// while the bytes go on the disk.
void release(fuse_req_t req, fuse_ino_t ino, fuse_file_info*) {
    Server& s = serverOf(req);
    fuse_reply_err(req, 0);
    std::lock_guard lock(s.mutex);
    s.disk.release(ino);
    s.noteChange();
}

void fsync(fuse_req_t req, fuse_ino_t ino, int, fuse_file_info*) {
    Server& s = serverOf(req);
    std::lock_guard lock(s.mutex);
    int error = s.disk.flush(ino);
    if (!error) error = s.saveNow();
    fuse_reply_err(req, -error);
}

void fsyncdir(fuse_req_t req, fuse_ino_t, int, fuse_file_info*) {
    Server& s = serverOf(req);
    std::lock_guard lock(s.mutex);
    fuse_reply_err(req, -s.saveNow());
}

void mkdir(fuse_req_t req, fuse_ino_t parent, const char* name, mode_t) {
    Server& s = serverOf(req);
    std::lock_guard lock(s.mutex);
    Attributes a;
    const int error = s.disk.makeDirectory(parent, name, a);
    s.noteChange();
    if (error) {
        fuse_reply_err(req, -error);
        return;
    }
    replyEntry(req, s, a);
}

void unlink(fuse_req_t req, fuse_ino_t parent, const char* name) {
    Server& s = serverOf(req);
    std::lock_guard lock(s.mutex);
    const int error = s.disk.unlink(parent, name);
    s.noteChange();
    fuse_reply_err(req, -error);
}

void rmdir(fuse_req_t req, fuse_ino_t parent, const char* name) {
    Server& s = serverOf(req);
    std::lock_guard lock(s.mutex);
    const int error = s.disk.removeDirectory(parent, name);
    s.noteChange();
    fuse_reply_err(req, -error);
}

void rename(fuse_req_t req, fuse_ino_t parent, const char* name, fuse_ino_t newParent,
            const char* newName, unsigned int flags) {
    Server& s = serverOf(req);
    std::lock_guard lock(s.mutex);
    // RENAME_EXCHANGE and RENAME_WHITEOUT have no counterpart on the DOS.
    if (flags & ~static_cast<unsigned>(RENAME_NOREPLACE)) {
        fuse_reply_err(req, EINVAL);
        return;
    }
    const int error =
        s.disk.rename(parent, name, newParent, newName, (flags & RENAME_NOREPLACE) != 0);
    s.noteChange();
    fuse_reply_err(req, -error);
}

/// Links, device nodes and the like: the DOS has nothing of the kind.
void mknod(fuse_req_t req, fuse_ino_t, const char*, mode_t, dev_t) {
    fuse_reply_err(req, EPERM);
}
void symlink(fuse_req_t req, const char*, fuse_ino_t, const char*) {
    fuse_reply_err(req, EPERM);
}
void link(fuse_req_t req, fuse_ino_t, fuse_ino_t, const char*) {
    fuse_reply_err(req, EPERM);
}

void statfs(fuse_req_t req, fuse_ino_t) {
    Server& s = serverOf(req);
    std::lock_guard lock(s.mutex);
    const DiskSpace space = s.disk.space();
    struct statvfs st {};
    st.f_bsize = space.sectorSize;
    st.f_frsize = space.sectorSize;
    st.f_blocks = space.totalSectors;
    st.f_bfree = space.freeSectors;
    st.f_bavail = space.freeSectors;
    st.f_files = space.files;
    st.f_namemax = 12;  // "NAME.EXT"
    fuse_reply_statfs(req, &st);
}

fuse_lowlevel_ops operations() {
    fuse_lowlevel_ops ops{};
    ops.init = init;
    ops.forget = forget;
    ops.forget_multi = forgetMulti;
    ops.readdirplus = readdirplus;
    ops.lookup = lookup;
    ops.getattr = getattr;
    ops.setattr = setattr;
    ops.opendir = opendir;
    ops.readdir = readdir;
    ops.releasedir = releasedir;
    ops.open = open;
    ops.create = create;
    ops.read = read;
    ops.write = write;
    ops.flush = flush;
    ops.release = release;
    ops.fsync = fsync;
    ops.fsyncdir = fsyncdir;
    ops.mkdir = mkdir;
    ops.unlink = unlink;
    ops.rmdir = rmdir;
    ops.rename = rename;
    ops.mknod = mknod;
    ops.symlink = symlink;
    ops.link = link;
    ops.statfs = statfs;
    return ops;
}

/// A value for a -o list: commas and backslashes escaped as FUSE reads them.
std::string optionValue(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == ',' || c == '\\') out += '\\';
        out += c;
    }
    return out;
}

/// The session and its mount, undone in the right order however serving ends.
class Session {
  public:
    explicit Session(fuse_session* session) : session_(session) {}
    ~Session() {
        if (!session_) return;
        if (signals_) fuse_remove_signal_handlers(session_);
        if (mounted_) fuse_session_unmount(session_);
        fuse_session_destroy(session_);
    }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    fuse_session* get() const { return session_; }
    void mounted() { mounted_ = true; }
    void signals() { signals_ = true; }

  private:
    fuse_session* session_;
    bool mounted_ = false;
    bool signals_ = false;
};

}  // namespace

int serveMount(MountedTree& disk, const MountSettings& settings, const std::string& image,
               std::ostream& err) {
    std::string options = "fsname=" + optionValue(settings.fsName) + ",subtype=unpakfs";
    // The kernel checks the modes, so a locked file is read-only to everyone
    // but root; the requests check the lock for root too.
    options += ",default_permissions";
    if (disk.readOnly()) options += ",ro";
    for (const std::string& option : settings.options) options += "," + option;
    std::vector<std::string> words = {"unpakfs", "-o", options};
    if (settings.debug) words.push_back("-d");
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    fuse_args args = FUSE_ARGS_INIT(static_cast<int>(argv.size()), argv.data());

    Server server(disk, image, err, settings.ownership);
    const fuse_lowlevel_ops ops = operations();
    Session session(fuse_session_new(&args, &ops, sizeof ops, &server));
    fuse_opt_free_args(&args);
    if (!session.get()) {
        err << "unpakfs: " << image << ": the mount options were refused" << std::endl;
        return 1;
    }
    // By its full name: the daemon goes to "/" below, and a signal's end
    // unmounts by the name the session was mounted with.
    std::string point = settings.mountPoint;
    if (char* full = ::realpath(point.c_str(), nullptr)) {
        point = full;
        std::free(full);
    }
    if (fuse_session_mount(session.get(), point.c_str()) != 0) {
        err << "unpakfs: " << settings.mountPoint << ": cannot mount there" << std::endl;
        return 1;
    }
    session.mounted();
    if (fuse_daemonize(settings.foreground ? 1 : 0) != 0) {
        err << "unpakfs: cannot go into the background" << std::endl;
        return 1;
    }
    // From here on nothing is opened by path but the image and its
    // temporary file, through the directory descriptor the image keeps.
    if (::chdir("/") != 0) {
        err << "unpakfs: cannot change to /: " << std::strerror(errno) << std::endl;
        return 1;
    }
    if (fuse_set_signal_handlers(session.get()) != 0) {
        err << "unpakfs: cannot set the signal handlers" << std::endl;
        return 1;
    }
    session.signals();

    // The write-back thread starts after the fork into the background.
    std::thread writeBack([&server] { server.writeBackLoop(); });
    const int served = serveRequests(session.get());
    {
        std::lock_guard lock(server.mutex);
        server.stopping = true;
    }
    server.wake.notify_all();
    writeBack.join();

    std::lock_guard lock(server.mutex);
    const bool saved = server.saveNow(true) == 0;
    return saved && served >= 0 ? 0 : 1;
}

}  // namespace unpakfs
