// The JSON reader: trees and accessors, escapes, lookups and their errors, hostile input, a
// comparison with nlohmann-json on generated documents, and tree for tree and error for error
// agreement with the first reader (one heap node per value) on the same corpus.
#include "json.h"
#include "json_reference_helpers.h"
#include "text_test_helpers.h"

#include <QRandomGenerator>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

// Checks the TJSON reader in three ways: against hand-written expectations, against nlohmann-json
// on generated documents, and against the RefJSON reader on a shared corpus. Outcomes of a parse
// are turned into text so that errors can be compared like values, while trees are walked by
// recursive helpers that carry a path for the failure message. The random documents come from
// fixed seeds, so a failure recurs on the next run. The helpers' ASSERT macros leave only the
// helper itself, so the calling tests look at HasFatalFailure to stop.
QString parseError(const QString& text)
{
    try {
        TJSON::Parse(text);
    } catch (const EJSONParseError& e) {
        return e.Message();
    }
    return "no error";
}

} // namespace

TEST(Json, TreeAndTypedAccessors)
{
    auto root = TJSON::Parse(R"({"a": 1, "b": ["x", "y"], "n": null, "f": -1.5e2, "t": true,
                                 "e": {}, "after": "z", "big": 9007199254740993, "s": "12"})");
    ASSERT_TRUE(root);
    EXPECT_FALSE(root->IsList());
    EXPECT_EQ(root->Value().toString(), "{JSON_OBJECT}");
    EXPECT_EQ(root->GetAsIntegerDef("a", 0), 1);
    TJSON* b = root->JSONByName("b");
    ASSERT_TRUE(b);
    EXPECT_TRUE(b->IsList());
    EXPECT_EQ(b->Value().toString(), "{JSON_LIST}");
    EXPECT_EQ(b->AsStrings(), QStringList({"x", "y"}));
    EXPECT_EQ(root->JSONByName("f")->AsString(), "-1.5e2") << "numbers keep their text";
    EXPECT_EQ(root->GetAsFloatDef("f", 0), -150.0);
    // The member is 2^53 + 1, the first whole number a double cannot hold, so a conversion through
    // double would return 9007199254740992.
    EXPECT_EQ(root->GetAsInt64Def("big", 0), 9007199254740993LL) << "no detour through double";
    EXPECT_TRUE(root->GetAsBooleanDef("t", false));
    EXPECT_EQ(root->GetAsIntegerDef("s", 0), 12);
    EXPECT_EQ(root->JSONByName("e")->Items()->Count(), 0);
    EXPECT_EQ(root->GetAsStringDef("after", ""), "z") << "members after an empty object stay outside it";
    EXPECT_EQ(root->JSONByName("after")->Parent(), root.get());

    // A null member: the Get…Def forms give the default, TryGetAsString gives '' and true.
    EXPECT_EQ(root->GetAsStringDef("n", "def"), "def");
    // A non-empty start value shows that TryGetAsString overwrites it, while the 7 below must
    // survive the failed TryGetAsInteger.
    QString s = "old";
    EXPECT_TRUE(root->TryGetAsString("n", s));
    EXPECT_EQ(s, "");
    int i = 7;
    EXPECT_FALSE(root->TryGetAsInteger("n", i));
    EXPECT_EQ(i, 7);
    EXPECT_EQ(root->AsStringDef("n", "def"), "");
    EXPECT_EQ(root->AsIntegerDef("missing", 5), 5);
    EXPECT_EQ(root->AsInt64Def("a", 5), 1);
    EXPECT_EQ(root->JSONByName("b")->JSONByName("x"), nullptr) << "lists have no members";
}

