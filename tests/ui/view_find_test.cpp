// The find bar as the grids' cell matcher: one table over the seven match types, the numeric
// similarity, patterns that are invalid or catastrophic, the controls, and the history file.
#include "dialog_test_helpers.h"
#include "uFraViewFind.h"
#include "uTextFile.h"
#include "uTextSimilarity.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace ui;

// Each row sets the type by its index in the combo, then the search value, the case box and one
// cell. The similarity limit is never set here, so the type 5 rows run on the frame's initial
// limit: 80 matches and 79 does not, so that limit has to be 80.
TEST(ViewFind, MatchTypesAsOneTable)
{
    // The texts are UTF-8 literals and go through fromUtf8 before use, because many rows hold
    // Chinese text.
    struct Case {
        int type;
        const char* value;
        bool caseOn;
        const char* cell;
        bool matched;
    };
    // An empty value is decided per type: type 0 then matches only an empty cell, type 1 is its
    // exact opposite, type 2 matches everything and type 6 matches nothing. Type 5 scores two
    // numbers as 100 minus their distance, so 100 against 120 gives 100 - 20 = 80 and matches,
    // while 100 against 121 gives 79 and does not.
    const Case cases[] = {
        {0, "", false, "", true},
        {0, "", false, "x", false},
        {0, "ab", false, "xABy", true},
        {0, "ab", true, "xABy", false},
        {1, "", false, "", false},
        {1, "", false, "x", true},
        {1, "ab", false, "xABy", false},
        {2, "", false, "任何", true},
        {2, "", false, "", true},
        {2, "土方", false, "土方开挖", true},
        {2, "AB", false, "abc", true},
        {3, "开挖", false, "土方开挖", true},
        {3, "土方", false, "土方开挖", false},
        {4, "abc", false, "ABC", true},
        {4, "abc", true, "ABC", false},
        {4, "ä", false, "Ä", false}, // only Latin letters fold
        {4, "abc", false, "abcd", false},
        {5, "100", false, "80", true},
        {5, "100", false, "120", true},
        {5, "100", false, "79", false},
        {5, "100", false, "121", false},
        {5, "100", false, "-100", false}, // negative numbers never match by mistake
        {5, "5", false, "", true}, // blank reads as 0: 95
        {5, "0", false, "15", true}, // 85
        {5, "0", false, "-15", true}, // 85
        {5, "0", false, "25", false}, // 75
        {6, "", false, "", false},
        {6, "^\\d+$", false, "123", true},
        {6, "^\\d+$", false, "12a", false},
        {6, "([", false, "([", false}, // invalid pattern never matches
        {7, "x", false, "x", false},
    };
    TFraViewFind frame;
    // Indexes 0 to 6 are the real types. This extra item makes index 7 selectable, so the last row
    // can show that an unknown type matches nothing, even for equal texts.
    frame.cmbFindType->addItem(QStringLiteral("未知"));
    // The same frame serves all rows, so each row must set all three controls or it would inherit
    // them from the row before.
    for (const Case& c : cases) {
        frame.cmbFindType->setCurrentIndex(c.type);
        frame.cmbValue->setCurrentText(QString::fromUtf8(c.value));
        frame.ckbCase->setChecked(c.caseOn);
        EXPECT_EQ(frame.IsMatched(QString::fromUtf8(c.cell)), c.matched)
            << c.type << " '" << c.value << "' '" << c.cell << "'";
    }
}

// For numbers the score is 100 minus the distance, never below 0, and a blank text counts as 0.
// Other texts must get exactly the score of platform::Sim, with the flag passed on unchanged.
TEST(ViewFind, SimilarityOfNumbersIsClampedAndTextsGoThroughSim)
{
    EXPECT_DOUBLE_EQ(FindSimilarity(QString(), QStringLiteral("5"), true), 95);
    EXPECT_DOUBLE_EQ(FindSimilarity(QStringLiteral("15"), QStringLiteral("0"), true), 85);
    EXPECT_DOUBLE_EQ(FindSimilarity(QStringLiteral("-15"), QStringLiteral("0"), true), 85);
    // The distance is 190, so the raw score would be -90 and is raised to 0. In the next line both
    // signs are negative, the distance is only 10 and the score is 90.
    EXPECT_DOUBLE_EQ(FindSimilarity(QStringLiteral("90"), QStringLiteral("-100"), true), 0);
    EXPECT_DOUBLE_EQ(FindSimilarity(QStringLiteral("-90"), QStringLiteral("-100"), true), 90);
    EXPECT_DOUBLE_EQ(FindSimilarity(QStringLiteral("500"), QStringLiteral("0"), true), 0);
    // The texts differ in the case of the letter C as well as in the digits, so the two values of
    // the flag can lead to different scores.
    const QString a = QStringLiteral("混凝土C30");
    const QString b = QStringLiteral("混凝土c25");
    EXPECT_DOUBLE_EQ(FindSimilarity(a, b, true), platform::Sim(a, b, true));
    EXPECT_DOUBLE_EQ(FindSimilarity(a, b, false), platform::Sim(a, b, false));

    TFraViewFind frame;
    frame.cmbFindType->setCurrentIndex(TFraViewFind::ftSimilar);
    frame.cmbValue->setCurrentText(b);
    // The cast drops the fraction, so this limit is at or just below the score and the cell
    // matches. One more is above the score and must fail: a score of 66.7 would pass at 66 and
    // fail at 67.
    frame.edSimilarity->setValue(static_cast<int>(platform::Sim(a, b, true)));
    EXPECT_TRUE(frame.IsMatched(a));
    frame.edSimilarity->setValue(static_cast<int>(platform::Sim(a, b, true)) + 1);
    EXPECT_FALSE(frame.IsMatched(a));
}

