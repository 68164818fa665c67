// The network card address of exchange files and the sanitiser of names from outside.
#include "uMachineIds.h"
#include "uSafeFileName.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>

// The counter at the end proves when the source is asked: once for the cleaned address, not at all
// for the kept one, and twice for the empty one, 1 + 0 + 2 = 3. An extra read of the address
// anywhere in the body changes that sum.
TEST(MacAddress, CleanedKeptOrMadeUp)
{
    platform::FakeMachineIds ids;
    platform::ScopedMachineIds scoped(ids);
    // The kept answer outlives a single test, so one left by earlier code in the same process
    // would otherwise be returned here without asking the fake.
    platform::ResetMacAddress();
    // Cleaning replaces characters in place and keeps the length: the colon and the capital Z
    // become F, the control character becomes 0, while hyphens and the lower-case letters stay,
    // even z, which is no hex digit.
    ids.network = QStringLiteral("AA:bb-0\x01-zZ");
    EXPECT_EQ(platform::GetMacAddress(), QStringLiteral("AAFbb-00-zF"));
    ids.network = QStringLiteral("11-22-33-44-55-66");
    EXPECT_EQ(platform::GetMacAddress(), QStringLiteral("AAFbb-00-zF")) << "the first answer is kept";

    // Without this reset the kept address would answer again, and the empty source would never be
    // reached.
    platform::ResetMacAddress();
    ids.network.clear();
    // Each made-up pair lies below 200, which is C8 in hex, so its first digit goes no higher than
    // C. The pattern alone would still let CF (207) through, hence the numeric check on each pair
    // below.
    const QRegularExpression pattern(QStringLiteral("^([0-9A-C][0-9A-F]-){5}[0-9A-C][0-9A-F]$"));
    const QString first = platform::GetMacAddress();
    EXPECT_TRUE(pattern.match(first).hasMatch()) << first.toStdString();
    for (const QString& pair : first.split(u'-'))
        EXPECT_LT(pair.toInt(nullptr, 16), 200);
    // Called for its effect on the counter only: with an empty source the second call has to ask
    // again.
    platform::GetMacAddress();
    EXPECT_EQ(ids.networkCalls, 3) << "a made-up address is not kept";
    // Leaves no kept address behind for whatever runs next in this process.
    platform::ResetMacAddress();
}

namespace {

// Writes `text` to `root`/`path`, making the folders on the way.
void PutMachineFile(const QTemporaryDir& root, const QString& path, const QByteArray& text)
{
    // Everything but the last component is the folder. It has to exist before the open below,
    // because QFile creates the file but not its folders.
    const QString full = root.filePath(path);
    QDir().mkpath(full.section(u'/', 0, -2));
    QFile file(full);
    // An ASSERT needs a function returning void and leaves only this helper, so after a failed
    // open the calling test goes on and fails at its own expectations. Opening for writing
    // truncates, so a second call for the same path replaces the text.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The text reaches the disk when the QFile closes at the end of the scope, so a reader called
    // after this helper sees all of it.
    file.write(text);
}

} // namespace