TEST(Json, ConversionsAndDates)
{
    auto root
        = TJSON::Parse(R"(["2024-03-05", "14:07:09", "2024-03-05T01:02:03Z", "abc", 1e999, "0", "FALSE"])");
    ASSERT_TRUE(root);
    const TJSON& list = *root;
    EXPECT_EQ(list[0].AsDateTime(), QDateTime(QDate(2024, 3, 5), QTime(0, 0)));
    EXPECT_EQ(list[1].AsDateTime().time(), QTime(14, 7, 9));
    // QDateTime equality compares the instant, so the local result equals the UTC one in whatever
    // zone the test runs; the next check covers the local form.
    EXPECT_EQ(list[2].AsDateTime(), QDateTime(QDate(2024, 3, 5), QTime(1, 2, 3), Qt::UTC));
    EXPECT_EQ(list[2].AsDateTime().timeSpec(), Qt::LocalTime);
    EXPECT_THROW(list[3].AsDateTime(), EJSONConvertError);
    try {
        list[3].AsInteger();
        // Reached only when the conversion raised nothing.
        FAIL();
    } catch (const EJSONConvertError& e) {
        EXPECT_EQ(e.Message(), "Could not convert variant of type (String) into type (Integer)");
    }
    EXPECT_THROW(list[4].AsFloat(), EJSONConvertError) << "1e999 is no finite number";
    EXPECT_FALSE(list[5].AsBoolean());
    EXPECT_FALSE(list[6].AsBoolean());
}

TEST(Json, StringsAndEscapes)
{
    auto root = TJSON::Parse(u(
        uR"({"c": "\u4E2D", "p": "\ud83d\ude00", "lone": "a\ud800b", "low": "\udc00", "esc": "\"\\\/\b\f\n\r\t",
              "end": "ends\\", "k": "中"})"));
    ASSERT_TRUE(root);
    EXPECT_EQ(root->GetAsStringDef("c", ""), u(u"中"));
    EXPECT_EQ(root->GetAsStringDef("p", ""), u(u"😀"));
    EXPECT_EQ(root->GetAsStringDef("lone", ""), u(u"a\uFFFDb"));
    EXPECT_EQ(root->GetAsStringDef("low", ""), u(u"\uFFFD"));
    EXPECT_EQ(root->GetAsStringDef("esc", ""), QString("\"\\/\b\f\n\r\t"));
    EXPECT_EQ(root->GetAsStringDef("end", ""), "ends\\");
    EXPECT_EQ(root->GetAsStringDef("k", ""), u(u"中"));
    EXPECT_EQ(parseError(R"(["\u12zz"])"), "Invalid unicode \\u12zz");
    // The reader takes the next four characters whatever they are, so the message includes the
    // closing quote and the bracket.
    EXPECT_EQ(parseError(R"(["\u12"])"), "Invalid unicode \\u12\"]");
}

TEST(Json, ListsAndPaths)
{
    auto root = TJSON::Parse(R"({"a": {"b": {"c": 3}}, "l": [null], "e": [], "v": 5})");
    ASSERT_TRUE(root);
    EXPECT_EQ(root->JSONByPath({"a", "b", "c"})->AsInteger(), 3);
    // A missing name ends the walk with null, in contrast to the scalar on the way in the next
    // check.
    EXPECT_EQ(root->JSONByPath({"a", "x", "c"}), nullptr);
    EXPECT_EQ(root->JSONByPath({"v", "x"}), root->JSONByName("v")) << "a scalar on the way ends the walk";
    const TJSON* nullList = root->JSONByName("l");
    ASSERT_EQ(nullList->ListItems()->size(), 1u) << "[null] keeps its element";
    EXPECT_TRUE((*nullList)[0].Value().isNull());
    EXPECT_EQ(root->JSONByName("e")->ListItems()->size(), 0u);
    // Counts the elements that are visited; the loop must find an empty range in an empty list.
    int elements = 0;
    for (const auto& element : *root->JSONByName("e"))
        elements += element != nullptr;
    EXPECT_EQ(elements, 0);
    // The named form and the brackets are the same lookup and can be chained, since each returns a
    // reference to a node.
    EXPECT_EQ(root->_("a")["b"]["c"].AsString(), "3");
}

