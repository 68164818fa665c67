// Tables: record layout and the descriptors handed to the record file, the data-size limit,
// reserved names, chunk capacity, key and lookup lists with their diagnostics.
#include "sf_test_helpers.h"

#include "uDiagnostics.h"

#include <QDir>
#include <QTemporaryDir>

namespace {

// Checks the layout twice: first as computed while fields are added, then as stored in the record
// file after opening with one field inactive.
TEST(SFTable, LayoutGivesShiftsAndDescriptors)
{
    TSFDataSet ds;
    TSFClass* t = TSFClass::CreateNew(&ds, QStringLiteral("Bill"), QStringLiteral("清单"));
    // Every field gets the same caption, which lets the descriptor loop below compare it with one
    // constant.
    auto add = [&](TSFieldType type, const char* name, TRowFieldOption option = rfoData, int len = 0) {
        return TSFRowField::CreateNew(
            t, type, option, QString::fromLatin1(name), QStringLiteral("说明"), uint32_t(len));
    };
    // Takes 12 bytes: two for each of the 5 characters plus two.
    TSFRowField* code = add(sftShortString, "Code", rfoData, 5);
    TSFRowField* calc = add(sftFloat, "Total", rfoCalc);
    TSFRowField* agg = add(sftAggField, "Subs");
    TSFRowField* blob = add(sftBlob, "Memo");
    TSFRowField* qty = add(sftFloat, "Qty");
    TSFRowField* flag = add(sftBoolean, "Done");
    EXPECT_EQ(code->Shift(), 0);
    EXPECT_EQ(calc->DataSize(), 0);
    EXPECT_EQ(agg->DataSize(), 0);
    // Total and Subs take no bytes, so Memo follows Code directly at 12. Its own 4 bytes put Qty
    // at 16, whose 8 bytes put Done at 24, and one byte more gives 25.
    EXPECT_EQ(blob->Shift(), 12);
    EXPECT_EQ(qty->Shift(), 16);
    EXPECT_EQ(flag->Shift(), 24);
    EXPECT_EQ(t->DataSize(), 25);

    const TFldDescs descs = t->FieldDescs();
    // One built-in entry plus the four fields that take room; the calculated and the aggregate
    // field get no descriptor.
    ASSERT_EQ(descs.size(), 5u);
    EXPECT_EQ(descs[0].FldName, QStringLiteral("__BuildInField"));
    EXPECT_EQ(descs[0].DataType, 1);
    EXPECT_EQ(descs[0].DataSize, 12);
    const std::vector<std::tuple<QString, int, int>> expected
        = {{"Code", sftShortString, 12}, {"Memo", sftBlob, 4}, {"Qty", sftFloat, 8}, {"Done", sftBoolean, 1}};
    // Offset by one because the built-in entry comes first.
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(descs[i + 1].FldName, std::get<0>(expected[i]));
        EXPECT_EQ(descs[i + 1].DataType, std::get<1>(expected[i]));
        EXPECT_EQ(descs[i + 1].DataSize, std::get<2>(expected[i]));
        EXPECT_EQ(descs[i + 1].Caption, QStringLiteral("说明"));
    }

    // The record file keeps them byte-exact.
    ds.Options.Include(sfoMemory);
    // Has to happen before Open, which fixes the layout.
    qty->SetActive(false); // inactive fields get no place at open
    ds.Open();
    TFldDescs stored;
    ASSERT_TRUE(t->WorkStream()->ReadFldDesc(stored));
    ASSERT_EQ(stored.size(), 4u);
    EXPECT_EQ(stored[0].FldName, QStringLiteral("__BuildInField"));
    EXPECT_EQ(stored[3].FldName, QStringLiteral("Done"));
    // Without the 8 bytes of Qty, Done moves from 24 to 16.
    EXPECT_EQ(flag->Shift(), 16);
    // 12 bytes of the built-in entry plus 12 + 4 + 1 for Code, Memo and Done.
    EXPECT_EQ(t->WorkStream()->DataLength(), 12 + 17);
    // The layout is fixed while the dataset is open; computing it again would no longer match the
    // stored records.
    EXPECT_THROW(t->UpdateSizeInfo(), SSException);
}

