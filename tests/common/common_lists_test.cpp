// The shared list classes: growth, bounds, moves, set operations, bisection, the
// property-sorted object list and the identity-ordered interface lists.
#include "uSCommDef.h"

#include <cstring>
#include <gtest/gtest.h>

namespace {

struct Elem12 {
    int32_t key;
    int32_t a;
    int32_t b;
};

std::unique_ptr<TDynList> MakeIntList(std::initializer_list<int32_t> values)
{
    // Add receives an element's address and copies its bytes, so the loop variable may change
    // afterwards.
    auto list = std::make_unique<TDynList>(sizeof(int32_t));
    for (int32_t v : values)
        list->Add(&v);
    return list;
}

std::vector<int32_t> Ints(const TDynList& list)
{
    std::vector<int32_t> out;
    for (int i = 0; i < list.Count(); ++i)
        out.push_back(*static_cast<int32_t*>(list.Get(i)));
    return out;
}

TEST(DynList, GrowsByFourThenSixteenThenAQuarter)
{
    TDynList list(sizeof(Elem12), 0);
    std::vector<int> capacities;
    for (int i = 0; i < 95; ++i) {
        const Elem12 e {i, 0, 0};
        list.Add(&e);
        // A capacity is noted only when it changes. Steps of 4 lead to 12, steps of 16 to 76, then
        // a quarter is added: 76 + 19 = 95. The loop stops when that last block is exactly full.
        if (capacities.empty() || capacities.back() != list.Capacity())
            capacities.push_back(list.Capacity());
    }
    EXPECT_EQ(capacities, (std::vector<int> {4, 8, 12, 28, 44, 60, 76, 95}));
    EXPECT_EQ(static_cast<Elem12*>(list.Get(94))->key, 94);
}

TEST(DynList, BoundsAreCheckedWithTheOffendingValue)
{
    auto owned = MakeIntList({1, 2, 3});
    TDynList& list = *owned;
    list.BatchDelete(2, 1, true); // nothing
    EXPECT_EQ(list.Count(), 3);
    try {
        // The end index is inclusive, so with three elements an end of 3 is one too far and is the
        // value named in the message.
        list.BatchDelete(0, list.Count(), false);
        FAIL();
    } catch (const EListError& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("List index out of bounds (3)"));
    }
    EXPECT_THROW(list.Get(-1), EListError);
    EXPECT_THROW(list.Insert(4, list.Get(0)), EListError);
    EXPECT_THROW(list.SetCount(-1), EListError);
    EXPECT_THROW(list.SetCount(TDynList::MaxListSize + 1), EListError);
    EXPECT_THROW(list.SetCapacity(2), EListError);
    EXPECT_EQ(Ints(list), (std::vector<int32_t> {1, 2, 3}));
}

TEST(DynList, MoveInsertDeleteAndSetCountKeepTheTailZero)
{
    auto owned = MakeIntList({10, 20, 30});
    TDynList& list = *owned;
    list.Move(0, 2);
    EXPECT_EQ(Ints(list), (std::vector<int32_t> {20, 30, 10}));
    list.SetCount(5);
    EXPECT_EQ(Ints(list), (std::vector<int32_t> {20, 30, 10, 0, 0}));
    list.SetCount(2);
    EXPECT_EQ(Ints(list), (std::vector<int32_t> {20, 30}));
    // Remove compares contents, not addresses: it gets a pointer to this local, returns the index
    // 1 where the 99 stood, and -1 once it is gone.
    const int32_t v = 99;
    list.Insert(1, &v);
    EXPECT_EQ(Ints(list), (std::vector<int32_t> {20, 99, 30}));
    EXPECT_EQ(list.Remove(&v), 1);
    EXPECT_EQ(list.Remove(&v), -1);
    list.Exchange(0, 1);
    EXPECT_EQ(Ints(list), (std::vector<int32_t> {30, 20}));
    // Looks past Count at the spare slots. List() is stepped in bytes, hence the factor 4 for an
    // int32_t.
    for (int i = list.Count(); i < list.Capacity(); ++i)
        EXPECT_EQ(*reinterpret_cast<int32_t*>(list.List() + i * 4), 0);
}

