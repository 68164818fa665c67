// The XML pull reader: node sequences, attributes, entities, bad markup and bad bytes, block
// boundaries, streaming memory, and a comparison with libxml2's reader.
#include "text_test_helpers.h"
#include "uVtXml.h"
#include "xml_test_helpers.h"

#include <QBuffer>
#include <QFile>
#include <gtest/gtest.h>
#include <libxml/xmlreader.h>

using xmltest::readEvents;

namespace {

// Runs TVtXmlReader over strings, byte arrays and devices and compares what it gives with event
// lists, messages and offsets worked out beforehand. readEvents turns a whole document into short
// event strings, errorOf keeps only the message of a failure and errorOffsetOf only its offset.
// Many inputs are sized from BlockSize so that a name, a character or a limit falls where one
// block of input ends and the next begins. Documents from the project's own writer are also read
// by libxml2, whose events must match, and the entity functions are tested on their own.
QByteArray fixture(const char* name)
{
    QFile file(QStringLiteral(TENVORA_TEST_DATA "/common/xml/") + name);
    // EXPECT rather than ASSERT, which cannot be used in a function that returns a value; a
    // missing file goes on as empty bytes.
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
    return file.readAll();
}

// The message of the XmlException reading `utf8` raises; any other exception fails the test.
QString errorOf(const QByteArray& utf8)
{
    try {
        readEvents(utf8);
    } catch (const XmlException& e) {
        return e.Message();
    }
    return "no error";
}

// Where the XmlException reading `device` raises says the fault is; -2 when none is raised.
int64_t errorOffsetOf(QIODevice& device)
{
    TVtXmlReader reader(&device);
    try {
        while (reader.Read()) { }
    } catch (const XmlException& e) {
        return e.Offset();
    }
    return -2;
}

} // namespace

TEST(XmlReader, NodeSequences)
{
    // An event starts with S for a start tag, with its attributes in brackets and a slash if the
    // tag closes itself; T is text, E an end tag, C a comment, D a declaration or processing
    // instruction, and Y a DOCTYPE with its internal subset after the bar. A tag that closes
    // itself gives no E.
    struct Case {
        QString xml;
        QStringList events;
    } cases[] = {
        {"<a>x &amp;lt; y</a>", {"S:a[]", "T:x &lt; y", "E:a"}},
        {"<a>\r\n  <b k=\"1\"/>\r\n</a>", {"S:a[]", "S:b[k=1]/", "E:a"}},
        {"<a>  </a>", {"S:a[]", "T:  ", "E:a"}},
        {"<a></a>", {"S:a[]", "E:a"}},
        {"<a>t1<b>c</b>t2</a>", {"S:a[]", "T:t1", "S:b[]", "T:c", "E:b", "T:t2", "E:a"}},
        {"<a data-x=\"1\" n.v='2' ns:k=\"3\"/>", {"S:a[data-x=1,n.v=2,ns:k=3]/"}},
        {"<a k=v k2 = \"w\"></a>", {"S:a[k=v,k2=w]", "E:a"}},
        {"<br/><c\tk='1'/>", {"S:br[]/", "S:c[k=1]/"}},
        {"<a k=\"x>y\" j='&quot;q&apos;'/>", {"S:a[k=x>y,j=\"q']/"}},
        {"<a>\n <!-- note --> <?pi data?> <![CDATA[<raw>&amp;]]> <b/></a>",
            {"S:a[]", "C:note", "D:pi data", "T:<raw>&amp;", "S:b[]/", "E:a"}},
        {"<?xml version=\"1.0\"?>\n<!DOCTYPE r>\n<r/>", {"D:xml version=\"1.0\"", "Y:r|", "S:r[]/"}},
        {"<!DOCTYPE r [<!ENTITY e \"v\">]><r/>", {"Y:r|<!ENTITY e \"v\">", "S:r[]/"}},
        {"<!DOCTYPE r [<!ENTITY e \"a]>b\"><!ATTLIST r k CDATA ']>'>]><r/>",
            {"Y:r|<!ENTITY e \"a]>b\"><!ATTLIST r k CDATA ']>'>", "S:r[]/"}},
        {"<!DOCTYPE r [<!-- it's ]> --><?pi ]>?>] ><r/>", {"Y:r|<!-- it's ]> --><?pi ]>?>", "S:r[]/"}},
        {"<!DOCTYPE r SYSTEM \"a>b.dtd\"><r/>", {"Y:r SYSTEM \"a>b.dtd\"|", "S:r[]/"}},
        {u(u"<费用 名称=\"中文\">值</费用>"), {u(u"S:费用[名称=中文]"), u(u"T:值"), u(u"E:费用")}},
        {"<a>&#x4E2D;&#20013;&#x1F600;&bogus;&#0;&</a>", {"S:a[]", u(u"T:中中😀&bogus;") + QChar(0) + "&", "E:a"}},
        {"<a/>\r\n", {"S:a[]/"}},
        {"", {}},
        {"<a k=\"1\"", {}},
    };
    // Blank text between tags is left out, yet kept when it is all an element holds. Brackets
    // inside quotes or comments do not end the DOCTYPE subset early, an unknown entity and a bare
    // ampersand stay as written, and input that stops inside a start tag gives no event and no
    // error.
    for (const Case& c : cases)
        EXPECT_EQ(readEvents(c.xml), c.events) << c.xml.toStdString();
}

