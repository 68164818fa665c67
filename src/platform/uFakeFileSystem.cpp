// In-memory file system with injected faults; see uFakeFileSystem.h.
#include "uFakeFileSystem.h"

#include <QDir>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <set>
#include <vector>

namespace platform {

// Keeps a file system in memory: paths name shared nodes, and a node holds both the bytes readers
// see and the bytes of its last sync. Open files, locks and the file system object share one
// State, so a fault or crash set through the object reaches handles already given out. Handles
// hold the node as well as the path, so they keep working after a rename or removal, like an open
// POSIX descriptor. A crash sets a flag that makes checked operations throw; recoverFromCrash()
// then goes back to the synced bytes and makes older handles stale.
struct FakeNode {
    QByteArray data;
    QByteArray synced;
    bool temporary = false;
};

// Held by shared pointer in each FakeFile and FakeLock too, so it outlives the FakeFileSystem
// object while a handle is still open.
struct FakeFileSystem::State {
    std::map<QString, std::shared_ptr<FakeNode>> files;
    // Nameless temporary files take room while they are open, as on a disk.
    std::vector<std::weak_ptr<FakeNode>> openTemporaries;
    std::set<QString> dirs{QStringLiteral("/")};
    std::set<const FakeNode*> locks; // files and folders held by a lock, whatever names them now
    std::map<QString, std::shared_ptr<FakeNode>> folderNodes; // what a folder's lock holds
    std::set<QString> readOnly; // files and folders that refuse changes (EACCES)
    std::map<int, FakeFileSystem::WriteFault> faults; // keyed by absolute write number
    int writes = 0;
    // Negative means unlimited; 0 is a disk without any room.
    int64_t capacity = -1;
    // An absolute write number, like the keys of `faults`; -1 when no crash is planned.
    int crashAt = -1;
    bool isCrashed = false;
    bool failSync = false;
    // Set by a short write and kept until recoverFromCrash(), so writes after it fail with ENOSPC.
    bool diskFull = false;
    int generation = 0; // bumped by a crash: handles of an older generation are dead
    int tempCounter = 0;

    // Map and set keys are stored in this form, so "/a//b/../c" and "/a/c" reach the same entry.
    static QString norm(const QString& p) { return QDir::cleanPath(p); }

    void checkAlive(const QString& path) const
    {
        if (isCrashed)
            throw FileSystemError(QStringLiteral("I/O error: machine crashed (%1)").arg(path), EIO, path);
    }

    // Named files count through `files`. An open temporary has no name and counts through its weak
    // pointer, which stops adding anything once the last handle is closed.
    int64_t usedBytes() const
    {
        int64_t total = 0;
        for (const auto& [name, node] : files)
            total += node->data.size();
        for (const auto& temporary : openTemporaries)
            if (const auto node = temporary.lock())
                total += node->data.size();
        return total;
    }

    // Refuses a change to `path` itself (a read-only file) or to its folder's entries.
    void requireWritable(const QString& path, bool entryChanges) const
    {
        const QString folder = QFileInfo(path).path();
        if (readOnly.count(path) || (entryChanges && readOnly.count(norm(folder))))
            throw FileSystemError(QStringLiteral("open failed: permission denied (%1)").arg(path), EACCES, path);
    }

    void requireParent(const QString& path) const
    {
        QString parent = QFileInfo(path).path();
        if (!dirs.count(norm(parent)))
            throw FileSystemError(QStringLiteral("open failed: no such folder (%1)").arg(path), ENOENT, path);
    }
};

namespace {

class FakeFile final : public IFile {
public:
    FakeFile(std::shared_ptr<FakeFileSystem::State> state, std::shared_ptr<FakeNode> node, QString path,
             bool writable)
        : state_(std::move(state)), node_(std::move(node)), path_(std::move(path)), writable_(writable),
          generation_(state_->generation)
    {
    }

