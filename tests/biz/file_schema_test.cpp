// The project schema checked against itself and the database: record sizes, class order, kinds,
// lookups, aggregates, the flags set at start, and an empty project saved and opened again, an
// older file opened with the fields declared since, and a file of a newer program refused.
#include "uFakeFileSystem.h"
#include "uFileData.h"

#include <gtest/gtest.h>

#include <QSet>

using file_schema::ClassId;

namespace {

// The class directory order of new files.
const char* const kDeclarationOrder[] = {"Root", "Utility", "DataRoot", "Universal", "SubRoot", "QtGc", "Glj",
    "DxGc", "DwGc", "FbFx", "SqShBc", "SqShBcXm", "Cs", "DeCsXm", "ZjCs", "ZjCsFl", "ZjCsXm", "DjCs", "Fb",
    "Qd", "De", "DeHis", "FxGlj", "XsTz", "XsTzMx", "DeFyXsMx", "GljLb", "GljHz", "MjCgSz", "CgSzFa", "CgXm",
    "CgXmHz", "FxLx", "FxJy", "ZjHs", "ZzClFl", "ZmCgSz", "FyMbb", "FyXm", "Fyb", "Fyh", "QdXmTz", "QdGzNr",
    "QtXm", "QtXmFl", "ZlJe", "ZgjXxFl", "ZyGcZgj", "ClZgjMx", "Jrg", "ZcbFwf", "DlBj", "QcGk", "GcGkLb",
    "GcGkXm", "GfXm", "SjXm", "DeMcTz", "SjNrXm", "Report", "DxGcExtractInfo", "QdSequence", "QdSequenceData",
    "SlSbFb", "SlSb", "JxFxFy", "JxFxKind", "JxFx", "NumDict", "GcFyb", "GclDwJd", "GcFyXm", "GcFyXmFlb",
    "GcFyXmFlbh", "GcFyXmJsb", "GcFyXmJfXm", "GcFyXmJsbh", "GcFyXmJfXmz", "GcFyXmJfCs", "GcFyXmJfCsFw",
    "GcFyXmJfCsFwz", "GcFyXmJfCsZ", "GLjFl", "Flb", "Version", "ZbFile", "Flh", "ExtFyh", "GclMx", "GclMxHj",
    "AssFyh", "GeneralNoLog", "FlSet", "SsSd", "SsSdNoLog", "GljGsLb", "ToZjFile", "QdBim", "QdZhDjZbCheck",
    "ZjdsParam", "ZjTzParam", "HhlPhb"};

// The classes whose rows have no kind of their own.
const char* const kWithoutKind[]
    = {"GclDwJd", "Flb", "Version", "ZbFile", "Flh", "ExtFyh", "GclMxHj", "AssFyh", "GeneralNoLog", "FlSet",
        "SsSdNoLog", "GljGsLb", "ToZjFile", "QdBim", "QdZhDjZbCheck", "ZjdsParam", "ZjTzParam", "HhlPhb"};

// The schema text with one field's declaration taken out, as a program that did not know it yet.
QString SchemaWithout(const QString& fieldLine)
{
    // The search is literal, so the declaration passed in must match the schema text character for
    // character, spaces and key order included.
    QString text = file_schema::SchemaText();
    const qsizetype at = text.indexOf(fieldLine);
    EXPECT_GE(at, 0) << fieldLine.toStdString();
    // The line and the comma that ends the line before it.
    const qsizetype from = text.lastIndexOf(u',', at);
    // Removing from the preceding comma keeps the JSON list valid: taking B out of "A, B, C"
    // leaves "A, C". The field must therefore not be the first of its list, where the nearest
    // comma before it belongs to something else.
    text.remove(from, at + fieldLine.size() - from);
    return text;
}

// Gives each test its own in-memory file system, so a project saved in one block can be opened
// again in the next and its bytes compared.
struct FileOnDisk : ::testing::Test {
    platform::FakeFileSystem fs;
    // Declared after fs on purpose: members are built in order and destroyed in reverse, so the
    // scope never outlives the file system it refers to.
    platform::ScopedFileSystem scope {fs};
    const QString file = QStringLiteral("/prj/test.kys");
    void SetUp() override { fs.makeDirectories(QStringLiteral("/prj")); }
};

} // namespace