TEST(Json, LookupErrors)
{
    auto root = TJSON::Parse(R"({"l": ["x", "y"], "5": "five"})");
    ASSERT_TRUE(root);
    const TJSON& list = *root->JSONByName("l");
    // The type inside the QVariant selects the lookup: signed integers are indexes, text is a
    // member name. An unsigned 64-bit number is neither, and its type has no name in the message.
    struct Case {
        const TJSON* node;
        QVariant key;
        QString error;
    } cases[] = {
        {&list, 2, "Unknown index: 2"},
        {&list, -1, "Unknown index: -1"},
        {&list, qint64(9), "Unknown index: 9"},
        {root.get(), "missing", "Unknown field: missing"},
        {root.get(), QVariant(), "Unknown field variant type: varEmpty."},
        {root.get(), 1.5, "Unknown field variant type: varDouble."},
        {root.get(), true, "Unknown field variant type: varBoolean."},
        {root.get(), QVariant::fromValue(nullptr), "Unknown field variant type: varNull."},
        {root.get(), QVariant::fromValue<qulonglong>(1), "Unknown field variant type: ."},
    };
    for (const Case& c : cases) {
        try {
            c.node->GetJSONByNameOrIndex(c.key);
            // Runs only when the lookup returned instead of raising; the row's expected message
            // identifies the case.
            ADD_FAILURE() << c.error.toStdString();
        } catch (const EJSONUnknownFieldOrIndex& e) {
            EXPECT_EQ(e.Message(), c.error);
        }
    }
    // The unsigned int is looked up as the name "5", while the unsigned char in the next line is
    // an index.
    EXPECT_EQ((*root)[QVariant::fromValue<uint>(5)].AsString(), "five");
    EXPECT_EQ(list[QVariant::fromValue<uchar>(1)].AsString(), "y");
}

TEST(Json, MalformedAndHostileInputEndsInAnError)
{
    // Mostly one defect per row: cut-off containers, missing or surplus separators, number forms
    // JSON forbids, broken words, text after the root. The last row fails as a number although it
    // holds no container.
    const QString malformed[] = {
        "{",
        "[1,",
        "{\"a\" 1}",
        "{\"a\":1,}",
        "[1 2]",
        "]",
        "}",
        "[01]",
        "[1.]",
        "[-]",
        "[.5]",
        "[tru]",
        "[\"open]",
        "{a:1}",
        "[1]]",
        "[1] x",
        "[\"\\x\"]",
        "{\"a\":1,\"a\":2}",
        "[nulls]",
        "+1",
    };
    // A null result also reads "no error" in parseError, so each text must really raise an error
    // and not merely come back without a tree.
    for (const QString& text : malformed)
        EXPECT_NE(parseError(text), "no error") << text.toStdString();
    EXPECT_EQ(parseError("{\"a\":1,\"a\":2}"), "Duplicates not allowed");

    EXPECT_EQ(TJSON::Parse(""), nullptr);
    EXPECT_EQ(TJSON::Parse(" \r\n"), nullptr);
    EXPECT_EQ(TJSON::Parse("42"), nullptr) << "no object or list";

    // Far deeper than a recursive reader could follow without a limit. Brackets 0 to 511 are
    // accepted, and the 513th, at offset 512, raises the error.
    const QString deep = QString(100000, '[') + QString(100000, ']');
    EXPECT_EQ(parseError(deep), "Invalid JSON: nesting deeper than 512 levels at offset 512");
    // Exactly MaxDepth levels must still parse, which fixes the limit as inclusive.
    const QString deepest = QString(TJSON::MaxDepth, '[') + QString(TJSON::MaxDepth, ']');
    EXPECT_NE(TJSON::Parse(deepest), nullptr);

    QString big = "[\"" + QString(50 * 1024 * 1024, 'x') + "\"]";
    auto root = TJSON::Parse(big);
    ASSERT_TRUE(root);
    EXPECT_EQ((*root)[0].AsString().size(), 50 * 1024 * 1024);
    // Removes the closing quote and the bracket, so the reader runs through the whole string and
    // meets the end of the text.
    big.chop(2);
    EXPECT_NE(parseError(big), "no error") << "unterminated 50 MB string";
}