TEST(XmlReader, AttributesByNameAndIndex)
{
    TVtXmlReader reader(QStringLiteral("<a id=\"7\" xmlns:p=\"urn:x\" p:q=\"z\"/>"));
    ASSERT_TRUE(reader.Read());
    EXPECT_TRUE(reader.HasAttributes());
    // The lookup ignores case, and a missing name gives an empty string instead of an error.
    EXPECT_EQ(reader.Items(QStringLiteral("ID")), "7");
    EXPECT_EQ(reader.Items(QStringLiteral("missing")), "");
    // After the move, Name, Prefix and value describe the attribute, in the spelling of the
    // document rather than that of the lookup.
    ASSERT_TRUE(reader.MoveToAttribute(QStringLiteral("P:Q")));
    EXPECT_EQ(reader.Name(), "p:q");
    EXPECT_EQ(reader.Prefix(), "p");
    EXPECT_EQ(reader.value(), "z");
    EXPECT_FALSE(reader.MoveToAttribute(QStringLiteral("none")));
    try {
        // Three attributes have the indices 0 to 2, the namespace declaration included. A bad
        // index raises, whereas an unknown name only returns false.
        reader.MoveToAttribute(3);
        FAIL();
    } catch (const XmlException& e) {
        EXPECT_EQ(e.Message(), "Attribute not found (3)");
    }
    EXPECT_FALSE(reader.Read());
    EXPECT_TRUE(reader.Eof());
}

