// The generated large dictionary template and bill of quantities.
#include "template_generator_helpers.h"

#include <QString>

#include <algorithm>

namespace doctest {

namespace {

// Builds large XML texts by joining strings, with nothing read from disk and the result depending
// on the arguments alone. GenerateTemplate walks the chapters and calls Item and Table with
// running numbers that start at 1 and go on across chapters. GenerateBill first works out how much
// description each item needs to reach the wanted size and then writes the items one after
// another. This list of data types is cycled through by item number and by column number.
const char* const kTypes[] = {"string", "int", "year", "decimal", "date", "datetime"};

QByteArray Item(int n)
{
    const char* type = kTypes[n % 6];
    QByteArray extra;
    // The first divisor that fits wins, so item 77 gets a length and no enumeration although 11
    // divides it too.
    if (n % 7 == 0)
        extra = " 长度=\"200\"";
    else if (n % 11 == 0)
        extra = " 是否枚举=\"是\" 枚举类型=\"等级\"";
    else if (n % 13 == 0)
        extra = " 附件=\"是\"";
    return QStringLiteral("<项 数据项代码=\"G%1\" 子目名称=\"数据项%1\" 数据类型=\"%2\"")
               .arg(n, 5, 10, QLatin1Char('0'))
               .arg(QLatin1String(type))
               .toUtf8()
        + extra + " TBQD=\"项目基本信息\\工程名称\"/>\n";
}

QByteArray Table(int n)
{
    QByteArray xml = QStringLiteral("<表 数据表代码=\"T%1\" 子目名称=\"数据表%1\" 最少记录行=\"1\"><数据列>")
                         .arg(n, 4, 10, QLatin1Char('0'))
                         .toUtf8();
    xml += "<列 数据列代码=\"C1\" 数据列名称=\"序号\" 自动增长=\"是\"/>";
    // C1 is the automatic number without a data type; the types of the others follow c % 6, so C2
    // is a year, C6 a string and C8 a year again.
    for (int c = 2; c <= 8; ++c)
        xml += QStringLiteral("<列 数据列代码=\"C%1\" 数据列名称=\"列%1\" 数据类型=\"%2\" 转为变量=\"%3\"/>")
                   .arg(c)
                   .arg(QLatin1String(kTypes[c % 6]))
                   .arg(c == 2 ? QStringLiteral("是") : QStringLiteral("否"))
                   .toUtf8();
    return xml + "</数据列></表>\n";
}

} // namespace

QByteArray GenerateTemplate(int items, int tables)
{
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<生成模板><数据字典><等级 显示描述=\"是\">"
                     "<条目 值=\"1\" 描述=\"一\"/><条目 值=\"2\" 描述=\"二\"/></等级></数据字典><正文>\n";
    // Rounds up, so 250 items need 3 chapters. At least one chapter is made, which gives tables a
    // place when there are no items.
    const int chapters = std::max(1, (items + 99) / 100);
    int item = 0;
    int table = 0;
    for (int ch = 0; ch < chapters; ++ch) {
        xml += QStringLiteral("<章节 名称=\"第%1章\" 章节序号=\"%1\">\n").arg(ch + 1).toUtf8();
        for (int i = 0; i < 100 && item < items; ++i)
            xml += Item(++item);
        // A running total instead of a fixed share, so no table is lost to division: 5 tables over
        // 3 chapters end at 1, 3 and 5.
        const int tableEnd = tables * (ch + 1) / chapters;
        while (table < tableEnd)
            xml += Table(++table);
        xml += "</章节>\n";
    }
    return xml + "</正文></生成模板>\n";
}

QByteArray GenerateBill(int items, qsizetype bytes)
{
    const QByteArray head = QByteArrayLiteral(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<工程量清单电子文件 文件类型=\"ZBQD\" 版本号=\"1.2(2023)\"><正文>"
        "<项目基本信息><工程名称>生成的工程</工程名称></项目基本信息><工程量清单><单项工程><单位工程>"
        "<分部分项><分部分项专业工程清单>\n");
    const QByteArray tail = QByteArrayLiteral("</分部分项专业工程清单></分部分项></单位工程></单项工程></"
                                              "工程量清单></正文></工程量清单电子文件>\n");
    // An item's size without its description, numbers at their widest.
    const QByteArray skeleton = QByteArrayLiteral(
        "<清单项子目><项目编码>040000000000</项目编码><项目名称>子目00000</项目名称><工程量>00000.5</工程量>"
        "<项目特征描述></项目特征描述></清单项子目>\n");
    // The inner maximum avoids dividing by zero items, the outer one a negative share when the
    // frame alone exceeds the wanted size.
    const qsizetype perItem
        = std::max<qsizetype>(0, (bytes - head.size() - tail.size()) / std::max(items, 1));
    // "描述" pieces of 6 bytes fill each item up to its share.
    const qsizetype padding = std::max<qsizetype>(0, (perItem - skeleton.size()) / 6);
    // With no room for padding the description is empty, and the output may then be longer than
    // asked for.
    const QByteArray description = QByteArray("描述").repeated(padding);
    QByteArray out;
    out.reserve(bytes + items * 32);
    out += head;
    for (int n = 1; n <= items; ++n) {
        out += "<清单项子目><项目编码>04";
        // Ten padded digits after "04" keep the code at the twelve characters counted in the
        // skeleton; item 7 becomes 040000000007.
        out += QByteArray::number(n).rightJustified(10, '0');
        out += "</项目编码><项目名称>子目";
        out += QByteArray::number(n);
        out += "</项目名称><工程量>";
        out += QByteArray::number(n) + ".5";
        out += "</工程量><项目特征描述>";
        out += description;
        out += "</项目特征描述></清单项子目>\n";
    }
    out += tail;
    return out;
}

} // namespace doctest
