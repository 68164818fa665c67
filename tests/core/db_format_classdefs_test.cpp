// Stored class definitions against declared ones (check, drop, grow, new fields, refusals), the
// round trip between in-memory definitions and stored descriptors, and the bounded OrgData walks.
#include "dataset_test_helpers.h"
#include "record_test_helpers.h"
#include "uSFDataSet_FormatClassDefs.h"
#include "uSFDataSet_FormatTree.h"

using namespace sfdb_format;
using namespace recordtest;

namespace {

// Field describes the declared side and Desc the stored side of a comparison. An empty def means
// that the field has no default of its own.
TCurrentFieldDef Field(const char* name, uint16_t type, uint16_t size, QByteArray def = {})
{
    TCurrentFieldDef f;
    f.FieldName = QString::fromLatin1(name);
    f.DataType = type;
    f.DataSize = size;
    f.DefaultBytes = std::move(def);
    return f;
}

TFldDesc Desc(const char* name, uint16_t type, uint16_t size)
{
    TFldDesc d;
    d.FldName = QString::fromLatin1(name);
    d.DataType = type;
    d.DataSize = size;
    return d;
}

TStoredClass Stored(const char* name, uint16_t id, uint8_t type = 0, const char* keys = "")
{
    TStoredClass s;
    // Directory records count from 0 and class ids from 1, so id must be at least 1.
    s.RecNo = id - 1;
    s.Rec.DefName = QString::fromLatin1(name);
    s.Rec.ClassId = id;
    s.Rec.SFClassType = type;
    s.Rec.KeyFields = QString::fromLatin1(keys);
    return s;
}

// The stored descriptors of an "Item" class: built-in, Code (short string of 4), Qty (integer),
// Note (short string of 2).
TFldDescs StoredItem()
{
    // A short string takes 2 length bytes plus 2 per character: 4 characters make 10 bytes and 2
    // make 6. With the built-in part the record is 12 + 10 + 4 + 6 = 32 bytes long.
    return {Desc("__BuildInField", 1, 12), Desc("Code", sftShortString, 10), Desc("Qty", sftInteger, 4),
        Desc("Note", sftShortString, 6)};
}

int32_t Sum(const TFldDescs& descs)
{
    int32_t n = 0;
    for (const TFldDesc& d : descs)
        n += d.DataSize;
    return n;
}

std::vector<TClassDefLoad> Load(const TCurrentClassDef& cls, const TFldDescs& stored, bool enableDrop,
    bool readOnlyUnpacked = false, TStoredClass rec = Stored("Item", 1))
{
    // The callback reports the sum of the descriptor sizes as the record length, so the length
    // check passes and a test sees only the mismatch it sets up. A wrong length needs a direct
    // call to LoadClassDefs.
    return LoadClassDefs(
        {rec}, {cls},
        [&](const TStoredClass&, int, int32_t& dataLen) {
            dataLen = Sum(stored);
            return stored;
        },
        enableDrop, readOnlyUnpacked);
}

TCurrentClassDef Item(std::vector<TCurrentFieldDef> fields)
{
    TCurrentClassDef c;
    c.DefName = QStringLiteral("Item");
    c.Fields = std::move(fields);
    return c;
}

} // namespace

TEST(DbFormatClassDefs, MatchingClassNeedsNothing)
{
    // The built-in descriptor needs no declared counterpart, and it does not show up in the stored
    // field order either.
    const auto loads = Load(Item({Field("Qty", sftInteger, 4), Field("Code", sftShortString, 10),
                                Field("Note", sftShortString, 6)}),
        StoredItem(), false);
    ASSERT_EQ(loads.size(), 1u);
    EXPECT_FALSE(loads[0].NeedsUpgrade());
    EXPECT_FALSE(loads[0].DirectoryChanged);
    // The declared order differs: the stored order wins.
    EXPECT_EQ(loads[0].StoredFieldOrder, (QStringList {"Code", "Qty", "Note"}));
}

