// The sorted block queues and the idle driver of the database task queues.
#include "uSFDataSet_Queue.h"

#include <gtest/gtest.h>
#include <random>
#include <set>

namespace {

// Exercises a sorted queue built of blocks and the driver that hands out idle work, with no real
// rows and no event loop. Nodes of key and tag go through a subclass that supplies the ordering,
// and pops take them from the end, where the greatest sits. The tests look at block sizes and
// spares, and compare a long random run with a std::set. For the driver, hosts with hand-set
// counts are registered, OnIdle is called directly, and the messages each host recorded show what
// was chosen.
struct TestNode {
    int32_t key;
    uint16_t tag;
};

class TestQueue : public TBaseNotifyQueue<TestNode> {
public:
    // The released vector must outlive the queue, because destroying the queue still calls this
    // callback for the nodes left in it.
    explicit TestQueue(std::vector<TestNode>* released = nullptr)
        : TBaseNotifyQueue([released](const TestNode& n) {
            if (released)
                released->push_back(n);
        })
    {
    }
    bool Add(int32_t key, uint16_t tag = 0, bool atEnd = false) { return AddNode({key, tag}, atEnd); }

protected:
    // Keys are compared, not subtracted, since the difference of two int32_t values can overflow;
    // the difference of two uint16_t tags fits in an int. A result of 0 means a duplicate, so key
    // and tag together identify a node.
    int CompareNode(const TestNode& a, const TestNode& b) const override
    {
        if (a.key != b.key)
            return a.key < b.key ? -1 : 1;
        return int(a.tag) - int(b.tag);
    }
};

// Empties the queue and returns the keys. Tags are dropped, so nodes 5/0 and 5/1 both appear as 5.
// The key is copied before Popup removes the node that the pointer refers to.
std::vector<int> drain(TestQueue& q)
{
    std::vector<int> out;
    while (const TestNode* n = q.LastNode()) {
        out.push_back(n->key);
        q.Popup();
    }
    return out;
}

TEST(TaskQueue, RefusesDuplicatesAndTakesTheGreatestFirst)
{
    TestQueue q;
    EXPECT_TRUE(q.Add(5));
    EXPECT_FALSE(q.Add(5));
    EXPECT_TRUE(q.Add(5, 1)); // another tag is another task
    EXPECT_TRUE(q.Add(1));
    EXPECT_TRUE(q.Add(9));
    EXPECT_EQ(q.Count(), 4);
    EXPECT_EQ(drain(q), (std::vector<int> {9, 5, 5, 1}));
    EXPECT_EQ(q.LastNode(), nullptr);
    EXPECT_NO_THROW(q.Popup());
}

TEST(TaskQueue, FullBlockSplitsIntoSortedHalves)
{
    constexpr int capacity = TestQueue::BlockCapacity, keep = TestQueue::SplitKeep;
    TestQueue q;
    // Even keys from 0 to 2 * (capacity - 2) leave the block one node short of full, with odd keys
    // free for the insertion that splits it.
    for (int i = 0; i < capacity - 1; ++i)
        q.Add(2 * i);
    EXPECT_EQ(q.BlockCount(), 1);
    q.Add(7); // inserted inside the block: it is full now
    ASSERT_EQ(q.BlockCount(), 2);
    EXPECT_EQ(q.BlockSize(0), keep);
    EXPECT_EQ(q.BlockSize(1), capacity - keep);
    for (int b = 0; b < 2; ++b)
        for (int i = 1; i < q.BlockSize(b); ++i)
            EXPECT_LT(q.NodeAt(b, i - 1).key, q.NodeAt(b, i).key);
    EXPECT_LT(q.NodeAt(0, keep - 1).key, q.NodeAt(1, 0).key);
    EXPECT_FALSE(q.Add(7)); // found through the index after the split
    EXPECT_FALSE(q.Add(2 * (capacity - 2))); // the greatest node, in the index
}

TEST(TaskQueue, EmptiedBlocksAreKeptAsSparesUpToEight)
{
    // Blocks in use and spares come to 8 in both runs: from 8 blocks, emptying one leaves 7 and a
    // spare; from 9, it leaves 8 and no spare.
    for (int blocks : {8, 9}) {
        TestQueue q;
        int key = 0;
        while (q.BlockCount() < blocks)
            q.Add(key++); // appends split the last block
        ASSERT_EQ(q.SpareCount(), 0);
        const int lastBlock = q.BlockSize(blocks - 1);
        for (int i = 0; i < lastBlock; ++i)
            q.Popup();
        EXPECT_EQ(q.BlockCount(), blocks - 1);
        EXPECT_EQ(q.SpareCount(), blocks == 8 ? 1 : 0) << blocks;
        if (blocks == 8) {
            q.Add(key + 1);
            q.Clear();
            EXPECT_EQ(q.Count(), 0);
        }
    }
}

// Random adds and pops in phases that fill the queue (many blocks) and drain it (blocks emptied,
// kept as spares or freed, taken again, the queue empty in between), against a sorted set.
TEST(TaskQueue, ReleasesEveryNodeOnceAndAgreesWithASortedSet)
{
    std::vector<TestNode> released;
    std::set<std::pair<int, int>> oracle;
    size_t added = 0, popped = 0;
    int emptied = 0, mostBlocks = 0;
    {
        TestQueue q(&released);
        std::mt19937 rng(7);
        for (int step = 0; step < 63000; ++step) { // ends filling: destruction releases the rest
            // Gives phases 0 to 10, the even ones filling. The 63000 steps stop halfway through
            // phase 10, so nodes are left for the destructor.
            const bool filling = step / 6000 % 2 == 0;
            // Adds take about 17 of 20 steps while filling and 3 of 20 while draining; the other
            // steps pop, or do nothing if the set is empty.
            if (rng() % 20 < (filling ? 17u : 3u)) {
                int key = int(rng() % 30000), tag = int(rng() % 3);
                bool fresh = oracle.insert({key, tag}).second;
                EXPECT_EQ(q.Add(key, uint16_t(tag)), fresh);
                added += fresh;
            } else if (!oracle.empty()) {
                // std::pair orders by key and then tag, as CompareNode does, so the set's last
                // element must match the queue's last node.
                auto last = std::prev(oracle.end());
                ASSERT_NE(q.LastNode(), nullptr);
                EXPECT_EQ(q.LastNode()->key, last->first);
                EXPECT_EQ(q.LastNode()->tag, last->second);
                q.Popup();
                ++popped;
                ASSERT_EQ(released.size(), popped); // the popped node, released at once
                EXPECT_EQ(released.back().key, last->first);
                oracle.erase(last);
                emptied += oracle.empty();
            }
            ASSERT_EQ(q.Count(), int(oracle.size()));
            mostBlocks = std::max(mostBlocks, q.BlockCount());
        }
        EXPECT_GT(q.BlockCount(), 1);
    }
    EXPECT_GT(mostBlocks, TestQueue::MaxBlocks + 1);
    EXPECT_GT(emptied, 3);
    // Destruction released the nodes still queued: every node exactly once.
    EXPECT_EQ(released.size(), added);
    // Entries from index popped on came from the destructor. A failed insert would reveal a node
    // released twice, and the final comparison a node lost.
    std::set<std::pair<int, int>> rest;
    for (size_t i = popped; i < released.size(); ++i)
        EXPECT_TRUE(rest.insert({released[i].key, released[i].tag}).second);
    EXPECT_EQ(rest, oracle);
}

TEST(TaskQueue, AppendAtEndSkipsOrderButNotTheDuplicateCheck)
{
    TestQueue q;
    q.Add(5, 0, true);
    q.Add(3, 0, true);
    EXPECT_FALSE(q.Add(3, 0, true)); // equal to the last node
    EXPECT_EQ(drain(q), (std::vector<int> {3, 5}));
}

struct FakeHost : ITaskHost {
    bool editing = false;
    int dispatch = 0, independor = 0, rowNotify = 0, calc = 0, writes = 0;
    std::vector<uint32_t> posted;
    bool HasEditRow() const override { return editing; }
    int DispatchTaskCount() const override { return dispatch; }
    int IndependorNotifyCount() const override { return independor; }
    int RowNotifyCount() const override { return rowNotify; }
    int CalcTaskCount() const override { return calc; }
    int PendingRowWrites() const override { return writes; }
    // Only records the message and does no work, so the counts stay as set and a later pass sees
    // the same load.
    bool PostTaskMessage(uint32_t message) override
    {
        posted.push_back(message);
        return true;
    }
};

TEST(IdleDriver, PostsTheHighestRankedMessagePerDatabase)
{
    struct Case {
        int dispatch, independor, rowNotify, calc, writes;
        uint32_t expected; // 0: none, the database leaves the list
    };
    // The first four rows drop one leading kind of work at a time, so the next rank shows. Pending
    // writes come last and count from 600 up: 599 posts nothing.
    const Case cases[] = {
        {1, 1, 1, 1, 0, 0xBA15},
        {0, 1, 1, 1, 0, 0xBA18},
        {0, 0, 1, 1, 0, 0xBA17},
        {0, 0, 0, 1, 0, 0xBA14},
        {0, 0, 0, 0, 600, 0xBA19},
        {0, 0, 0, 0, 599, 0},
    };
    for (const auto& c : cases) {
        TAppEventsTask driver;
        FakeHost host;
        host.dispatch = c.dispatch, host.independor = c.independor, host.rowNotify = c.rowNotify;
        host.calc = c.calc, host.writes = c.writes;
        driver.AddDataSet(&host);
        driver.AddDataSet(&host); // once only
        EXPECT_EQ(driver.DataSetCount(), 1);
        driver.OnIdle();
        if (c.expected) {
            EXPECT_EQ(host.posted, std::vector<uint32_t> {c.expected});
            EXPECT_TRUE(host.FIsInIdleTask);
        } else {
            EXPECT_TRUE(host.posted.empty());
            EXPECT_FALSE(host.FIsInIdleTask);
            EXPECT_EQ(driver.DataSetCount(), 0);
        }
        // Declared after the driver, the host is destroyed first, so it is taken off the list
        // beforehand. In the 599 case it has already left.
        driver.RemoveDataSet(&host);
    }
}

TEST(IdleDriver, SkipsADatabaseUnderEditUntilItPosts)
{
    TAppEventsTask driver;
    FakeHost editing, idle, done;
    editing.editing = true;
    editing.calc = 3;
    idle.calc = 1;
    driver.AddDataSet(&done); // no work: leaves, and the next one is still served
    driver.AddDataSet(&editing);
    driver.AddDataSet(&idle);
    driver.OnIdle();
    EXPECT_TRUE(editing.posted.empty());
    EXPECT_EQ(idle.posted, std::vector<uint32_t> {0xBA14});
    // The host under edit was passed over but stays listed, so it can be served once its edit
    // ends.
    EXPECT_EQ(driver.DataSetCount(), 2);
    editing.editing = false;
    // idle still has calc at 1, so this pass posts to it again: the second 0xBA14 in its final
    // list.
    driver.OnIdle();
    EXPECT_EQ(editing.posted, std::vector<uint32_t> {0xBA14});
    // With 600 pending writes and nothing else, every pass asks for the writes.
    idle.calc = 0;
    idle.writes = 600;
    driver.OnIdle();
    driver.OnIdle();
    EXPECT_EQ(idle.posted, (std::vector<uint32_t> {0xBA14, 0xBA14, 0xBA19, 0xBA19}));
}

} // namespace