// Pins the schema's shape by position, since a ClassId is used as an index into the class list. A
// class inserted or moved in the schema shifts the numbers after it and fails here.
TEST(FileSchema, ClassesComeInDeclarationOrderWithTheirRecordSizes)
{
    const TSFSchema& schema = TdmlFileData::Schema();
    // Has to be fatal, because the loop below indexes kDeclarationOrder by the schema's own size.
    ASSERT_EQ(schema.Classes().size(), std::size(kDeclarationOrder));
    for (size_t i = 0; i < schema.Classes().size(); ++i) {
        const TSchemaClass& cls = schema.Classes()[i];
        EXPECT_EQ(cls.Name, QLatin1String(kDeclarationOrder[i]));
        // The size summed from the fields must equal the size declared for the class, so a field
        // added without adjusting the record size shows up here.
        EXPECT_EQ(cls.StoredSize(false), cls.RecordSize) << cls.Name.toStdString();
    }
    EXPECT_EQ(file_schema::kClassCount, 102);
    // Qd is the twentieth name in kDeclarationOrder, hence number 19 counted from Root at 0.
    EXPECT_EQ(int(ClassId::Qd), 19);
    EXPECT_EQ(schema.FieldCount(), 1849); // 1,837 in files of today, 12 additions
    // This is the record size of one class; the equal number in the line above is a count of
    // fields.
    EXPECT_EQ(schema.Classes()[size_t(ClassId::FyXm)].RecordSize, 1837); // DcMc calculated
    const TSchemaClass& ass = schema.Classes()[size_t(ClassId::AssFyh)];
    // Fatal because index 31 is read below. Slot 0 holds another field, so FyhId1 to FyhId31 sit
    // at the index that their number names.
    ASSERT_EQ(ass.Fields.size(), 32u);
    EXPECT_EQ(ass.Fields[1].Name, QStringLiteral("FyhId1"));
    EXPECT_EQ(ass.Fields[31].Name, QStringLiteral("FyhId31"));
}

// Checks the kind of each class through RowToFileType and the copy of the answer kept in CustomId.
// A class that gains a kind has to leave kWithoutKind, and a new class without one has to join it.
TEST(FileSchema, EveryClassHasItsKindExceptTheEighteen)
{
    const QSet<QString> without = [] {
        QSet<QString> set;
        for (const char* name : kWithoutKind)
            set.insert(QString::fromLatin1(name));
        return set;
    }();
    // The set drops duplicates, so a size of 18 also shows that no name is listed twice.
    ASSERT_EQ(without.size(), 18);
    TdmlFileData data;
    int unknown = 0;
    for (int i = 0; i < file_schema::kClassCount; ++i) {
        TSFClass* cls = data.Class(ClassId(i));
        // Runs before CustomId is read, because the checks below expect to find there the answer
        // this call has cached.
        const TFileObjType type = TdmlFileData::RowToFileType(cls);
        if (without.contains(cls->DefName())) {
            EXPECT_EQ(type, fotUnknown) << cls->DefName().toStdString();
            EXPECT_EQ(cls->CustomId, TdmlFileData::kUnknownFileType); // cached as well
            // Counting the hits shows that the 18 listed names all belong to real classes; a
            // misspelt one would leave the total at 17.
            ++unknown;
        } else {
            // For a class with a kind, the name of the kind is the class name itself, so renaming
            // one without the other breaks this.
            EXPECT_EQ(FileObjTypeName(type), cls->DefName());
            EXPECT_EQ(cls->CustomId, int(type));
        }
    }
    EXPECT_EQ(unknown, 18);
    EXPECT_EQ(TdmlFileData::RowToFileType(data.Class(ClassId::Qd)), fotQd);
    // The cast gives the null pointer the type of a row. A null row answers with the unknown kind
    // and is not an error.
    EXPECT_EQ(TdmlFileData::RowToFileType(static_cast<const TSFRowItem*>(nullptr)), fotUnknown);
    // A cached kind is answered without looking at the name again.
    data.Class(ClassId::Qd)->CustomId = int(fotDe);
    EXPECT_EQ(TdmlFileData::RowToFileType(data.Class(ClassId::Qd)), fotDe);
}

