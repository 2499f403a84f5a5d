// The least a FUSE file system can do, served by unpakfs's own request
// loop, so that `cp -r` through it shows what the kernel's round trips
// alone cost on this machine: the floor under unpakfs's figures, whatever
// the daemon does with a request.
//
//   fuse_floor MOUNTPOINT        an empty tree: directories and files can be
//                                made, and every byte written is dropped
//   fuse_floor DIR MOUNTPOINT    DIR's tree, read once into memory, served
//                                read-only
// Both stay in the foreground; fusermount3 -u ends them.
#define FUSE_USE_VERSION 31
#include <dirent.h>
#include <fuse_lowlevel.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "request_loop.h"

namespace {

// One file or directory of the tree held in memory. `children` holds inode numbers rather than
// pointers, because `nodes` may move its elements when it grows. `bytes` is filled by load()
// alone; a file made through create() keeps it empty, since write() stores nothing.
struct Node {
    std::string name;
    bool directory = false;
    std::vector<fuse_ino_t> children;
    std::vector<char> bytes;
};

/// The nodes, ino - 1; the first is the root.
std::vector<Node> nodes(1, Node{"", true, {}, {}});

// Inode 1 is the root at index 0, as FUSE expects; 0 or a number past the end gives null. The
// pointer holds only until the next addNode(), which may reallocate the vector.
Node* nodeOf(fuse_ino_t ino) {
    return ino >= 1 && ino <= nodes.size() ? &nodes[ino - 1] : nullptr;
}

// Builds the attributes that lookup, getattr, the listings, mkdir and create all answer with.
// `ino` must be valid, as it is not checked here. The one-second timeouts let the kernel reuse the
// name and attributes without asking again for that long.
fuse_entry_param entryOf(fuse_ino_t ino) {
    const Node& n = nodes[ino - 1];
    fuse_entry_param e{};
    e.ino = ino;
    e.attr.st_ino = ino;
    e.attr.st_mode = n.directory ? (S_IFDIR | 0755) : (S_IFREG | 0644);
    e.attr.st_nlink = n.directory ? 2 : 1;
    e.attr.st_size = static_cast<off_t>(n.bytes.size());
    e.attr.st_blksize = 64 * 1024;
    e.attr_timeout = 1.0;
    e.entry_timeout = 1.0;
    return e;
}

// The new inode number is the vector's size after the push: with only the root present, the first
// node added becomes 2. The parent is indexed after the push because growing the vector may have
// moved it. `parent` must be a valid inode number.
fuse_ino_t addNode(fuse_ino_t parent, std::string name, bool directory) {
    nodes.push_back(Node{std::move(name), directory, {}, {}});
    const fuse_ino_t ino = nodes.size();
    nodes[parent - 1].children.push_back(ino);
    return ino;
}

// Copies a host directory depth first, each directory's node being added before its contents so
// that they have a parent to hang from.
void load(const std::filesystem::path& dir, fuse_ino_t parent) {
    for (const auto& item : std::filesystem::directory_iterator(dir)) {
        const bool directory = item.is_directory();
        const fuse_ino_t ino = addNode(parent, item.path().filename().string(), directory);
        if (directory) {
            load(item.path(), ino);
        } else {
            std::ifstream in(item.path(), std::ios::binary);
            // Indexed afresh through the inode number, since addNode() may have moved the nodes.
            nodes[ino - 1].bytes.assign(std::istreambuf_iterator<char>(in), {});
        }
    }
}

// A linear search through the directory's children. Nodes stay until the process ends, so no
// lookup counts are kept for the inode numbers handed out here.
void lookup(fuse_req_t req, fuse_ino_t parent, const char* name) {
    const Node* dir = nodeOf(parent);
    if (dir) {
        for (fuse_ino_t child : dir->children) {
            if (nodes[child - 1].name != name) continue;
            const fuse_entry_param e = entryOf(child);
            fuse_reply_entry(req, &e);
            return;
        }
    }
    fuse_reply_err(req, ENOENT);
}

void getattr(fuse_req_t req, fuse_ino_t ino, fuse_file_info*) {
    if (!nodeOf(ino)) {
        fuse_reply_err(req, ENOENT);
        return;
    }
    const fuse_entry_param e = entryOf(ino);
    fuse_reply_attr(req, &e.attr, 1.0);
}

/// A listing from `offset` on, with each entry's attributes when `plus`.
void list(fuse_req_t req, fuse_ino_t ino, size_t size, off_t offset, bool plus) {
    const Node* dir = nodeOf(ino);
    if (!dir || !dir->directory) {
        fuse_reply_err(req, ENOTDIR);
        return;
    }
    std::vector<char> buffer(size);
    std::size_t used = 0;
    // The offset is the `next` value of the last entry the kernel took, which is the index of the
    // child to go on with: after three entries it asks with 3 and gets the fourth child. 0 starts
    // the listing.
    for (std::size_t i = static_cast<std::size_t>(std::max<off_t>(offset, 0));
         i < dir->children.size(); ++i) {
        const fuse_entry_param e = entryOf(dir->children[i]);
        const char* name = nodes[dir->children[i] - 1].name.c_str();
        const off_t next = static_cast<off_t>(i + 1);
        char* at = buffer.data() + used;
        const std::size_t length =
            plus ? fuse_add_direntry_plus(req, at, size - used, name, &e, next)
                 : fuse_add_direntry(req, at, size - used, name, &e.attr, next);
        // libfuse returns the length an entry needs even when it does not fit, and then writes
        // nothing. Stopping here leaves that entry to the next request; an offset past the last
        // child gives an empty reply, which ends the listing.
        if (length > size - used) break;
        used += length;
    }
    fuse_reply_buf(req, buffer.data(), used);
}

void readdir(fuse_req_t req, fuse_ino_t ino, size_t size, off_t offset, fuse_file_info*) {
    list(req, ino, size, offset, false);
}
void readdirplus(fuse_req_t req, fuse_ino_t ino, size_t size, off_t offset, fuse_file_info*) {
    list(req, ino, size, offset, true);
}

void init(void*, fuse_conn_info* conn) {
    // Asked for only when the kernel offers it, as libfuse rejects a wanted capability that is not
    // among the capable ones.
    if (conn->capable & FUSE_CAP_READDIRPLUS) conn->want |= FUSE_CAP_READDIRPLUS;
}

/// As unpakfs does: once told ENOSYS, the kernel opens files without
/// asking. A close is answered, as by a file system that reports a failed
/// write-back there: the kernel then sends a flush with every close and
/// waits for it.
void open(fuse_req_t req, fuse_ino_t, fuse_file_info*) {
    fuse_reply_err(req, ENOSYS);
}
void flush(fuse_req_t req, fuse_ino_t, fuse_file_info*) {
    fuse_reply_err(req, 0);
}

void read(fuse_req_t req, fuse_ino_t ino, size_t size, off_t offset, fuse_file_info*) {
    const Node* n = nodeOf(ino);
    if (!n || n->directory) {
        fuse_reply_err(req, EISDIR);
        return;
    }
    // Clamping the start first keeps the subtraction below from wrapping, and a read at or past
    // the end gets an empty reply, which means end of file. For 10,000 bytes, offset 8192 and size
    // 4096, 1808 bytes are sent.
    const std::size_t from = std::min(static_cast<std::size_t>(offset), n->bytes.size());
    fuse_reply_buf(req, n->bytes.data() + from, std::min(size, n->bytes.size() - from));
}

// The requested mode is dropped; entryOf() reports 0755 for every directory.
void mkdir(fuse_req_t req, fuse_ino_t parent, const char* name, mode_t) {
    const fuse_entry_param e = entryOf(addNode(parent, name, true));
    fuse_reply_entry(req, &e);
}

// `fi` goes back without a file handle being set, since reads find their node by inode number and
// writes need none.
void create(fuse_req_t req, fuse_ino_t parent, const char* name, mode_t, fuse_file_info* fi) {
    const fuse_entry_param e = entryOf(addNode(parent, name, false));
    fuse_reply_create(req, &e, fi);
}

void write(fuse_req_t req, fuse_ino_t, const char*, size_t size, off_t, fuse_file_info*) {
    // Claims the full size as written, so that the writer sees no short write; the node's size
    // stays 0.
    fuse_reply_write(req, size);
}

void release(fuse_req_t req, fuse_ino_t, fuse_file_info*) {
    fuse_reply_err(req, 0);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: fuse_floor [DIR] MOUNTPOINT\n");
        return 2;
    }
    fuse_lowlevel_ops ops{};
    ops.init = init;
    ops.lookup = lookup;
    ops.getattr = getattr;
    ops.readdir = readdir;
    ops.readdirplus = readdirplus;
    ops.open = open;
    ops.flush = flush;
    ops.read = read;
    ops.release = release;
    if (argc == 3) {
        // The tree is read before the mount, so no request waits for the source directory.
        load(argv[1], 1);
    } else {
        // Registered only for the empty tree; with DIR these handlers stay null and the mount is
        // read-only besides.
        ops.mkdir = mkdir;
        ops.create = create;
        ops.write = write;
    }
    char name[] = "fuse_floor";
    char option[] = "-o";
    char readOnly[] = "ro";
    char* words[] = {name, option, readOnly};
    // Three words pass "-o ro" to libfuse, one word passes the program name alone.
    fuse_args args = FUSE_ARGS_INIT(argc == 3 ? 3 : 1, words);
    fuse_session* session = fuse_session_new(&args, &ops, sizeof ops, nullptr);
    const char* point = argv[argc - 1];
    if (!session || fuse_session_mount(session, point) != 0) {
        std::fprintf(stderr, "fuse_floor: cannot mount %s\n", point);
        return 1;
    }
    // Blocks while requests are served; unmounting and destroying the session must wait until it
    // returns.
    const int served = unpakfs::serveRequests(session);
    fuse_session_unmount(session);
    fuse_session_destroy(session);
    return served == 0 ? 0 : 1;
}
