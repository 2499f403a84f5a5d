#include "mounted_disk.h"

#include <cerrno>
#include <cstring>

#include "filesystems/dos3.h"
#include "filesystems/host_names.h"
#include "filesystems/paths.h"

namespace unpakfs {

namespace {

/// A SpartaDOS date as a host time; `fallback` when it names none.
std::time_t hostTime(const atarifs::Date& date, std::time_t fallback) {
    return atarifs::hostTimeFromDate(date).value_or(fallback);
}

}  // namespace

// Several kinds share one errno, so the caller cannot tell them apart: a full directory looks like
// a full disk, and a locked file like an operation the file system does not have.
int errorNumber(const atarifs::Status& status) {
    using atarifs::ErrorKind;
    switch (status.kind) {
        case ErrorKind::kNone:
            return 0;
        case ErrorKind::kNoRoom:
        case ErrorKind::kDirectoryFull:
            return -ENOSPC;
        case ErrorKind::kBadName:
        case ErrorKind::kInvalid:
            return -EINVAL;
        case ErrorKind::kExists:
            return -EEXIST;
        case ErrorKind::kNotFound:
            return -ENOENT;
        case ErrorKind::kNotADirectory:
            return -ENOTDIR;
        case ErrorKind::kIsADirectory:
            return -EISDIR;
        case ErrorKind::kNotEmpty:
            return -ENOTEMPTY;
        case ErrorKind::kLocked:
        case ErrorKind::kNotSupported:
            return -EPERM;
        case ErrorKind::kTooLarge:
            return -EFBIG;
        case ErrorKind::kDamaged:
            return -EIO;
    }
    // Reached only by a value that none of the cases names. Without a default label the compiler
    // can warn when a new kind is left out of the switch.
    return -EIO;
}

std::unique_ptr<MountedDisk> MountedDisk::open(std::unique_ptr<diskimage::DiskStore> image,
                                               bool readOnly, std::time_t imageTime,
                                               std::string& error, std::string& why) {
    auto mounted = std::unique_ptr<MountedDisk>(new MountedDisk());
    MountedDisk& m = *mounted;
    m.image_ = std::move(image);
    m.imageTime_ = imageTime;
    m.volume_ = atarifs::readVolume(m.image_->disk());
    m.kind_ = m.volume_.kind();
    if (m.kind_ == atarifs::Kind::kUnknown) {
        error = "no DOS 2, MYDOS or SpartaDOS file system found";
        return nullptr;
    }
    if (!atarifs::readable(m.kind_)) {
        error = atarifs::notSupportedText(m.kind_);
        return nullptr;
    }
    if (!readOnly) {
        atarifs::Status status;
        m.editor_ = atarifs::Editor::open(m.image_->disk(), m.volume_, status);
        if (!m.editor_) {
            why = status.message.empty() ? std::string("the file system cannot be changed")
                                         : status.message;
            // The editor's words count the problems already.
            if (!status.problems.empty()) why += " (see unpak -c)";
        }
    }

    // The nodes in the volume's order: a directory before what it holds,
    // so each node's parent is there when the node comes.
    const std::vector<atarifs::Node>& nodes = m.volume_.nodes();
    std::vector<Ino> inoOf(nodes.size(), 0);
    Node root;
    root.directory = true;
    root.mtime = imageTime;
    inoOf[atarifs::Volume::kRoot] = m.addNode(std::move(root));
    for (std::size_t index : m.volume_.treeOrder()) {
        const atarifs::Node& source = nodes[index];
        const Ino parent = inoOf[source.parent];
        if (parent == 0) continue;
        Node n;
        n.name = source.name;
        if (source.rawName.size() == 11)
            if (std::string escaped = atarifs::entryPathName(source.rawName); escaped != n.name)
                n.pathName = std::move(escaped);
        n.directory = source.directory;
        n.locked = source.locked;
        n.size = source.directory ? 0 : source.size;
        n.sectors = source.sectors;
        n.mtime = source.date ? hostTime(*source.date, imageTime) : imageTime;
        n.parent = parent;
        n.volumeIndex = index;
        // Two entries of one name (a damaged disk): only the first is seen.
        if (!m.nodes_[parent - 1].storedNames.insert(atarifs::capitals(n.name)).second) continue;
        inoOf[index] = m.addNode(std::move(n));
        m.nodes_[parent - 1].children.push_back(inoOf[index]);
    }
    for (Ino ino = 1; ino <= m.nodes_.size(); ++ino)
        if (m.nodes_[ino - 1].directory) m.nameChildren(ino);
    return mounted;
}

void MountedDisk::nameChildren(Ino directory) {
    Node& dir = nodes_[directory - 1];
    std::vector<std::string> names;  // the shown names, then the names aliases are made of
    std::vector<Ino> aliased;
    auto take = [&](Ino child, std::string shown) {
        if (!dir.shownNames.try_emplace(atarifs::capitals(shown), child).second) return false;
        nodes_[child - 1].shown = shown;
        names.push_back(std::move(shown));
        return true;
    };
    for (Ino child : dir.children) {
        const std::string& name = nodes_[child - 1].name;
        if (atarifs::hostName(name, false) != name || !take(child, name)) aliased.push_back(child);
    }
    std::erase_if(aliased, [&](Ino child) {
        const std::string& name = nodes_[child - 1].name;
        return atarifs::hostName(name, false) != name && take(child, atarifs::hostName(name, false));
    });
    if (aliased.empty()) return;
    // The DOS view keeps the shown names (8.3 names, or names no alias
    // can be) and gives the stored names left, which no 8.3 name is, aliases.
    const std::size_t first = names.size();
    for (Ino child : aliased) names.push_back(nodes_[child - 1].name);
    const std::vector<std::string> view = atarifs::dosViewNames(names);
    for (std::size_t i = 0; i < aliased.size(); ++i) take(aliased[i], view[first + i]);
}

// The size after the push is the new node's number: the first node, at index 0, gets 1. The push
// may move the whole vector, so pointers and references to nodes taken earlier must not be used
// after it.
Ino MountedDisk::addNode(Node n) {
    nodes_.push_back(std::move(n));
    return nodes_.size();
}

// Null for 0, for a number beyond the vector and for a removed node. Code that serves handles on
// removed files has to index nodes_ itself.
MountedDisk::Node* MountedDisk::node(Ino ino) {
    if (ino == 0 || ino > nodes_.size() || nodes_[ino - 1].removed) return nullptr;
    return &nodes_[ino - 1];
}

const MountedDisk::Node* MountedDisk::node(Ino ino) const {
    if (ino == 0 || ino > nodes_.size() || nodes_[ino - 1].removed) return nullptr;
    return &nodes_[ino - 1];
}

const MountedDisk::Node* MountedDisk::directory(Ino ino) const {
    const Node* n = node(ino);
    return n && n->directory ? n : nullptr;
}

Ino MountedDisk::find(const Node& dir, std::string_view name) const {
    const std::string key = atarifs::capitals(name);
    if (const auto it = dir.shownNames.find(key); it != dir.shownNames.end()) return it->second;
    // A stored name wins over a name given that the DOS cannot hold.
    if (const auto it = dir.typedNames.find(key); it != dir.typedNames.end()) return it->second;
    return 0;
}

void MountedDisk::attach(Ino ino) {
    const Node& n = nodes_[ino - 1];
    Node& dir = nodes_[n.parent - 1];
    dir.children.push_back(ino);
    dir.shownNames[atarifs::capitals(n.shown)] = ino;
    if (!n.typed.empty()) dir.typedNames[atarifs::capitals(n.typed)] = ino;
    dir.storedNames.insert(atarifs::capitals(n.name));
}

void MountedDisk::unattach(Ino ino) {
    const Node& n = nodes_[ino - 1];
    Node& dir = nodes_[n.parent - 1];
    std::erase(dir.children, ino);
    for (auto* names : {&dir.shownNames, &dir.typedNames})
        for (const std::string* name : {&n.shown, &n.typed})
            if (const auto it = names->find(atarifs::capitals(*name));
                it != names->end() && it->second == ino)
                names->erase(it);
    dir.storedNames.erase(atarifs::capitals(n.name));
    // A number given up may be taken again, as unpak -a would take it.
    atarifs::aliasNumberFreed(n.name, dir.nextAlias);
}

int MountedDisk::storedName(const Node& dir, std::string_view name, std::string& out) const {
    if (atarifs::isAtariName(name)) {
        out = atarifs::capitals(name);
        return 0;
    }
    if (strictNames_) return -EINVAL;
    // Named as unpak -a names a host file: an alias numbered past the
    // names the directory holds.
    std::string stored = atarifs::atariNameForHost(name, dir.storedNames, dir.nextAlias);
    if (!atarifs::isAtariName(stored)) return -EINVAL;
    // Only a name that is no alias meets a stored one ("a-b.txt" where
    // A_B.TXT is): two names for one entry, refused as unpak -a refuses them.
    if (dir.storedNames.count(atarifs::capitals(stored)) != 0) return -EEXIST;
    out = std::move(stored);
    return 0;
}

std::string MountedDisk::path(Ino ino) const {
    std::vector<const std::string*> names;
    // Bounded by the number of nodes: parents always come before children.
    for (std::size_t guard = 0; ino != kRootIno && guard < nodes_.size(); ++guard) {
        const Node& n = nodes_[ino - 1];
        names.push_back(n.pathName.empty() ? &n.name : &n.pathName);
        ino = n.parent;
    }
    std::string out;
    for (auto it = names.rbegin(); it != names.rend(); ++it) {
        if (!out.empty()) out += '/';
        out += **it;
    }
    return out;
}

std::string MountedDisk::childPath(Ino parent, std::string_view name) const {
    std::string out = path(parent);
    // The main directory's path is empty, and its children get no leading slash.
    if (!out.empty()) out += '/';
    out += name;
    return out;
}

// Does not check the number and accepts removed nodes, which attributes() relies on for files
// still open.
Attributes MountedDisk::attributesOf(Ino ino) const {
    const Node& n = nodes_[ino - 1];
    Attributes a;
    a.ino = ino;
    a.directory = n.directory;
    a.locked = n.locked;
    // Bytes in memory win over the recorded size, so a file that has grown but is not flushed
    // shows its new length at once.
    a.size = n.bytes ? n.bytes->size() : n.size;
    // Bytes not yet on the disk: the sectors they will take there.
    a.blocks = n.pending && n.bytes && editor_ ? editor_->sectorsFor(n.bytes->size()) : n.sectors;
    a.mtime = n.mtime;
    if (n.directory) {
        // The Unix count: one link for the entry in the parent, one for the directory's own ".",
        // and one for the ".." of each subdirectory. With three subdirectories the result is 5.
        a.links = 2;
        for (Ino child : n.children)
            if (nodes_[child - 1].directory) ++a.links;
    }
    return a;
}

int MountedDisk::lookup(Ino parent, std::string_view name, Attributes& out) const {
    const Node* dir = directory(parent);
    if (!dir) return -ENOTDIR;
    const Ino child = find(*dir, name);
    if (child == 0) return -ENOENT;
    out = attributesOf(child);
    return 0;
}

int MountedDisk::attributes(Ino ino, Attributes& out) const {
    // A file removed while open is still there for its handles (fstat), with no links.
    if (ino != 0 && ino <= nodes_.size() && nodes_[ino - 1].removed && nodes_[ino - 1].bytes) {
        out = attributesOf(ino);
        out.links = 0;
        return 0;
    }
    if (!node(ino)) return -ENOENT;
    out = attributesOf(ino);
    return 0;
}

int MountedDisk::list(Ino ino, std::vector<Entry>& out) const {
    const Node* dir = node(ino);
    if (!dir) return -ENOENT;
    if (!dir->directory) return -ENOTDIR;
    out.clear();
    out.reserve(dir->children.size());
    for (Ino child : dir->children) out.push_back({nodes_[child - 1].shown, attributesOf(child)});
    return 0;
}

int MountedDisk::readFromDisk(Ino ino, std::vector<std::uint8_t>& out) const {
    const Node& n = nodes_[ino - 1];
    // With an editor the file is found by its present path, since the mount may have changed the
    // disk. volumeIndex points into the volume as read at the start, so it serves only mounts
    // without an editor.
    if (editor_) return errorNumber(editor_->readFile(path(ino), out));
    // A broken chain gives the bytes up to the break, as unpak -x does.
    out = volume_.readFile(n.volumeIndex).bytes;
    return 0;
}

int MountedDisk::loadBytes(Ino ino) {
    Node& n = nodes_[ino - 1];
    // Bytes already in memory are left alone; they may be pending, and reading the disk again
    // would lose what was written.
    if (n.bytes) return 0;
    std::vector<std::uint8_t> bytes;
    // Read into a local first, so that after a failure the node still has no bytes and the next
    // call tries again.
    if (const int error = readFromDisk(ino, bytes)) return error;
    n.bytes = std::move(bytes);
    return 0;
}

int MountedDisk::read(Ino ino, std::uint64_t offset, std::size_t size,
                      std::span<const std::uint8_t>& out) {
    // A file removed while open is read from the bytes its handles keep.
    if (ino == 0 || ino > nodes_.size()) return -ENOENT;
    const Node& n = nodes_[ino - 1];
    if (n.directory) return -EISDIR;
    if (n.removed && !n.bytes) return -ENOENT;
    if (!n.bytes && lastRead_ != ino) {
        // Cleared before the read because a failure can leave the buffer with something other than
        // the old file's bytes. The number is set again only once the read succeeds.
        lastRead_ = 0;
        if (const int error = readFromDisk(ino, lastReadBytes_)) return error;
        lastRead_ = ino;
    }
    const std::vector<std::uint8_t>& bytes = n.bytes ? *n.bytes : lastReadBytes_;
    out = {};
    // Reading at or past the end succeeds with an empty view. The test also keeps the subtraction
    // below from wrapping: for 300 bytes and offset 256, a request for 128 gives 44.
    if (offset >= bytes.size()) return 0;
    const std::size_t count = std::min<std::uint64_t>(size, bytes.size() - offset);
    out = std::span(bytes).subspan(static_cast<std::size_t>(offset), count);
    return 0;
}

DiskSpace MountedDisk::space() const {
    DiskSpace space;
    const atarifs::Disk& disk = image_->disk();
    space.sectorSize = disk.sectorSize();
    if (editor_) {
        space.totalSectors = editor_->totalSectors();
        const std::uint64_t free = editor_->freeSectors();
        // Sectors promised to pending bytes are shown as taken. With 50 free and 12 reserved, 38
        // are shown; the comparison keeps the unsigned difference from wrapping.
        space.freeSectors = free > reserved_ ? free - reserved_ : 0;
    } else {
        space.totalSectors = disk.sectorCount();
        space.freeSectors = volume_.freeSectors();
    }
    // The main directory is a node too, so an empty disk counts one.
    for (const Node& n : nodes_)
        if (!n.removed) ++space.files;
    return space;
}

int MountedDisk::writable() const {
    return editor_ ? 0 : -EROFS;
}

int MountedDisk::openForWriting(Ino ino) const {
    if (const int error = writable()) return error;
    const Node* n = node(ino);
    if (!n) return -ENOENT;
    if (n->directory) return -EISDIR;
    return n->locked ? -EACCES : 0;
}

void MountedDisk::refresh(Ino ino) {
    Node& n = nodes_[ino - 1];
    atarifs::EntryInfo info;
    // The editor is asked by path, so the node's name and parent must be up to date before this is
    // called. If it has no answer, the node keeps its old values.
    if (!editor_->info(path(ino), info)) return;
    n.locked = info.locked;
    n.sectors = info.sectors;
    if (!n.pending) n.size = info.size;
    // An entry without a date is shown as changed now.
    n.mtime = info.date ? hostTime(*info.date, std::time(nullptr)) : std::time(nullptr);
}

int MountedDisk::create(Ino parent, std::string_view name, Attributes& out) {
    if (const int error = writable()) return error;
    const Node* dir = directory(parent);
    if (!dir) return -ENOENT;
    if (find(*dir, name) != 0) return -EEXIST;
    Node n;
    if (const int error = storedName(*dir, name, n.name)) return error;
    n.shown = n.name;
    if (n.name != atarifs::capitals(name)) n.typed = name;
    const std::vector<std::uint8_t> none;
    if (!roomForEntry(parent, editor_->sectorsFor(0))) return -ENOSPC;
    const std::string where = childPath(parent, n.name);
    const atarifs::Status status = editor_->addFile(where, none, {});
    if (!status) return errorNumber(status);
    changedNow();
    // The sectors it took were promised to bytes written and not yet on the disk.
    if (!roomForPending()) {
        editor_->deleteFile(where);
        return -ENOSPC;
    }
    // What the editor wrote, known without asking it: an empty file, dated now.
    n.parent = parent;
    n.bytes.emplace();
    n.sectors = editor_->sectorsFor(0);
    n.mtime = std::time(nullptr);
    const Ino ino = addNode(std::move(n));
    attach(ino);
    out = attributesOf(ino);
    return 0;
}

int MountedDisk::makeDirectory(Ino parent, std::string_view name, Attributes& out) {
    if (const int error = writable()) return error;
    const Node* dir = directory(parent);
    if (!dir) return -ENOENT;
    if (find(*dir, name) != 0) return -EEXIST;
    if (!editor_->hasDirectories()) return -EPERM;
    Node n;
    if (const int error = storedName(*dir, name, n.name)) return error;
    n.shown = n.name;
    if (n.name != atarifs::capitals(name)) n.typed = name;
    n.directory = true;
    if (!roomForEntry(parent, 0)) return -ENOSPC;
    const std::string where = childPath(parent, n.name);
    const atarifs::Status status = editor_->makeDirectory(where, std::nullopt);
    if (!status) return errorNumber(status);
    changedNow();
    if (!roomForPending()) {
        editor_->removeDirectory(where);
        return -ENOSPC;
    }
    n.parent = parent;
    const Ino ino = addNode(std::move(n));
    attach(ino);
    refresh(ino);
    out = attributesOf(ino);
    return 0;
}

// Replaces the node's old share of reserved_ with a new one, so repeated calls do not add up. A
// file with 5 sectors whose pending bytes need 8 has a share of 3; if its share was 1 and the
// total 10, the total becomes 12. A file that shrinks or is not pending has a share of 0. Call it
// after each change of pending, bytes or sectors.
void MountedDisk::reserve(Node& n) {
    const std::uint64_t wanted =
        n.pending && n.bytes ? editor_->sectorsFor(n.bytes->size()) : std::uint64_t{0};
    const std::uint64_t extra = wanted > n.sectors ? wanted - n.sectors : 0;
    reserved_ = reserved_ - n.reserved + extra;
    n.reserved = extra;
}

// The node's bytes must already be in memory, as bytesToChange() leaves them. Both limits are
// tested before the vector grows, so a refusal changes nothing.
int MountedDisk::resize(Ino ino, std::uint64_t size) {
    Node& n = nodes_[ino - 1];
    // Refused now, not at the write-back, which could only drop the bytes.
    if (!oneFileHolds(size)) return -EFBIG;
    // A file larger than the disk could ever hold fails here, not at the
    // close, and takes no memory.
    const std::uint64_t need = editor_->sectorsFor(size);
    const std::uint64_t free = editor_->freeSectors();
    // This file's old share is taken out, because its whole growth is counted afresh below.
    // Growing from 5 sectors to 8 while other files hold 4 needs 3 + 4 = 7 free sectors.
    const std::uint64_t others = reserved_ - n.reserved;
    if (need > n.sectors && need - n.sectors + others > free) return -ENOSPC;
    // The vector fills new bytes with zeros, so a gap left by a write beyond the end reads as
    // zeros.
    n.bytes->resize(static_cast<std::size_t>(size));
    return 0;
}

bool MountedDisk::roomForEntry(Ino directory, std::uint64_t own) const {
    // With nothing promised there is nothing to protect, and the editor itself decides whether the
    // entry fits.
    if (reserved_ == 0) return true;
    // A SpartaDOS directory that grows keeps its new sector when the entry
    // is removed again, so the growth is counted before.
    const std::uint64_t growth = editor_->growthFor(path(directory), 1);
    return editor_->freeSectors() >= reserved_ + own + growth;
}

bool MountedDisk::oneFileHolds(std::uint64_t size) const {
    // SpartaDOS keeps a file's length in 24 bits; DOS 2 and MYDOS count its
    // sectors in 16 (a 512-byte SpartaDOS disk can be larger than 16 MB).
    if (kind_ == atarifs::Kind::kSparta) return size <= 0xFFFFFF;
    return editor_->sectorsFor(size) <= 0xFFFF;
}

std::vector<std::uint8_t>* MountedDisk::keptBytes(Ino ino) {
    if (!editor_ || ino == 0 || ino > nodes_.size()) return nullptr;
    Node& n = nodes_[ino - 1];
    return n.removed && n.bytes ? &*n.bytes : nullptr;
}

int MountedDisk::resizeKept(std::vector<std::uint8_t>& kept, std::uint64_t size) const {
    // Bounded as a file on the disk would be, though it takes no room there.
    if (size > kept.size() && editor_->sectorsFor(size) > editor_->totalSectors()) return -ENOSPC;
    kept.resize(static_cast<std::size_t>(size));
    return 0;
}

int MountedDisk::bytesToChange(Ino ino) {
    // A locked file refuses the change with EPERM; EACCES is an open's answer.
    if (const int error = openForWriting(ino)) return error == -EACCES ? -EPERM : error;
    // The whole file is loaded even for a small write, because flush() puts the file on the disk
    // as one piece.
    return loadBytes(ino);
}

// Expects the bytes at their new length. `pending` is set before reserve(), which counts nothing
// for a node that is not pending.
void MountedDisk::bytesChanged(Node& n) {
    n.pending = true;
    reserve(n);
    n.mtime = std::time(nullptr);
    changedNow();
}

int MountedDisk::write(Ino ino, std::uint64_t offset, std::span<const std::uint8_t> bytes) {
    // A removed file still open is changed in memory only: it is not marked pending, reserves
    // nothing and leaves the disk unchanged.
    if (std::vector<std::uint8_t>* kept = keptBytes(ino)) {
        const std::uint64_t end = offset + bytes.size();
        if (end > kept->size())
            if (const int error = resizeKept(*kept, end)) return error;
        std::memcpy(kept->data() + offset, bytes.data(), bytes.size());
        return 0;
    }
    if (const int error = bytesToChange(ino)) return error;
    Node& n = nodes_[ino - 1];
    const std::uint64_t end = offset + bytes.size();
    // Only a write past the end needs room: 10 bytes at offset 95 of a 100-byte file end at 105
    // and grow it by 5. Overwriting inside the file keeps its length.
    if (end > n.bytes->size())
        if (const int error = resize(ino, end)) return error;
    std::memcpy(n.bytes->data() + offset, bytes.data(), bytes.size());
    bytesChanged(n);
    return 0;
}

int MountedDisk::truncate(Ino ino, std::uint64_t size) {
    if (std::vector<std::uint8_t>* kept = keptBytes(ino)) return resizeKept(*kept, size);
    if (const int error = bytesToChange(ino)) return error;
    Node& n = nodes_[ino - 1];
    // Setting the length the file already has is no change: it is neither marked pending nor dated
    // anew.
    if (size == n.bytes->size()) return 0;
    if (size > n.bytes->size()) {
        if (const int error = resize(ino, size)) return error;
    } else {
        // A shorter file needs no new sectors, so the limits in resize() are not asked.
        n.bytes->resize(static_cast<std::size_t>(size));
    }
    bytesChanged(n);
    return 0;
}

int MountedDisk::flush(Ino ino) {
    if (ino == 0 || ino > nodes_.size()) return -ENOENT;
    Node& n = nodes_[ino - 1];
    // Having nothing to write counts as success, which lets release() call this for files that
    // were only read.
    if (!n.pending || n.removed || !editor_) return 0;
    // The time of the last write, or the one set since (cp -p, touch -d).
    atarifs::AddOptions options;
    // The file already has an entry from create() or from the disk, so adding it again has to
    // replace that one.
    options.overwrite = true;
    options.date = atarifs::dateFromHostTime(n.mtime);
    const atarifs::Status status = editor_->addFile(path(ino), *n.bytes, options);
    // `pending` and the reservation stay as they are on failure, so a later flush can try again.
    if (!status) return errorNumber(status);
    n.pending = false;
    n.size = n.bytes->size();
    n.sectors = editor_->sectorsFor(n.size);
    // With `pending` cleared this gives the reservation back. The sectors are now really taken and
    // would otherwise be counted twice.
    reserve(n);
    changedNow();
    return 0;
}

void MountedDisk::release(Ino ino) {
    if (ino == 0 || ino > nodes_.size()) return;
    Node& n = nodes_[ino - 1];
    // Bytes are dropped only once the disk holds the same ones. A removed file is skipped because
    // its bytes exist nowhere else, and other handles may still read them.
    if (n.removed || n.directory || flush(ino) != 0) return;
    n.bytes.reset();
}

int MountedDisk::flushAll() {
    int first = 0;
    for (Ino ino = 1; ino <= nodes_.size(); ++ino) {
        Node& n = nodes_[ino - 1];
        // Removed nodes are passed over here too, since detach() clears their `pending`.
        if (!n.pending) continue;
        const int error = flush(ino);
        if (!error) continue;
        if (!first) first = error;
        // Kept, the bytes would fail every later save too.
        n.pending = false;
        reserve(n);
        // Without bytes the node falls back on the size and sectors of its last good state, and
        // the next read comes from the disk.
        n.bytes.reset();
    }
    return first;
}

void MountedDisk::keepForHandles(Ino ino) {
    // The kernel may hold the file open: its bytes are read off the disk
    // before the entry goes, and let go when the kernel forgets the node.
    const Node& n = nodes_[ino - 1];
    if (!n.directory && n.lookups > 0) loadBytes(ino);
}

void MountedDisk::detach(Ino ino) {
    unattach(ino);
    Node& n = nodes_[ino - 1];
    n.pending = false;
    reserve(n);
    n.removed = true;
    // Bytes stay for handles still open; a node the kernel forgot lets them go.
    if (n.lookups == 0) n.bytes.reset();
}

int MountedDisk::unlink(Ino parent, std::string_view name) {
    if (const int error = writable()) return error;
    const Node* dir = directory(parent);
    if (!dir) return -ENOENT;
    const Ino ino = find(*dir, name);
    if (ino == 0) return -ENOENT;
    if (nodes_[ino - 1].directory) return -EISDIR;
    keepForHandles(ino);
    const atarifs::Status status = editor_->deleteFile(path(ino));
    if (!status) return errorNumber(status);
    changedNow();
    detach(ino);
    return 0;
}

int MountedDisk::removeDirectory(Ino parent, std::string_view name) {
    if (const int error = writable()) return error;
    const Node* dir = directory(parent);
    if (!dir) return -ENOENT;
    const Ino ino = find(*dir, name);
    if (ino == 0) return -ENOENT;
    if (!nodes_[ino - 1].directory) return -ENOTDIR;
    // Tested in the tree, before the editor is asked, so a directory with entries is refused
    // without touching the disk.
    if (!nodes_[ino - 1].children.empty()) return -ENOTEMPTY;
    const atarifs::Status status = editor_->removeDirectory(path(ino));
    if (!status) return errorNumber(status);
    changedNow();
    detach(ino);
    return 0;
}

int MountedDisk::rename(Ino parent, std::string_view name, Ino newParent, std::string_view newName,
                        bool noReplace) {
    if (const int error = writable()) return error;
    const Node* from = directory(parent);
    const Node* to = directory(newParent);
    if (!from || !to) return -ENOENT;
    const Ino ino = find(*from, name);
    if (ino == 0) return -ENOENT;
    const Ino target = find(*to, newName);
    if (target == ino) return 0;  // the same entry, perhaps in other letters
    if (target != 0 && noReplace) return -EEXIST;
    std::string newStored;
    if (target != 0)
        newStored = nodes_[target - 1].name;
    else if (const int error = storedName(*to, newName, newStored))
        return error;
    // A file replaced is named in the editor's path as it was found.
    const std::string newPathName =
        target != 0 && !nodes_[target - 1].pathName.empty() ? nodes_[target - 1].pathName : newStored;
    if (target != 0) {
        const Node& t = nodes_[target - 1];
        if (t.directory != nodes_[ino - 1].directory) return t.directory ? -EISDIR : -ENOTDIR;
        if (t.directory && !t.children.empty()) return -ENOTEMPTY;
    }
    // A move into the entry's own subtree would cut it off.
    for (Ino up = newParent, guard = 0; guard <= nodes_.size(); ++guard) {
        if (up == ino) return -EINVAL;
        if (up == kRootIno) break;
        up = nodes_[up - 1].parent;
    }
    if (target == 0 && parent != newParent && !roomForEntry(newParent, 0)) return -ENOSPC;
    if (target != 0) keepForHandles(target);
    atarifs::Status status;
    if (target != 0 && nodes_[target - 1].directory) {
        // An empty directory in the way goes first, as rename(2) replaces it.
        status = editor_->removeDirectory(path(target));
        if (status) {
            changedNow();
            detach(target);
        }
    }
    if (status) {
        status = parent == newParent && target == 0
                     ? editor_->rename(path(ino), newStored)
                     : editor_->move(path(ino), childPath(newParent, newPathName), true);
    }
    if (!status) return errorNumber(status);
    changedNow();
    if (target != 0 && !nodes_[target - 1].removed) detach(target);
    unattach(ino);
    Node& n = nodes_[ino - 1];
    n.parent = newParent;
    n.name = newStored;
    n.pathName = newPathName != newStored ? newPathName : std::string();
    n.shown = target != 0 ? nodes_[target - 1].shown : newStored;
    // The name given finds the entry now, whether it is stored as given
    // or stands for the stored one.
    n.typed = atarifs::sameInCapitals(n.shown, newName) ? std::string() : std::string(newName);
    attach(ino);
    refresh(ino);
    return 0;
}

int MountedDisk::setLocked(Ino ino, bool locked) {
    if (const int error = writable()) return error;
    Node* n = node(ino);
    if (!n) return -ENOENT;
    // The main directory has no entry that could hold a lock, so unlocking it is accepted as
    // already true and locking it is refused.
    if (ino == kRootIno) return locked ? -EPERM : 0;
    if (n->locked == locked) return 0;
    // Bytes written and not yet on the disk go there first: a locked file
    // takes none (cp -p writes a read-only file, then takes its permission).
    if (locked)
        if (const int error = flush(ino)) return error;
    const atarifs::Status status = editor_->setLocked(path(ino), locked);
    if (!status) return errorNumber(status);
    changedNow();
    refresh(ino);
    return 0;
}

int MountedDisk::setTime(Ino ino, std::time_t when) {
    if (const int error = writable()) return error;
    Node* n = node(ino);
    if (!n) return -ENOENT;
    // The time is held in the node alone here, so stat() shows it while the mount lasts, but the
    // disk is not changed and no save becomes due.
    if (ino == kRootIno || kind_ != atarifs::Kind::kSparta) {
        n->mtime = when;
        return 0;
    }
    const atarifs::Status status = editor_->setDate(path(ino), atarifs::dateFromHostTime(when));
    if (!status) return errorNumber(status);
    changedNow();
    // Takes the time back as the entry holds it, so that a pending file's later flush(), which
    // dates the entry from the node, writes the same date.
    refresh(ino);
    return 0;
}

int MountedDisk::save(std::string& error) {
    if (!editor_) return 0;
    const int flushed = flushAll();
    if (flushed != 0)
        error = "a file could not be put on the disk: " + std::string(std::strerror(-flushed));
    if (!changed_) return flushed;
    std::string saveError;
    if (guard_ && !guard_->unchanged(saveError)) {
        error = saveError;
        return -EIO;
    }
    if (!image_->save(saveError)) {
        error = saveError;
        const int system = image_->lastError();
        return system != 0 ? -system : -EIO;
    }
    // A new file took the image's place, or the image's own blocks changed.
    if (guard_ && image_->replacesFile())
        guard_->renew();
    else if (guard_)
        guard_->wroteInPlace();
    changed_ = false;
    return flushed;
}

void MountedDisk::remember(Ino ino) {
    if (ino != 0 && ino <= nodes_.size()) ++nodes_[ino - 1].lookups;
}

void MountedDisk::forget(Ino ino, std::uint64_t count) {
    if (ino == 0 || ino > nodes_.size()) return;
    Node& n = nodes_[ino - 1];
    // Stops at 0 when the count is larger than what is held, as the unsigned difference would
    // wrap. Of 3 references, forgetting 2 leaves 1.
    n.lookups = count < n.lookups ? n.lookups - count : 0;
    // Only a removed file loses its bytes here. Those of a file still on the disk may be pending,
    // and are left to release() or flushAll().
    if (n.lookups == 0 && n.removed) n.bytes.reset();
}

}  // namespace unpakfs
