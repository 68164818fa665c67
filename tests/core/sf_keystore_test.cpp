// The key dictionary and reference lists on file: keys and referrers answer the same after a
// save and reopening, changes of references reach the saved dictionary, stored lists naming
// missing rows and damaged stored dictionaries are repaired from the rows, and identifiers and
// key uniqueness hold over several sessions.
#include "record_test_helpers.h"
#include "sf_test_helpers.h"
#include "uDiagnostics.h"
#include "uFakeFileSystem.h"
#include "uSFDataSet_Format.h"
#include "uSFDataSet_FormatTree.h"
#include "uSFDataSet_Tasks.h"
#include "uSFiledHash.h"

#include <QtEndian>
#include <map>
#include <random>
#include <set>

using namespace sfdb_format;

namespace {

const QString kKeysDbPath = QStringLiteral("/db/keys.tvd");

// Items keyed by Code; Expr is a reference expression naming other items' keys.
struct TKeyStoreDb : TSFTestDb {
    TSFShortStringField* Expr;
    TKeyStoreDb()
    {
        Item->SetKeyFields(QStringLiteral("Code"));
        Expr = static_cast<TSFShortStringField*>(
            TSFRowField::CreateNew(Item, sftShortString, rfoData, QStringLiteral("Expr"), {}, 120));
        Expr->SetIsRefCalcExpr(true);
        Ds.DatabaseName = kKeysDbPath;
        Ds.FiledHashSize = TSFDataSet::shsMini;
    }
    TSFRowItem* AddRef(TSFRowItem* parent, const QString& code, const QString& expr, int num)
    {
        TSFRowItem* row = AddItem(parent, code, 0, num);
        SetExpr(row, expr);
        return row;
    }
    void SetExpr(TSFRowItem* row, const QString& expr)
    {
        ASSERT_TRUE(Ds.Edit(row));
        row->SetPropAsString(Expr, expr);
        ASSERT_EQ(Ds.Post(), 0);
    }
    TSFRowItem* Row(const QString& code)
    {
        TSFRowItem* root = Ds.SFRoot();
        for (int i = 0; i < root->Count(); ++i)
            if (root->GetChildren(i)->GetPropAsString(Code) == code)
                return root->GetChildren(i);
        return nullptr;
    }
    QString CodeOf(TSFRowItem* row) { return row ? row->GetPropAsString(Code) : QStringLiteral("<none>"); }
    QStringList Referrers(const QString& key)
    {
        QStringList codes;
        for (TSFRowItem* row : Ds.GetReferList(key))
            codes << CodeOf(row);
        return codes;
    }
};

// The same items in two independent units (a table of their own): reference lists group their
// referrers by unit.
struct TUnitKeyDb : TKeyStoreDb {
    TSFClass* Unit;
    TUnitKeyDb()
    {
        Unit = TSFClass::CreateNew(&Ds, QStringLiteral("Unit"));
        Unit->SetSFClassType(sfctIndependentor);
    }
    // Unit 1 holds A and X (refers to A and Z, which no row bears); unit 2 holds B (refers to A)
    // and Y (refers to B and X).
    void Fill()
    {
        TSFRowItem* root = Open();
        TSFRowItem* first = root->Add(Unit);
        TSFRowItem* second = root->Add(Unit);
        AddRef(first, QStringLiteral("A"), {}, 1);
        AddRef(first, QStringLiteral("X"), QStringLiteral("A.Qty+Z.Qty"), 2);
        AddRef(second, QStringLiteral("B"), QStringLiteral("A.Qty"), 3);
        AddRef(second, QStringLiteral("Y"), QStringLiteral("B.Qty+X.Qty"), 4);
    }
};

// A saved image opened for reading or patching its auxiliary streams.
struct TImage {
    TSStream Source;
    std::unique_ptr<TSDSRecordFile> Main;
    TMainFileInfo Info;
    TSStream Temp {std::make_unique<TSMemoryFile>()};

