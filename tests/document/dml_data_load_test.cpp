// Loading dictionary templates: the five kinds' templates against their golden trees, the
// item class chosen by "数据类型", inherited chapter serials, enumerations, the table row
// classes built from columns, and bad templates that must leave the dictionary as it was.
#include "document_test_helpers.h"
#include "template_generator_helpers.h"
#include "uAnsiCodec.h"
#include "uDmlValue.h"
#include "uFakeFileSystem.h"
#include "uXmlDocLoader.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QStringEncoder>

// Loads dictionary templates from fixture files and inline text into TDmlData, then checks the
// rows, codes, enumerations and column classes that come out. Loading returns an empty string on
// success and otherwise a text that tells what was wrong, and the tests read both the text and the
// dictionary afterwards. Fixture tests walk the kinds by name, and the others go through
// InlineTemplate, whose data can be loaded several times to see what a reload replaces and what a
// failed load keeps. CreateClassDef then turns a loaded table into a class of another data set.
TEST(DmlDataFixtures, EachKindsTemplateLoadsIntoItsGoldenTree)
{
    for (const char16_t* name : ValueFileKindNames) {
        const QString kind = QString::fromUtf16(name);
        // Names the kind in the message of a failed check, which the loop would otherwise leave
        // open.
        SCOPED_TRACE(kind.toStdString());
        TDmlData data;
        EXPECT_EQ(data.LoadFrom(doctest::FixturePath(kind + QStringLiteral(".xml"))), QString());
        const QString golden = doctest::FixturePath(QStringLiteral("golden/%1.tree.txt").arg(kind));
        const QString dump = doctest::DumpTree(data);
        // With this variable set, the fresh dump overwrites the golden file and is then compared
        // with itself, so such a run records the present result and can't detect a change in the
        // tree.
        if (qEnvironmentVariableIsSet("TENVORA_WRITE_GOLDEN")) {
            // The file object ends with this block, which flushes and closes it before ReadText
            // opens the same path below.
            QFile out(golden);
            ASSERT_TRUE(out.open(QIODevice::WriteOnly));
            out.write(dump.toUtf8());
        }
        EXPECT_EQ(dump, doctest::ReadText(golden));
    }
}

// A round trip: the path and code that a row reports must lead back to the same row object and not
// merely to one with equal contents.
TEST(DmlDataFixtures, EveryRowIsFoundAgainByItsPathAndCode)
{
    for (const char16_t* name : ValueFileKindNames) {
        const QString kind = QString::fromUtf16(name);
        SCOPED_TRACE(kind.toStdString());
        TDmlData data;
        data.LoadFrom(doctest::FixturePath(kind + QStringLiteral(".xml")));
        int rows = 0;
        ForEachLoadedRow(data.sd.SFRoot(), [&](TSFRowItem* row) {
            // The root and rows of the class sd_None are left out of both the lookup and the
            // count.
            if (row->IsRoot() || row->ClassDef() == data.sd_None)
                return;
            ++rows;
            const QString path = data.FindPath(row);
            const QString code = data.GetRowCode(row);
            // Chapters are looked up by path with an empty code, other rows by path and code. A
            // row without a code has no key to look up, so it is compared with itself and only
            // counts towards the total.
            TSFRowItem* found = data.IsChapterRow(row) ? data.FindByPath(path, QString())
                : code.isEmpty()                       ? row
                                                       : data.FindByPath(path, code);
            EXPECT_EQ(found, row) << path.toStdString() << " " << code.toStdString();
        });
        // The load result isn't checked above, so this lower bound keeps an empty or cut-off tree
        // from passing without a single comparison.
        EXPECT_GT(rows, 25);
    }
}