TEST(DbFormatClassDefs, GrownDroppedAndNewFieldsArePlanned)
{
    const QByteArray flagDefault("\x01", 1);
    const auto loads
        = Load(Item({Field("Code", sftShortString, 18), Field("Note", sftShortString, 6),
                   Field("Flag", sftBoolean, 1, flagDefault), Field("Memo", sftBlob, 4, "\x07\x07\x07\x07")}),
            StoredItem(), true);
    const TClassDefLoad& plan = loads.at(0);
    ASSERT_EQ(plan.Upgrades.size(), 2u);
    // Shift is the offset in the stored record, not yet moved by earlier changes: Code starts at
    // 12 after the built-in part, and Qty at 12 + 10 = 22 although Code will have grown by then.
    // SizeDiff is new size minus old: 18 - 10 = 8 for Code, 0 - 4 for the dropped Qty. Note is
    // unchanged and has no entry.
    EXPECT_EQ(plan.Upgrades[0].Shift, 12); // Code grows by 8
    EXPECT_EQ(plan.Upgrades[0].OrigSize, 10);
    EXPECT_EQ(plan.Upgrades[0].SizeDiff, 8);
    EXPECT_EQ(plan.Upgrades[1].Shift, 22); // Qty dropped
    EXPECT_EQ(plan.Upgrades[1].SizeDiff, -4);
    // New fields: Flag with its default, the blob field with zeros whatever its default says.
    EXPECT_EQ(plan.AppendedDefaults, QByteArray("\x01\x00\x00\x00\x00", 5));

    // The copy: every record carries the new layout.
    auto old = MemoryFile({12, 10, 4, 6});
    // Code holds the two characters "ab" as UTF-16, and the c bytes are leftovers behind the text.
    // They must arrive unchanged, since the copy moves whole fields without looking into them.
    QByteArray rec = QByteArray(12, 'B')
        + QByteArray("\x02\x00"
                     "a\0b\0"
                     "cccc",
            10)
        + QByteArray("QQQQ") + QByteArray("NNNNNN");
    old->Add(rec.constData());
    old->Flush();
    // Flag carries no default in this definition, so the 1 expected at the end of the record can
    // only come from the plan's AppendedDefaults.
    TCurrentClassDef cls = Item({Field("Code", sftShortString, 18), Field("Note", sftShortString, 6),
        Field("Flag", sftBoolean, 1), Field("Memo", sftBlob, 4)});
    auto upgraded = UpgradeClassStream(*old, ClassStreamDescs(cls), plan, QString(), false, true);
    EXPECT_EQ(upgraded->DataLength(), 12 + 18 + 6 + 1 + 4);
    EXPECT_EQ(ReadRecord(*upgraded, 0),
        QByteArray(12, 'B')
            + QByteArray("\x02\x00"
                         "a\0b\0"
                         "cccc",
                10)
            + QByteArray(8, 0) + QByteArray("NNNNNN") + QByteArray("\x01\x00\x00\x00\x00", 5));
}