TEST(DynList, FreeElemSeesEveryRemovedElement)
{
    struct Counting : TDynList {
        Counting()
            : TDynList(4)
        {
        }
        // Clear has to run here: in the base destructor the override no longer applies and the
        // remaining elements would go unrecorded.
        ~Counting() override { Clear(); }
        // Reads the element through Get, so the list must call this before it takes the element
        // out.
        void FreeElem(int index, void*) override { freed.push_back(*static_cast<int32_t*>(Get(index))); }
        std::vector<int32_t> freed;
    } list;
    for (int32_t v : {1, 2, 3, 4})
        list.Add(&v);
    list.Delete(0);
    // Drops 2 without recording it, leaving 3 and 4; SetCount(1) then frees 4 and Clear frees 3,
    // which gives 1, 4, 3.
    list.BatchDelete(0, 0, false); // no FreeElem
    list.SetCount(1);
    list.Clear();
    EXPECT_EQ(list.freed, (std::vector<int32_t> {1, 4, 3}));
}

TEST(DynList, AssignOperators)
{
    struct Case {
        TListAssignOp op;
        std::initializer_list<int32_t> dest, src;
        std::vector<int32_t> expected;
    };
    const Case cases[] = {
        {laCopy, {1, 2}, {7, 8, 9}, {7, 8, 9}}, {laAnd, {1, 2, 3}, {3, 1}, {1, 3}},
        {laOr, {1, 2}, {2, 5}, {1, 2, 5}}, {laXor, {1, 2, 3}, {3, 4}, {1, 2, 4}},
        {laSrcUnique, {1, 2, 3}, {2}, {1, 3}},
        {laDestUnique, {20}, {10, 20, 30}, {30, 10}}, // X, Y, Z into Y gives Z, X
    };
    for (const Case& c : cases) {
        auto dest = MakeIntList(c.dest);
        auto src = MakeIntList(c.src);
        dest->Assign(*src, c.op);
        EXPECT_EQ(Ints(*dest), c.expected) << int(c.op);
    }
    auto dest = MakeIntList({5});
    auto a = MakeIntList({1, 2}), b = MakeIntList({2, 3});
    // With a third list the old contents of the destination play no part: the 5 goes and the
    // result is the union of a and b.
    dest->Assign(*a, laOr, b.get());
    EXPECT_EQ(Ints(*dest), (std::vector<int32_t> {1, 2, 3}));
}

TEST(DynList, BisectionAnswersThePositionOrTheInsertionPoint)
{
    auto owned = MakeIntList({1, 3, 7});
    TDynList& list = *owned;
    int index = -1;
    // A miss gives the index where the value would keep ascending order: 5 goes before 7 at 2, 9
    // at the end at 3, -4 at 0.
    EXPECT_FALSE(list.find(5, index));
    EXPECT_EQ(index, 2);
    EXPECT_TRUE(list.find(7, index));
    EXPECT_EQ(index, 2);
    EXPECT_FALSE(list.find(9, index));
    EXPECT_EQ(index, 3);
    EXPECT_FALSE(list.find(-4, index));
    EXPECT_EQ(index, 0);
    // Both powers have zero in their low 32 bits, so a search that compared just that half could
    // not tell them apart.
    TDynList big(8);
    for (int64_t v : {int64_t(-5), int64_t(1) << 40, int64_t(1) << 41}) {
        big.Add(&v);
    }
    EXPECT_TRUE(big.findValue64(int64_t(1) << 41, index));
    EXPECT_EQ(index, 2);
    TFloatList floats;
    floats.AddFloat(1.5);
    floats.AddFloat(-2);
    EXPECT_EQ(floats.GetFloat(1), -2);
    floats.PutFloat(0, 4.25);
    EXPECT_EQ(floats.GetFloat(0), 4.25);
}