// The kind is an index shared by the names and the three code tables, so their entries must stay
// in the same order.
TEST(DmlDataFixtures, KindProjectCodesAreItemsOfTheirTemplates)
{
    for (int kind = 0; kind < ValueFileKindCount; ++kind) {
        TDmlData data;
        data.LoadFrom(
            doctest::FixturePath(QString::fromUtf16(ValueFileKindNames[kind]) + QStringLiteral(".xml")));
        // The tables are reached through pointers, so no copies are made and (*table)[kind] picks
        // the code of the kind just loaded.
        for (const TValueFileKindTexts* table :
            {&ProjectNameCodes, &ProjectCodeHeadCodes, &ProjectCodeTailCodes}) {
            const QString code = QString::fromUtf16((*table)[kind]);
            EXPECT_TRUE(data.IsItemRow(data.FindPropRow(code))) << kind << " " << code.toStdString();
        }
    }
}

// The display list runs parallel to the value list: an entry reads value=description where
// descriptions are shown, as in 1=合格, and repeats the bare value otherwise, as for 是否.
TEST(DmlDataFixtures, EnumerationsGiveValueAndDisplayLists)
{
    TDmlData data;
    data.LoadFrom(doctest::FixturePath(QStringLiteral("投标.xml")));
    const struct {
        const char16_t* name;
        QStringList values;
        QStringList descs;
    } cases[] = {
        {u"质量等级", {"1", "2"}, {QStringLiteral("1=合格"), QStringLiteral("2=优良")}},
        {u"是否", {QStringLiteral("是"), QStringLiteral("否")}, {QStringLiteral("是"), QStringLiteral("否")}},
        {u"机械状况", {"A", "B"}, {QStringLiteral("A=良好"), QStringLiteral("B=一般")}},
    };
    for (const auto& c : cases) {
        const QString name = QString::fromUtf16(c.name);
        // The lists come back as pointers that are null for an unknown name, so the test must stop
        // here before they are dereferenced.
        ASSERT_NE(data.FindEnumValues(name), nullptr) << name.toStdString();
        EXPECT_EQ(*data.FindEnumValues(name), c.values);
        EXPECT_EQ(*data.FindEnumDescs(name), c.descs);
    }
    EXPECT_EQ(data.FindEnumValues(QStringLiteral("没有")), nullptr);
    // Counts the whole dictionary of the fixture, which holds one enumeration more than the three
    // compared above.
    EXPECT_EQ(data.EnumNames().size(), 4);
}