TEST(DbFormatClassDefs, MismatchesAreUnRecognized)
{
    const QString heading = QStringLiteral("文件格式不可识别，软件可能需要升级！\r\r");
    // The size in the text is the stored one, 10, even where the declared field has another.
    const QString codeProblem = heading + FieldProblemText("Item", "Code", 10);
    struct Case {
        const char* what;
        TCurrentClassDef cls;
        bool enableDrop;
        QString expected;
    };
    TCurrentFieldDef inactive = Field("Code", sftShortString, 10);
    inactive.Active = false;
    TCurrentClassDef inactiveClass = Item({});
    inactiveClass.Active = false;
    const TCurrentFieldDef qty = Field("Qty", sftInteger, 4);
    const TCurrentFieldDef note = Field("Note", sftShortString, 6);
    // Only a field that is wholly absent may be dropped: another type or an inactive field is
    // refused although dropping is enabled. The inactive class declares no fields, yet the message
    // names only the class, so the class is judged before its fields.
    const Case cases[] = {
        {"field lost, no drop", Item({qty, note}), false, codeProblem},
        {"field of another type", Item({Field("Code", sftInteger, 4), qty, note}), true, codeProblem},
        {"field shrank, no drop", Item({Field("Code", sftShortString, 8), qty, note}), false, codeProblem},
        {"field inactive", Item({inactive, qty, note}), true, codeProblem},
        {"class inactive", inactiveClass, true, heading + "ClassName: Item UnRecognized or NOT active!"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MessageOf<EUnRecognized>([&] { Load(c.cls, StoredItem(), c.enableDrop); }), c.expected)
            << c.what;

    // An unknown class, and aggregation or blob fields, which are never dropped.
    EXPECT_EQ(
        MessageOf<EUnRecognized>([&] { Load(Item({}), StoredItem(), true, false, Stored("Other", 2)); }),
        heading + "ClassName: Other UnRecognized or NOT active!");
    for (uint16_t type : {sftAggField, sftBlob}) {
        TFldDescs stored = {Desc("__BuildInField", 1, 12), Desc("Sub", type, type == sftBlob ? 4 : 0)};
        EXPECT_EQ(MessageOf<EUnRecognized>([&] { Load(Item({}), stored, true); }),
            heading + FieldProblemText("Item", "Sub", type == sftBlob ? 4 : 0));
    }
}

TEST(DbFormatClassDefs, DamagedDescriptorsAreUnRecognized)
{
    struct Case {
        const char* what;
        TFldDescs stored;
    };
    // Dropping is enabled throughout, so none of these may pass as a field to drop. Odd is also
    // declared with type 200 and size 4, so the out-of-range type is refused although both sides
    // agree. Qty and qty collide because field names ignore letter case.
    const Case cases[] = {
        {"no descriptors", {}},
        {"data type out of range", {Desc("__BuildInField", 1, 12), Desc("Odd", 200, 4)}},
        {"never-stored type", {Desc("__BuildInField", 1, 12), Desc("Odd", sftString, 4)}},
        {"field twice",
            {Desc("__BuildInField", 1, 12), Desc("Qty", sftInteger, 4), Desc("qty", sftInteger, 4)}},
    };
    for (const Case& c : cases) {
        const QString message = MessageOf<EUnRecognized>([&] {
            Load(Item({Field("Qty", sftInteger, 4), Field("Odd", 200, 4)}), c.stored, true);
        });
        EXPECT_TRUE(message.startsWith(QStringLiteral("文件格式不可识别，软件可能需要升级！"))) << c.what;
    }
    // Descriptor sizes that disagree with the record length.
    const QString mismatch = MessageOf<EUnRecognized>([&] {
        // The single descriptor adds up to 12 bytes while the record claims 99.
        LoadClassDefs(
            {Stored("Item", 1)}, {Item({})},
            [](const TStoredClass&, int, int32_t& dataLen) {
                dataLen = 99;
                return TFldDescs {Desc("__BuildInField", 1, 12)};
            },
            false, false);
    });
    EXPECT_FALSE(mismatch.isEmpty());
}

TEST(DbFormatClassDefs, TypeAndKeyFieldsAreTakenOrRefused)
{
    const TFldDescs stored = {Desc("__BuildInField", 1, 12)};
    TCurrentClassDef cls = Item({});
    cls.SFClassType = 1;
    cls.KeyFields = QStringLiteral("Code");

    // Markers of an upgraded record take the declared values without counting as a change.
    TStoredClass marked = Stored("Item", 1, classdef::kNotRecorded);
    // With both markers set, a file opened read-only and unpacked still loads: the declared values
    // are filled in and only the directory counts as changed.
    marked.Rec.KeyFieldsNotRecorded = true;
    auto loads = Load(cls, stored, false, true, marked);
    EXPECT_EQ(loads[0].Stored.Rec.SFClassType, 1);
    EXPECT_EQ(loads[0].Stored.Rec.KeyFields, QStringLiteral("Code"));
    EXPECT_TRUE(loads[0].DirectoryChanged);
    EXPECT_FALSE(loads[0].TypeChanged || loads[0].KeyFieldsChanged);

    // Real differences, type 0 against 1 and Name against Code, raise the flags, and the directory
    // record already carries the declared key fields on return.
    loads = Load(cls, stored, false, false, Stored("Item", 1, 0, "Name"));
    EXPECT_TRUE(loads[0].TypeChanged);
    EXPECT_TRUE(loads[0].KeyFieldsChanged);
    EXPECT_EQ(loads[0].Stored.Rec.KeyFields, QStringLiteral("Code"));

    // Each refusal is provoked alone: first only the type differs, then only the key fields, then
    // only a new field is declared. The wording tells the user which kind of rebuild is due.
    EXPECT_EQ(MessageOf<Exception>([&] { Load(cls, stored, false, true, Stored("Item", 1, 0, "Code")); }),
        QStringLiteral(" 不能只读打开一个需要升级（重建引用关系）的数据库文件。"));
    EXPECT_EQ(MessageOf<Exception>([&] { Load(cls, stored, false, true, Stored("Item", 1, 1, "Name")); }),
        QStringLiteral(" 不能只读打开一个需要升级（重建关键字）的数据库文件。"));
    EXPECT_EQ(MessageOf<Exception>([&] { Load(Item({Field("New", sftInteger, 4)}), stored, false, true); }),
        QStringLiteral("不能只读打开一个需要升级的数据库文件！"));
}

TEST(DbFormatClassDefs, DefinitionsRoundTripThroughDescriptors)
{
    TMemDataSet source;
    source.BeginDefinition();
    TSClass* item = source.AddClass(QStringLiteral("Item"));
    item->SetCaption(QStringLiteral("项目"));
    item->AddField(QStringLiteral("Code"), sftShortString)->SetCaption(QStringLiteral("编码"));
    item->AddField(QStringLiteral("Qty"), sftFloat);
    item->AddField(QStringLiteral("Calc"), sftInteger)->SetFieldOption(rfoCalc);
    item->AddField(QStringLiteral("Sub"), sftAggField);
    source.EndDefinition();

    // With 16 characters a short string takes 2 + 2 * 16 = 34 bytes. The same function must
    // describe the class again after loading, or the descriptors could not compare equal.
    const auto sizeOf = [](const TSRowField& f) { return FieldDataSize(f.FieldType(), 16); };
    const TCurrentClassDef described = DescribeClass(*item, sizeOf);
    const TFldDescs descs = ClassStreamDescs(described);
    ASSERT_EQ(descs.size(), 4u); // built-in, Code, Qty, Sub; the calculated field stores nothing
    EXPECT_EQ(descs[0].FldName, QStringLiteral("__BuildInField"));
    EXPECT_EQ(descs[1].DataSize, 34);
    EXPECT_EQ(descs[2].DataSize, 8);
    EXPECT_EQ(descs[3].DataSize, 0);

    TStoredClassDefinition def {Stored("Item", 1), descs};
    def.Stored.Rec.Caption = QStringLiteral("项目");
    // Captions are set by hand here and again on backDescs, so the comparison does not depend on
    // whether ClassStreamDescs carries them.
    def.Descs[1].Caption = QStringLiteral("编码");
    TMemDataSet loaded;
    BuildStoredDefinitions(loaded, {def});
    TSClass* back = loaded.GetSClassByName(QStringLiteral("Item"));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->Caption(), QStringLiteral("项目"));
    ASSERT_EQ(back->Count(), 3);
    EXPECT_EQ(back->Fields(0)->Caption(), QStringLiteral("编码"));
    EXPECT_EQ(back->Fields(1)->FieldType(), sftFloat);
    EXPECT_EQ(back->Fields(2)->FieldType(), sftAggField);
    TFldDescs backDescs = ClassStreamDescs(DescribeClass(*back, sizeOf));
    backDescs[1].Caption = QStringLiteral("编码");
    EXPECT_EQ(backDescs, def.Descs);

    // Stored fields in another order reorder the declared list.
    TClassDefLoad plan;
    // The plan need not name every field: Sub and Code move to the front in this order, and the
    // unnamed Qty cannot come before them.
    plan.StoredFieldOrder = {QStringLiteral("Sub"), QStringLiteral("Code")};
    ApplyStoredFieldOrder(*back, plan);
    EXPECT_EQ(back->Fields(0)->FieldName(), QStringLiteral("Sub"));
    EXPECT_EQ(back->Fields(1)->FieldName(), QStringLiteral("Code"));

    // A stored type out of range adds nothing.
    def.Descs[2].DataType = 99;
    TMemDataSet refused;
    EXPECT_THROW(BuildStoredDefinitions(refused, {def}), EUnRecognized);
    EXPECT_EQ(refused.Classes().Count(), 0);
}