// The properties make the fields reachable by name through the meta-object, which is how the list
// sorts and searches. Q_OBJECT in a .cpp needs the .moc include at the end of it.
class TSortItem : public QObject {
    Q_OBJECT
    Q_PROPERTY(int Num MEMBER Num)
    Q_PROPERTY(QString Name MEMBER Name)
public:
    TSortItem(int num, QString name)
        : Num(num)
        , Name(std::move(name))
    {
    }
    int Num;
    QString Name;
};

class TOtherItem : public QObject {
    Q_OBJECT
};

TEST(ExtList, KeepsItemsSortedAndRefusesDuplicatesWhenAsked)
{
    TExtList list(&TSortItem::staticMetaObject);
    list.SetSortFields(QStringLiteral("Num"));
    list.SetSorted(true);
    list.SetDuplicated(false);
    for (int n : {30, -5, 12})
        list.AddItem(new TSortItem(n, QString::number(n)));
    auto* dup = new TSortItem(12, QStringLiteral("again"));
    try {
        list.AddItem(dup);
        FAIL();
    } catch (const EListError& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("记录重复！"));
    }
    // The list refused this object, so it still belongs to the test.
    delete dup;
    ASSERT_EQ(list.Count(), 3);
    EXPECT_EQ(
        static_cast<TSortItem*>(list.Items(0))->Num, -5); // typed comparison, not a truncated difference
    EXPECT_EQ(static_cast<TSortItem*>(list.Items(2))->Num, 30);
    int index = -1;
    EXPECT_TRUE(list.find(QList<TSVariant> {TSVariant(12)}, index));
    EXPECT_EQ(index, 1);
    EXPECT_EQ(list.IndexOfFields(QStringLiteral("Name"), {TSVariant(QStringLiteral("30"))}), 2);
    EXPECT_THROW(list.IndexOfFields(QStringLiteral("Nope"), {}), EListError);
    EXPECT_THROW(list.SetSortFields(QStringLiteral("Num,Missing")), EListError);
    TOtherItem other;
    EXPECT_THROW(list.AddItem(&other), EListError);
    EXPECT_EQ(list.RemoveItem(QList<TSVariant> {TSVariant(-5)}), 0);
    EXPECT_EQ(list.Count(), 2);
}

class TCountedIntf final : public IInterface {
public:
    // Counts without ever deleting, so the objects can live on the stack and show how many
    // references are held.
    int _AddRef() override { return ++refs; }
    int _Release() override { return --refs; }
    int refs = 0;
};

TEST(InterfaceLists, OrderByIdentityAndPairValues)
{
    // One array gives a known address order: items[1] sorts before items[2] although it is added
    // later. It is declared ahead of the lists, which hold references to it until they are
    // destroyed.
    TCountedIntf items[4];
    TDualInterfaceList dual;
    dual.DualAddItem(&items[2], &items[0]);
    dual.DualAddItem(&items[1], &items[3]);
    ASSERT_EQ(dual.Count(), 2);
    EXPECT_TRUE(std::less<IInterface*>()(dual.Items1(0), dual.Items1(1)));
    EXPECT_EQ(dual.Items2(&items[2]), &items[0]);
    EXPECT_EQ(dual.Items2(&items[1]), &items[3]);
    // items[0] was stored as a paired value, not as a key, so looking it up gives null.
    EXPECT_EQ(dual.Items2(&items[0]), nullptr);
    EXPECT_EQ(items[2].refs, 1); // the list holds counted references
    TSortedInterfaceList sorted;
    int index = -1;
    EXPECT_FALSE(sorted.Find(&items[0], index));
    EXPECT_EQ(index, 0);
}

} // namespace

#include "common_lists_test.moc"