    explicit TImage(const QByteArray& image)
        : Source(std::make_unique<TSMemoryFile>(image))
        , Main(TSDSRecordFile::CreateOpenFromStream(Source, QString(), false, {}, true))
        , Info(ReadMainFileInfo(*Main))
    {
    }
    bool Has(TOthersRecFileEnum n) const { return Info.OthersRecInfo[n] >= 0; }
    std::unique_ptr<TSDSRecordFile> Load(TOthersRecFileEnum n)
    {
        return LoadFromDataBlock(
            *DataBlockStream(*Main), Info.OthersRecInfo[n], QString(), false, true, Temp);
    }
    void Store(TOthersRecFileEnum n, TSDSRecordFile& file)
    {
        Info.OthersRecInfo[n]
            = StoreToDataBlock(*DataBlockStream(*Main), file, Info.OthersRecInfo[n], false, Temp);
        WriteStreamInfo(*Main, n, Info.OthersRecInfo[n]);
    }
    QByteArray Bytes()
    {
        Main->Flush();
        return Main->Stream()->ReadAllBytes();
    }
};

// One key of a saved dictionary.
struct TFileKey {
    int32_t ItemRecNo = -1;
    int32_t DataRecNo = -1;
    int32_t ListRef = -1;
    std::map<int32_t, std::vector<int32_t>> Groups; // referrer ids by independent ancestor
};

struct TFileDict {
    int32_t Buckets = 0;
    std::map<QString, TFileKey> Keys;
};

std::vector<int32_t> Ints(const QByteArray& bytes, int width)
{
    std::vector<int32_t> values;
    for (qsizetype pos = 0; pos + width <= bytes.size(); pos += width)
        values.push_back(qFromLittleEndian<int32_t>(bytes.constData() + pos));
    return values;
}

QByteArray ReadBlob(TSDSRecordFile& refData, TSDSRecordFile& idx, int32_t ref)
{
    TSStream dest(std::make_unique<TSMemoryFile>());
    refData.ReadBlobData(ref, dest, &idx);
    return dest.ReadAllBytes();
}

// The key dictionary of a saved image.
TFileDict StoredDict(const QByteArray& image)
{
    TImage img(image);
    TFileDict dict;
    if (!img.Has(orfHashItem))
        return dict;
    auto hash = img.Load(orfHashBucket);
    auto items = img.Load(orfHashItem);
    auto refData = img.Load(orfRefData);
    auto idx = img.Load(orfIndex);
    dict.Buckets = hash->Count();
    TFiledHashTable table;
    table.Open(hash.get(), items.get());
    std::vector<std::pair<int32_t, TFiledNameObjRecord>> read;
    table.ForEach([](void* info, int32_t recNo, const TFiledNameObjRecord& item, bool&,
                      bool&) { static_cast<decltype(read)*>(info)->emplace_back(recNo, item); },
        &read);
    for (const auto& [recNo, item] : read) {
        TFileKey& key = dict.Keys[item.Name.Text()];
        key.ItemRecNo = recNo;
        key.DataRecNo = item.DataRecNo();
        key.ListRef = item.RefListRecNo();
        if (key.ListRef < 0)
            continue;
        const std::vector<int32_t> list = Ints(ReadBlob(*refData, *idx, key.ListRef), 4);
        for (size_t i = 0; i + 1 < list.size(); i += 2)
            key.Groups[list[i]] = Ints(ReadBlob(*refData, *idx, list[i + 1]), 4);
    }
    return dict;
}

// Rewrites item `key` of the saved dictionary through `patch`.
QByteArray PatchItem(
    const QByteArray& image, const QString& key, const std::function<void(TFiledNameObjRecord&)>& patch)
{
    const int32_t recNo = StoredDict(image).Keys.at(key).ItemRecNo;
    TImage img(image);
    auto items = img.Load(orfHashItem);
    TFiledNameObjRecord item;
    items->Read(recNo, &item);
    patch(item);
    items->Write(recNo, &item);
    img.Store(orfHashItem, *items);
    return img.Bytes();
}

std::vector<int32_t> Ids(const std::vector<TSFRowItem*>& rows)
{
    std::vector<int32_t> ids;
    for (TSFRowItem* row : rows)
        ids.push_back(row->OrgRecNo());
    return ids;
}

// A task host over the database that answers only what the referrer walk needs.
class TWalkHost final : public ISFTaskHost {
public:
    explicit TWalkHost(TSFDataSet& ds)
        : FDs(ds)
    {
    }
    TCustomSDataSet* TaskDataSet() override { return &FDs; }
    bool HasEditRow() const override { return false; }
    void CancelEditRow() override { }
    int PendingRowWrites() const override { return 0; }
    void WritePendingRows() override { }
    ISFCalcor* Calcor(TSClass*) override { return nullptr; }
    bool IsCalcRoot(TSClass*) override { return false; }
    bool CalcSkipBlank(TSClass*) override { return false; }
    uint16_t ClassId(TSClass*) override { return 0; }

private:
    TSFDataSet& FDs;
};

struct KeyStoreTest : ::testing::Test {
    platform::FakeFileSystem fs;
    platform::ScopedFileSystem scope {fs};

    void SetUp() override { fs.makeDirectories(QStringLiteral("/db")); }

    // Items A and B with rows; X refers to A and B, Y to B and Z (no row).
    static void Fill(TKeyStoreDb& db)
    {
        TSFRowItem* root = db.Open();
        db.AddItem(root, QStringLiteral("A"), 1, 1);
        db.AddItem(root, QStringLiteral("B"), 2, 2);
        db.AddRef(root, QStringLiteral("X"), QStringLiteral("A.Qty+B.Qty"), 3);
        db.AddRef(root, QStringLiteral("Y"), QStringLiteral("B.Qty*Z.Qty"), 4);
    }

    QByteArray Saved() { return *fs.content(kKeysDbPath); }

    // The database's streams live in the work folder "/db/work".
    void InWorkFolder(TKeyStoreDb& db)
    {
        fs.makeDirectories(QStringLiteral("/db/work"));
        db.Ds.Options.Exclude(sfoMemory);
        db.Ds.WorkPath = QStringLiteral("/db/work");
    }
};

} // namespace

