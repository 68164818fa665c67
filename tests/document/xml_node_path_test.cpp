// Node paths into bill-of-quantities XML: ancestors, ".\" steps, first descendants, the
// attribute before the child, the prefixed child, and the bid template's own paths.
#include "document_test_helpers.h"
#include "uXmlDocLoader.h"
#include "uXmlNodePath.h"

#include <gtest/gtest.h>

namespace {

// Checks how a backslash path is followed from an XML element to an attribute or another element.
// The fixture parses one small document and keeps two context elements, and Describe turns a
// result into text so that kind, name and content are compared at once. The first test runs a
// table of paths, the second calls the helper functions directly. The last test takes its paths
// from a bid template and follows them in a bill fixture.
struct NodePathTest : ::testing::Test {
    // Must live as long as body and deep, which are only handles into this document.
    pugi::xml_document doc;
    pugi::xml_node body; // 工程/正文
    pugi::xml_node deep; // 工程/正文/段 (two levels below the root)

    void SetUp() override
    {
        // Names repeat on purpose: B is both an attribute and a child of 正文, and 项目 occurs in two
        // branches with 名称 once as an attribute and once as a child.
        LoadXmlDocument(doc,
            QStringLiteral(R"(
            <工程 X="root-attr" 名称="工程名">
              <其他><项目 名称="early"/></其他>
              <正文 A="attr-A" B="attr-B">
                <段><行 单价="attr"><行单价>child</行单价><行数量>3</行数量></行></段>
                <B>child-B</B>
                <项目><名称>child-name</名称></项目>
                <x><a><b id="1"/></a><b id="2"/></x>
              </正文>
            </工程>)")
                .toUtf8());
        body = doc.document_element().child("正文");
        deep = body.child("段");
    }

    // "attribute:value", "element:name=text" or "null".
    static QString Describe(const TXmlPathNode& node)
    {
        if (!node)
            return QStringLiteral("null");
        if (node.IsAttribute())
            return QStringLiteral("attribute:") + node.Text();
        return QStringLiteral("element:%1=%2").arg(XmlName(node.Element), node.Text().trimmed());
    }
};

} // namespace

TEST_F(NodePathTest, PathsFromAContextElement)
{
    // The context is a pointer to a member, so each case names the fixture element it starts from
    // and the loop reads it from this object.
    const struct {
        pugi::xml_node NodePathTest::*context;
        const char* path;
        const char* expected;
    } cases[] = {
        {&NodePathTest::body, "", "element:正文="},
        {&NodePathTest::body, "..\\", "element:正文="},
        {&NodePathTest::body, "..\\工程", "element:工程="},
        {&NodePathTest::body, "..\\其他", "null"},
        {&NodePathTest::body, "..\\工程\\项目\\名称", "attribute:early"},
        {&NodePathTest::body, "项目\\名称", "element:名称=child-name"},
        {&NodePathTest::body, "B", "attribute:attr-B"},
        {&NodePathTest::body, "A", "attribute:attr-A"},
        {&NodePathTest::body, "A\\B", "null"},
        {&NodePathTest::body, "x\\b\\id", "attribute:1"},
        {&NodePathTest::body, "nothing", "null"},
        {&NodePathTest::deep, ".\\.\\X", "attribute:root-attr"},
        {&NodePathTest::deep, ".\\.\\其他", "element:其他="},
        {&NodePathTest::deep, ".\\.\\.\\X", "null"},
        {&NodePathTest::deep, ".\\", "element:正文="},
        {&NodePathTest::deep, ".\\B", "attribute:attr-B"},
        {&NodePathTest::deep, "行\\单价", "attribute:attr"},
        {&NodePathTest::deep, "..\\正文\\B", "attribute:attr-B"},
    };
    // "..\" looks for a named ancestor, so 其他, a sibling, is not found. Each ".\" climbs one
    // level: two from 段 reach 工程, a third leaves the tree and gives null. Later names match the
    // first descendant in document order, so "x\b\id" finds the nested b with id 1 before the
    // direct child with id 2. "A\B" is null because A is an attribute and has nothing below it.
    for (const auto& c : cases)
        EXPECT_EQ(Describe(FindNodeByPath(this->*c.context, QString::fromUtf8(c.path))),
            QString::fromUtf8(c.expected))
            << c.path;
    EXPECT_FALSE(FindNodeByPath(pugi::xml_node(), QStringLiteral("A")));
}