    int64_t readAt(int64_t pos, void* buffer, int64_t count) override
    {
        alive();
        if (pos < 0 || count < 0)
            throw FileSystemError(QStringLiteral("read failed: invalid argument (%1)").arg(path_), EINVAL, path_);
        // Reading past the end is not an error: 8 bytes asked at 1 of a 4-byte file give 3, and
        // any read at 10 gives 0.
        int64_t avail = std::max<int64_t>(0, node_->data.size() - pos);
        int64_t n = std::min(avail, count);
        if (n > 0)
            std::memcpy(buffer, node_->data.constData() + pos, size_t(n));
        return n;
    }

    int64_t writeSomeAt(int64_t pos, const void* buffer, int64_t count) override
    {
        alive();
        if (!writable_)
            throw FileSystemError(QStringLiteral("write failed: bad file descriptor (%1)").arg(path_), EBADF, path_);
        auto& s = *state_;
        // Tested before the counter goes up, so writes refused here use no write number and do not
        // bring a planned fault or crash nearer.
        if (s.diskFull)
            return fail(ENOSPC);
        int number = ++s.writes;
        int64_t n = count;
        if (auto it = s.faults.find(number); it != s.faults.end()) {
            FakeFileSystem::WriteFault fault = it->second;
            // A fault fires once; erased here, it leaves a retry of the same write to succeed
            // unless the disk is now full.
            s.faults.erase(it);
            if (fault == FakeFileSystem::WriteFault::NoSpace)
                return fail(ENOSPC);
            if (fault == FakeFileSystem::WriteFault::IoError)
                return fail(EIO);
            // Of 5 bytes 2 are stored and reported, and the attempt to write the other 3 meets the
            // full disk. A 1-byte write stores nothing and returns 0, which writeAllAt() takes as
            // no space.
            n = count / 2;
            s.diskFull = true;
        }
        if (s.capacity >= 0) {
            // Only bytes beyond the present end take room: 4 bytes written at 8 of a 10-byte file
            // grow it by 2, and overwriting costs nothing.
            int64_t growth = std::max<int64_t>(0, pos + n - node_->data.size());
            if (s.usedBytes() + growth > s.capacity)
                return fail(ENOSPC);
        }
        // A write that starts beyond the end leaves a gap, which reads as zeros as in a POSIX
        // file.
        if (pos + n > node_->data.size())
            node_->data.resize(qsizetype(pos + n), '\0');
        std::memcpy(node_->data.data() + pos, buffer, size_t(n));
        // The write that triggers the crash still stores its bytes and returns normally; the next
        // checked operation throws. Those bytes are only in `data`, so recovery drops them.
        if (s.crashAt >= 0 && number >= s.crashAt)
            s.isCrashed = true;
        return n;
    }

    int64_t size() override
    {
        alive();
        return node_->data.size();
    }

    void resize(int64_t newSize) override
    {
        alive();
        node_->data.resize(qsizetype(newSize), '\0');
    }

    void flush() override { alive(); }

    void sync() override
    {
        alive();
        if (state_->failSync)
            throw FileSystemError(QStringLiteral("fsync failed: I/O error (%1)").arg(path_), EIO, path_);
        // Takes the snapshot that recovery restores; later writes are lost in a crash unless
        // synced again. A sync that fails above leaves the previous snapshot as it was.
        node_->synced = node_->data;
    }

    QString path() const override { return path_; }

private:
    void alive() const
    {
        state_->checkAlive(path_);
        if (generation_ != state_->generation)
            throw FileSystemError(QStringLiteral("I/O error: stale handle (%1)").arg(path_), EIO, path_);
    }

    // Always throws; the return type only lets writeSomeAt() say `return fail(...)`.
    int64_t fail(int err)
    {
        throw FileSystemError(
            QStringLiteral("write failed: %1 (%2)").arg(QString::fromLocal8Bit(std::strerror(err)), path_), err,
            path_);
    }