TEST(XmlReader, MalformedMarkupRaisesTheReaderErrors)
{
    struct Case {
        QByteArray xml;
        QString error;
        // Counted in characters from 0, while the message counts bytes from 1. After the three
        // characters of the r tag and one three-byte character, the next tag is at offset 4 but at
        // byte 7.
        int64_t offset;
    } cases[] = {
        {"just text", u(u"第1字节处：有不在任何元素之内的文本！"), 0},
        {"<a/>tail", u(u"第5字节处：有不在任何元素之内的文本！"), 4},
        {"<a><!-- open", u(u"第4字节处：注释没有以“-->”结束！"), 3},
        {"<?xml version", u(u"第1字节处：声明没有以“?>”结束！"), 0},
        {"<r/><!DOCTYPE r [ <!ENTITY", u(u"第5字节处：文档类型声明没有结束！"), 4},
        {"<!DOCTYPE r [<!ENTITY e \"]>\"><r/>", u(u"第1字节处：文档类型声明没有结束！"), 0},
        {"<a><![CDATA[x", u(u"第4字节处：CDATA段没有以“]]>”结束！"), 3},
        {"<r><a p:=\"1\"/>", u(u"第4字节处：属性的写法不正确！"), 3},
        {"<a k=1/>", u(u"第1字节处：属性的写法不正确！"), 0},
        {"<r>\xe4\xb8\xad<a k=\x01/>", u(u"第7字节处：标记中有控制字符U+0001！"), 4},
        {"<r>\xe4\xb8\xad\xff</r>", u(u"第7字节处：不是有效的UTF-8编码！"), 4},
        // References to no character at all: no encoding could hold them either.
        {"<a>&#xD800;</a>", u(u"第4字节处：字符引用“&#xD800;”不是有效的字符！"), 3},
        {"<a>&amp;&#57343;</a>", u(u"第9字节处：字符引用“&#57343;”不是有效的字符！"), 8},
        {"<a k=\"x&#x110000;\"/>", u(u"第8字节处：字符引用“&#x110000;”不是有效的字符！"), 7},
        {"<a>&#99999999999999999999999;</a>", u(u"第4字节处：字符引用“&#99999999999999…”不是有效的字符！"),
            3},
        // "&#" begins a character reference: one that is not one is refused, not kept as text.
        {"<a>&#;x</a>", u(u"第4字节处：字符引用“&#;”的写法不正确！"), 3},
        {"<a>&#x;</a>", u(u"第4字节处：字符引用“&#x;”的写法不正确！"), 3},
        {"<a>&amp;&#-1;</a>", u(u"第9字节处：字符引用“&#-1;”的写法不正确！"), 8},
        {"<a k=\"&#xG1;\"/>", u(u"第7字节处：字符引用“&#xG1;”的写法不正确！"), 6},
        {"<a>&#X41;</a>", u(u"第4字节处：字符引用“&#X41;”的写法不正确！"), 3},
        {"<a>&#65 </a>", u(u"第4字节处：字符引用“&#65”的写法不正确！"), 3},
        {"<a>x&#</a>", u(u"第5字节处：字符引用“&#”的写法不正确！"), 4},
        {"<a>&#\xe4\xb8\xad\xe6\x96\x87\xe4\xb8\xad\xe6\x96\x87\xe4\xb8\xad;</a>",
            u(u"第4字节处：字符引用“&#中文中文…”的写法不正确！"), 3},
        {QByteArray("<r><a\0/></r>", 12), u(u"第4字节处：标记中有控制字符U+0000！"), 3},
    };
    // The offset is that of the construct at fault. A reference is pointed at itself, as in offset
    // 8 after the 3 characters of the tag and the 5 of an escaped ampersand, while a control
    // character inside a tag is reported at the start of that tag. A long reference is quoted only
    // in part, ending in an ellipsis.
    for (const Case& c : cases) {
        EXPECT_EQ(errorOf(c.xml), c.error) << c.xml.toStdString();
        // A copy, because QBuffer takes a pointer to an array it may write to and the case is
        // const. The copy must live as long as the buffer.
        QByteArray bytes = c.xml;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::ReadOnly);
        EXPECT_EQ(errorOffsetOf(buffer), c.offset) << c.xml.toStdString();
    }
    // Offsets count from the start of the input, past blocks already dropped.
    QByteArray long_ = "<a>" + QByteArray(3 * TVtXmlReader::BlockSize, 'x') + "</a><b k=\x02>";
    QBuffer buffer(&long_);
    buffer.open(QIODevice::ReadOnly);
    // The last tag has 7 bytes and the fault is reported at its start; the message counts from 1,
    // hence 6 there.
    EXPECT_EQ(errorOffsetOf(buffer), long_.size() - 7);
    EXPECT_EQ(errorOf(long_), u(u"第%1字节处：标记中有控制字符U+0002！").arg(long_.size() - 6));

    // The error state is final: after one exception further reads return false instead of raising
    // again, so a loop that swallows exceptions still ends.
    TVtXmlReader reader(QStringLiteral("<a><!-- open"));
    EXPECT_TRUE(reader.Read());
    EXPECT_THROW(reader.Read(), XmlException);
    EXPECT_EQ(reader.ReadState(), Error);
    EXPECT_FALSE(reader.Read()) << "a reader in error stays stopped";
}

