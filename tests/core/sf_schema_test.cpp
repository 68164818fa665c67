// Datasets declared from a schema text: every attribute the text carries reaches the classes and
// fields, a faulty text is refused before any class is made, and a field declared after a file
// was written reads its default in the stored rows.
#include "sf_test_helpers.h"
#include "uFakeFileSystem.h"
#include "uSFDataSet_Schema.h"

namespace {

// Three classes: a keyed price list, items that look prices up, and the project on top.
const char* const kSchema = R"json({
  "format": 1,
  "dataSet": {"name": "sdTest", "tag": "tt", "id": 7, "options": ["sfoCalcSkipBlank"], "fieldHashSize": "shsLarge",
              "viewZoomRatio": 1.0, "defaultAggClass": "Price"},
  "classes": [
    {"name": "Top", "caption": "工程", "recordSize": 34, "key": "Key", "classType": "independentor", "calcRoot": true,
     "chunkCapacity": 512, "fields": [
      {"name": "Key", "caption": "Key", "type": "string", "length": 16},
      {"name": "Total", "caption": "合计", "type": "float", "option": "calc"}
    ]},
    {"name": "Price", "caption": "价格", "recordSize": 84, "key": "Bh", "sort": "Bh", "fields": [
      {"name": "Bh", "caption": "编号", "type": "string", "length": 16},
      {"name": "Mc", "caption": "名称", "type": "string", "length": 20},
      {"name": "Dj", "caption": "单价", "type": "float", "notifySender": true}
    ]},
    {"name": "Item", "caption": "明细", "recordSize": 66, "sort": "Kind;Bh", "autoFilter": "Kind", "skipLog": true,
     "globalChildrenOrderNo": true, "fields": [
      {"name": "Bh", "caption": "编号", "type": "string", "length": 16},
      {"name": "Kind", "caption": "类别", "type": "byte", "default": 2},
      {"name": "Sl", "caption": "数量", "type": "float", "calcSender": true, "calcTag": 5, "setAtStart": true},
      {"name": "Expr", "caption": "计算式", "type": "string", "length": 10, "calcSender": true, "refCalcExpr": true},
      {"name": "Mc", "caption": "名称", "type": "string", "length": 20, "option": "lookup", "lookup": "Price.Mc", "lookupKey": "Bh"},
      {"name": "Price", "caption": "价格行", "type": "aggregate", "option": "lookup", "lookupKey": "Bh", "calcReceiver": true},
      {"name": "Subs", "caption": "子项", "type": "aggregate"},
      {"name": "Prices", "caption": "价格", "type": "aggregate", "aggClass": "Price"},
      {"name": "Output", "caption": "输出", "type": "boolean", "default": true, "checkBox": "nonBlank"},
      {"name": "Note", "caption": "说明", "type": "string", "length": 30, "option": "calc", "calcByHandler": true},
      {"name": "Extra", "caption": "附加", "type": "integer", "default": 9, "addition": true},
      {"name": "Hz_Fx", "caption": "风险", "type": "float", "moduleId": 1, "addition": true}
    ]}
  ]
})json";

// Each call parses the text anew, so a test that edits a copy of the text never affects another.
// Without an argument the full valid text is used.
std::unique_ptr<TSFSchema> Parsed(const QString& text = QString::fromUtf8(kSchema))
{
    return TSFSchema::Parse(text);
}

// The cast is unchecked and callers use the result without testing it for null, so `name` has to
// be a class that was declared in `ds`.
TSFClass* ClassNamed(TSFDataSet& ds, const char* name)
{
    return static_cast<TSFClass*>(ds.GetSClassByName(QString::fromLatin1(name)));
}

} // namespace