TEST_F(KeyStoreTest, KeysAndReferrersAnswerAsBeforeAfterReopening)
{
    std::vector<int64_t> ids;
    {
        TKeyStoreDb db;
        Fill(db);
        for (const char* code : {"A", "B", "X", "Y"})
            ids.push_back(db.Row(QString::fromLatin1(code))->Id64());
        ASSERT_TRUE(db.Ds.Save());
    }
    platform::CollectingDiagnostics diagnostics;
    TKeyStoreDb db;
    db.Ds.Open();
    EXPECT_TRUE(diagnostics.texts().isEmpty()) << diagnostics.texts().join(u'\n').toStdString();
    // Before the rows are loaded the stored dictionary answers; finding a key loads its row.
    EXPECT_EQ(db.Ds.GetNamedObjCount(), 0);
    EXPECT_EQ(db.Ds.GetReferCount(QStringLiteral("A")), 1);
    EXPECT_EQ(db.Ds.GetReferCount(QStringLiteral("Z")), 1);
    EXPECT_EQ(db.Ds.FindObject(QStringLiteral("B"), false), nullptr);
    TSFRowItem* b = db.Ds.FindObject(QStringLiteral("B"), true);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->Id64(), ids[1]);
    db.Ds.LoadAllStubs();
    EXPECT_EQ(db.Ds.GetNamedObjCount(), 5); // A, B, X, Y and the referred Z
    for (const char* code : {"A", "B", "X", "Y"})
        EXPECT_EQ(db.Ds.FindObject(QString::fromLatin1(code), false), db.Row(QString::fromLatin1(code)))
            << code;
    EXPECT_EQ(db.Ds.FindObject(QStringLiteral("Z"), false), nullptr);
    EXPECT_EQ(db.Referrers(QStringLiteral("A")), QStringList {"X"});
    EXPECT_EQ(db.Referrers(QStringLiteral("B")), (QStringList {"X", "Y"}));
    EXPECT_EQ(db.Referrers(QStringLiteral("Z")), QStringList {"Y"});
    EXPECT_EQ(db.Row(QStringLiteral("Y"))->Id64(), ids[3]);

    // The task queues' referrer walk goes through the same lists.
    TWalkHost host(db.Ds);
    QStringList walked;
    host.ForEachReferrer(db.Row(QStringLiteral("B")),
        [&](TSBaseRowItem* row) { walked << db.CodeOf(static_cast<TSFRowItem*>(row)); });
    EXPECT_EQ(walked, (QStringList {"X", "Y"}));

    // The stored dictionary: every key with its row, its item named from the row's OrgData
    // record, referrers by independent ancestor (the root here), the requested bucket count.
    const TFileDict dict = StoredDict(Saved());
    EXPECT_EQ(dict.Buckets, 1009);
    ASSERT_EQ(dict.Keys.size(), 5u);
    const int32_t root = db.Ds.SFRoot()->OrgRecNo();
    EXPECT_EQ(dict.Keys.at("B").DataRecNo, db.Row(QStringLiteral("B"))->OrgRecNo());
    EXPECT_EQ(
        dict.Keys.at("B").Groups.at(root), Ids({db.Row(QStringLiteral("X")), db.Row(QStringLiteral("Y"))}));
    EXPECT_EQ(dict.Keys.at("Z").DataRecNo, -1);
    EXPECT_GE(dict.Keys.at("A").ListRef, 0);
    EXPECT_EQ(dict.Keys.at("X").ListRef, -1); // nobody refers to X
    TImage img(Saved());
    auto orgData = img.Load(orfOrgData);
    EXPECT_EQ(ReadOrgDataRec(*orgData, db.Row(QStringLiteral("A"))->OrgRecNo()).HashItemRecNo,
        dict.Keys.at("A").ItemRecNo);
    EXPECT_EQ(ReadOrgDataRec(*orgData, root).HashItemRecNo, -1);

    // Opening changed nothing: a save has nothing to write.
    EXPECT_EQ(db.Ds.SaveToDatabase(), TSFDataSet::TSaveResult::NothingToSave);
    EXPECT_EQ(TSFDataSet::FiledHashBucketCount(TSFDataSet::shsMedium), 400009);
    EXPECT_EQ(TSFDataSet().FiledHashSize, TSFDataSet::shsMedium);
}

// 'A;B' becomes 'B;C' and then nothing, each step saved and reopened: A (no row) leaves with
// its last referrer, in memory and on file; C comes; B keeps its one referrer throughout.
TEST_F(KeyStoreTest, ChangedReferencesReachTheSavedDictionary)
{
    struct Step {
        const char* expr;
        QStringList keys; // stored keys after the save
        int aRefs, bRefs, cRefs;
    };
    const Step steps[] = {
        {"A.Qty+B.Qty", {"A", "B", "X"}, 1, 1, 0},
        {"B.Qty+C.Qty", {"B", "C", "X"}, 0, 1, 1},
        {"1", {"X"}, 0, 0, 0},
    };
    {
        TKeyStoreDb db;
        db.Open();
        db.AddItem(db.Ds.SFRoot(), QStringLiteral("X"));
        ASSERT_TRUE(db.Ds.Save());
    }
    for (const Step& step : steps) {
        SCOPED_TRACE(step.expr);
        TKeyStoreDb db;
        db.Ds.Open();
        db.SetExpr(db.Row(QStringLiteral("X")), QString::fromLatin1(step.expr));
        db.Ds.LoadAllStubs();
        EXPECT_EQ(db.Ds.GetNamedObjCount(), step.keys.size());
        ASSERT_TRUE(db.Ds.Save());
        QStringList stored;
        for (const auto& [key, entry] : StoredDict(Saved()).Keys)
            stored << key;
        EXPECT_EQ(stored, step.keys);
        db.Ds.Close();
        db.Ds.Open();
        EXPECT_EQ(db.Ds.GetReferCount(QStringLiteral("A")), step.aRefs); // from the file
        db.Ds.LoadAllStubs();
        EXPECT_EQ(db.Ds.GetNamedObjCount(), step.keys.size());
        EXPECT_EQ(db.Ds.GetReferCount(QStringLiteral("A")), step.aRefs);
        EXPECT_EQ(db.Ds.GetReferCount(QStringLiteral("B")), step.bRefs);
        EXPECT_EQ(db.Ds.GetReferCount(QStringLiteral("C")), step.cRefs);
    }
}