TEST(MachineIdsReader, ReadsProcessorCardAndDiskFromTheSystemFiles)
{
    QTemporaryDir root;
    // The reader is made once, over an empty folder, and the same object must answer for each file
    // written later. Its answers therefore have to follow the files as they are now, not as they
    // were when it was made.
    const auto ids = platform::LinuxMachineIdsUnder(root.path());
    EXPECT_EQ(ids->processorId(), QString());
    EXPECT_EQ(ids->networkCardAddress(), QString());
    EXPECT_EQ(ids->rootDiskId(), QString()) << "an empty system tells nothing and raises nothing";

    // An x86 processor has no serial: the machine id stands in.
    PutMachineFile(root, QStringLiteral("proc/cpuinfo"), "processor\t: 0\nmodel name\t: x86\n");
    // The line break at the end of the file is not part of the id.
    PutMachineFile(root, QStringLiteral("etc/machine-id"), "0123456789abcdef\n");
    EXPECT_EQ(ids->processorId(), QStringLiteral("0123456789abcdef"));
    // The machine id file is still there, so this shows that a serial in cpuinfo wins over it. The
    // tabs before the colon and the space after it are not part of the value.
    PutMachineFile(root, QStringLiteral("proc/cpuinfo"), "processor\t: 0\nSerial\t\t: 00000000c0ffee42\n");
    EXPECT_EQ(ids->processorId(), QStringLiteral("00000000c0ffee42"));

    // Loopback and all-zero cards are passed over; the next card by name answers.
    PutMachineFile(root, QStringLiteral("sys/class/net/lo/address"), "00:00:00:00:00:00\n");
    PutMachineFile(root, QStringLiteral("sys/class/net/dummy0/address"), "00:00:00:00:00:00\n");
    // By name the cards come as dummy0, eth1, lo, wlan0. The first is all zeros, so eth1 answers
    // before wlan0, with its colons turned into hyphens and its letters into capitals.
    PutMachineFile(root, QStringLiteral("sys/class/net/eth1/address"), "0a:1b:2c:3d:4e:5f\n");
    PutMachineFile(root, QStringLiteral("sys/class/net/wlan0/address"), "11:22:33:44:55:66\n");
    EXPECT_EQ(ids->networkCardAddress(), QStringLiteral("0A-1B-2C-3D-4E-5F"));

    // Loop and RAM disks and disks without a serial are passed over.
    PutMachineFile(root, QStringLiteral("sys/block/loop0/device/serial"), "LOOP\n");
    PutMachineFile(root, QStringLiteral("sys/block/ram0/serial"), "RAM\n");
    // A disk folder with no serial file in it: by name it comes before sda, so the search has to
    // go on past it rather than stop with an empty answer.
    QDir().mkpath(root.filePath(QStringLiteral("sys/block/nvme0n1")));
    // This serial lies under device/, the one for nvme0n1 below directly in the disk's folder;
    // both places are read. The spaces around the value are trimmed.
    PutMachineFile(root, QStringLiteral("sys/block/sda/device/serial"), "  WD-123 \n");
    EXPECT_EQ(ids->rootDiskId(), QStringLiteral("WD-123"));
    // The disk skipped a moment ago now has a serial, and being first by name it takes over from
    // sda.
    PutMachineFile(root, QStringLiteral("sys/block/nvme0n1/serial"), "S4EWNX0N\n");
    EXPECT_EQ(ids->rootDiskId(), QStringLiteral("S4EWNX0N"));

    // A huge file is read no further than its head.
    PutMachineFile(root, QStringLiteral("etc/machine-id"), QByteArray(1 << 20, 'm'));
    // With the processor's serial gone the machine id answers again, this time from a file of
    // 1048576 bytes. Its text has no blanks to trim, so the size of the answer is exactly what was
    // read, 4096.
    PutMachineFile(root, QStringLiteral("proc/cpuinfo"), "");
    EXPECT_EQ(ids->processorId().size(), 4096);
}