namespace {

nlohmann::json randomValue(QRandomGenerator& random, int depth)
{
    // Beyond depth 6 only the five scalar kinds can be drawn, which ends the recursion. Starting
    // at depth 1, lists and objects occur down to depth 6 and their children at 7 are scalars.
    int kind = random.bounded(depth > 6 ? 5 : 7);
    switch (kind) {
    case 0:
        return nullptr;
    case 1:
        return random.bounded(2) == 1;
    case 2:
        // The random shift of 0 to 63 bits spreads the numbers over all lengths, from full 64-bit
        // values down to 0 and -1; the sign survives.
        return qint64(random.generate64()) >> random.bounded(64);
    case 3:
        // A factor from -0.5 up to 0.5 times a power of ten from -20 to 19, so that dumps include
        // plain and exponent forms.
        return (random.generateDouble() - 0.5) * std::pow(10.0, random.bounded(-20, 20));
    case 4: {
        // Pieces that stress the string reader: characters that must be escaped, a control
        // character, and text of one and of two UTF-16 units.
        static const char16_t* pieces[]
            = {u"a", u"中", u"😀", u"\"", u"\\", u"/", u"\n", u"\t", u"\u0001", u" "};
        QString text;
        for (int i = random.bounded(8); i > 0; --i)
            text += QString::fromUtf16(pieces[random.bounded(int(std::size(pieces)))]);
        return text.toStdString();
    }
    case 5: {
        nlohmann::json list = nlohmann::json::array();
        for (int i = random.bounded(5); i > 0; --i)
            list.push_back(randomValue(random, depth + 1));
        return list;
    }
    default: {
        nlohmann::json object = nlohmann::json::object();
        // A key drawn twice overwrites the earlier value, so the object may have fewer members
        // than the loop has turns, but no duplicate names.
        for (int i = random.bounded(5); i > 0; --i)
            object["k" + std::to_string(random.bounded(100)) + (i % 2 ? "键" : "")]
                = randomValue(random, depth + 1);
        return object;
    }
    }
}

// Compares our node with the reference value: structure, member names, and each scalar's text
// with the reference's own text of it.
void expectSame(const TJSON& ours, const nlohmann::json& reference, const std::string& path)
{
    if (reference.is_object()) {
        ASSERT_NE(ours.Items(), nullptr) << path;
        // Equal counts together with the lookup of every reference key below prove that the two
        // name sets are the same.
        ASSERT_EQ(ours.Items()->Count(), int(reference.size())) << path;
        // Looks members up by name, because nlohmann::json keeps object keys sorted and so does
        // not show the written order.
        for (const auto& [key, value] : reference.items()) {
            const TJSON* member = ours.JSONByName(QString::fromStdString(key));
            ASSERT_NE(member, nullptr) << path << "." << key;
            expectSame(*member, value, path + "." + key);
        }
    } else if (reference.is_array()) {
        ASSERT_NE(ours.ListItems(), nullptr) << path;
        ASSERT_EQ(ours.ListItems()->size(), reference.size()) << path;
        for (size_t i = 0; i < reference.size(); ++i)
            expectSame(*(*ours.ListItems())[i], reference[i], path + "[" + std::to_string(i) + "]");
    } else if (reference.is_null()) {
        EXPECT_TRUE(ours.Value().isNull()) << path;
    } else if (reference.is_string()) {
        EXPECT_EQ(ours.AsString().toStdString(), reference.get<std::string>()) << path;
    } else {
        // Covers numbers and booleans. The document was written by the same dump, so the kept
        // source text must equal the reference's text character for character.
        EXPECT_EQ(ours.AsString().toStdString(), reference.dump()) << path;
        if (reference.is_number()) {
            EXPECT_EQ(ours.AsFloat(), reference.get<double>()) << path;
        }
    }
}

} // namespace