// Each limit refuses the input as soon as it is passed: a hostile document of many blocks is
// refused after about the limit (and a block), not after reading all of it.
TEST(XmlReader, LimitsRefuseTheMomentTheyArePassed)
{
    // The messages below tie this to 128 KB: two blocks are reported as 256 KB and six as 768 KB.
    // Changing the block size means changing those texts and the offset 786433, which is 768 times
    // 1024 plus 1.
    const qsizetype block = TVtXmlReader::BlockSize;
    const qsizetype huge = 24 * block;
    TVtXmlLimits small;
    small.MaxNodeBytes = 4 * block;
    small.MaxTagBytes = 2 * block;
    small.MaxAttributes = 8;
    small.MaxTotalBytes = 6 * block;
    // Each attribute takes 6 bytes, so the tag comes to about 24 blocks and over 500,000
    // attributes. That passes both the count and the tag size in the small limits, and there the
    // size is what is reported.
    const QByteArray manyAttributes = "<r" + QByteArray(" a=\"1\"").repeated(huge / 6) + "/>";
    // Limits below a block: nodes that one block holds whole are measured too.
    const TVtXmlLimits tiny {.MaxNodeBytes = 64, .MaxTagBytes = 32};
    struct Case {
        const char* Name;
        QByteArray Xml;
        TVtXmlLimits Limits;
        QString Error;
        // Bound on the input taken before the refusal. For limits of several blocks it is the
        // limit plus one block, since input comes a block at a time; the whole document would need
        // 24.
        qsizetype ReadAtMost;
    } cases[] = {
        {"attributes", "<r a='1' a='1' a='1'/>", small, u(u"第1字节处：元素“r”的属性超过2个！"), block},
        {"attributes by default", manyAttributes, {}, u(u"第1字节处：元素“r”的属性超过10000个！"), huge + block},
        {"long tag", manyAttributes, small, u(u"第1字节处：开始标记超过256 KB的限制！"), 3 * block},
        {"long quoted value", "<r a=\"" + QByteArray(huge, 'x') + "\"/>", small,
            u(u"第1字节处：开始标记超过256 KB的限制！"), 3 * block},
        {"long text", "<r>" + QByteArray(huge, 'x') + "</r>", small, u(u"第4字节处：XML节点超过512 KB的限制！"),
            5 * block},
        {"long blanks", "<r>" + QByteArray(huge, ' ') + "<a/></r>", small,
            u(u"第4字节处：XML节点超过512 KB的限制！"), 5 * block},
        {"long comment", "<r><!--" + QByteArray(huge, '-') + "--></r>", small,
            u(u"第4字节处：XML节点超过512 KB的限制！"), 5 * block},
        {"text in a block", "<r><a>" + QByteArray(65, 'x') + "</a></r>", tiny,
            u(u"第7字节处：XML节点超过64字节的限制！"), block},
        {"tag in a block", "<r><a k=\"" + QByteArray(30, 'x') + "\"/></r>", tiny,
            u(u"第4字节处：开始标记超过32字节的限制！"), block},
        {"total", "<r>" + QByteArray("<a>x</a>").repeated(huge / 8) + "</r>", small,
            u(u"第786433字节处：XML内容超过768 KB的限制！"), 6 * block + block},
    };
    // Set afterwards because the case shares its other limits with small; the table must keep this
    // case first.
    cases[0].Limits.MaxAttributes = 2;
    for (Case& c : cases) {
        QBuffer buffer(&c.Xml);
        buffer.open(QIODevice::ReadOnly);
        TVtXmlReader reader(&buffer);
        reader.SetLimits(c.Limits);
        QString error = "no error";
        try {
            while (reader.Read()) { }
        } catch (const XmlException& e) {
            error = e.Message();
        }
        EXPECT_EQ(error, c.Error) << c.Name;
        EXPECT_LE(reader.StreamPosition(), c.ReadAtMost) << c.Name;
        EXPECT_EQ(reader.ReadState(), Error) << c.Name;
    }
}