// Keys alike in their first characters, one the start of another, of other scripts: the items are
// stored in the order of the keys' texts, and every keyed row's OrgData record names its own item,
// whether the save writes the dictionary or finds it unchanged, in the session that wrote it or
// after reopening; the keys R's expression names, a Chinese one among them, answer R as referrer.
TEST_F(KeyStoreTest, ItemsFollowTheKeysOrderAndEveryKeyedRowNamesItsItem)
{
    const QStringList codes {QStringLiteral("abcd1"), QStringLiteral("abcd0"), QStringLiteral("abcd"),
        QStringLiteral("abc"), QStringLiteral("ab"), QStringLiteral("Ab"), QStringLiteral("b"),
        QStringLiteral("abcdefgh2"), QStringLiteral("abcdefgh1"), QStringLiteral("abcdefgh"),
        QStringLiteral("项目乙"), QStringLiteral("项目甲"), QStringLiteral("项目"), QStringLiteral("项"),
        QStringLiteral("R")};
    const auto check = [&](TKeyStoreDb& db) {
        const TFileDict dict = StoredDict(Saved());
        ASSERT_EQ(dict.Keys.size(), size_t(codes.size()));
        TImage img(Saved());
        auto orgData = img.Load(orfOrgData);
        int32_t previous = -1;
        for (const auto& [key, stored] : dict.Keys) { // in the order of the texts' UTF-16 units
            SCOPED_TRACE(key.toStdString());
            EXPECT_GT(stored.ItemRecNo, previous);
            previous = stored.ItemRecNo;
            TSFRowItem* row = db.Row(key);
            ASSERT_NE(row, nullptr);
            EXPECT_EQ(stored.DataRecNo, row->OrgRecNo());
            EXPECT_EQ(ReadOrgDataRec(*orgData, row->OrgRecNo()).HashItemRecNo, stored.ItemRecNo);
            EXPECT_TRUE(db.Ds.RowKeyOnFile(row));
        }
        for (const char* key : {"abc", "b", "项"})
            EXPECT_EQ(db.Referrers(QString::fromUtf8(key)), QStringList {QStringLiteral("R")}) << key;
    };
    {
        TKeyStoreDb db;
        TSFRowItem* root = db.Open();
        for (const QString& code : codes)
            db.AddRef(root, code, code == u"R" ? QStringLiteral("abc.Qty+b.Qty*项.Qty") : QString(), 1);
        ASSERT_TRUE(db.Ds.Save());
        SCOPED_TRACE("written");
        check(db);
        // A value that no key or reference is made of: the dictionary on file stays as it is.
        const QByteArray before = Saved();
        db.SetExpr(db.Row(QStringLiteral("b")), QStringLiteral("2"));
        ASSERT_EQ(db.Ds.SaveToDatabase(), TSFDataSet::TSaveResult::Saved);
        EXPECT_FALSE(Saved() == before);
        EXPECT_EQ(StoredDict(Saved()).Keys.at("ab").ItemRecNo, StoredDict(before).Keys.at("ab").ItemRecNo);
        SCOPED_TRACE("unchanged in the session that wrote it");
        check(db);
    }
    TKeyStoreDb db;
    db.Ds.Open();
    db.Ds.LoadAllStubs();
    db.SetExpr(db.Row(QStringLiteral("ab")), QStringLiteral("3"));
    ASSERT_EQ(db.Ds.SaveToDatabase(), TSFDataSet::TSaveResult::Saved);
    SCOPED_TRACE("unchanged after reopening");
    check(db);
    // A key entered after the save is not on file until the next one.
    TSFRowItem* added = db.AddItem(db.Ds.SFRoot(), QStringLiteral("abcd2"), 0, 99);
    EXPECT_FALSE(db.Ds.RowKeyOnFile(added));
    ASSERT_EQ(db.Ds.SaveToDatabase(), TSFDataSet::TSaveResult::Saved);
    EXPECT_TRUE(db.Ds.RowKeyOnFile(added));
    EXPECT_TRUE(db.Ds.RowKeyOnFile(db.Row(QStringLiteral("abcd1"))));
}

