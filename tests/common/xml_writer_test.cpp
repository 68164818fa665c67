// The XML writer: exact output of the common call sequences, its errors, escaping of data,
// and writer-to-reader round trips of random trees.
#include "uVtXml.h"
#include "xml_test_helpers.h"

#include <QBuffer>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Runs `calls` on a writer over a UTF-8 buffer and returns the text written.
template <typename Calls> QString written(Calls calls, XmlFormatting formatting = fmtNone)
{
    // Each object works on the one declared before it, so this order also keeps them alive until
    // their users are destroyed.
    QByteArray bytes;
    QBuffer out(&bytes);
    out.open(QIODevice::WriteOnly);
    TVtStreamWriter stream(&out, Encoding::UTF8());
    TVtXmlWriter writer(&stream);
    writer.SetFormatting(formatting);
    calls(writer);
    // Closed before `bytes` is read, so that no text still held back is missing from the result.
    writer.Close();
    return QString::fromUtf8(bytes);
}

template <typename Calls> QString errorOf(Calls calls)
{
    // Only XmlException becomes text; another exception type escapes and fails the test.
    try {
        written(calls);
    } catch (const XmlException& e) {
        return e.Message();
    }
    return "no error";
}

} // namespace

TEST(XmlWriter, OutputOfCommonSequences)
{
    EXPECT_EQ(written([](TVtXmlWriter& w) {
        // With an empty second argument the declaration names version and encoding; the last case
        // below passes its own text, which replaces both.
        w.WriteHeader("1.0", "");
        w.WriteStartElement("a");
        w.WriteAttributeString("k", "x<y");
        w.WriteEndElement();
    }),
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<a k=\"x&lt;y\"/>");
    EXPECT_EQ(written([](TVtXmlWriter& w) {
        w.WriteStartElement("a");
        w.WriteString("t");
        w.WriteEndElement();
    }),
        "<a>t</a>");
    EXPECT_EQ(written(
                  [](TVtXmlWriter& w) {
                      w.WriteStartElement("a");
                      w.WriteStartElement("b");
                      w.WriteEndElement();
                      w.WriteEndElement();
                  },
                  fmtIndented),
        "<a>\r\n  <b/>\r\n</a>");
    EXPECT_EQ(written([](TVtXmlWriter& w) {
        w.WriteStartElement("a");
        // Writes a separate end tag on a new line even for an empty element, where WriteEndElement
        // would give "<a/>".
        w.WriteFullEndElement();
    }),
        "<a>\r\n</a>");
    EXPECT_EQ(written([](TVtXmlWriter& w) {
        w.WriteStartElement("p", "a", "urn:p");
        // The declaration of a new attribute prefix follows the attribute that needed it, while
        // that of the element's prefix comes first.
        w.WriteAttributeString("q", "k", "urn:q", "v");
        w.WriteElementString("e", "1 & 2");
        w.WriteElementString("f", "");
        w.WriteComment(" note ");
        w.WriteEndElement();
    }),
        "<p:a xmlns:p=\"urn:p\" q:k=\"v\" xmlns:q=\"urn:q\">\r\n<e>1 &amp; 2</e>\r\n<f></f>\r\n<!-- note "
        "-->\r\n</p:a>");
    EXPECT_EQ(written([](TVtXmlWriter& w) {
        w.WriteHeader("1.0", "version=\"1.0\" standalone=\"yes\"");
        w.SetQuoteChar('\'');
        w.WriteStartElement("a");
        w.WriteAttributeString("k", "it's");
        // The carriage return becomes a character reference, since a parser would otherwise
        // normalize it away. U+0001 and the lone surrogate cannot appear in XML, so each becomes
        // U+FFFD.
        w.WriteEscapedString(QStringLiteral("a<b\r\n") + QChar(1) + QChar(0xD800) + "c");
        w.WriteEndElement();
    }),
        QString::fromUtf16(u"<?xml version=\"1.0\" standalone=\"yes\"?>\r\n<a "
                           u"k='it&apos;s'>a&lt;b&#xD;\n\uFFFD\uFFFDc</a>"));
}