// Walks the parsed text into an empty dataset and reads back one or more attributes of each kind.
// The order matters at the end: flags set at start are checked before and after they are applied,
// and record sizes are checked once the dataset is open.
TEST(SchemaTest, DeclaresEveryClassAndFieldAttribute)
{
    // Kept for the whole test, because ApplySetAtStart needs the same schema again after Declare.
    const auto schema = Parsed();
    EXPECT_EQ(schema->DataSet().Tag, QStringLiteral("tt"));
    // 2 fields of Top, 3 of Price and 12 of Item. Calculated, lookup and aggregate fields count
    // too, although they take no bytes in a record.
    EXPECT_EQ(schema->FieldCount(), 17);
    TSFDataSet ds;
    schema->Declare(ds);
    ASSERT_EQ(ds.Classes().Count(), 3);
    // Classes keep the order of the text, so an index into the dataset matches the index in
    // "classes".
    EXPECT_EQ(ds.SFClasses(0)->DefName(), QStringLiteral("Top"));
    EXPECT_EQ(ds.SFClasses(2)->DefName(), QStringLiteral("Item"));
    EXPECT_EQ(ds.Name(), QStringLiteral("sdTest"));
    EXPECT_EQ(ds.Id, 7);
    EXPECT_TRUE(ds.Options.Has(sfoCalcSkipBlank));
    // This option is not in the text: the options listed there are added to the set and do not
    // replace it.
    EXPECT_TRUE(ds.Options.Has(sfoUnExistsCreate)); // the dataset's own options stay
    EXPECT_EQ(ds.FiledHashSize, TSFDataSet::shsLarge);
    // The text names Price in "dataSet", ahead of the classes, so the name can only be resolved to
    // a class once the classes exist.
    EXPECT_EQ(ds.DefaultAggFieldClass(), ClassNamed(ds, "Price"));

    TSFClass* top = ClassNamed(ds, "Top");
    EXPECT_EQ(top->Caption(), QStringLiteral("工程"));
    EXPECT_EQ(top->SFClassType(), sfctIndependentor);
    EXPECT_TRUE(top->IsCalcRoot);
    EXPECT_EQ(top->ChunkCapacity(), 512u);
    EXPECT_EQ(top->KeyFields(), QStringLiteral("Key"));
    TSFClass* item = ClassNamed(ds, "Item");
    EXPECT_TRUE(item->SkipLog);
    EXPECT_TRUE(item->GlobalChildrenOrderNo());
    EXPECT_EQ(item->SortFields(), QStringLiteral("Kind;Bh"));
    EXPECT_EQ(item->AutoFilterFields(), QStringLiteral("Kind"));
    EXPECT_FALSE(item->InheritCanEdit());

    TSFRowField* kind = item->GetFieldByName(QStringLiteral("Kind"));
    EXPECT_EQ(kind->FieldType(), sftByte);
    EXPECT_EQ(kind->DefaultValue().ToInteger(), 2);
    TSFRowField* expr = item->GetFieldByName(QStringLiteral("Expr"));
    // Expr carries calcSender without setAtStart, so the flag holds right after Declare. Sl below
    // is the opposite case.
    EXPECT_TRUE(expr->IsCalcSender());
    EXPECT_TRUE(static_cast<TSFShortStringField*>(expr)->IsRefCalcExpr());
    TSFRowField* mc = item->GetFieldByName(QStringLiteral("Mc"));
    EXPECT_EQ(mc->FieldOption(), rfoLookup);
    EXPECT_EQ(mc->LookupKeyFields(), QStringLiteral("Bh"));
    EXPECT_EQ(mc->LookupResultFields(), QStringLiteral("Price.Mc"));
    // A lookup field stores nothing itself, yet its declared length still limits the edited text.
    EXPECT_EQ(mc->EditLimit(), 20);
    TSFRowField* price = item->GetFieldByName(QStringLiteral("Price"));
    EXPECT_EQ(price->FieldType(), sftAggField);
    EXPECT_TRUE(price->IsCalcReceiver());
    EXPECT_EQ(item->GetFieldByName(QStringLiteral("Prices"))->FieldAggClass(), ClassNamed(ds, "Price"));
    // Subs names no class and stays without one, even though the dataset has Price as its default
    // aggregate class. The default is not copied into the field.
    EXPECT_EQ(item->GetFieldByName(QStringLiteral("Subs"))->FieldAggClass(), nullptr);
    EXPECT_EQ(item->GetFieldByName(QStringLiteral("Output"))->CheckBoxItems().Count(), 1);
    EXPECT_EQ(item->GetFieldByName(QStringLiteral("Note"))->FieldOption(), rfoCalc);
    TSFRowField* hz = item->GetFieldByName(QStringLiteral("Hz_Fx"));
    EXPECT_EQ(hz->ModuleId(), 1);
    // Hz_Fx belongs to module 1, which is not loaded here, so the field is declared but takes no
    // part in the record.
    EXPECT_FALSE(hz->Active());

    // The flags set at start wait for their owner.
    TSFRowField* sl = item->GetFieldByName(QStringLiteral("Sl"));
    // calcTag waits together with the flag: the text says 5, but the field still reads 0 until
    // ApplySetAtStart runs.
    EXPECT_FALSE(sl->IsCalcSender());
    EXPECT_EQ(sl->CalcTag(), 0);
    schema->ApplySetAtStart(ds);
    EXPECT_TRUE(sl->IsCalcSender());
    EXPECT_EQ(sl->CalcTag(), 5);

    // Laid out over the active fields, a record takes the declared bytes plus the additions
    // of the modules loaded.
    ds.Options.Include(sfoMemory);
    ds.Open();
    // The declared 66 bytes are Bh 34, Kind 1, Sl 8, Expr 22 and Output 1, where a string takes
    // two bytes per character plus two. Extra adds 4 as an integer. Hz_Fx would add 8 more, but is
    // inactive.
    EXPECT_EQ(item->DataSize(), 66 + 4);
    // Only Key takes room: 2 + 16 * 2 = 34. Total is calculated and adds nothing.
    EXPECT_EQ(top->DataSize(), 34);
}