TEST(XmlReader, Utf8FromStreams)
{
    const QStringList plain {"D:xml version=\"1.0\" encoding=\"utf-8\"", "S:a[k=1]", "T:x", "E:a"};
    EXPECT_EQ(readEvents(fixture("bom_declaration.xml")), plain);
    // Without the three bytes of the mark the events are the same, so the mark itself gives none.
    EXPECT_EQ(readEvents(fixture("bom_declaration.xml").mid(3)), plain);
    EXPECT_EQ(
        readEvents(fixture("emoji_four_byte_utf8.xml")), QStringList({u(u"S:a[t=😀]"), u(u"T:😀"), "E:a"}));
    EXPECT_EQ(errorOf(fixture("invalid_utf8_byte.xml")), u(u"第5字节处：不是有效的UTF-8编码！"));
    EXPECT_EQ(errorOf(fixture("truncated_utf8_sequence.xml")), u(u"第13字节处：不是有效的UTF-8编码！"));
    EXPECT_EQ(errorOf("<a>\xC0\x80</a>"), u(u"第4字节处：不是有效的UTF-8编码！")) << "overlong form";
    EXPECT_EQ(errorOf("<a>\xED\xA0\x80</a>"), u(u"第4字节处：不是有效的UTF-8编码！")) << "encoded surrogate";
    // A byte-order mark counts: positions are those of the file.
    EXPECT_EQ(errorOf("\xEF\xBB\xBF<a>\xff</a>"), u(u"第7字节处：不是有效的UTF-8编码！"));

    // The nodes before a bad byte are still returned.
    QByteArray bytes = fixture("truncated_utf8_sequence.xml");
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    TVtXmlReader reader(&buffer);
    QStringList seen;
    try {
        while (reader.Read())
            seen << reader.Name() + reader.value();
    } catch (const XmlException&) {
    }
    EXPECT_EQ(seen.mid(0, 3), QStringList({"a", "ok", "a"}));
}

TEST(XmlReader, MultiByteCharactersAcrossBlockBoundaries)
{
    // Place a 3-byte and a 4-byte character so that each straddles the block boundary, once
    // at every split offset, inside text and inside an attribute value.
    for (int shift = 0; shift < 4; ++shift) {
        for (bool inAttribute : {false, true}) {
            QByteArray head = inAttribute ? "<r><a k=\"" : "<r><a>";
            // Makes the three-byte character start shift bytes before the end of the block. With
            // shift 1 the block ends after its first byte and with shift 2 after its second; with
            // 0 and 3 the cut falls between whole characters.
            qsizetype pad = TVtXmlReader::BlockSize - head.size() - shift;
            QByteArray doc
                = head + QByteArray(pad, 'p') + "\xe4\xb8\xad\xf0\x9f\x98\x80" + QByteArray(5, 'q');
            doc += inAttribute ? "\"/></r>" : "</a></r>";
            QStringList events = readEvents(doc);
            QString value = QString(pad, 'p') + u(u"中😀") + "qqqqq";
            QStringList expected = inAttribute ? QStringList {"S:r[]", "S:a[k=" + value + "]/", "E:r"}
                                               : QStringList {"S:r[]", "S:a[]", "T:" + value, "E:a", "E:r"};
            EXPECT_EQ(events, expected) << "shift " << shift << " attribute " << inAttribute;
        }
    }
}

TEST(XmlReader, StreamingHoldsOnlyAboutOneBlock)
{
    QByteArray doc = "<?xml version=\"1.0\"?>\r\n<rows>";
    QByteArray row = "\r\n<row id=\"1\" name=\"\xe5\x90\x8d\xe7\xa7\xb0\">\xe5\x80\xbc text</row>";
    // Rows of 42 bytes up to 8 blocks of 128 KB make just under 25,000 rows, well above the 10,000
    // asked for below.
    while (doc.size() < 8 * TVtXmlReader::BlockSize)
        doc += row;
    doc += "\r\n</rows>";
    QBuffer buffer(&doc);
    buffer.open(QIODevice::ReadOnly);
    TVtXmlReader reader(&buffer);
    qsizetype rows = 0;
    int64_t lastPosition = 0;
    while (reader.Read()) {
        rows += reader.NodeType() == ntElement && reader.Name() == "row";
        EXPECT_GE(reader.StreamPosition(), lastPosition);
        lastPosition = reader.StreamPosition();
    }
    EXPECT_GT(rows, 10000);
    EXPECT_EQ(reader.StreamSize(), doc.size());
    EXPECT_EQ(reader.StreamPosition(), doc.size());
    EXPECT_TRUE(reader.Eof());
    // The document is over 8 blocks long, so a reader that kept all it had read would pass this
    // bound.
    EXPECT_LE(reader.PeakBufferedChars(), 3 * TVtXmlReader::BlockSize);
}

