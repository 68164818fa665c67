// The sorted block container under the database's task and notification queues, and the
// idle driver that hands queued work of every database to its message handlers.
//
// Nodes are small trivially-copyable records kept in ascending order of the queue's
// comparison; work is taken from the end, so the greatest node is done first. Nodes live
// in blocks of at most 512 (a full block is split in halves) found through an index
// holding a copy of each block's last node, so sorted insertion is two bisections and a
// short shift: blocks this small keep the shift within a few cache lines even for a
// million queued tasks. Up to 8 emptied blocks are kept for reuse.
#pragma once

#include "uIdleHub.h"

#include <QString>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <type_traits>
#include <vector>

template <typename Node> class TBaseNotifyQueue {
    static_assert(std::is_trivially_copyable_v<Node>, "queue nodes are plain records");

public:
    static constexpr int BlockCapacity = 512;
    static constexpr int SplitKeep = BlockCapacity / 2 + 1; // nodes moved into the new front block on a split
    static constexpr int MaxBlocks = 8; // blocks kept (in use or spare) before an empty one is freed

    // Called for every node the queue deletes (Popup, Clear, destruction), so the node
    // can drop the reference it holds. Copies in the index are never released.
    using OnDelete = std::function<void(const Node&)>;

    explicit TBaseNotifyQueue(OnDelete onDelete = {})
        : FOnDel(std::move(onDelete))
    {
    }
    virtual ~TBaseNotifyQueue() { Clear(); }
    TBaseNotifyQueue(const TBaseNotifyQueue&) = delete;
    TBaseNotifyQueue& operator=(const TBaseNotifyQueue&) = delete;

    int Count() const { return FCount; }
    bool Suspended() const { return FSuspended; }
    void Suspend() { FSuspended = true; }
    // Clears the suspension; subclasses register their database with the idle driver.
    virtual void Resume() { FSuspended = false; }

    // The greatest node, or null when the queue is empty.
    const Node* LastNode() const { return FIndex.empty() ? nullptr : &FIndex.back(); }

    // Removes the greatest node, releasing it. Does nothing on an empty queue.
    void Popup();
    // Removes and releases every node, frees every block.
    void Clear();

    // Blocks in use and spare blocks (for tests and statistics).
    int BlockCount() const { return int(FIndex.size()); }
    int SpareCount() const { return int(FBlocks.size() - FIndex.size()); }
    int BlockSize(int block) const { return int(FBlocks[size_t(block)]->size()); }
    const Node& NodeAt(int block, int position) const { return (*FBlocks[size_t(block)])[size_t(position)]; }

protected:
    // Negative when `a` sorts before `b`, 0 for a duplicate.
    virtual int CompareNode(const Node& a, const Node& b) const = 0;

    // Adds `node` in order (or at the very end with `appendAtEnd`). A node that compares
    // equal to one already queued is refused: the result is false and the caller keeps
    // whatever reference it meant to hand over.
    bool AddNode(const Node& node, bool appendAtEnd);

private:
    using Block = std::vector<Node>;

    // Bisection as the queues have always done it: `position` is the insertion point
    // when nothing compares equal.
    template <typename Items> bool Bisect(const Items& items, const Node& node, int& position) const;
    bool FindNode(const Node& node, int& block, int& position) const;
    std::unique_ptr<Block> TakeBlock();
    void SplitBlock(int block);

    OnDelete FOnDel;
    int FCount = 0;
    bool FSuspended = false;
    std::vector<Node> FIndex; // last node of each block in use
    std::vector<std::unique_ptr<Block>> FBlocks; // blocks in use, then spare blocks
};

template <typename Node>
template <typename Items>
bool TBaseNotifyQueue<Node>::Bisect(const Items& items, const Node& node, int& position) const
{
    int low = 0, high = int(items.size()) - 1;
    int last = 0;
    position = 0;
    while (low <= high) {
        int middle = low + (high - low) / 2;
        last = CompareNode(items[size_t(middle)], node);
        position = middle;
        if (last == 0)
            return true;
        if (last < 0)
            low = middle + 1;
        else
            high = middle - 1;
    }
    if (last < 0)
        ++position;
    return false;
}

template <typename Node>
bool TBaseNotifyQueue<Node>::FindNode(const Node& node, int& block, int& position) const
{
    if (Bisect(FIndex, node, block)) {
        position = BlockSize(block) - 1;
        return true;
    }
    if (block >= int(FIndex.size())) {
        position = 0;
        return false;
    }
    return Bisect(*FBlocks[size_t(block)], node, position);
}

template <typename Node>
std::unique_ptr<typename TBaseNotifyQueue<Node>::Block> TBaseNotifyQueue<Node>::TakeBlock()
{
    if (FBlocks.size() > FIndex.size()) {
        auto spare = std::move(FBlocks.back());
        FBlocks.pop_back();
        return spare;
    }
    auto block = std::make_unique<Block>();
    block->reserve(BlockCapacity);
    return block;
}