// Walks the declared schema and compares each class and field with what the dataset built from it,
// then pins totals and a few single settings that the walk would not notice if the schema text
// itself changed.
TEST(FileSchema, LookupsAggregatesAndFlagsReachTheDataset)
{
    TdmlFileData data;
    int lookups = 0;
    int setAtStart = 0;
    QSet<QString> setAtStartClasses;
    for (const TSchemaClass& c : TdmlFileData::Schema().Classes()) {
        auto* cls = static_cast<TSFClass*>(data.sdFile().GetSClassByName(c.Name));
        ASSERT_NE(cls, nullptr);
        EXPECT_EQ(cls->DefName(), c.Name); // the builder dropped no class for a bad name
        // Equal counts together with the lookup by name below mean that no field was lost and none
        // was added.
        EXPECT_EQ(cls->Count(), int(c.Fields.size())) << c.Name.toStdString();
        for (const TSchemaField& f : c.Fields) {
            TSFRowField* field = cls->GetFieldByName(f.Name);
            ASSERT_NE(field, nullptr) << f.Name.toStdString();
            const std::string where = (c.Name + u'.' + f.Name).toStdString();
            EXPECT_EQ(field->Caption(), f.Caption) << where;
            // Only fields that name an aggregate class are checked here; the dataset's default for
            // the others is checked further down.
            if (!f.AggClass.isEmpty()) {
                ASSERT_NE(field->FieldAggClass(), nullptr) << where;
                EXPECT_EQ(field->FieldAggClass()->DefName(), f.AggClass) << where;
            }
            if (f.Option == rfoLookup) {
                ++lookups;
                // A lookup field needs at least one key. The result field is checked only when the
                // schema names a lookup class, as that name is optional.
                EXPECT_FALSE(field->LookupKeyRec().empty()) << where;
                if (!f.LookupClass.isEmpty()) {
                    EXPECT_NE(
                        field->FindLookupResultField(data.sdFile().GetSClassByName(f.LookupClass)), nullptr)
                        << where;
                }
            }
            if (f.SetAtStart) {
                // The total and the set of class names are kept apart, so a flag moved to another
                // class is caught even if the total stays at 48.
                ++setAtStart;
                setAtStartClasses.insert(c.Name);
            }
            // The flags are compared for all fields, so one that is set without being declared
            // fails as well as one that is missing.
            EXPECT_EQ(field->IsCalcSender(), f.CalcSender) << where;
            EXPECT_EQ(field->IsNotifySender(), f.NotifySender) << where;
            EXPECT_EQ(field->CalcTag(), f.CalcTag) << where;
        }
    }
    EXPECT_EQ(lookups, 70);
    EXPECT_EQ(setAtStart, 48);
    EXPECT_EQ(setAtStartClasses, (QSet<QString> {"Fb", "FbFx", "DwGc", "DxGc", "QtGc"}));
    const file_schema::TFields& fs = data.Fields();
    EXPECT_TRUE(fs.DxGc.CsRgf->IsCalcSender() && fs.DxGc.CsRgf->IsNotifySender());
    EXPECT_EQ(fs.Fb.Zj->CalcTag(), 6);
    EXPECT_EQ(fs.DwGc.QtFyQd->CalcTag(), 3);
    EXPECT_EQ(data.Tag(), QStringLiteral("dg"));
    EXPECT_EQ(data.sdFile().Id, 0);
    EXPECT_TRUE(data.sdFile().Options.Has(sfoCalcSkipBlank));
    EXPECT_EQ(data.sdFile().FiledHashSize, TSFDataSet::shsLarge);
    EXPECT_EQ(data.sdFile().DefaultAggFieldClass(), data.Class(ClassId::Universal));
    // Fyb.Ass names its own aggregate class and so does not fall back on the Universal default
    // checked above.
    EXPECT_EQ(fs.Fyb.Ass->FieldAggClass(), data.Class(ClassId::GeneralNoLog));
    EXPECT_TRUE(data.Class(ClassId::Fyh)->SkipLog);
    EXPECT_EQ(data.Class(ClassId::FxGlj)->ChunkCapacity(), 262144u);
    // The settlement fields wait for their module.
    EXPECT_FALSE(fs.GljHz.Hz_FxXs->Active());
    // Hz_FxXs belongs to module 1 and stays inactive here, while QzBh, also a later addition, is
    // active from the start.
    EXPECT_EQ(fs.GljHz.Hz_FxXs->ModuleId(), 1);
    EXPECT_TRUE(fs.Fb.QzBh->Active());
}