TEST(XmlEntities, EncodeAndDecodeInOnePass)
{
    // The tab is written as a reference, since XML parsers turn a raw one in an attribute value
    // into a space.
    EXPECT_EQ(EncodeXmlText(u"a&b'c\"d<e>f\tg"), "a&amp;b&apos;c&quot;d&lt;e&gt;f&#x9;g");
    struct Case {
        QString in, out;
    } cases[] = {
        {"&amp;#x9;", "&#x9;"},
        {"&#x9;", "\t"},
        {"&lt;&gt;&quot;&apos;&amp;", "<>\"'&"},
        {"&#65;&#x41;", "AA"},
        {"&#0000000065;&#x00000000A;&#x000000000000000000000000000000004E2D;", u(u"A\n中")},
        {"&#99999999999999999999999;&#x100000000000041;&#x0000110000;",
            "&#99999999999999999999999;&#x100000000000041;&#x0000110000;"},
        // A character XML cannot hold comes as that character, as it would written raw.
        {"&#0;&#1;&#x1F;&#xFFFE;&#xFFFF;", QStringView(u"\0\x01\x1F\uFFFE\uFFFF", 5).toString()},
        {"&#00000000000000000000000000065 &#x0041", "&#00000000000000000000000000065 &#x0041"},
        {"&nbsp; &x", "&nbsp; &x"},
        // Bare '&', and names cut short or running on, are text; a reference may need two units.
        {"&&&amp;&&#65;&", "&&&&A&"},
        {"&am &ap &apo; &ampx; &lt &g; &quot", "&am &ap &apo; &ampx; &lt &g; &quot"},
        {"&#x1F600;&#128512;", u(u"😀😀")},
        {"&#xD800;&#x110000;&#;", "&#xD800;&#x110000;&#;"},
        {"", ""},
    };
    // Text made by a replacement is not looked at again: an escaped ampersand followed by #x9;
    // gives the reference itself, not a tab. Unlike the reader, which raises an error,
    // DecodeXmlText leaves a surrogate, a number past 10FFFF or an empty reference as it stands.
    // Leading zeros do not count towards the size of a number.
    for (const Case& c : cases)
        EXPECT_EQ(DecodeXmlText(c.in), c.out) << c.in.toStdString();
    const QString every = u(u"&'\"<>\t x 中 😀 &amp; &#x9;");
    EXPECT_EQ(DecodeXmlText(EncodeXmlText(every)), every);
}

namespace {

// The element, end and text events libxml2's reader gives for `doc` (whitespace-only texts,
// which the two readers treat differently by design, left out), in readEvents' notation.
QStringList libxmlEvents(const QByteArray& doc)
{
    QStringList events;
    // XML_PARSE_NONET keeps libxml2 off the network. The reader is a C object that has to be freed
    // by hand at the end.
    xmlTextReaderPtr reader
        = xmlReaderForMemory(doc.constData(), int(doc.size()), nullptr, nullptr, XML_PARSE_NONET);
    EXPECT_NE(reader, nullptr);
    int rc;
    // 1 means a node was read, 0 the end and -1 an error, so the value left after the loop tells a
    // finished document from a refused one.
    while ((rc = xmlTextReaderRead(reader)) == 1) {
        // Blank texts have whitespace types of their own, and no branch below picks them up.
        int type = xmlTextReaderNodeType(reader);
        auto text = [](const xmlChar* s) {
            return s ? QString::fromUtf8(reinterpret_cast<const char*>(s)) : QString();
        };
        if (type == XML_READER_TYPE_ELEMENT) {
            QString name = text(xmlTextReaderConstName(reader));
            // Name and emptiness are read before the walk over the attributes, which moves the
            // reader off the element; asked afterwards, they would be those of an attribute.
            bool empty = xmlTextReaderIsEmptyElement(reader);
            QStringList attributes;
            while (xmlTextReaderMoveToNextAttribute(reader) == 1)
                attributes << text(xmlTextReaderConstName(reader)) + "="
                        + text(xmlTextReaderConstValue(reader));
            events << "S:" + name + "[" + attributes.join(",") + "]" + (empty ? "/" : "");
        } else if (type == XML_READER_TYPE_END_ELEMENT) {
            events << "E:" + text(xmlTextReaderConstName(reader));
        } else if (type == XML_READER_TYPE_TEXT || type == XML_READER_TYPE_CDATA) {
            events << "T:" + text(xmlTextReaderConstValue(reader));
        }
    }
    EXPECT_EQ(rc, 0) << "libxml2 refused the document";
    xmlFreeTextReader(reader);
    return events;
}

// Our events without the declaration, which libxml2's reader does not report as a node.
QStringList withoutBlankTexts(QStringList events)
{
    events.removeIf([](const QString& e) {
        return e.startsWith("D:") || (e.startsWith("T:") && e.mid(2).trimmed().isEmpty());
    });
    return events;
}

} // namespace