// Puts one fault at a time into the valid text and expects Parse itself to throw. No dataset
// exists here, which shows that the checks need none and run before anything is declared.
TEST(SchemaTest, FaultyTextsAreRefusedWithTheirPlace)
{
    const QString base = QString::fromUtf8(kSchema);
    // Each case swaps `from` for `to` and expects `message`. For example, Price really takes 34 +
    // 42 + 8 = 84 bytes, so a recordSize of 85 is refused. The cases "top" and "BH" show that
    // duplicate names are found regardless of letter case.
    const struct {
        // Must match the schema text to the letter, spaces included, and its first match must be
        // the place meant.
        const char* from;
        const char* to;
        // A part of the expected message, usually opening with the place of the fault. Faults in
        // the shape of a class object give its index counted from 0, so Item is "class 2".
        const char* message;
    } cases[] = {
        {R"("name": "Price", "caption": "价格")", R"("name": "top", "caption": "价格")",
            "top: duplicate class"},
        {R"("name": "Mc", "caption": "名称", "type": "string", "length": 20})",
            R"("name": "BH", "caption": "名称", "type": "string", "length": 20})",
            "Price.BH: duplicate field"},
        {R"("type": "byte", "default": 2)", R"("type": "bytes", "default": 2)", "unknown type \"bytes\""},
        {R"("lookup": "Price.Mc")", R"("lookup": "Prices.Mc")", "Item.Mc: lookup of no class: Prices"},
        {R"("lookup": "Price.Mc")", R"("lookup": "Price.Mx")", "Item.Mc: lookup of no field: Price.Mx"},
        {R"("lookupKey": "Bh", "calcReceiver")", R"("lookupKey": "Code", "calcReceiver")",
            "Item.Price: lookup key names no stored field: Code"},
        {R"("recordSize": 84)", R"("recordSize": 85)", "Price: the stored fields take 84 bytes"},
        {R"("aggClass": "Price")", R"("aggClass": "Nowhere")", "Item.Prices: aggregate of no class"},
        {R"("sort": "Kind;Bh")", R"("sort": "Kind;Code")", "Item: sort names no field: Code"},
        {R"("default": 2)", R"("default": 300)", "Item.Kind: the default does not fit"},
        {R"("default": 2)", R"("defualt": 2)", "unknown member \"defualt\""},
        {R"("length": 30)", R"("length": 0)", "Item.Note: length is out of range"},
        {R"("caption": "工程")",
            R"("caption": "一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十一二三")",
            "Top: the caption does not fit"},
        {R"("format": 1,)", R"("format": 1, "format": 2,)", "Duplicates not allowed"},
        // Each kind of object knows its own members, and a member of the wrong kind of value is
        // named in the message.
        {R"("format": 1,)", R"("format": 1, "fields": [],)", "text: unknown member \"fields\""},
        {R"("tag": "tt")", R"("tag": "tt", "key": "Bh")", "dataSet: unknown member \"key\""},
        {R"("skipLog": true)", R"("skipLog": true, "default": 1)", "class 2: unknown member \"default\""},
        {R"("tag": "tt")", R"("tag": 5)", "dataSet: tag must be a text"},
        {R"("calcRoot": true)", R"("calcRoot": 1)", "Top: calcRoot must be true or false"},
        {R"("chunkCapacity": 512)", R"("chunkCapacity": "512")", "Top: chunkCapacity must be a whole number"},
        {R"("caption": "附加")", R"("caption": ["附加"])", "Item.Extra: caption must be a text"},
        {R"("calcByHandler": true)", R"("calcByHandler": "yes")",
            "Item.Note: calcByHandler must be true or false"},
        {R"("moduleId": 1)", R"("moduleId": "1")", "Item.Hz_Fx: moduleId must be a whole number"},
        {R"("classes": [)", R"("classes": [ 1,)", "class 0: an object is expected"},
    };
    for (const auto& c : cases) {
        // A fresh copy per case, so that faults do not pile up and hide one another.
        QString text = base;
        // If the schema text is changed and a case no longer matches, the test stops here.
        // Otherwise indexOf would give -1 and the case would test nothing useful.
        ASSERT_TRUE(text.contains(QString::fromUtf8(c.from))) << c.from;
        // Replaces the first match only, so that exactly one place of the text becomes faulty.
        text.replace(text.indexOf(QString::fromUtf8(c.from)), QString::fromUtf8(c.from).size(),
            QString::fromUtf8(c.to));
        try {
            Parsed(text);
            // Not fatal: the remaining cases still run, and the report names the replacement that
            // got through.
            ADD_FAILURE() << "accepted: " << c.to;
        } catch (const ESchemaError& e) {
            EXPECT_TRUE(e.Message().contains(QString::fromUtf8(c.message))) << e.Message().toStdString();
        }
    }
}