// Saves a project holding only its root, opens it with a second object, and compares class ids,
// field descriptions and file bytes. The inner block destroys the first object before the file is
// opened again.
TEST_F(FileOnDisk, AnEmptyProjectSavedAndOpenedKeepsItsDefinitions)
{
    std::vector<std::pair<uint16_t, TFldDescs>> before;
    {
        TdmlFileData data;
        data.sdFile().DatabaseName = file;
        data.sdFile().Options.Include(sfoMemory);
        data.sdFile().Open();
        data.sdFile().CreateRoot(data.Class(ClassId::Root));
        ASSERT_TRUE(data.sdFile().Save());
        for (int i = 0; i < file_schema::kClassCount; ++i)
            before.emplace_back(data.Class(ClassId(i))->ClassId(), data.Class(ClassId(i))->FieldDescs());
    }
    // Taken before the second opening, as the reference for the check that opening and closing
    // write nothing.
    const QByteArray saved = *fs.content(file);
    TdmlFileData data;
    data.sdFile().DatabaseName = file;
    data.sdFile().Options.Include(sfoMemory);
    data.sdFile().Open();
    for (int i = 0; i < file_schema::kClassCount; ++i) {
        const TSFClass* cls = data.Class(ClassId(i));
        EXPECT_EQ(cls->ClassId(), before[size_t(i)].first) << cls->DefName().toStdString();
        EXPECT_EQ(cls->FieldDescs(), before[size_t(i)].second) << cls->DefName().toStdString();
    }
    // Matching the file's definitions with the program's must not count as an edit.
    EXPECT_FALSE(data.sdFile().Edited());
    data.sdFile().Close();
    EXPECT_EQ(*fs.content(file), saved);

    // The directory as stored: every class with its stored fields.
    TSFDataSet stored;
    // This dataset has no schema declared, so whatever classes it reports were read from the file
    // alone.
    stored.DatabaseName = file;
    ASSERT_TRUE(stored.LoadDefinitions());
    ASSERT_EQ(stored.Classes().Count(), file_schema::kClassCount);
    for (int i = 0; i < file_schema::kClassCount; ++i) {
        const TSchemaClass& c = TdmlFileData::Schema().Classes()[size_t(i)];
        auto* cls = static_cast<TSFClass*>(stored.GetSClassByName(c.Name));
        ASSERT_NE(cls, nullptr) << c.Name.toStdString();
        // A field is in the file only if it takes space in the record and belongs to module 0.
        // Fields of size zero and fields of other modules are left out of the expected count.
        int storedFields = 0;
        for (const TSchemaField& f : c.Fields)
            storedFields += f.StoredSize() > 0 && f.ModuleId == 0 ? 1 : 0;
        EXPECT_EQ(cls->Count(), storedFields) << c.Name.toStdString();
    }
}

// Passes one file through three openings: written without QzBh, opened and changed by the current
// schema, then opened once more to see that the added field was stored.
TEST_F(FileOnDisk, AnOlderFileOpensWithTheDivisionChangeNumberAtZero)
{
    const QString line = QStringLiteral(
        R"({"name": "QzBh", "caption": "签证变更编号", "type": "integer", "default": 0, "addition": true})");
    {
        TSFDataSet older;
        TSFSchema::Parse(SchemaWithout(line))->Declare(older);
        // Proves that the declaration was really cut out; otherwise the rest would test an
        // ordinary file.
        ASSERT_EQ(
            older.GetSClassByName(QStringLiteral("Fb"))->GetFieldByName(QStringLiteral("QzBh")), nullptr);
        older.DatabaseName = file;
        older.Options.Include(sfoMemory);
        older.Open();
        TSFRowItem* root
            = older.CreateRoot(static_cast<TSFClass*>(older.GetSClassByName(QStringLiteral("Root"))));
        TSFRowItem* fb = root->Add(static_cast<TSFClass*>(older.GetSClassByName(QStringLiteral("Fb"))));
        // A row is changed between Edit and Post, and Post returns 0 when the change is accepted.
        ASSERT_TRUE(older.Edit(fb));
        fb->SetPropAsString(static_cast<TSFClass*>(fb->ClassDef())->GetFieldByName(QStringLiteral("Mc")),
            QStringLiteral("土方工程"));
        ASSERT_EQ(older.Post(), 0);
        ASSERT_TRUE(older.Save());
    }
    {
        TdmlFileData data;
        data.sdFile().DatabaseName = file;
        data.sdFile().Options.Include(sfoMemory);
        data.sdFile().Open();
        TSFRowItem* fb = data.sdFile().SFRoot()->GetChildren(0);
        const file_schema::TFields& fs = data.Fields();
        EXPECT_EQ(fb->GetPropAsString(fs.Fb.Mc), QStringLiteral("土方工程"));
        // The file holds no value for the field, so the row shows the declared default of 0.
        EXPECT_EQ(fb->GetPropAsInteger(fs.Fb.QzBh), 0);
        ASSERT_TRUE(data.sdFile().Edit(fb));
        // A value other than the default is needed: a 0 read after the next opening would not tell
        // a stored field from a missing one.
        fb->SetPropAsInteger(fs.Fb.QzBh, -1);
        ASSERT_EQ(data.sdFile().Post(), 0);
        ASSERT_TRUE(data.sdFile().Save());
    }
    TdmlFileData data;
    data.sdFile().DatabaseName = file;
    data.sdFile().Options.Include(sfoMemory);
    data.sdFile().Open();
    EXPECT_EQ(data.sdFile().SFRoot()->GetChildren(0)->GetPropAsInteger(data.Fields().Fb.QzBh), -1);
}