// ---- OrgData walks

namespace {

// A memory OrgData stream built from (parent, first child, next) triples; ClassId 1 throughout.
std::unique_ptr<TSDSRecordFile> OrgData(const std::vector<std::array<int32_t, 4>>& rows)
{
    // A row's position in the list is its record number. The four numbers are parent, first child,
    // next sibling and first aggregated sub-row, with -1 for none.
    auto file = MemoryFile({43});
    for (const auto& r : rows) {
        TOrgDataRec rec;
        rec.ClassId = 1;
        rec.ParentRecNo = r[0];
        rec.FirstChildRecNo = r[1];
        rec.NextRecNo = r[2];
        rec.FirstAggRecNo = r[3];
        AddOrgDataRec(*file, rec);
    }
    return file;
}

bool KnownClass(uint16_t id)
{
    return id == 1;
}

} // namespace

TEST(DbFormatTree, WalksListsInOrder)
{
    // 0 root; children 1, 2, 3; 2 has child 4; 1 has aggregated sub-row 5.
    auto file = OrgData(
        {{-1, 1, -1, -1}, {0, -1, 2, 5}, {0, 4, 3, -1}, {0, -1, -1, -1}, {2, -1, -1, -1}, {1, -1, -1, -1}});
    TOrgDataWalker walker(*file, KnownClass);
    std::vector<int32_t> seen;
    // The first argument is the record that starts the list, the second the parent its rows must
    // name. The answer is the number of rows visited.
    EXPECT_EQ(
        walker.ForEachInList(1, 0, [&](int32_t recNo, const TOrgDataRec&) { seen.push_back(recNo); }), 3);
    EXPECT_EQ(seen, (std::vector<int32_t> {1, 2, 3}));
    EXPECT_EQ(walker.CheckTree(), 6);

    // A deleted record ends its list, as stored.
    file->Delete(3);
    EXPECT_EQ(walker.ForEachInList(1, 0, [](int32_t, const TOrgDataRec&) {}), 2);

    // The whole walk shows each row of the tree once, as read, and only those it reaches.
    std::vector<bool> reached;
    std::vector<int32_t> rows;
    // Row 2 still links to the deleted record 3, which is neither shown nor marked as reached: 6 -
    // 1 = 5 rows. The array inside the callback lists the expected parents by record number, and
    // the rows are sorted afterwards because the order of visits is not part of the check.
    EXPECT_EQ(walker.CheckTree(&reached,
                  [&](int32_t recNo, const TOrgDataRec& rec) {
                      EXPECT_EQ(rec.ParentRecNo, (std::array {-1, 0, 0, 0, 2, 1})[size_t(recNo)]);
                      rows.push_back(recNo);
                  }),
        5);
    std::sort(rows.begin(), rows.end());
    EXPECT_EQ(rows, (std::vector<int32_t> {0, 1, 2, 4, 5}));
    EXPECT_EQ(reached, (std::vector<bool> {true, true, true, false, true, true}));
}