// A known type settles the class, whatever the length: X2 is an int of length 300 and stays an
// integer. For other items the length decides, so 100 gives a string and 200 a blob, and "money"
// with 300 gives a blob as well. An attachment stays a string even at length 200. A length that
// isn't a number, as in SABC, counts as short.
TEST(DmlDataLoad, ItemClassFollowsTypeLengthAndAttachment)
{
    doctest::InlineTemplate t;
    // The type names vary in case and surrounding blanks on purpose: "INT", " year " and "Date"
    // must be recognised like their plain forms.
    t.Load(QStringLiteral(R"(
        <项 数据项代码="I1" 数据类型="INT"/>
        <项 数据项代码="Y1" 数据类型=" year "/>
        <项 数据项代码="D1" 数据类型="decimal"/>
        <项 数据项代码="DT" 数据类型="Date"/>
        <项 数据项代码="DTT" 数据类型="datetime"/>
        <项 数据项代码="S100" 长度="100"/>
        <项 数据项代码="S200" 长度="200"/>
        <项 数据项代码="SABC" 长度="abc"/>
        <项 数据项代码="SU" 不限长度="是"/>
        <项 数据项代码="SUN" 不限长度="否"/>
        <项 数据项代码="F200" 长度="200" 附件="是"/>
        <项 数据项代码="X" 数据类型="money" 长度="300"/>
        <项 数据项代码="X2" 数据类型="int" 长度="300"/>)"));
    TDmlData& d = t.data;
    // The flag column names the field that must be 1 for the item; nullptr says that no flag is
    // expected.
    const struct {
        const char* code;
        TSFClass* cls;
        TSFRowField* flag;
    } cases[] = {
        {"I1", d.sd_IntProp, nullptr},
        {"Y1", d.sd_IntProp, d.sd_IntProp_IsYear},
        {"D1", d.sd_FloatProp, nullptr},
        {"DT", d.sd_DateProp, nullptr},
        {"DTT", d.sd_DateTimeProp, nullptr},
        {"S100", d.sd_StrProp, nullptr},
        {"S200", d.sd_BlobProp, nullptr},
        {"SABC", d.sd_StrProp, nullptr},
        {"SU", d.sd_BlobProp, nullptr},
        {"SUN", d.sd_StrProp, nullptr},
        {"F200", d.sd_StrProp, d.sd_StrProp_AsFile},
        {"X", d.sd_BlobProp, nullptr},
        {"X2", d.sd_IntProp, nullptr},
    };
    for (const auto& c : cases) {
        TSFRowItem* row = d.FindPropRow(QString::fromLatin1(c.code));
        ASSERT_NE(row, nullptr) << c.code;
        EXPECT_EQ(row->ClassDef(), c.cls) << c.code;
        // Picks the flag that belongs to the row's class, even if the case expects none. S100 is
        // thus checked for AsFile being 0, and I1 for IsYear being 0.
        TSFRowField* flag = c.cls == d.sd_StrProp ? d.sd_StrProp_AsFile
            : c.cls == d.sd_IntProp               ? d.sd_IntProp_IsYear
                                                  : nullptr;
        EXPECT_EQ(flag ? row->GetPropAsInteger(flag) : 0, c.flag ? 1 : 0) << c.code;
    }
}

// A serial passes down from chapter to chapter until an element carries its own attribute. A has 3
// and B has none, so I1 and T1 inside B get 3, while I2 keeps 3.9.
TEST(DmlDataLoad, ChapterSerialsAreInheritedUnlessGiven)
{
    doctest::InlineTemplate t;
    t.Load(QStringLiteral(R"(
        <项 数据项代码="TOP"/>
        <章节 名称="A" 章节序号="3">
          <章节 名称="B">
            <项 数据项代码="I1"/>
            <项 数据项代码="I2" 章节序号="3.9"/>
            <表 数据表代码="T1"/>
            <表 数据表代码="T2" 章节序号=" 4 "/>
          </章节>
          <章节 名称="C" 章节序号="">
            <项 数据项代码="I3"/>
          </章节>
        </章节>)"));
    TDmlData& d = t.data;
    // Fetches the field by name through the row, since items and tables are rows of different
    // classes and each class has its own field object.
    const auto serial = [&](const char* code) {
        TSFRowItem* row = d.FindPropRow(QString::fromLatin1(code));
        return row->GetPropAsString(row->GetFieldByName(QStringLiteral("ZjValue")));
    };
    EXPECT_EQ(serial("TOP"), QString());
    EXPECT_EQ(serial("I1"), QStringLiteral("3"));
    EXPECT_EQ(serial("I2"), QStringLiteral("3.9"));
    EXPECT_EQ(serial("T1"), QStringLiteral("3"));
    // The attribute is written as " 4 ", so serials lose their surrounding blanks.
    EXPECT_EQ(serial("T2"), QStringLiteral("4"));
    EXPECT_EQ(serial("I3"), QString()) << "a present but empty serial is the chapter's own";
    // The parent of I1 is chapter B, which must store the inherited serial itself and not only
    // pass it on.
    TSFRowItem* b = d.FindPropRow(QStringLiteral("I1"))->SFParent();
    EXPECT_EQ(b->GetPropAsString(d.sd_Zj_Value), QStringLiteral("3"));
}

// Five elements give five rows, duplicates included. The code lookup holds one row per code, so
// the first A is still in the tree but can't be reached by its code.
TEST(DmlDataLoad, LaterCodesWinAndItemsWithoutCodesStillBecomeRows)
{
    doctest::InlineTemplate t;
    t.Load(QStringLiteral(R"(
        <项 数据项代码="A" 子目名称="first"/>
        <项 子目名称="no code"/>
        <项 数据项代码="" 子目名称="empty code"/>
        <项 数据项代码="A" 子目名称="second"/>
        <项 数据项代码=" B " 子目名称="blanks kept"/>)"));
    TDmlData& d = t.data;
    EXPECT_EQ(d.sd.SFRoot()->Count(), 5);
    EXPECT_EQ(d.GetRowName(d.FindPropRow(QStringLiteral("A"))), QStringLiteral("second"));
    // Unlike types and serials, item codes keep their blanks, so " B " and "B" are two different
    // keys.
    EXPECT_EQ(d.FindPropRow(QStringLiteral("B")), nullptr) << "item codes are read as written";
    EXPECT_NE(d.FindPropRow(QStringLiteral(" B ")), nullptr);
    // Children count from zero, so index 1 is the second element, the one without a code
    // attribute. It can only be reached by position.
    TSFRowItem* unnamed = d.sd.SFRoot()->GetChildren(1);
    EXPECT_TRUE(d.FindRowNode(unnamed)) << "a row without a code is still bound";
    EXPECT_EQ(d.FindAttriValue(unnamed, "子目名称", false), QStringLiteral("no code"));
}

// Either half of a template may be missing. The same data object takes both loads, so the second
// also shows that code A from the first is gone.
TEST(DmlDataLoad, TemplateWithoutDictionaryOrBody)
{
    doctest::InlineTemplate t;
    t.LoadBytes(QStringLiteral("<模板><正文><项 数据项代码=\"A\"/></正文></模板>").toUtf8());
    EXPECT_TRUE(t.data.EnumNames().isEmpty());
    EXPECT_NE(t.data.FindPropRow(QStringLiteral("A")), nullptr);
    t.LoadBytes(QStringLiteral("<模板><数据字典><E><x 值=\"1\"/></E></数据字典></模板>").toUtf8());
    EXPECT_EQ(t.data.sd.SFRoot()->Count(), 0);
    EXPECT_EQ(t.data.FindPropRow(QStringLiteral("A")), nullptr) << "a reload drops the former codes";
    EXPECT_EQ(t.data.EnumNames(), QStringList {QStringLiteral("E")});
}

TEST(DmlDataLoad, ReloadDropsEveryFormerBinding)
{
    doctest::InlineTemplate t;
    t.Load(
        QStringLiteral("<表 数据表代码=\"T\"><数据列><列 数据列代码=\"C\" 数据列名称=\"旧\"/></数据列></表>"),
        QStringLiteral("<E 显示描述=\"是\"><x 值=\"1\" 描述=\"a\"/></E>"));
    // This row belongs to the first load. After the reload the table is looked up again, and the
    // old pointer is no longer used.
    TSFRowItem* oldTable = t.data.FindPropRow(QStringLiteral("T"));
    EXPECT_EQ(t.data.FindColCaption(oldTable, QStringLiteral("C")), QStringLiteral("旧"));
    // No dictionary part is given this time, so enumeration E has to vanish from both the value
    // lists and the node lookup. The column keeps its code but changes its caption, which would
    // reveal a stale binding.
    t.Load(QStringLiteral(
        "<表 数据表代码=\"T\"><数据列><列 数据列代码=\"C\" 数据列名称=\"新\"/></数据列></表>"));
    TSFRowItem* table = t.data.FindPropRow(QStringLiteral("T"));
    EXPECT_EQ(t.data.FindColCaption(table, QStringLiteral("C")), QStringLiteral("新"));
    EXPECT_EQ(t.data.FindEnumValues(QStringLiteral("E")), nullptr);
    EXPECT_EQ(t.data.FindEnumNode(QStringLiteral("E")), pugi::xml_node());
}

// The declared encoding has to fit the bytes. Chinese text in the ANSI code page loads when GB2312
// is declared and fails when UTF-8 is declared. Without a declaration or byte order mark, XML is
// read as UTF-8, so the last case fails too.
TEST(DmlDataLoad, EncodingsOfTemplates)
{
    // The placeholder is filled with the encoding name before the text is encoded, so the
    // declaration and the bytes can be made to disagree.
    const QString text
        = QStringLiteral("<?xml version=\"1.0\" encoding=\"%1\"?><模板><正文><项 数据项代码=\"A\" "
                         "子目名称=\"工程名称\"/></正文></模板>");
    const struct {
        const char* what;
        QByteArray bytes;
        bool loads;
    } cases[] = {
        {"gb2312 declared", platform::AnsiCodec::encode(text.arg("GB2312")), true},
        {"utf-16 with mark",
            QStringEncoder(QStringConverter::Utf16LE, QStringConverter::Flag::WriteBom)(text.arg("UTF-16")),
            true},
        {"gbk bytes declared utf-8", platform::AnsiCodec::encode(text.arg("UTF-8")), false},
        {"gbk bytes undeclared",
            platform::AnsiCodec::encode(QStringLiteral("<模板><正文><项 数据项代码=\"A\"/></正文></模板>")),
            false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new template for each case, so that item A from an encoding that loaded can't answer
        // for one that didn't.
        doctest::InlineTemplate t;
        const QString error = t.Error(c.bytes);
        if (c.loads) {
            EXPECT_EQ(error, QString());
            EXPECT_EQ(t.data.GetRowName(t.data.FindPropRow(QStringLiteral("A"))), QStringLiteral("工程名称"));
        } else {
            EXPECT_TRUE(error.startsWith(QStringLiteral("模板文件格式错误："))) << error.toStdString();
        }
    }
}

// A template body of `levels` chapters, each inside the one before.
QByteArray NestedChapters(int levels)
{
    const QByteArray open = QStringLiteral("<章节 名称=\"c\">").toUtf8();
    const QByteArray close = QStringLiteral("</章节>").toUtf8();
    // The elements 模板 and 正文 wrap the chapters and add two levels, so the document is levels + 2
    // elements deep.
    return QStringLiteral("<模板><正文>").toUtf8() + open.repeated(levels) + close.repeated(levels)
        + QStringLiteral("</正文></模板>").toUtf8();
}

// One loaded dictionary goes through all the bad inputs in turn. Each must be refused before
// anything is replaced, because the next case relies on KEEP and E still being there.
TEST(DmlDataLoad, BadTemplatesLeaveTheDictionaryAsItWas)
{
    doctest::InlineTemplate t;
    t.Load(QStringLiteral("<项 数据项代码=\"KEEP\"/>"), QStringLiteral("<E><x 值=\"1\"/></E>"));
    // The oversized input exceeds the limit by one byte. With the two outer elements,
    // XmlMaxElementDepth - 1 chapters are one level too deep. The doctype case is refused although
    // its XML is well formed.
    const struct {
        const char* what;
        QByteArray bytes;
    } cases[] = {
        {"malformed", "<模板><正文><项 数据项代码=\"A\"></正文></模板>"},
        {"doctype", "<!DOCTYPE 模板 [<!ENTITY x \"y\">]><模板><正文/></模板>"},
        {"oversized", QByteArray(XmlMaxDocumentBytes + 1, ' ')},
        {"empty", ""},
        {"chapters nested 100,000 deep", NestedChapters(100000)},
        {"one level past the limit", NestedChapters(XmlMaxElementDepth - 1)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_TRUE(t.Error(c.bytes).startsWith(QStringLiteral("模板文件格式错误：")));
        EXPECT_NE(t.data.FindPropRow(QStringLiteral("KEEP")), nullptr);
        EXPECT_NE(t.data.FindEnumValues(QStringLiteral("E")), nullptr);
        // The row must also keep its XML element, so a failed load may not drop the document that
        // the bindings point into.
        EXPECT_TRUE(t.data.FindRowNode(t.data.FindPropRow(QStringLiteral("KEEP"))));
    }
    // A missing file gets a message of its own that carries the path, and leaves the dictionary
    // alone just like a malformed one.
    EXPECT_EQ(t.data.LoadFrom(QStringLiteral("/t/none.xml")), QStringLiteral("模板文件不存在：/t/none.xml"));
    EXPECT_NE(t.data.FindPropRow(QStringLiteral("KEEP")), nullptr);
    // This has to come last, since a load that succeeds replaces the dictionary holding KEEP.
    EXPECT_EQ(t.LoadBytes(NestedChapters(XmlMaxElementDepth - 2)), QString())
        << "nesting up to the limit loads";
}

// A name can't start with a digit, use Chinese characters or run past 27 characters: the column
// code ending in Z1 has 27 and passes, the one ending in Z12 has 28 and is reported. An empty
// column code is passed over without a report.
TEST(DmlDataLoad, CodesThatCannotBecomeNamesAreReported)
{
    doctest::InlineTemplate t;
    const QString report = t.Load(QStringLiteral(R"(
        <表 数据表代码="1T"><数据列><列 数据列代码="C"/></数据列></表>
        <表 数据表代码="GOOD">
          <数据列>
            <列 数据列代码="OK_1"/>
            <列 数据列代码="ABCDEFGHIJKLMNOPQRSTUVWXYZ1"/>
            <列 数据列代码="ABCDEFGHIJKLMNOPQRSTUVWXYZ12"/>
            <列 数据列代码="工程"/>
            <列 数据列代码=""/>
          </数据列>
        </表>)"));
    const QStringList lines = report.split(QLatin1Char('\n'));
    // The lines are read by index below, so a wrong count must end the test here. Their order
    // follows the template.
    ASSERT_EQ(lines.size(), 3) << report.toStdString();
    EXPECT_TRUE(lines[0].contains(QStringLiteral("“1T”")));
    EXPECT_TRUE(lines[1].contains(QStringLiteral("“ABCDEFGHIJKLMNOPQRSTUVWXYZ12”")));
    EXPECT_TRUE(lines[2].contains(QStringLiteral("“工程”")));
}

// Of the eight columns five become fields: "xm" repeats XM apart from case, "9X" is no valid name
// and the last column has no code. Blanks around the codes and the table's caption are dropped.
TEST(DmlDataLoad, CreateClassDefBuildsOneFieldPerUsableColumn)
{
    doctest::InlineTemplate t;
    t.Load(QStringLiteral(R"(
        <表 数据表代码="ZYRY" 子目名称=" 主要人员 ">
          <数据列>
            <列 数据列代码=" XM " 数据列名称="姓名" 数据类型="String" 长度="20"/>
            <列 数据列代码="JL" 数据类型="string" 长度="150"/>
            <列 数据列代码="DF" 数据类型="string"/>
            <列 数据列代码="ZERO" 数据类型="string" 长度="0"/>
            <列 数据列代码="GZ" 数据列名称="工资" 数据类型="decimal" 长度="2"/>
            <列 数据列代码="xm" 数据列名称="重复"/>
            <列 数据列代码="9X" 数据列名称="无效名称"/>
            <列 数据列名称="没有代码"/>
          </数据列>
        </表>
        <表 数据表代码="1T"><数据列><列 数据列代码="C"/></数据列></表>)"));
    // The class is built in a separate data set, so the class count checked below starts at zero
    // and shows exactly what CreateClassDef added.
    TSFDataSet target(QStringLiteral("Work"));
    target.Options.Include(sfoMemory);
    // An unknown table code returns null without creating anything, whereas a known one that can't
    // be a name, such as 1T, throws.
    EXPECT_EQ(t.data.CreateClassDef(&target, QStringLiteral("NONE")), nullptr);
    EXPECT_EQ(target.Classes().Count(), 0);
    try {
        t.data.CreateClassDef(&target, QStringLiteral("1T"));
        // Reached only if nothing was thrown, in which case the test would otherwise pass in
        // silence.
        ADD_FAILURE() << "a table code that is no name became a class";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Create Class Failed!"));
    }
    // The failed attempt must not leave a half-made class behind in the target.
    EXPECT_EQ(target.Classes().Count(), 0);
    TSFClass* cls = t.data.CreateClassDef(&target, QStringLiteral("ZYRY"));
    ASSERT_NE(cls, nullptr);
    EXPECT_EQ(cls->DefName(), QStringLiteral("ZYRY"));
    EXPECT_EQ(cls->Caption(), QStringLiteral("主要人员"));
    // A missing or zero length becomes 100, and 150 turns the column into a blob whose length is
    // 0. GZ is a decimal but is stored as a short string of 100, its given length of 2 unused and
    // its word wrap off. A column without a caption takes its code.
    const struct {
        const char* name;
        TSFieldType type;
        int length;
        bool wrap;
        const char16_t* caption;
    } cases[] = {
        {"XM", sftShortString, 20, true, u"姓名"},
        {"JL", sftBlob, 0, false, u"JL"}, // the core keeps word wrap on text and number fields only
        {"DF", sftShortString, 100, true, u"DF"},
        {"ZERO", sftShortString, 100, true, u"ZERO"},
        {"GZ", sftShortString, 100, false, u"工资"},
    };
    // Catches surplus fields, which the lookups by name below would miss.
    ASSERT_EQ(cls->Count(), int(std::size(cases)));
    for (const auto& c : cases) {
        auto* field = static_cast<TSFRowField*>(cls->GetFieldByName(QString::fromLatin1(c.name)));
        ASSERT_NE(field, nullptr) << c.name;
        EXPECT_EQ(field->FieldType(), c.type) << c.name;
        EXPECT_EQ(field->Length(), c.length) << c.name;
        EXPECT_EQ(field->WordWrap(), c.wrap) << c.name;
        EXPECT_EQ(field->Caption(), QString::fromUtf16(c.caption)) << c.name;
    }
    // Opening the set and creating a root row shows that the class can hold data, beyond having
    // the right field list.
    target.Open();
    EXPECT_NE(target.CreateRoot(cls), nullptr);
}

TEST(DmlDataLoad, LargeGeneratedTemplateLoadsWhole)
{
    doctest::InlineTemplate t;
    EXPECT_EQ(t.LoadBytes(doctest::GenerateTemplate()), QString());
    TDmlData& d = t.data;
    // Counts only the children directly below the root; the totals over all levels follow from
    // PickAllPropCodes.
    EXPECT_EQ(d.sd.SFRoot()->Count(), 50);
    QStringList codes;
    QHash<QString, TSFRowItem*> dict;
    d.PickAllPropCodes(codes, dict);
    // The dictionary maps a code to its row, while the code list can also name codes that have no
    // entry there. That accounts for the difference of one between the two sizes.
    EXPECT_EQ(dict.size(), 5200);
    EXPECT_EQ(codes.size(), 5201) << "a variable column code is listed once for all tables";
    TSFRowItem* last = d.FindPropRow(QStringLiteral("T0200"));
    ASSERT_NE(last, nullptr);
    // Looks up a row near the end of the code range by its own path, so a tree cut short or a
    // wrong path would show here.
    EXPECT_EQ(d.FindByPath(d.FindPath(last), QStringLiteral("T0200")), last);
    EXPECT_EQ(d.FindColCount(last), 8);
    EXPECT_EQ(d.FindPropRow(QStringLiteral("G00042"))->ClassDef(), d.sd_BlobProp);
}