TEST(XmlReader, AgreesWithLibxml2OnGeneratedDocuments)
{
    // A fixed seed gives the same documents on each run, so a failure can be repeated.
    QRandomGenerator random(20240305);
    for (int round = 0; round < 100; ++round) {
        auto tree = xmltest::randomTree(random, 1 + random.bounded(8), 4);
        QByteArray doc;
        {
            QBuffer out(&doc);
            out.open(QIODevice::WriteOnly);
            TVtStreamWriter stream(&out, Encoding::UTF8());
            TVtXmlWriter writer(&stream);
            // Odd rounds are indented; the blanks this adds between tags are dropped from both
            // lists.
            writer.SetFormatting(round % 2 ? fmtIndented : fmtNone);
            writer.WriteHeader();
            xmltest::writeTree(writer, *tree);
            writer.Close();
        }
        QStringList ours = withoutBlankTexts(readEvents(doc));
        ASSERT_EQ(ours, libxmlEvents(doc)) << doc.toStdString();
    }
}

TEST(XmlReader, NamesAcrossBlockBoundariesAndManyDistinctNames)
{
    // A start tag whose element name, attribute name or attribute value straddles the block
    // boundary at every split offset, a multi-byte name included.
    const QByteArray names[] = {"name", "\xe5\x90\x8d\xe7\xa7\xb0"};
    for (const QByteArray& name : names) {
        for (int shift = 1; shift <= 8; ++shift) {
            // The parts around the padding take 12 bytes, so the next tag starts at BlockSize + 1
            // - shift and the boundary falls shift - 1 bytes into it: before its first character
            // at 1, seven bytes in at 8.
            QByteArray head
                = "<r><x k=\"" + QByteArray(TVtXmlReader::BlockSize - 9 - 2 - shift, 'p') + "\"/>";
            QByteArray doc = head + "<" + name + " " + name + "=\"v\" p:" + name + "='w'/></r>";
            const QString n = QString::fromUtf8(name);
            QStringList expected {"S:r[]",
                "S:x[k=" + QString(TVtXmlReader::BlockSize - 11 - shift, 'p') + "]/",
                "S:" + n + "[" + n + "=v,p:" + n + "=w]/", "E:r"};
            EXPECT_EQ(readEvents(doc), expected) << "shift " << shift;
        }
    }
    // More distinct names than the reader keeps texts for, each read back right, in turns.
    QByteArray doc = "<r>";
    QStringList expected {"S:r[]"};
    for (int round = 0; round < 2; ++round)
        for (int i = 0; i < 1000; ++i) {
            // 7919 shares no factor with 1000, so each round uses all 1000 names once in a
            // scrambled order: 0, 919, 838 and on. The second round meets each name again.
            QByteArray name = "e" + QByteArray::number(i * 7919 % 1000);
            doc += "<" + name + " a" + name + "=\"" + name + "\"/>";
            expected << "S:" + name + "[a" + name + "=" + name + "]/";
        }
    doc += "</r>";
    expected << "E:r";
    EXPECT_EQ(readEvents(doc), expected);
    EXPECT_EQ(readEvents(QString::fromUtf8(doc)), expected);
}