TEST(XmlWriter, RefusedCalls)
{
    EXPECT_EQ(errorOf([](TVtXmlWriter& w) {
        w.WriteStartElement("a");
        // The text ends the start tag, so the attribute after it comes too late.
        w.WriteString("t");
        w.WriteAttributeString("k", "v");
    }),
        "Token WriteAttributeString in state Content would result in an invalid XML document");
    EXPECT_EQ(errorOf([](TVtXmlWriter& w) { w.WriteEndElement(); }), "There was no XML start tag open");
    EXPECT_EQ(errorOf([](TVtXmlWriter& w) { w.WriteFullEndElement(); }), "There was no XML start tag open");
    EXPECT_EQ(errorOf([](TVtXmlWriter& w) { w.WriteStartElement("p", "a", ""); }),
        "Cannot use a prefix with an empty namespace");
    EXPECT_EQ(errorOf([](TVtXmlWriter& w) { w.WriteComment("a--b"); }), "Invalid comment text");
    // A final hyphen would run into the closing mark and give "--->", which XML forbids.
    EXPECT_EQ(errorOf([](TVtXmlWriter& w) { w.WriteComment("ends-"); }), "Invalid comment text");
}

TEST(XmlWriter, StreamWriterToFiles)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("out.xml");
    {
        TVtStreamWriter stream(path, false, Encoding::Default());
        // No Close here: the destructor has to bring the line to the file before it is reopened
        // below.
        stream.WriteLine(QString::fromUtf16(u"中"));
    }
    {
        // The second argument, true, appends. The expected bytes hold the first line in the
        // default code page, two bytes for the character, then the "x".
        TVtStreamWriter stream(path, true, nullptr);
        stream.Write("x");
        stream.Close();
    }
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("\xD6\xD0\r\nx"));
    EXPECT_THROW(TVtStreamWriter(dir.filePath("missing/x.xml"), false, nullptr), Exception);
}

TEST(XmlWriter, RandomTreesReadBackEqual)
{
    // A fixed seed gives the same trees on each run, so a failure can be repeated.
    QRandomGenerator random(7);
    for (int round = 0; round < 150; ++round) {
        // The first five rounds allow one child per element, giving a single chain of up to 50
        // levels; later ones give 1 to 6 levels with up to three children each.
        auto tree = xmltest::randomTree(random, round < 5 ? 50 : 1 + random.bounded(6), round < 5 ? 1 : 3);
        QByteArray bytes;
        {
            QBuffer out(&bytes);
            out.open(QIODevice::WriteOnly);
            TVtStreamWriter stream(&out, Encoding::UTF8());
            TVtXmlWriter writer(&stream);
            // Rounds 0, 3, 6 and so on are indented. The expected events stay the same, because
            // the reader drops white space between elements.
            writer.SetFormatting(round % 3 == 0 ? fmtIndented : fmtNone);
            writer.WriteHeader();
            xmltest::writeTree(writer, *tree);
            writer.Close();
        }
        QStringList events = xmltest::readEvents(bytes);
        // removeFirst needs a list that is not empty, so a reader that returned nothing must stop
        // the test here.
        ASSERT_FALSE(events.isEmpty());
        events.removeFirst(); // the declaration
        ASSERT_EQ(events, xmltest::expectedEvents(*tree)) << bytes.toStdString();
    }
}

TEST(XmlWriter, LongTextsRoundTripAcrossBlocks)
{
    // Texts and attributes longer than a block, full of multi-byte characters, so that some
    // of them are split by every block boundary.
    QRandomGenerator random(11);
    xmltest::Element root;
    root.name = "rows";
    for (int i = 0; i < 6; ++i) {
        auto row = std::make_unique<xmltest::Element>();
        row->name = QString::fromUtf16(u"行");
        // Lengths differ from row to row, so block boundaries do not keep falling at the same
        // offset within a row.
        row->attributes.emplace_back("v", xmltest::randomText(random, 30000 + i));
        // The leading "x" rules out a text of white space only, which the reader would drop.
        row->text = "x" + xmltest::randomText(random, 70000 + 7 * i);
        root.children.push_back(std::move(row));
    }
    QByteArray bytes;
    QBuffer out(&bytes);
    out.open(QIODevice::WriteOnly);
    TVtStreamWriter stream(&out, Encoding::UTF8());
    TVtXmlWriter writer(&stream);
    // No header is written, so the events start with the root and nothing has to be removed before
    // comparing.
    xmltest::writeTree(writer, root);
    writer.Close();
    // Makes sure the data spans more than three blocks; with less, the comparison could pass
    // without crossing a boundary.
    ASSERT_GT(bytes.size(), 3 * TVtXmlReader::BlockSize);
    EXPECT_EQ(xmltest::readEvents(bytes), xmltest::expectedEvents(root));
}