// The limit is enforced as a field is created, not at open. Each string takes 2 + 2 * 8192 = 16386
// bytes, so three give 49158, and a fourth would bring the record to 65544.
TEST(SFTable, DataSizeLimit)
{
    TSFDataSet ds;
    TSFClass* t = TSFClass::CreateNew(&ds, QStringLiteral("Big"));
    for (int i = 0; i < 3; ++i)
        TSFRowField::CreateNew(t, sftShortString, rfoData, QStringLiteral("S%1").arg(i), {}, 8192);
    EXPECT_EQ(t->DataSize(), 49158);
    try {
        TSFRowField::CreateNew(t, sftShortString, rfoData, QStringLiteral("S3"), {}, 8192);
        FAIL();
    } catch (const SSException& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Max Class DataSize exceed: Big!"));
    }
}

TEST(SFTable, ReservedNamesAndCreationErrors)
{
    TSFDataSet ds;
    // The first three are reserved words, matched in any letter case; the last two are no valid
    // names at all.
    for (const char* name : {"hashitem", "ROWFORMAT", "OrgData", "1x", ""})
        EXPECT_THROW(TSFClass::CreateNew(&ds, QString::fromLatin1(name)), SSException) << name;
    // Only the whole name is reserved, so a longer one is accepted. The next line then fails as a
    // duplicate, again regardless of letter case.
    TSFClass::CreateNew(&ds, QStringLiteral("HashItems"));
    EXPECT_THROW(TSFClass::CreateNew(&ds, QStringLiteral("hashitems")), SSException);
    EXPECT_THROW(TSFClass::CreateNew(nullptr, QStringLiteral("X")), SSException);
}

TEST(SFTable, ChunkCapacity)
{
    TSFDataSet ds;
    TSFClass* t = TSFClass::CreateNew(&ds, QStringLiteral("T"));
    EXPECT_EQ(t->ChunkCapacity(), 256u);
    // Requested and resulting capacity: values are rounded up to a power of two and never go below
    // 128. 129 becomes 256, while 5 and 0 become 128.
    const std::vector<std::pair<uint32_t, uint32_t>> cases
        = {{1000, 1024}, {5, 128}, {129, 256}, {0x100000, 0x100000}, {0, 128}};
    for (auto [in, out] : cases) {
        t->SetChunkCapacity(in);
        EXPECT_EQ(t->ChunkCapacity(), out) << in;
        // Since the capacity is a power of two, capacity minus one works as a bit mask for the
        // position in a chunk: 1024 gives 1023.
        EXPECT_EQ(t->MaskOfChunkCapacity(), out - 1);
    }
    try {
        // One above the highest capacity is refused with an exception and not cut down to the
        // limit.
        t->SetChunkCapacity(0x100001);
        FAIL();
    } catch (const SSException& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("The capacity high value is: $100000"));
    }
    EXPECT_FALSE(t->MaintainOrderNo());
}