// Writes a file under a schema without the two additions, then opens it under the full one. The
// rows must come back with their stored values, and the new field must read its default.
TEST(SchemaTest, FieldsAddedSinceAFileWasWrittenReadTheirDefaults)
{
    // Declared ahead of both datasets and so destroyed after them. The file written by the first
    // dataset is found here by the second.
    platform::FakeFileSystem fs;
    platform::ScopedFileSystem scope {fs};
    fs.makeDirectories(QStringLiteral("/db"));
    const QString file = QStringLiteral("/db/old.tvd");
    QString older = QString::fromUtf8(kSchema);
    // Starts with the comma after Note, so that cutting it out leaves Note as the last entry of a
    // valid list. Line breaks and indentation have to match the schema text exactly.
    const QString additions = QStringLiteral(R"json(,
      {"name": "Extra", "caption": "附加", "type": "integer", "default": 9, "addition": true},
      {"name": "Hz_Fx", "caption": "风险", "type": "float", "moduleId": 1, "addition": true})json");
    // Removing a text that is not found changes nothing. The old file would then already hold
    // Extra, and the test would pass without proving anything.
    ASSERT_TRUE(older.contains(additions));
    // recordSize 66 remains right for the shortened class, since additions are not counted in it.
    older.remove(additions);
    {
        // Lives only in this block, so the first session is over before the second dataset opens
        // the same file.
        TSFDataSet ds;
        TSFSchema::Parse(older)->Declare(ds);
        ds.DatabaseName = file;
        ds.Options.Include(sfoMemory);
        ds.Open();
        TSFRowItem* root = ds.CreateRoot(ClassNamed(ds, "Top"));
        TSFRowItem* row = root->Add(ClassNamed(ds, "Item"));
        ASSERT_TRUE(ds.Edit(row));
        // Bh is the only value set. Kind is left alone, so the row is stored with its default.
        row->SetPropAsString(
            ClassNamed(ds, "Item")->GetFieldByName(QStringLiteral("Bh")), QStringLiteral("A1"));
        ASSERT_EQ(ds.Post(), 0);
        ASSERT_TRUE(ds.Save());
    }
    TSFDataSet ds;
    Parsed()->Declare(ds);
    ds.DatabaseName = file;
    ds.Options.Include(sfoMemory);
    ds.Open();
    TSFClass* item = ClassNamed(ds, "Item");
    TSFRowItem* row = ds.SFRoot()->GetChildren(0);
    EXPECT_EQ(row->GetPropAsString(item->GetFieldByName(QStringLiteral("Bh"))), QStringLiteral("A1"));
    // Kind existed when the file was written; 2 is the default the row got then.
    EXPECT_EQ(row->GetPropAsInteger(item->GetFieldByName(QStringLiteral("Kind"))), 2);
    // The stored record has no bytes for Extra, so 9 can only come from the schema.
    EXPECT_EQ(row->GetPropAsInteger(item->GetFieldByName(QStringLiteral("Extra"))), 9);
    // A value written now survives the next save and open.
    ASSERT_TRUE(ds.Edit(row));
    // -4 differs from the default 9 and from zero, so reading it back proves that the value was
    // stored and not filled in again.
    row->SetPropAsInteger(item->GetFieldByName(QStringLiteral("Extra")), -4);
    ASSERT_EQ(ds.Post(), 0);
    ASSERT_TRUE(ds.Save());
    ds.Close();
    // The row is fetched anew from the root after reopening, while `item` is still used: classes
    // and fields outlast Close, loaded rows are not relied on.
    ds.Open();
    EXPECT_EQ(
        ds.SFRoot()->GetChildren(0)->GetPropAsInteger(item->GetFieldByName(QStringLiteral("Extra"))), -4);
}