// A pattern that runs into the matching limit must count as no match, without an exception and
// without spoiling the matcher for later cells.
TEST(ViewFind, CatastrophicPatternStopsAtTheLimitOnEveryCell)
{
    TFraViewFind frame;
    frame.cmbFindType->setCurrentIndex(TFraViewFind::ftRegExpr);
    frame.cmbValue->setCurrentText(QStringLiteral("^(a+)+$"));
    // The nested repetition can split thirty letters in 2^29 ways, and the final b makes every one
    // of them fail, so plain backtracking would practically never end.
    const QString cell = QString(30, u'a') + u'b';
    int matched = 0;
    for (int i = 0; i < 1000; ++i)
        matched += frame.IsMatched(cell) ? 1 : 0;
    EXPECT_EQ(matched, 0);
    // The same pattern still finds a proper cell afterwards, so hitting the limit does not switch
    // the pattern off.
    EXPECT_TRUE(frame.IsMatched(QString(30, u'a')));
}

TEST(ViewFind, SimilarityBoxOnlyForSimilarityAndCaseOffForPatterns)
{
    TFraViewFind frame;
    for (int type = 0; type < 7; ++type) {
        frame.cmbFindType->setCurrentIndex(type);
        // The frame is not shown yet, so isVisible would be false for every type. isHidden tells
        // only whether the box itself was hidden.
        EXPECT_EQ(!frame.edSimilarity->isHidden(), type == 5) << type;
        EXPECT_EQ(frame.ckbCase->isEnabled(), type != 6) << type;
    }
    frame.cmbFindType->setCurrentIndex(5);
    frame.cmbValue->setCurrentText(QStringLiteral("C30"));
    frame.show();
    // The folder is made first because the picture is written below it; mkpath also succeeds when
    // the folder already exists.
    QDir().mkpath(testsupport::ArtifactFolder());
    testsupport::SaveScreenshot(frame, QStringLiteral("../frames/find"));
}

TEST(ViewFind, HistoryKeepsAHundredValuesAndWritesOnlyWhenTheTopChanges)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("SearchTexts.txt"));
    QStringList lines;
    // The file gets 150 values but the list takes only the first 100, so the last entry is number
    // 99.
    for (int i = 0; i < 150; ++i)
        lines << QStringLiteral("值%1").arg(i);
    WriteTextLines(path, lines);
    TFraViewFind frame;
    frame.TryLoadSearchValuesFromFile(path);
    ASSERT_EQ(frame.cmbValue->count(), 100);
    EXPECT_EQ(frame.cmbValue->itemText(99), QStringLiteral("值99"));

    const QByteArray before = [&] {
        QFile f(path);
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }();
    // This value is already on top, so saving must not touch the file. The bytes prove it: the
    // file still has 150 lines, while a rewrite from the list would leave 100.
    frame.cmbValue->setCurrentText(QStringLiteral("值0"));
    frame.SaveSearchValuesToFile(path);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), before);
    file.close();

    // A value from the middle moves to the top instead of being added again. The count stays 100,
    // the old first two move down to places 1 and 2, and the text in the edit field survives the
    // reordering.
    frame.cmbValue->setCurrentText(QStringLiteral("值42"));
    frame.SaveSearchValuesToFile(path);
    EXPECT_EQ(frame.cmbValue->currentText(), QStringLiteral("值42"));
    const QStringList saved = ReadTextLines(path);
    ASSERT_EQ(saved.size(), 100);
    EXPECT_EQ(saved.first(), QStringLiteral("值42"));
    EXPECT_EQ(saved.mid(1, 2), (QStringList {QStringLiteral("值0"), QStringLiteral("值1")}));
    EXPECT_EQ(saved.count(QStringLiteral("值42")), 1);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The rewritten file must start with the UTF-8 byte order mark. It is checked on the raw bytes
    // because the lines read above come without it.
    EXPECT_TRUE(file.readAll().startsWith("\xEF\xBB\xBF"));
}

TEST(ViewFind, OversizedHistoryLoadsAsAnEmptyList)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("SearchTexts.txt"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // One byte above the limit is the smallest size that must be refused.
    file.write(QByteArray(kMaxSearchFileBytes + 1, 'x'));
    file.close();
    TFraViewFind frame;
    // The old entry is there so that a count of 0 proves the list was cleared, not merely left
    // unfilled.
    frame.cmbValue->addItem(QStringLiteral("旧"));
    frame.TryLoadSearchValuesFromFile(path);
    EXPECT_EQ(frame.cmbValue->count(), 0);
    frame.TryLoadSearchValuesFromFile(dir.filePath(QStringLiteral("missing.txt")));
    EXPECT_EQ(frame.cmbValue->count(), 0);
}