TEST(SFTable, InvalidKeyAndLookupNamesGoToDiagnostics)
{
    // Wrong names in these lists are reported as diagnostics and do not throw, so they are
    // collected here. Comparing the whole list also proves that nothing else was reported.
    platform::CollectingDiagnostics diag;
    TSFDataSet ds;
    TSFClass* t = TSFClass::CreateNew(&ds, QStringLiteral("T"));
    TSFRowField* code = TSFRowField::CreateNew(t, sftShortString, rfoData, QStringLiteral("Code"));
    TSFRowField* name = TSFRowField::CreateNew(t, sftShortString, rfoData, QStringLiteral("Name"));
    t->SetKeyFields(QStringLiteral("Code;Nope;Name"));
    EXPECT_EQ(diag.texts(), QStringList {QStringLiteral("Class T Key FieldName:Nope is InValid!")});
    // One wrong name leaves the key text empty. The list keeps just Name, which follows the wrong
    // entry, and Code is no key field.
    EXPECT_TRUE(t->KeyFields().isEmpty());
    ASSERT_EQ(t->KeyFieldList().size(), 1u);
    EXPECT_EQ(t->KeyFieldList()[0], name);
    EXPECT_FALSE(code->IsKeyField());

    diag.entries.clear();
    TSFRowField* look = TSFRowField::CreateNew(t, sftShortString, rfoLookup, QStringLiteral("Look"));
    // The blank after the semicolon is deliberate: the message names "Missing" without it, so
    // entries are trimmed.
    look->SetLookupKeyFields(QStringLiteral("Code; Missing"));
    EXPECT_EQ(diag.texts(),
        QStringList {QStringLiteral("Class T Field Look Lookup KeyFieldName:Missing is InValid!")});
    EXPECT_TRUE(look->LookupKeyFields().isEmpty());
    EXPECT_TRUE(t->LookupFieldList().empty());

    diag.entries.clear();
    look->SetLookupResultFields(QStringLiteral("T.Code;Other.X"));
    EXPECT_EQ(diag.texts(), QStringList {QStringLiteral("LookupResultFields:Other.X is InValid!")});
    // Unlike the key lists above, the valid entry T.Code remains next to the refused one.
    ASSERT_EQ(look->LookupResultFldRec().size(), 1u);

    // A valid key is needed again before Open, as the features checked next are read from the
    // opened class.
    t->SetKeyFields(QStringLiteral("Code"));
    ds.Options.Include(sfoMemory);
    ds.Open();
    EXPECT_EQ(code->Features(), uint32_t(sffData | sffKey));
    EXPECT_EQ(look->Features(), 0u);
    // Key fields can only be changed while the dataset is closed.
    EXPECT_THROW(t->SetKeyFields(QStringLiteral("Name")), SSException);
}

} // namespace

namespace {

TEST(SFTable, StreamsInTheWorkFolderFollowTheOptions)
{
    // Declared before the database, so the folder is removed only after the database is gone.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    TSFTestDb db;
    // Assigns the whole set, so options not listed here are off. sfoMemory is left out because
    // this test needs real files in the folder.
    db.Ds.Options = {sfoUnExistsCreate, sfoCreateEncrypted};
    db.Ds.WorkPath = dir.path();
    TSFRowItem* root = db.Open();
    ASSERT_NE(db.Item->WorkStream(), nullptr);
    EXPECT_TRUE(db.Item->WorkStream()->Encrypted());
    EXPECT_EQ(db.Item->WorkStream()->Name(), QStringLiteral("Item_Stream"));
    EXPECT_EQ(db.Item->DataFileName(), dir.path() + QStringLiteral("/Item.data"));
    TSFRowItem* row = db.AddItem(root, QStringLiteral("A"), 1.25, 3);
    // Writes the posted row out first, so that the record can be read back once its page is freed.
    db.Ds.FlushPendingWrites();
    EXPECT_EQ(db.Item->RowCount(), 1);
    EXPECT_TRUE(db.Item->WorkFileEdited());

    // With the ring emptied the row reads its record back from the file.
    db.Item->DataMemorier().FreeAllPages();
    // Checked ahead of the reads below, since those need the record again.
    EXPECT_FALSE(row->HoldsRecord());
    EXPECT_EQ(row->GetPropAsString(db.Code), QStringLiteral("A"));
    EXPECT_EQ(row->GetPropDrawText(db.Qty), QStringLiteral("1.25"));
    db.Qty->SetDisplayFormat(QStringLiteral("0.0"));
    // The format changes only the drawn text: 1.25 is rounded up to 1.3 and the stored value stays
    // as it is.
    EXPECT_EQ(row->GetPropDrawText(db.Qty), QStringLiteral("1.3"));

    db.Ds.Close();
    // Close drops the stream, so a pointer from WorkStream must not be kept across it.
    EXPECT_EQ(db.Item->WorkStream(), nullptr);
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files).isEmpty()); // work files vanish on close
}

} // namespace