// X is cut out of the stored row tree: its id in A's stored list names no row. Opening drops
// it with a diagnostic, and the next save stores the list without it.
TEST_F(KeyStoreTest, DanglingReferrerIdIsDroppedWithDiagnostic)
{
    int32_t xId = -1;
    {
        TKeyStoreDb db;
        TSFRowItem* root = db.Open();
        TSFRowItem* a = db.AddItem(root, QStringLiteral("A"), 0, 1);
        db.AddRef(root, QStringLiteral("X"), QStringLiteral("A.Qty"), 2);
        db.AddRef(root, QStringLiteral("Y"), QStringLiteral("A.Qty"), 3);
        ASSERT_TRUE(db.Ds.Save());
        db.Ds.Close();
        db.Ds.Open();
        a = db.Row(QStringLiteral("A"));
        xId = db.Row(QStringLiteral("X"))->OrgRecNo();
        TImage img(Saved());
        auto orgData = img.Load(orfOrgData);
        TOrgDataRec rec = ReadOrgDataRec(*orgData, a->OrgRecNo());
        rec.NextRecNo = db.Row(QStringLiteral("Y"))->OrgRecNo();
        WriteOrgDataRec(*orgData, a->OrgRecNo(), rec);
        orgData->Delete(xId); // a live record no link reaches would be refused as damage
        img.Store(orfOrgData, *orgData);
        db.Ds.Close();
        fs.setContent(kKeysDbPath, img.Bytes());
    }
    {
        platform::CollectingDiagnostics diagnostics;
        TKeyStoreDb db;
        db.Ds.Open();
        EXPECT_EQ(db.Row(QStringLiteral("X")), nullptr);
        // Both X's key (its row is gone) and A's list (X referred to it) named the missing row.
        const QString texts = diagnostics.texts().join(u'\n');
        EXPECT_EQ(diagnostics.texts().size(), 2) << texts.toStdString();
        EXPECT_TRUE(texts.contains(QStringLiteral("Key \"X\" names row %1").arg(xId))) << texts.toStdString();
        EXPECT_TRUE(texts.contains(QStringLiteral("key \"A\" names row %1").arg(xId))) << texts.toStdString();
        EXPECT_EQ(db.Referrers(QStringLiteral("A")), QStringList {"Y"});
        EXPECT_EQ(db.Ds.SaveToDatabase(), TSFDataSet::TSaveResult::Saved);
    }
    platform::CollectingDiagnostics diagnostics;
    TKeyStoreDb db;
    db.Ds.Open();
    EXPECT_TRUE(diagnostics.texts().isEmpty());
    EXPECT_EQ(db.Referrers(QStringLiteral("A")), QStringList {"Y"});
    const TFileDict dict = StoredDict(Saved());
    EXPECT_EQ(dict.Keys.count("X"), 0u);
    EXPECT_EQ(dict.Keys.at("A").Groups.begin()->second, Ids({db.Row(QStringLiteral("Y"))}));
}