TEST_F(NodePathTest, AttributeOrChildWithTheRecordPrefix)
{
    // With the flag set, a child named after the record plus the field also counts: 行 and 数量 make
    // 行数量. The attribute 单价 still wins over the child 行单价.
    const pugi::xml_node record = deep.child("行");
    EXPECT_EQ(
        Describe(FindAttrOrChild(record, QStringLiteral("单价"), true)), QStringLiteral("attribute:attr"));
    EXPECT_EQ(
        Describe(FindAttrOrChild(record, QStringLiteral("数量"), true)), QStringLiteral("element:行数量=3"));
    EXPECT_EQ(Describe(FindAttrOrChild(record, QStringLiteral("数量"), false)), QStringLiteral("null"));
    EXPECT_EQ(FindAncestorByName(deep, QStringLiteral("段")), pugi::xml_node()) << "proper ancestors only";
    EXPECT_EQ(FindAncestorByName(deep, QStringLiteral("工程")), doc.document_element());
    QString path = QStringLiteral(".\\.\\.\\X");
    // Only two elements lie above 段, so the third step has nowhere to go and the result is empty.
    EXPECT_FALSE(StripDotPrefixes(deep, path));
    path = QStringLiteral(".\\Y");
    // The steps are also cut from the caller's path, leaving just the part to look up below the
    // returned element.
    EXPECT_EQ(StripDotPrefixes(deep, path), body);
    EXPECT_EQ(path, QStringLiteral("Y"));
    // An empty list of names finds nothing, not the start element itself.
    EXPECT_FALSE(FindNodeByNames(body, {}));
}

TEST(NodePathFixtures, BidTemplatePathsResolveInABill)
{
    TDmlData data;
    data.LoadFrom(doctest::FixturePath(QStringLiteral("投标.xml")));
    pugi::xml_document bill;
    LoadXmlFile(bill, doctest::FixturePath(QStringLiteral("bill_tbqd.xml")));
    // The template's item paths start at this element, whereas the column paths further down start
    // at a single record.
    const pugi::xml_node body = bill.document_element().child("正文");
    const struct {
        const char* code;
        const char16_t* text;
    } items[] = {
        {"CT01000003", u"示范道路改建工程"},
        {"CT01000005", u"某建设集团有限公司"},
        {"CT01000006", u"王五"},
        {"CT02000001", u"1234567.89"},
        {"CT02000003", u"365"},
    };
    for (const auto& c : items) {
        // The path is the item's TBQD attribute, so this test fails if either the template or the
        // path rules change.
        const QString path = data.FindAttriValue(QString::fromLatin1(c.code), "TBQD", false);
        EXPECT_EQ(FindNodeByPath(body, path).Text(), QString::fromUtf16(c.text)) << c.code;
    }
    TSFRowItem* table = data.FindPropRow(QStringLiteral("QDXM"));
    // Takes the first match in document order, so the expected cells are those of the bill's first
    // item.
    const pugi::xml_node record
        = body.find_node([](const pugi::xml_node& n) { return XmlName(n) == u"清单项子目"; });
    QStringList cells;
    for (int i = 0; i < data.FindColCount(table); ++i) {
        const QString path = data.FindTableFieldAttriValue(table, data.FindColCode(table, i), "TBQD", false);
        cells << FindNodeByPath(record, path).Text();
    }
    // Joining the cells checks their number and order too; a fourth column would add another
    // separator.
    EXPECT_EQ(cells.join(u'|'), QStringLiteral("040101001001|挖一般土方|A1"));
}