    std::shared_ptr<FakeFileSystem::State> state_;
    std::shared_ptr<FakeNode> node_;
    QString path_;
    bool writable_;
    // The State's generation when the file was opened. alive() compares the two, so a handle from
    // before a crash stays dead after recovery.
    int generation_;
};

class FakeLock final : public IFileLock {
public:
    FakeLock(std::shared_ptr<FakeFileSystem::State> state, QString path, std::shared_ptr<FakeNode> node)
        : state_(std::move(state)), path_(std::move(path)), node_(std::move(node))
    {
    }
    ~FakeLock() override
    {
        // The file is removed only while the path still names the locked node, so another file
        // renamed onto that path survives. During a crash nothing is removed, and the lock file is
        // still there after recovery.
        if (remove_ && inPlace() && !state_->isCrashed)
            state_->files.erase(path_);
        // Released by node and not by path, so a renamed file is unlocked as well. `node_` keeps
        // the node alive until here, so its address cannot meanwhile belong to another node.
        state_->locks.erase(node_.get());
    }

    bool inPlace() override
    {
        // Folders have no node in `files`, so their locks use one from `folderNodes`. Removing a
        // folder drops that node, so a lock taken earlier is not in place even if the folder is
        // made again.
        if (state_->folderNodes.count(path_))
            return state_->dirs.count(path_) && state_->folderNodes[path_] == node_;
        auto it = state_->files.find(path_);
        return it != state_->files.end() && it->second == node_;
    }
    bool named() override
    {
        if (state_->folderNodes.count(path_))
            return inPlace();
        // A renamed file is the same node under another key: inPlace() is then false while this is
        // true.
        for (const auto& [name, node] : state_->files)
            if (node == node_)
                return true;
        return false;
    }
    void removeOnRelease() override { remove_ = true; }

private:
    std::shared_ptr<FakeFileSystem::State> state_;
    QString path_;
    std::shared_ptr<FakeNode> node_;
    bool remove_ = false;
};

} // namespace

FakeFileSystem::FakeFileSystem() : state_(std::make_shared<State>()) {}
FakeFileSystem::~FakeFileSystem() = default;

// Turns the relative number into an absolute one: after 3 counted writes, n = 1 stores key 4, the
// number the next counted write gets.
void FakeFileSystem::failWriteAt(int n, WriteFault fault) { state_->faults[state_->writes + n] = fault; }
void FakeFileSystem::setCapacity(int64_t bytes) { state_->capacity = bytes; }
void FakeFileSystem::crashAfterWrites(int n) { state_->crashAt = state_->writes + n; }
bool FakeFileSystem::crashed() const { return state_->isCrashed; }
void FakeFileSystem::failSyncs(bool fail) { state_->failSync = fail; }
void FakeFileSystem::setReadOnly(const QString& path, bool readOnly)
{
    if (readOnly)
        state_->readOnly.insert(State::norm(path));
    else
        state_->readOnly.erase(State::norm(path));
}
int FakeFileSystem::writeCount() const { return state_->writes; }

void FakeFileSystem::recoverFromCrash()
{
    auto& s = *state_;
    for (auto it = s.files.begin(); it != s.files.end();) {
        if (it->second->temporary) {
            it = s.files.erase(it);
            continue;
        }
        // Replace the node so that handles opened before the crash cannot touch the file.
        auto fresh = std::make_shared<FakeNode>();
        // A file that was never synced has an empty snapshot: its name stays and its content is
        // gone.
        fresh->data = fresh->synced = it->second->synced;
        it->second = fresh;
        ++it;
    }
    // Locks and nameless files do not outlive the restart. The capacity, the read-only marks and
    // failing syncs stay as they were set.
    s.locks.clear();
    s.openTemporaries.clear();
    s.isCrashed = false;
    s.crashAt = -1;
    s.diskFull = false;
    s.faults.clear();
    ++s.generation;
}

std::optional<QByteArray> FakeFileSystem::content(const QString& path) const
{
    auto it = state_->files.find(State::norm(path));
    if (it == state_->files.end())
        return std::nullopt;
    return it->second->data;
}

// Counts as already synced and passes by the write counter, the faults and the capacity. The file
// gets a new node, so handles opened earlier go on seeing the old content.
void FakeFileSystem::setContent(const QString& path, const QByteArray& data)
{
    QString p = State::norm(path);
    makeDirectories(QFileInfo(p).path());
    auto node = std::make_shared<FakeNode>();
    node->data = node->synced = data;
    state_->files[p] = node;
}

std::unique_ptr<IFile> FakeFileSystem::open(const QString& path, OpenMode mode)
{
    auto& s = *state_;
    QString p = State::norm(path);
    s.checkAlive(p);
    auto it = s.files.find(p);
    bool present = it != s.files.end();
    if (!present && (mode == OpenMode::ReadOnly || mode == OpenMode::ReadWrite))
        throw FileSystemError(QStringLiteral("open failed: no such file (%1)").arg(p), ENOENT, p);
    if (present && mode == OpenMode::CreateNew)
        throw FileSystemError(QStringLiteral("open failed: file exists (%1)").arg(p), EEXIST, p);
    if (s.dirs.count(p))
        throw FileSystemError(QStringLiteral("open failed: is a folder (%1)").arg(p), EISDIR, p);
    // Checked before anything is created or emptied, so a refused open leaves the file as it was.
    // An existing file needs only its own permission, a new one also that of its folder.
    if (mode != OpenMode::ReadOnly)
        s.requireWritable(p, !present);
    if (!present) {
        s.requireParent(p);
        it = s.files.emplace(p, std::make_shared<FakeNode>()).first;
    } else if (mode == OpenMode::CreateTruncate) {
        // Only the visible bytes go; the synced ones stay, so a crash before the next sync brings
        // the old content back.
        it->second->data.clear();
    }
    return std::make_unique<FakeFile>(state_, it->second, p, mode != OpenMode::ReadOnly);
}

std::unique_ptr<IFile> FakeFileSystem::openTemporary(const QString& dir)
{
    auto& s = *state_;
    QString d = State::norm(dir);
    s.checkAlive(d);
    if (!s.dirs.count(d))
        throw FileSystemError(QStringLiteral("open failed: no such folder (%1)").arg(d), ENOENT, d);
    if (s.readOnly.count(d))
        throw FileSystemError(QStringLiteral("open failed: permission denied (%1)").arg(d), EACCES, d);
    // The node is not entered in the folder: like an unlinked file, nothing else can see it.
    auto node = std::make_shared<FakeNode>();
    node->temporary = true;
    // Forgets closed temporaries, so the list does not grow with each one opened.
    std::erase_if(s.openTemporaries, [](const std::weak_ptr<FakeNode>& t) { return t.expired(); });
    s.openTemporaries.push_back(node);
    // The name serves path() and error messages only; it is not a key in `files`, so it cannot be
    // opened.
    return std::make_unique<FakeFile>(state_, node, d + QStringLiteral("/<temporary %1>").arg(++s.tempCounter),
                                      true);
}

bool FakeFileSystem::exists(const QString& path)
{
    QString p = State::norm(path);
    return state_->files.count(p) || state_->dirs.count(p);
}

bool FakeFileSystem::isDirectory(const QString& path) { return state_->dirs.count(State::norm(path)) > 0; }

int64_t FakeFileSystem::fileSize(const QString& path)
{
    QString p = State::norm(path);
    state_->checkAlive(p);
    auto it = state_->files.find(p);
    if (it == state_->files.end())
        throw FileSystemError(QStringLiteral("stat failed: no such file (%1)").arg(p), ENOENT, p);
    return it->second->data.size();
}

// Replaces an existing target, whose open handles keep the old node. The moved node takes its
// synced bytes along, so a file renamed before it was ever synced is empty under its new name
// after a crash. All checks come before the first change, so a refused rename leaves both names
// alone.
void FakeFileSystem::rename(const QString& from, const QString& to)
{
    auto& s = *state_;
    QString f = State::norm(from), t = State::norm(to);
    s.checkAlive(f);
    auto it = s.files.find(f);
    if (it == s.files.end())
        throw FileSystemError(QStringLiteral("rename failed: no such file (%1)").arg(f), ENOENT, f);
    s.requireParent(t);
    s.requireWritable(f, true);
    s.requireWritable(t, true);
    auto node = it->second;
    s.files.erase(it);
    s.files[t] = node;
}

// A missing file is no error, as in the POSIX implementation. Handles still open on a removed file
// keep its node and its bytes.
void FakeFileSystem::remove(const QString& path)
{
    QString p = State::norm(path);
    state_->checkAlive(p);
    if (state_->files.count(p))
        state_->requireWritable(p, true);
    state_->files.erase(p);
}

void FakeFileSystem::makeDirectories(const QString& path)
{
    QString p = State::norm(path);
    state_->checkAlive(p);
    // Climbs from the deepest folder to the first one present: for "/a/b/c" with only "/" there,
    // it adds "/a/b/c", "/a/b" and "/a", then stops.
    while (!p.isEmpty() && !state_->dirs.count(p)) {
        if (state_->files.count(p))
            throw FileSystemError(QStringLiteral("create folder failed: file exists (%1)").arg(p), EEXIST, p);
        state_->requireWritable(p, true);
        state_->dirs.insert(p);
        QString parent = QFileInfo(p).path();
        // The parent of "." is "." itself, so a relative path ends here.
        if (parent == p)
            break;
        p = parent;
    }
}

void FakeFileSystem::removeDirectory(const QString& path)
{
    QString p = State::norm(path);
    state_->checkAlive(p);
    // list() itself throws ENOENT when the folder does not exist, so that case ends here too.
    if (!list(p).isEmpty())
        throw FileSystemError(QStringLiteral("remove folder failed: folder not empty (%1)").arg(p), ENOTEMPTY, p);
    state_->dirs.erase(p);
    state_->folderNodes.erase(p); // a lock still held on it is no longer in place
}

QStringList FakeFileSystem::list(const QString& dir)
{
    QString d = State::norm(dir);
    state_->checkAlive(d);
    if (!state_->dirs.count(d))
        throw FileSystemError(QStringLiteral("list folder failed: no such folder (%1)").arg(d), ENOENT, d);
    QStringList names;
    auto collect = [&](const QString& p) {
        // Keeps direct children only: for "/a", "/a/b" is taken and "/a/b/c" is not, as its parent
        // is "/a/b". The root is its own parent, so without the first test it would list itself.
        if (p != d && QFileInfo(p).path() == d)
            names << QFileInfo(p).fileName();
    };
    for (const auto& [p, node] : state_->files)
        collect(p);
    for (const auto& p : state_->dirs)
        collect(p);
    // Files were collected before folders; sorting mixes them into one order by name.
    names.sort();
    return names;
}

void FakeFileSystem::syncDirectory(const QString& dir)
{
    state_->checkAlive(dir);
    if (state_->failSync)
        throw FileSystemError(QStringLiteral("fsync failed: I/O error (%1)").arg(dir), EIO, dir);
}

std::unique_ptr<IFileLock> FakeFileSystem::lockFile(const QString& path, bool wait)
{
    QString p = State::norm(path);
    state_->checkAlive(p);
    const bool folder = state_->dirs.count(p) > 0;
    if (folder) {
        // An existing node is kept, so a second lock on the folder meets the same node and finds
        // it held.
        if (!state_->folderNodes.count(p))
            state_->folderNodes.emplace(p, std::make_shared<FakeNode>());
    } else if (!state_->files.count(p)) {
        state_->requireParent(p);
        state_->requireWritable(p, true);
        // Locking a missing file creates it empty, as O_CREAT does in the POSIX implementation.
        state_->files.emplace(p, std::make_shared<FakeNode>());
    }
    const std::shared_ptr<FakeNode>& node = folder ? state_->folderNodes[p] : state_->files[p];
    if (state_->locks.count(node.get())) {
        // Waiting is not simulated: a caller that would block gets EDEADLK, so a test fails
        // instead of hanging.
        if (wait)
            throw FileSystemError(QStringLiteral("lock failed: would wait forever (%1)").arg(p), EDEADLK, p);
        return nullptr;
    }
    state_->locks.insert(node.get());
    return std::make_unique<FakeLock>(state_, p, node);
}

int64_t FakeFileSystem::freeSpace(const QString&)
{
    // An unlimited disk reports 2^40 bytes, 1 TiB.
    if (state_->capacity < 0)
        return int64_t(1) << 40;
    // The files can hold more than the capacity, since setContent() does not check it and the
    // limit can be lowered later; the result is then 0.
    return std::max<int64_t>(0, state_->capacity - state_->usedBytes());
}

} // namespace platform