TEST(Json, AgreesWithNlohmannOnGeneratedDocuments)
{
    QRandomGenerator random(424242);
    for (int round = 0; round < 300; ++round) {
        // The root is a list or an object, since a lone scalar would parse to null.
        nlohmann::json document = random.bounded(2) ? nlohmann::json::array() : nlohmann::json::object();
        for (int i = random.bounded(6); i > 0; --i) {
            if (document.is_array())
                document.push_back(randomValue(random, 1));
            else
                document[QStringLiteral("m%1").arg(i).toStdString()] = randomValue(random, 1);
        }
        // Escaping alternates with period 2 and indentation with period 3, so six rounds meet all
        // four combinations of the two.
        const bool ascii = round % 2 == 0;
        const std::string text = document.dump(round % 3 == 0 ? 2 : -1, ' ', ascii);
        auto ours = TJSON::Parse(QString::fromStdString(text));
        ASSERT_TRUE(ours) << text;
        expectSame(*ours, document, "$");
        // Stops at the first bad document and prints its whole text.
        if (HasFatalFailure())
            FAIL() << text;
    }
}

namespace {

// Texts of every kind the reader meets: the cases above, generated documents (pretty and
// compact, ASCII-escaped and raw), a reply like the norm-pricing import, and malformed texts.
std::vector<QByteArray> jsonCorpus()
{
    // Entries are stored as UTF-8 because one of the compared readers takes bytes; the others get
    // the text decoded from them.
    std::vector<QByteArray> corpus;
    for (const char16_t* text :
        {
            uR"({"a": 1, "b": ["x", "y"], "n": null, "f": -1.5e2, "t": true, "e": {}, "after": "z"})",
            uR"(["2024-03-05", "14:07:09", "2024-03-05T01:02:03Z", "abc", 1e999, "0", "FALSE"])",
            uR"({"c": "\u4E2D", "p": "\ud83d\ude00", "lone": "a\ud800b", "low": "\udc00", "esc": "\"\\\/\b\f\n\r\t"})",
            uR"({"end": "ends\\", "k": "中", "\u4e2d": 1, "中\u0001": [], "a\"b": {}})",
            uR"({"a": {"b": {"c": 3}}, "l": [null], "e": [], "v": 5, "deep": [[[[{}]]]]})",
            uR"({"x":1,"x":2})",
            uR"({"中":1,"\u4e2d":2})",
            u"[1,]",
            u"{\"a\" 1}",
            u"[01]",
            u"[-]",
            u"[\"\\u12zz\"]",
            u"[\"\\u12\"]",
            u"[\"\\ud800\\uZZZZ\"]",
            u"[\"open",
            u"[\"\\x\"]",
            u"{a:1}",
            u"[1] x",
            u"[tru]",
            u"  [ 1 , [ ] , { } ]  ",
            u"42",
            u"",
            u"中[1,",
            u"[\"中\"] 文",
        })
        corpus.push_back(QString::fromUtf16(text).toUtf8());
    // An object wide enough to need its name index, with a late duplicate.
    QByteArray wide = "{";
    // Leaves a comma at the end, so each use below must add one more member: a new name for a
    // valid object, or m17 again for a duplicate among 200 names.
    for (int i = 0; i < 200; ++i)
        wide += "\"m" + QByteArray::number(i) + "\":" + QByteArray::number(i) + ",";
    corpus.push_back(wide + "\"last\":true}");
    corpus.push_back(wide + "\"m17\":0}");
    QRandomGenerator random(77);
    for (int round = 0; round < 200; ++round) {
        nlohmann::json document = nlohmann::json::array();
        for (int i = random.bounded(8); i > 0; --i)
            document.push_back(randomValue(random, 1));
        const std::string text = document.dump(round % 3 == 0 ? 2 : -1, ' ', round % 2 == 0);
        corpus.push_back(QByteArray::fromStdString(text));
    }
    QByteArray reply = "{\"code\":0,\"msg\":\"成功\",\"data\":[";
    // Repeats the same member names in 300 records, mixing raw Chinese text with an escape. The
    // second placeholder occurs twice: record 17 gets the id 17 and the price 17.375.
    for (int i = 0; i < 300; ++i)
        reply += QStringLiteral("%1{\"id\":%2,\"名称\":\"挖一般土方\\u4e09类土\",\"单价\":%2.375,"
                                "\"含量\":[0.5,1.25e-3,-7],\"启用\":true,\"备注\":null}")
                     .arg(i ? "," : "")
                     .arg(i)
                     .toUtf8();
    corpus.push_back(reply + "]}");
    return corpus;
}