template <typename Node> bool TBaseNotifyQueue<Node>::AddNode(const Node& node, bool appendAtEnd)
{
    int block = 0, position = 0;
    if (FCount > 0 && FindNode(node, block, position))
        return false;
    if (FCount == 0) {
        // Every block is a spare now: the first one, or a new one, becomes block 0.
        if (FBlocks.empty())
            FBlocks.push_back(TakeBlock());
        Block& first = *FBlocks.front();
        first.push_back(node);
        FIndex.push_back(node);
        block = 0;
    } else if (block >= int(FIndex.size()) || appendAtEnd) {
        block = int(FIndex.size()) - 1;
        FBlocks[size_t(block)]->push_back(node);
        FIndex[size_t(block)] = node;
    } else {
        Block& items = *FBlocks[size_t(block)];
        items.insert(items.begin() + position, node);
    }
    if (BlockSize(block) >= BlockCapacity)
        SplitBlock(block);
    ++FCount;
    return true;
}

template <typename Node> void TBaseNotifyQueue<Node>::SplitBlock(int block)
{
    Block& full = *FBlocks[size_t(block)];
    auto front = TakeBlock();
    front->assign(full.begin(), full.begin() + SplitKeep);
    full.erase(full.begin(), full.begin() + SplitKeep);
    FIndex.insert(FIndex.begin() + block, front->back());
    FBlocks.insert(FBlocks.begin() + block, std::move(front));
}

template <typename Node> void TBaseNotifyQueue<Node>::Popup()
{
    if (FIndex.empty())
        return;
    const size_t last = FIndex.size() - 1;
    Block& items = *FBlocks[last];
    Node node = items.back();
    items.pop_back();
    --FCount;
    if (!items.empty()) {
        FIndex[last] = items.back();
    } else {
        // Blocks after the last one in use are spares: the emptied block becomes one,
        // unless enough blocks exist already.
        FIndex.pop_back();
        if (FBlocks.size() > size_t(MaxBlocks))
            FBlocks.erase(FBlocks.begin() + ptrdiff_t(last));
    }
    if (FOnDel)
        FOnDel(node);
}

template <typename Node> void TBaseNotifyQueue<Node>::Clear()
{
    std::vector<std::unique_ptr<Block>> blocks;
    blocks.swap(FBlocks);
    const size_t used = FIndex.size();
    FIndex.clear();
    FCount = 0;
    if (FOnDel) {
        for (size_t b = 0; b < used; ++b)
            for (const Node& node : *blocks[b])
                FOnDel(node);
    }
}

// What the idle driver needs of a database with queued work.
class ITaskHost {
public:
    virtual ~ITaskHost() = default;
    // A row is being edited or posted: the database gets no message this pass.
    virtual bool HasEditRow() const = 0;
    virtual int DispatchTaskCount() const = 0;
    virtual int IndependorNotifyCount() const = 0;
    virtual int RowNotifyCount() const = 0;
    virtual int CalcTaskCount() const = 0;
    virtual int PendingRowWrites() const = 0;
    // Delivers one of the task messages to the database; the idle pass hands them out after
    // it has looked at every database. Answers whether the handler got any work done (a
    // suspended queue or a refused run answers false, so the idle hub does not spin on it).
    virtual bool PostTaskMessage(uint32_t message) = 0;

    bool FIsInIdleTask = false;
};

// The private messages a database handles for its queued work.
enum : uint32_t {
    WM_SS_EXECUTECALC = 0xBA14, // run calculation tasks
    WM_SS_DISPATCHCALC = 0xBA15, // run dispatch tasks
    WM_SS_ROWNOTIFY = 0xBA17, // run row notifications
    WM_SS_INDEPENDORNOTIFY = 0xBA18, // run independor notifications
    WM_SS_FILEOUT = 0xBA19, // write pending rows
};

// One idle driver for the whole process. On every idle pass it chooses one message for each
// database with queued work, by rank, lets databases without work go, and then delivers the
// messages. Exceptions of a handler are caught here and passed to the exception handler, so
// none crosses the event loop.
class TAppEventsTask {
public:
    static constexpr int PendingWritesThreshold = 600;
    // Time a handler may spend on one batch in the program before it yields to the user.
    static constexpr int IdleBatchBudgetMs = 12;

    using TYieldProbeFactory = std::function<std::unique_ptr<platform::IYieldProbe>()>;
    using TExceptionHandler = std::function<void(const QString& message)>;

    // The driver of the process, hooked to the idle hub (which the application attaches to
    // its event loop) with a batch budget of IdleBatchBudgetMs.
    static TAppEventsTask& Instance();

    void AddDataSet(ITaskHost* dataSet);
    void RemoveDataSet(ITaskHost* dataSet);
    // One idle pass over the databases in the list; answers whether any handler got work
    // done, that is whether the idle hub should come back soon. A database under edit, or
    // one whose queues are all suspended, makes no work and so no busy loop.
    bool OnIdle();
    int DataSetCount() const { return int(FIdleTaskList.size()); }

    // The probe each handler's batch runs with; never-yield until one is set.
    void SetYieldProbeFactory(TYieldProbeFactory factory) { FProbeFactory = std::move(factory); }
    std::unique_ptr<platform::IYieldProbe> NewYieldProbe() const;
    // Where exceptions of handlers go; the diagnostics sink until one is set.
    void SetExceptionHandler(TExceptionHandler handler) { FOnException = std::move(handler); }
    // Hands the exception being handled (inside a catch) to the exception handler.
    void HandleException(std::exception_ptr error) const;

private:
    std::vector<ITaskHost*> FIdleTaskList;
    TYieldProbeFactory FProbeFactory;
    TExceptionHandler FOnException;
    int FIdleHandlerId = 0;
};