TEST(SafeFileName, KeepsTheLastComponentAndRefusesDots)
{
    struct Case {
        const char* in;
        const char* out;
    };
    // Both kinds of slash separate folders, whatever the platform. Forbidden and control
    // characters become one underscore each, while a name that is only dots, only blanks, or
    // missing after the last slash gives an empty string, which a caller has to expect.
    for (const Case& c : {Case {"a.pdf", "a.pdf"}, {"..\\..\\x.pdf", "x.pdf"}, {"/abs/path/y.doc", "y.doc"},
             {"c:\\dir\\z.txt", "z.txt"}, {"a*b?c\"d<e>f|g\x01.txt", "a_b_c_d_e_f_g_.txt"}, {"..", ""},
             {".", ""}, {"dir/", ""}, {"  ", ""}}) {
        EXPECT_EQ(platform::SafeFileName(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
    }
    // 304 units in all: the cut is taken from the stem, so that the extension survives.
    const QString longName = QString(300, u'名') + QStringLiteral(".pdf");
    const QString cut = platform::SafeFileName(longName);
    EXPECT_EQ(cut.size(), platform::SafeFileNameMaxLength);
    EXPECT_TRUE(cut.endsWith(QStringLiteral(".pdf")));
    // A cut never splits a character outside the basic plane.
    const QString wide = QString(199, u'a') + QString::fromUtf16(u"\U00020000") + QStringLiteral("bb");
    // The wide character is two UTF-16 units, the 200th and 201st. A plain cut at 200 would leave
    // half of it, so the whole character goes and the result is one unit short of the limit.
    EXPECT_EQ(platform::SafeFileName(wide), QString(199, u'a'));
}

TEST(SafeFileName, NamesAsWindowsTellsThemApart)
{
    // One key for the names Windows makes one file of; device names whatever their case or
    // extension; a free name numbered past both.
    const std::pair<const char16_t*, const char16_t*> sameFile[]
        = {{u"A.txt", u"a.TXT"}, {u"a.txt", u"a.txt."}, {u"a.txt", u"a.txt . "},
            {u"附件\\B.pdf", u"附件./b.pdf"}, {u"Ａ.pdf", u"ａ.pdf"}, {u"e\u0301", u"\u00e9"}};
    // The pairs differ in letter case, in dots and blanks at the end of a name or of a folder
    // within the path, in the kind of slash, in full-width letters, and in composed against
    // decomposed accents.
    for (const auto& [one, other] : sameFile)
        EXPECT_EQ(platform::WindowsFileKey(QString::fromUtf16(one)),
            platform::WindowsFileKey(QString::fromUtf16(other)))
            << QString::fromUtf16(other).toStdString();
    EXPECT_NE(
        platform::WindowsFileKey(QStringLiteral("a.txt")), platform::WindowsFileKey(QStringLiteral("a.tx")));
    // The device word ends at the first dot, with blanks before that dot ignored. The superscript
    // one counts as a port digit.
    for (const char16_t* device : {u"CON", u"con.txt", u"Prn.tar.gz", u"AUX .log", u"nul", u"COM1",
             u"lpt9.pdf", u"COM0", u"CONIN$", u"conout$.x", u"COM\u00b9.txt"})
        EXPECT_TRUE(platform::IsWindowsDeviceName(QString::fromUtf16(device)))
            << QString::fromUtf16(device).toStdString();
    // Near misses: a longer word, two digits, no digit, a digit of another script, and a device
    // word that is only the extension.
    for (const char16_t* name : {u"CONSOLE.txt", u"COM10", u"LPT", u"xcon.txt", u"COM\u0663", u"a.con", u"_"})
        EXPECT_FALSE(platform::IsWindowsDeviceName(QString::fromUtf16(name)))
            << QString::fromUtf16(name).toStdString();
    EXPECT_EQ(platform::WindowsStoredName(QStringLiteral("a.txt. .")), QStringLiteral("a.txt"));
    // Nothing is left once the dots and blanks at the end are dropped, so an underscore stands in
    // for the empty name.
    EXPECT_EQ(platform::WindowsStoredName(QStringLiteral(". .")), QStringLiteral("_"));
}

TEST(SafeFileName, FreeNamesAreNoDeviceNamesAndNoTakenOnes)
{
    // A device name is numbered after its device word, wherever its dots are (numbered before
    // its last extension, "AUX.tar(1).gz" would still be the device AUX); any other name before
    // its extension. Numbers go up past the taken ones, and a long name keeps its number.
    const QSet<QString> taken = {platform::WindowsFileKey(QStringLiteral("a.txt")),
        platform::WindowsFileKey(QStringLiteral("A(1).TXT")),
        platform::WindowsFileKey(QStringLiteral("aux(1).tar.gz"))};
    // Long enough to force a cut: "COM3(1)." takes 8 units and ".pdf" 4, which leaves 188 of these
    // 250 within the limit of 200.
    const QString longRest = QString(250, u'名');
    const std::pair<QString, QString> cases[] = {
        {QStringLiteral("A.txt"), QStringLiteral("A(2).txt")},
        {QStringLiteral("b.txt"), QStringLiteral("b.txt")},
        {QStringLiteral("CON.txt"), QStringLiteral("CON(1).txt")},
        {QStringLiteral("con.backup.txt"), QStringLiteral("con(1).backup.txt")},
        {QStringLiteral("AUX.tar.gz"), QStringLiteral("AUX(2).tar.gz")},
        {QStringLiteral("NUL.2023.pdf"), QStringLiteral("NUL(1).2023.pdf")},
        {QStringLiteral("lpt1 . .x. "), QStringLiteral("lpt1(1) . .x. ")},
        {QStringLiteral("prn"), QStringLiteral("prn(1)")},
        {QStringLiteral("COM3.") + longRest + QStringLiteral(".pdf"),
            QStringLiteral("COM3(1).") + longRest.left(188) + QStringLiteral(".pdf")},
    };
    // The taken set holds keys, not names. That is why "A.txt" collides with "a.txt", then its
    // number 1 with "A(1).TXT", and ends at 2, while "b.txt" comes back unchanged.
    for (const auto& [wanted, free] : cases) {
        SCOPED_TRACE(wanted.toStdString());
        const QString name = platform::WindowsFreeName(wanted, taken);
        EXPECT_EQ(name, free);
        EXPECT_FALSE(platform::IsWindowsDeviceName(name));
        EXPECT_FALSE(taken.contains(platform::WindowsFileKey(name)));
    }
}

TEST(SafeFileName, NumberedNamesKeepTheExtensionAndTheLimit)
{
    struct Case {
        QString In;
        int Number;
        QString Out;
    };
    const QString stem(200, u'名');
    // Only the last extension counts, and a leading dot does not start one. A full name gives up
    // stem units for its number: 193 + 3 + 4 = 200 with an extension, 197 + 3 = 200 without.
    const Case cases[] = {
        {QStringLiteral("a_b.txt"), 1, QStringLiteral("a_b(1).txt")},
        {QStringLiteral("x_.tar.gz"), 12, QStringLiteral("x_.tar(12).gz")},
        {QStringLiteral("README"), 2, QStringLiteral("README(2)")},
        {QStringLiteral(".profile"), 1, QStringLiteral(".profile(1)")},
        {stem.left(196) + QStringLiteral(".txt"), 1, stem.left(193) + QStringLiteral("(1).txt")},
        {stem, 3, stem.left(197) + QStringLiteral("(3)")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.In.toStdString());
        EXPECT_EQ(platform::NumberedFileName(c.In, c.Number), c.Out);
        EXPECT_LE(platform::NumberedFileName(c.In, c.Number).size(), platform::SafeFileNameMaxLength);
    }
}