// Stricter than expectSame: members are compared by position, so the written order must agree, and
// so must the kept texts of numbers, the null flags and the parent links.
void expectSameTree(const TJSON& ours, const jsonref::RefJSON& first, const std::string& path)
{
    ASSERT_EQ(ours.IsList(), first.IsList()) << path;
    ASSERT_EQ(ours.IsNull(), first.IsNull()) << path;
    ASSERT_EQ(ours.Value(), first.Value()) << path;
    ASSERT_EQ(ours.Items() != nullptr, first.Items() != nullptr) << path;
    ASSERT_EQ(ours.ListItems() != nullptr, first.ListItems() != nullptr) << path;
    if (first.Items()) {
        ASSERT_EQ(ours.Items()->Count(), first.Items()->Count()) << path;
        for (int i = 0; i < first.Items()->Count(); ++i) {
            const QString& name = first.Items()->Name(i);
            ASSERT_EQ(ours.Items()->Name(i), name) << path;
            // Lookup by name and access by position must lead to the very same node, not just to
            // equal ones.
            ASSERT_EQ(ours.JSONByName(name), ours.Items()->Node(i)) << path << "." << name.toStdString();
            ASSERT_EQ(ours.Items()->Node(i)->Parent(), &ours) << path;
            expectSameTree(*ours.Items()->Node(i), *first.Items()->Node(i), path + "." + name.toStdString());
        }
    }
    if (first.ListItems()) {
        ASSERT_EQ(ours.ListItems()->size(), first.ListItems()->size()) << path;
        size_t i = 0;
        // Walks our list through begin() and end() while the other is indexed; the size check
        // above keeps `i` in range.
        for (const auto& element : ours) {
            ASSERT_EQ(element->Parent(), &ours) << path;
            expectSameTree(*element, *(*first.ListItems())[i], path + "[" + std::to_string(i) + "]");
            ++i;
        }
    }
}

// Folds the three outcomes of a parse into one text: "tree", "null" for a text without object or
// list, or the error message. Comparing two such texts therefore also compares the messages and
// their offsets.
template <typename Parser> QString parsedOrError(Parser parse)
{
    try {
        return parse() ? QString("tree") : QString("null");
    } catch (const EJSONParseError& e) {
        return e.Message();
    }
}

} // namespace

TEST(Json, AgreesWithTheFirstReaderTreeForTreeAndErrorForError)
{
    for (const QByteArray& text : jsonCorpus()) {
        // Error offsets count UTF-16 units, and ParseUtf8 must report the same ones: in ["中"] 文
        // the trailing character is at offset 6, though it is byte 8 of the UTF-8 text.
        const QString wide = QString::fromUtf8(text);
        // Cuts long texts such as the 300-record reply, so that a failure message stays readable.
        const std::string shown = text.left(200).toStdString();
        const QString firstOutcome = parsedOrError([&] { return jsonref::RefJSON::Parse(wide); });
        EXPECT_EQ(parsedOrError([&] { return TJSON::Parse(wide); }), firstOutcome) << shown;
        EXPECT_EQ(parsedOrError([&] { return TJSON::ParseUtf8(text); }), firstOutcome) << shown;
        // Errors and null results have no tree to walk; comparing their texts was all there is to
        // check.
        if (firstOutcome != "tree")
            continue;
        auto first = jsonref::RefJSON::Parse(wide);
        // The temporary tree lives until the end of the full statement, so the reference passed to
        // the helper stays valid throughout the comparison.
        expectSameTree(*TJSON::Parse(wide), *first, "$");
        expectSameTree(*TJSON::ParseUtf8(text), *first, "$");
        if (HasFatalFailure())
            FAIL() << shown;
    }
}