// Damage of each part of the stored dictionary: the open goes on, reports it, and answers
// from the rows; the next save writes a sound dictionary that reopens without a word.
TEST_F(KeyStoreTest, DamagedDictionaryIsRebuiltFromTheRows)
{
    {
        TKeyStoreDb db;
        Fill(db);
        ASSERT_TRUE(db.Ds.Save());
    }
    const QByteArray good = Saved();
    const TFileDict dict = StoredDict(good);
    struct Case {
        const char* what;
        std::function<QByteArray()> damage;
        const char* reported;
    };
    const Case cases[] = {
        {"list reference names no blob",
            [&] {
                return PatchItem(good, "A", [](TFiledNameObjRecord& item) { item.SetRefListRecNo(7777); });
            },
            "Damaged Database File:RefData!"},
        {"list length not a multiple of an entry",
            [&] {
                TImage img(good);
                auto refData = img.Load(orfRefData);
                auto idx = img.Load(orfIndex);
                TSStream five(std::make_unique<TSMemoryFile>(QByteArray(5, '\1')));
                const int32_t ref = refData->WriteBlobData(five, 5, -1, idx.get());
                img.Store(orfRefData, *refData);
                img.Store(orfIndex, *idx);
                return PatchItem(
                    img.Bytes(), "B", [ref](TFiledNameObjRecord& item) { item.SetRefListRecNo(ref); });
            },
            "Damaged Database File:RefData!"},
        {"two keys share one list",
            [&] {
                const int32_t shared = dict.Keys.at("A").ListRef;
                return PatchItem(
                    good, "B", [shared](TFiledNameObjRecord& item) { item.SetRefListRecNo(shared); });
            },
            "is used twice"},
        {"bucket names no item",
            [&] {
                TImage img(good);
                auto hash = img.Load(orfHashBucket);
                uint8_t word[4];
                for (int32_t i = 0; i < hash->Count(); ++i) {
                    hash->Read(i, word);
                    if (qFromLittleEndian<int32_t>(word) >= 0) {
                        qToLittleEndian<int32_t>(9999, word);
                        hash->Write(i, word);
                    }
                }
                img.Store(orfHashBucket, *hash);
                return img.Bytes();
            },
            "Damaged Database File:HashItem!\rBad File Record Link."},
        {"a key stored twice",
            [&] {
                return PatchItem(good, "B", [](TFiledNameObjRecord& item) {
                    item.Name = TObjName::FromKey(QStringLiteral("A"));
                });
            },
            "repeats or lacks its key"},
        {"item names another row",
            [&] {
                const int32_t other = dict.Keys.at("B").DataRecNo;
                return PatchItem(good, "A", [other](TFiledNameObjRecord& item) { item.SetDataRecNo(other); });
            },
            "differs from the rows"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs.setContent(kKeysDbPath, c.damage());
        {
            platform::CollectingDiagnostics diagnostics;
            TKeyStoreDb db;
            db.Ds.Open();
            ASSERT_EQ(diagnostics.texts().size(), 1);
            EXPECT_TRUE(diagnostics.texts()[0].contains(QString::fromUtf8(c.reported)))
                << diagnostics.texts()[0].toStdString();
            EXPECT_EQ(db.CodeOf(db.Ds.FindObject(QStringLiteral("A"), false)), QStringLiteral("A"));
            EXPECT_EQ(db.Referrers(QStringLiteral("B")), (QStringList {"X", "Y"}));
            EXPECT_EQ(db.Ds.SaveToDatabase(), TSFDataSet::TSaveResult::Saved);
        }
        platform::CollectingDiagnostics diagnostics;
        TKeyStoreDb db;
        db.Ds.Open();
        EXPECT_TRUE(diagnostics.texts().isEmpty());
        EXPECT_EQ(db.Referrers(QStringLiteral("Z")), QStringList {"Y"});
        EXPECT_EQ(StoredDict(Saved()).Keys.size(), 5u);
    }
}

// Save, reopen, edit, save, reopen: identifiers stay, and keys stay unique in each session.
TEST_F(KeyStoreTest, IdsStableAndKeysUniqueOverSessions)
{
    std::map<QString, int64_t> ids;
    const auto expectIdsAndUniqueKey = [&](TKeyStoreDb& db, const QString& duplicate) {
        for (const auto& [code, id64] : ids)
            EXPECT_EQ(db.Row(code) ? db.Row(code)->Id64() : -1, id64) << code.toStdString();
        TSFRowItem* row = db.Ds.SFRoot()->Add(db.Item);
        ASSERT_TRUE(db.Ds.Edit(row));
        row->SetPropAsString(db.Code, duplicate);
        EXPECT_EQ(db.Ds.TryPost(), sfpKeyViolation);
        db.Ds.SFRoot()->DeleteItem(db.Ds.SFRoot()->IndexOfItem(row));
    };
    {
        TKeyStoreDb db;
        Fill(db);
        for (const char* code : {"A", "B", "X", "Y"})
            ids[QString::fromLatin1(code)] = db.Row(QString::fromLatin1(code))->Id64();
        ASSERT_TRUE(db.Ds.Save());
    }
    {
        TKeyStoreDb db;
        db.Ds.Open();
        expectIdsAndUniqueKey(db, QStringLiteral("A"));
        TSFRowItem* z = db.AddItem(db.Ds.SFRoot(), QStringLiteral("Z"), 0, 5);
        ids[QStringLiteral("Z")] = z->Id64();
        EXPECT_EQ(db.Ds.FindObject(QStringLiteral("Z"), false), z); // the referred key took its row
        // Y, which refers to Z, is told through the task queues; a save waits for them.
        EXPECT_EQ(db.Ds.SaveToDatabase(), TSFDataSet::TSaveResult::RefusedPendingWork);
        ASSERT_TRUE(db.Ds.ProcessTasks());
        ASSERT_TRUE(db.Ds.Save());
    }
    TKeyStoreDb db;
    db.Ds.Open();
    expectIdsAndUniqueKey(db, QStringLiteral("Z"));
    EXPECT_EQ(db.Ds.FindObject(QStringLiteral("Z"), false), db.Row(QStringLiteral("Z")));
    EXPECT_EQ(db.Referrers(QStringLiteral("Z")), QStringList {"Y"});
}

// A database whose streams live in the work folder: the rewritten dictionary streams are work
// files too, and a second rewrite (old lists freed, new ones written) reopens as sound.
TEST_F(KeyStoreTest, WorkFolderDatabaseRewritesItsDictionary)
{
    const auto inWorkFolder = [this](TKeyStoreDb& db) { InWorkFolder(db); };
    {
        TKeyStoreDb db;
        inWorkFolder(db);
        Fill(db);
        ASSERT_TRUE(db.Ds.Save());
    }
    for (const char* expr : {"A.Qty+Z.Qty", "B.Qty"}) {
        SCOPED_TRACE(expr);
        platform::CollectingDiagnostics diagnostics;
        TKeyStoreDb db;
        inWorkFolder(db);
        db.Ds.Open();
        EXPECT_TRUE(diagnostics.texts().isEmpty()) << diagnostics.texts().join(u'\n').toStdString();
        db.SetExpr(db.Row(QStringLiteral("Y")), QString::fromLatin1(expr));
        ASSERT_TRUE(db.Ds.Save());
    }
    platform::CollectingDiagnostics diagnostics;
    TKeyStoreDb db;
    inWorkFolder(db);
    db.Ds.Open();
    EXPECT_TRUE(diagnostics.texts().isEmpty());
    EXPECT_EQ(db.Referrers(QStringLiteral("B")), (QStringList {"X", "Y"}));
    EXPECT_EQ(db.Referrers(QStringLiteral("A")), QStringList {"X"});
    db.Ds.LoadAllStubs();
    EXPECT_EQ(db.Ds.GetNamedObjCount(), 4); // Z left with its last referrer
}

// A dictionary of a thousand keys, each referred to by the next row, in a database whose streams
// live in the work folder: the save writes the dictionary's streams (buckets, items, reference
// lists and their index) in a few large writes rather than one a record, and the reopened
// database answers keys and referrers from the stored dictionary before the rows are loaded.
TEST_F(KeyStoreTest, AWorkFolderDictionaryIsWrittenInFewLargeWrites)
{
    constexpr int kKeys = 1000;
    const auto key = [](int i) { return QStringLiteral("K%1").arg(i); };
    {
        TKeyStoreDb db;
        InWorkFolder(db);
        TSFRowItem* root = db.Open();
        for (int i = 0; i < kKeys; ++i)
            db.AddRef(root, key(i), i > 0 ? key(i - 1) + QStringLiteral(".Qty+1") : QString(), i);
        const int before = fs.writeCount();
        ASSERT_TRUE(db.Ds.Save());
        EXPECT_LT(fs.writeCount() - before, 50);
    }
    platform::CollectingDiagnostics diagnostics;
    TKeyStoreDb db;
    InWorkFolder(db);
    db.Ds.Open();
    EXPECT_TRUE(diagnostics.texts().isEmpty()) << diagnostics.texts().join(u'\n').toStdString();
    EXPECT_EQ(db.Ds.GetNamedObjCount(), 0);
    for (int i : {0, 500, kKeys - 2})
        EXPECT_EQ(db.Ds.GetReferCount(key(i)), 1) << i;
    EXPECT_EQ(db.Ds.GetReferCount(key(kKeys - 1)), 0);
    EXPECT_EQ(db.Referrers(key(500)), QStringList {key(501)});
    EXPECT_EQ(db.CodeOf(db.Ds.FindObject(key(700), true)), key(700));
    EXPECT_EQ(db.Ds.SaveToDatabase(), TSFDataSet::TSaveResult::NothingToSave);
}

// A file as the former save wrote it (tests/data/core/save/keys_two_units.tvd): a save of the same
// rows writes the same bytes, so the dictionary's format is kept; the file opens with every key
// and referrer, from the stored dictionary before the rows load and from the rows after; and an
// edit saved over it reopens.
TEST_F(KeyStoreTest, FilesOfTheFormerSaveOpenAndSaveTheSame)
{
    const recordtest::FixedKeySeed seed(12345); // the one drawn part of the format
    const QString golden = QStringLiteral("keys_two_units.tvd");
    {
        TUnitKeyDb db;
        db.Fill();
        ASSERT_TRUE(db.Ds.Save());
        WriteSaveGoldenIfAsked(golden, Saved());
    }
    const QByteArray former = SaveGolden(golden);
    ASSERT_FALSE(former.isEmpty());
    EXPECT_TRUE(Saved() == former) << "the dictionary is not written as the former save wrote it";
    fs.setContent(kKeysDbPath, former);
    platform::CollectingDiagnostics diagnostics;
    {
        TUnitKeyDb db;
        db.Ds.Open();
        EXPECT_EQ(db.Ds.GetReferCount(QStringLiteral("A")), 2);
        EXPECT_EQ(db.Ds.GetReferCount(QStringLiteral("Z")), 1);
        EXPECT_EQ(db.Referrers(QStringLiteral("A")), (QStringList {"X", "B"})); // unit 1, then unit 2
        db.Ds.LoadAllStubs();
        EXPECT_EQ(db.Ds.GetNamedObjCount(), 5);
        EXPECT_EQ(db.Referrers(QStringLiteral("X")), QStringList {"Y"});
        TSFRowItem* y = db.Ds.FindObject(QStringLiteral("Y"), true);
        ASSERT_NE(y, nullptr);
        db.SetExpr(y, QStringLiteral("A.Qty"));
        db.Ds.ProcessTasks();
        ASSERT_EQ(db.Ds.SaveToDatabase(), TSFDataSet::TSaveResult::Saved);
    }
    TUnitKeyDb db;
    db.Ds.Open();
    EXPECT_EQ(db.Referrers(QStringLiteral("A")), (QStringList {"X", "B", "Y"}));
    EXPECT_EQ(db.Ds.GetReferCount(QStringLiteral("X")), 0);
    EXPECT_TRUE(diagnostics.texts().isEmpty()) << diagnostics.texts().join(u'\n').toStdString();
}

// Random sessions of adding, renaming and deleting keyed rows and changing what their
// expressions refer to, saved every few steps, now and then reopened: after each save the
// dictionary on file is what the rows make it (each key's row, its referrers, items in the order
// of the texts), every keyed row's key is on file, and a reopened database answers every key's
// referrers from the stored dictionary before its rows load. Half the runs keep their streams in
// the work folder, where a save writes the rewritten dictionary's streams as work files.
// TENVORA_KEYSTORE_STEPS sets the steps per seed (default 60), TENVORA_KEYSTORE_SEED one seed.
TEST_F(KeyStoreTest, SavedDictionaryFollowsRandomEditsOverSessions)
{
    const int stepsPerSeed = qEnvironmentVariableIsSet("TENVORA_KEYSTORE_STEPS")
        ? std::max(1, qEnvironmentVariableIntValue("TENVORA_KEYSTORE_STEPS"))
        : 60;
    const std::vector<uint32_t> seeds = qEnvironmentVariableIsSet("TENVORA_KEYSTORE_SEED")
        ? std::vector<uint32_t> {uint32_t(qEnvironmentVariableIntValue("TENVORA_KEYSTORE_SEED"))}
        : std::vector<uint32_t> {1, 2, 3};
    // Codes of at most ten UTF-16 units, alike in their first few; an expression names those
    // whose characters after the first are ASCII (a name goes on over ASCII characters only).
    QStringList pool, named;
    for (const char* head : {"a", "ab", "abcdefgh", "A", "项目", "项"})
        for (int i = 0; i < 6; ++i) {
            pool << QString::fromUtf8(head) + QString::number(i * 7);
            if (qstrcmp(head, "项目") != 0)
                named << pool.back();
        }
    for (uint32_t seed : seeds) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        if (fs.exists(kKeysDbPath))
            fs.remove(kKeysDbPath);
        std::mt19937 random(seed);
        const bool workFolder = seed % 2 == 0;
        std::map<QString, QStringList> model; // the code of each row -> the keys its expression names
        QStringList log; // the steps so far, told when a check fails
        auto db = std::make_unique<TKeyStoreDb>();
        if (workFolder)
            InWorkFolder(*db);
        db->Open();
        const auto pick
            = [&](const QStringList& from) { return from[int(random() % uint32_t(from.size()))]; };
        const auto unused = [&] {
            QStringList free;
            for (const QString& code : pool)
                if (!model.count(code))
                    free << code;
            return free;
        };
        const auto exprNaming = [&](const QString& self) {
            QStringList keys, terms;
            for (int n = int(random() % 4); n > 0; --n) {
                const QString code = pick(named);
                if (code != self && !keys.contains(code)) {
                    keys << code;
                    terms << code + QStringLiteral(".Qty");
                }
            }
            return std::pair {keys, terms.join(u'+')};
        };
        const auto check = [&](const char* when) {
            SCOPED_TRACE(
                testing::Message() << when << " after: " << log.join(QStringLiteral("; ")).toStdString());
            const TFileDict dict = StoredDict(Saved());
            std::map<QString, std::set<int32_t>> referrers;
            for (const auto& [code, keys] : model)
                for (const QString& key : keys)
                    referrers[key].insert(db->Row(code)->OrgRecNo());
            std::set<QString> keys;
            for (const auto& [code, refs] : model)
                keys.insert(code);
            for (const auto& [key, ids] : referrers)
                keys.insert(key);
            ASSERT_EQ(dict.Keys.size(), keys.size());
            int32_t previous = -1;
            for (const auto& [key, stored] : dict.Keys) {
                SCOPED_TRACE(key.toStdString());
                ASSERT_TRUE(keys.count(key));
                EXPECT_GT(stored.ItemRecNo, previous);
                previous = stored.ItemRecNo;
                TSFRowItem* row = model.count(key) ? db->Row(key) : nullptr;
                EXPECT_EQ(stored.DataRecNo, row ? row->OrgRecNo() : -1);
                if (row)
                    EXPECT_TRUE(db->Ds.RowKeyOnFile(row));
                std::set<int32_t> onFile;
                for (const auto& [independor, ids] : stored.Groups)
                    onFile.insert(ids.begin(), ids.end());
                EXPECT_EQ(onFile, referrers[key]);
            }
        };
        const auto save = [&] {
            ASSERT_TRUE(db->Ds.ProcessTasks());
            ASSERT_NE(db->Ds.SaveToDatabase(), TSFDataSet::TSaveResult::RefusedPendingWork);
        };
        for (int step = 0; step < stepsPerSeed; ++step) {
            const QStringList free = unused();
            const QStringList codes = [&] {
                QStringList list;
                for (const auto& [code, refs] : model)
                    list << code;
                return list;
            }();
            const uint32_t op = random() % 10;
            if ((op < 4 || codes.isEmpty()) && !free.isEmpty()) {
                const QString code = pick(free);
                const auto [named, expr] = exprNaming(code);
                db->AddRef(db->Ds.SFRoot(), code, expr, step);
                model[code] = named;
                log << QStringLiteral("add %1 = %2").arg(code, expr);
            } else if (op < 7 && !codes.isEmpty()) {
                const QString code = pick(codes);
                const auto [named, expr] = exprNaming(code);
                db->SetExpr(db->Row(code), expr);
                model[code] = named;
                log << QStringLiteral("set %1 = %2").arg(code, expr);
            } else if (op < 8 && !codes.isEmpty() && !free.isEmpty()) {
                const QString from = pick(codes), to = pick(free);
                TSFRowItem* row = db->Row(from);
                ASSERT_TRUE(db->Ds.Edit(row));
                row->SetPropAsString(db->Code, to);
                ASSERT_EQ(db->Ds.Post(), 0);
                model[to] = model[from];
                model.erase(from);
                log << QStringLiteral("rename %1 to %2").arg(from, to);
            } else if (!codes.isEmpty()) {
                const QString code = pick(codes);
                TSFRowItem* root = db->Ds.SFRoot();
                root->DeleteItem(root->IndexOfItem(db->Row(code)));
                model.erase(code);
                log << QStringLiteral("delete %1").arg(code);
            }
            if (step % 5 != 4)
                continue;
            save();
            log << QStringLiteral("save");
            check("saved");
            if (random() % 3 != 0)
                continue;
            db = std::make_unique<TKeyStoreDb>();
            if (workFolder)
                InWorkFolder(*db);
            db->Ds.Open();
            log << QStringLiteral("reopen");
            for (const QString& key : pool) {
                int count = 0;
                for (const auto& [code, refs] : model)
                    count += refs.contains(key);
                EXPECT_EQ(db->Ds.GetReferCount(key), count)
                    << key.toStdString() << " after " << log.join(QStringLiteral("; ")).toStdString();
            }
            db->Ds.LoadAllStubs();
            check("reopened");
        }
    }
}
