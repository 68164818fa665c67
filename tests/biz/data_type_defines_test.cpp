// Row, field and system-library class kinds: stored ordinals, names and lookups by name.
#include "uDataTypeDefines.h"

#include <gtest/gtest.h>

#include <QSet>

// The numbers are written out because a kind inserted in the middle of an enum would shift each
// one after it; samples spread from the first value to the end marker make such a shift visible.
TEST(DataTypeDefines, StoredOrdinalsStayPut)
{
    // The counts include the end marker, so they are its ordinal plus one: 107 + 1 = 108 and 509 +
    // 1 = 510. The loops in the tests below therefore cover the marker too.
    EXPECT_EQ(FileObjTypeCount, 108);
    EXPECT_EQ(FileFieldNameCount, 510);
    const std::pair<TFileObjType, int> types[] = {{fotUnknown, 0}, {fotRoot, 1}, {fotQtGc, 6}, {fotGlj, 7},
        {fotQd, 20}, {fotDe, 21}, {fotFyb, 40}, {fotReport, 60}, {fotGLjFl, 82}, {fotSsSd, 88},
        {fotExtDxGc, 89}, {fotExtQd, 93}, {fotExtFyh, 106}, {fot_Count, 107}};
    for (auto [type, ordinal] : types)
        EXPECT_EQ(int(type), ordinal) << FileObjTypeName(type).toStdString();
    const std::pair<TFileFieldName, int> fields[] = {{ffnUnknown, 0}, {ffnMc, 8}, {ffnBh, 11}, {ffnJjGf, 56},
        {ffnZbl, 120}, {ffnSrZbj, 149}, {ffnFxXs, 154}, {ffnJxFx, 155}, {ffnSl, 186}, {ffnFlList, 387},
        {ffnS1, 426}, {ffnS521, 452}, {ffnFyFl, 508}, {ffn_Count, 509}};
    for (auto [field, ordinal] : fields)
        EXPECT_EQ(int(field), ordinal) << FileFieldNameText(field).toStdString();
}

TEST(DataTypeDefines, NamesDropThePrefixExceptTheExtensionAndSummaryNames)
{
    EXPECT_EQ(FileObjTypeName(fotDxGcExtractInfo), "DxGcExtractInfo");
    EXPECT_EQ(FileObjTypeName(fotGLjFl), "GLjFl");
    EXPECT_EQ(FileObjTypeName(fot_Count), "_Count");
    int extensions = 0;
    for (int i = 0; i < FileObjTypeCount; ++i)
        extensions += FileObjTypeName(TFileObjType(i)).startsWith("Js_");
    // Agrees with the ordinals from fotExtDxGc, 89, to fotExtFyh, 106: 106 - 89 + 1 = 18.
    EXPECT_EQ(extensions, 18);
    EXPECT_EQ(FileObjTypeName(fotExtSqShBcXm), "Js_SqShBcXm");
    EXPECT_EQ(FileObjTypeName(TFileObjType(200)), "");

    EXPECT_EQ(FileFieldNameText(ffnSsSrJsj), "Hz_Ss_SrJsj");
    EXPECT_EQ(FileFieldNameText(ffnZb_FbFxFy), "Zb_FbFxFy");
    EXPECT_EQ(FileFieldNameText(ffnSysKey_), "SysKey_");
    QStringList summaries;
    for (int i = 0; i < FileFieldNameCount; ++i) {
        if (FileFieldNameText(TFileFieldName(i)).startsWith("Hz_"))
            summaries << FileFieldNameText(TFileFieldName(i));
    }
    EXPECT_EQ(summaries, QStringList({"Hz_SrZbj", "Hz_Zbj", "Hz_Ss_SrJsj", "Hz_SrJsj", "Hz_Jsj", "Hz_FxXs"}));
    EXPECT_EQ(FileFieldNameText(TFileFieldName(510)), "");
}

TEST(DataTypeDefines, EveryNameLeadsBackToItsKind)
{
    // The names are distinct, so the first match is the value itself.
    for (int i = 0; i < FileObjTypeCount; ++i)
        EXPECT_EQ(int(FileObjTypeOfName(FileObjTypeName(TFileObjType(i)))), i);
    for (int i = 0; i < FileFieldNameCount; ++i)
        EXPECT_EQ(int(FileFieldNameOf(FileFieldNameText(TFileFieldName(i)))), i);
    // 0 is also the answer for a miss, so the values above it are the ones that show a real match.
    for (int i = 0; i < SysDataObjTypeCount; ++i)
        EXPECT_EQ(SysDataObjTypeOfName(SysDataObjTypeName(i)), i);
}

TEST(DataTypeDefines, LookupsAnswerTheFirstValueForUnknownNames)
{
    EXPECT_EQ(FileObjTypeOfName("Js_Qd"), fotExtQd);
    EXPECT_EQ(FileObjTypeOfName("Qd"), fotQd);
    EXPECT_EQ(FileFieldNameOf("Hz_Zbj"), ffnZbj);
    EXPECT_EQ(SysDataObjTypeOfName(u"FybMbFl"), 23);
    EXPECT_EQ(SysDataObjTypeName(40), "_Count");
    EXPECT_EQ(SysDataObjTypeName(41), "");

    // Joined with QChar(0) so the zero sits inside the string; a comparison that ended there would
    // see "Mc" and find ffnMc.
    const QString nul = QString("Mc") + QChar(0) + "Bh";
    // The match is exact, so a different case, a trailing space, the enum prefix or a missing
    // "Hz_" is enough to fail. "ExtQd" is not found because its name is "Js_Qd".
    const QString misses[] = {"", "ExtQd", "Zbj", "qd", "Mc ", "fotQd", "ExtFyh", "HhlPhb", nul,
        QString(10000, 'M'), QString::fromUcs4(U"\U0001F600")};
    for (const QString& name : misses) {
        EXPECT_EQ(FileObjTypeOfName(name), fotUnknown) << name.left(20).toStdString();
        EXPECT_EQ(FileFieldNameOf(name), ffnUnknown) << name.left(20).toStdString();
        EXPECT_EQ(SysDataObjTypeOfName(name), 0) << name.left(20).toStdString();
    }
}

TEST(DataTypeDefines, RowKindSetHoldsEveryKind)
{
    // fot_Count has the highest ordinal, 107, so it tests the upper end of the set's range.
    TFileObjTypes types {fotQd, fotDe, fot_Count};
    EXPECT_TRUE(types.Contains(fotDe));
    EXPECT_TRUE(types.Contains(fot_Count));
    EXPECT_FALSE(types.Contains(fotFb));
    types.Exclude(fotDe);
    EXPECT_EQ(types.Count(), 2);
    // Equal although listed in another order. The outer parentheses keep the comma in the braces
    // from splitting the macro's arguments.
    EXPECT_EQ(types, (TFileObjTypes {fot_Count, fotQd}));
    EXPECT_TRUE(TFileObjTypes().IsEmpty());
}