// Builds a file with one class more than this program declares, and checks that opening it fails
// with a readable message, leaves the dataset closed and does not touch the file.
TEST_F(FileOnDisk, AFileWithAClassThisProgramLacksIsRefusedAndLeftAlone)
{
    QString newer = file_schema::SchemaText();
    // The last bracket closes the list of classes, so text that begins with a comma and is
    // inserted before it becomes one more class at the end.
    const qsizetype end = newer.lastIndexOf(u']');
    newer.insert(end, QStringLiteral(R"(,
    {"name": "JsFutureKind", "caption": "新类", "recordSize": 8, "fields": [
      {"name": "Value", "caption": "值", "type": "float"}
    ]}
  )"));
    {
        TSFDataSet later;
        TSFSchema::Parse(newer)->Declare(later);
        later.DatabaseName = file;
        later.Options.Include(sfoMemory);
        later.Open();
        later.CreateRoot(static_cast<TSFClass*>(later.GetSClassByName(QStringLiteral("Root"))));
        ASSERT_TRUE(later.Save());
    }
    const QByteArray saved = *fs.content(file);
    TdmlFileData data;
    data.sdFile().DatabaseName = file;
    data.sdFile().Options.Include(sfoMemory);
    // A try block is used instead of EXPECT_THROW because the message is examined too. Only its
    // beginning is compared, so details may follow it.
    try {
        data.sdFile().Open();
        ADD_FAILURE() << "opened";
    } catch (const EUnRecognized& e) {
        EXPECT_TRUE(e.Message().startsWith(QStringLiteral("文件格式不可识别，软件可能需要升级！")))
            << e.Message().toStdString();
    }
    EXPECT_FALSE(data.sdFile().Active());
    EXPECT_EQ(*fs.content(file), saved);
}

// The position given at insertion must survive a save, even where sorting by Kind and Bh would
// give another order.
TEST_F(FileOnDisk, ANormInsertedAtAPositionKeepsItAfterSaveAndOpen)
{
    const auto codes = [](TdmlFileData& data, TSFRowItem* qd) {
        QStringList list;
        for (int i = 0; i < qd->Count(); ++i)
            list << qd->GetChildren(i)->GetPropAsString(data.Fields().De.Bh);
        return list;
    };
    {
        TdmlFileData data;
        TSFDataSet& ds = data.sdFile();
        ds.DatabaseName = file;
        ds.Options.Include(sfoMemory);
        ds.Open();
        TSFRowItem* qd = ds.CreateRoot(data.Class(ClassId::Root))->Add(data.Class(ClassId::Qd));
        // A negative index appends the norm, any other inserts it before the child now at that
        // index.
        const auto norm = [&](int index, const char* bh, int kind) {
            TSFRowItem* de
                = index < 0 ? qd->Add(data.Class(ClassId::De)) : qd->Insert(index, data.Class(ClassId::De));
            ASSERT_TRUE(ds.Edit(de));
            de->SetPropAsString(data.Fields().De.Bh, QString::fromLatin1(bh));
            de->SetPropAsInteger(data.Fields().De.Kind, kind);
            ASSERT_EQ(ds.Post(), 0);
        };
        norm(-1, "1-1", 0);
        norm(-1, "1-3", 0);
        norm(0, "9-9", 2); // first, against the order of Kind;Bh
        // At this point the list is 9-9, 1-1, 1-3, so index 2 puts 1-2 before 1-3. Sorted by kind
        // and code it would read 1-1, 1-3, 1-2, 9-9.
        norm(2, "1-2", 1);
        EXPECT_EQ(codes(data, qd), (QStringList {"9-9", "1-1", "1-2", "1-3"}));
        ASSERT_TRUE(ds.Save());
    }
    TdmlFileData data;
    data.sdFile().DatabaseName = file;
    data.sdFile().Options.Include(sfoMemory);
    data.sdFile().Open();
    EXPECT_EQ(
        codes(data, data.sdFile().SFRoot()->GetChildren(0)), (QStringList {"9-9", "1-1", "1-2", "1-3"}));
}