TEST(DbFormatTree, DamagedTreesFailCleanly)
{
    struct Case {
        const char* what;
        std::vector<std::array<int32_t, 4>> rows;
        const char* expected;
    };
    // Each tree breaks one rule. In the sibling loop and the row in two lists every parent link is
    // right, so only remembering visited rows can catch them: record 2 is both the root's first
    // sub-row and the sibling after 1. The cycle through children leads back to row 1, whose
    // parent is 0 and not 2. A negative link is no damage, whatever its value, and just ends the
    // list.
    const Case cases[] = {
        {"sibling loop", {{-1, 1, -1, -1}, {0, -1, 2, -1}, {0, -1, 1, -1}}, "Damaged Database File:"},
        {"self loop", {{-1, 1, -1, -1}, {0, -1, 1, -1}}, "Damaged Database File:"},
        {"child link out of range", {{-1, 7, -1, -1}}, "Damaged Database File:"},
        {"negative next link ends", {{-1, 1, -1, -1}, {0, -1, -5, -1}}, ""},
        {"child under the wrong parent", {{-1, 1, -1, -1}, {0, 2, -1, -1}, {0, -1, -1, -1}},
            "Damaged Database File:"},
        {"cycle through children", {{-1, 1, -1, -1}, {0, 2, -1, -1}, {1, 1, -1, -1}},
            "Damaged Database File:"},
        {"row in two lists", {{-1, 1, -1, 2}, {0, -1, 2, -1}, {0, -1, -1, -1}}, "Damaged Database File:"},
        {"root with a parent", {{3, -1, -1, -1}}, "Damaged Database File:"},
    };
    for (const Case& c : cases) {
        auto file = OrgData(c.rows);
        TOrgDataWalker walker(*file, KnownClass);
        const QString message = MessageOf<Exception>([&] { walker.CheckTree(); });
        if (*c.expected == 0)
            EXPECT_TRUE(message.isEmpty()) << c.what << ": " << message.toStdString();
        else
            EXPECT_TRUE(message.startsWith(QString::fromUtf8(c.expected)))
                << c.what << ": " << message.toStdString();
    }

    auto file = OrgData({{-1, -1, -1, -1}});
    // The tree itself is sound; the refusal comes from the class check alone.
    TOrgDataWalker strict(*file, [](uint16_t) { return false; });
    EXPECT_EQ(MessageOf<Exception>([&] { strict.CheckTree(); }), QStringLiteral("UnRecognized ClassDef!"));
    auto wrongSize = MemoryFile({40});
    EXPECT_THROW(TOrgDataWalker(*wrongSize, KnownClass), EDamagedDatabase);
    // The file holds record 0 only, so reading past the end must raise instead of returning
    // arbitrary links.
    EXPECT_THROW(strict.Read(5), EDamagedDatabase);
}
