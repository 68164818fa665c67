// The text of the report engine's help page: written for this program from what its report
// layer, expression engine and editors do.
#include "uReportHelp.h"

// Returns the whole help page as one constant HTML document, with no parameters, files or state
// involved. QStringLiteral stores the text as ready UTF-16 data in the program, so a call builds
// nothing and a copy made by a caller shares that data until it is changed. Inside the page,
// navigation runs on named anchors: the contents list and the cross references point to section
// names, the functions in the tables carry their own names with the prefix fn-, and the last link
// leads back to the anchor top.
QString ReportHelpHtml()
{
    // The raw literal ends at the first closing bracket followed by HTML and a double quote, so
    // that sequence must not occur in the text. Backslashes and quotes stand as themselves: the
    // {\rtf in the rich text section would hold a carriage return in an ordinary literal. It is
    // still HTML, so a less-than sign in an example has to be written as an entity, or it starts a
    // tag. An anchor that is renamed needs its links renamed too. Limits and error texts are typed
    // in by hand here, so a change in the evaluator doesn't reach them.
    return QStringLiteral(R"HTML(<html><head><style>
h1 { font-size: 16pt; }
h2 { font-size: 13pt; margin-top: 18px; }
h3 { font-size: 11pt; margin-top: 12px; }
code { font-family: "DejaVu Sans Mono", monospace; color: #204a87; }
td, th { padding: 3px 6px; vertical-align: top; }
th { background-color: #e8eef7; }
</style></head><body>
<a name="top"></a><h1>报表帮助</h1>
<p>文档的预览由报表模板生成。模板中的文字可以嵌入表达式，预览和导出时表达式被它的值替换。本帮助说明表达式的写法、模板能用的变量和函数，以及编辑模板文字和格式化文本的两个编辑器。</p>
<p><b>目录</b></p>
<ul>
<li><a href="#template">模板与表达式</a></li>
<li><a href="#expr">表达式的写法</a></li>
<li><a href="#vars">变量</a></li>
<li><a href="#funcs">函数</a>：<a href="#funcs-basic">基本函数</a>、<a href="#funcs-ext">扩展函数</a>、<a href="#funcs-table">数据表函数</a>、<a href="#funcs-template">模板函数</a></li>
<li><a href="#rich">格式化文本编辑器</a></li>
<li><a href="#memo">模板文字编辑器</a></li>
<li><a href="#errors">限制与错误信息</a></li>
</ul>

<a name="template"></a><h2>模板与表达式</h2>
<p>一个报表模板由若干页组成，页上有带区（报表标题、页眉、数据、明细、合计、页脚），带区里放文本、格式化文本、复选框、图片、线条和 PDF 页面等对象。数据带区可以绑定文档的一个数据表，每条记录打印一次；明细带区打印主表当前记录下的明细记录。</p>
<p>文本对象的文字里，方括号中的内容是表达式，例如 <code>工程名称：[XMMC]</code> 打印为“工程名称：”后接数据项 XMMC 的值。括号可以嵌套，引号内的括号不算。文本对象可以另设表达式的起止符号（默认“[,]”，逗号前为开始符号，逗号后为结束符号）。复选框可以用一个表达式决定是否打勾。</p>
<ul>
<li>表达式出错时，文档预览的左上方显示“文档模板上有错误！”，单击它可以看到出错的对象和原因。</li>
<li>格式化文本中的表达式一律写在方括号里，在格式化文本编辑器中编辑和预览（见<a href="#rich">格式化文本编辑器</a>）。</li>
</ul>

<a name="expr"></a><h2>表达式的写法</h2>
<h3>常量</h3>
<table border="1" cellspacing="0">
<tr><th>写法</th><th>含义</th></tr>
<tr><td><code>12</code>、<code>1.5</code>、<code>1E20</code></td><td>数。小数点总是“.”，不用千分位。</td></tr>
<tr><td><code>'文字'</code></td><td>文字，用单引号括起；文字中的单引号写两次：<code>'it''s'</code>。</td></tr>
<tr><td><code>#13</code>、<code>#$0D</code></td><td>编号为 13 的字符（回车），可与引号文字连写：<code>'甲'#13#10'乙'</code> 是两行。</td></tr>
<tr><td><code>True</code>、<code>False</code></td><td>是、否（不分大小写）。</td></tr>
</table>
<h3>名称</h3>
<p>名称由字母、数字、下划线和汉字组成，不以数字开头，如 <code>XMMC</code>、<code>工程名称</code>、<code>金额_1</code>。函数名不分大小写。名称中有空格或其他符号时写在尖括号里：<code>&lt;合计 金额&gt;</code>。没有参数的函数可以不写括号，如 <code>Date</code>。找不到的名称报“未知的名称”。</p>
<h3>运算符</h3>
<table border="1" cellspacing="0">
<tr><th>优先级</th><th>运算符</th></tr>
<tr><td>1（最先）</td><td><code>not</code>、负号 <code>-</code>、正号 <code>+</code></td></tr>
<tr><td>2</td><td><code>*</code>、<code>/</code>、<code>div</code>（整除）、<code>mod</code>（余数）、<code>and</code></td></tr>
<tr><td>3</td><td><code>+</code>、<code>-</code>、<code>or</code>、<code>xor</code></td></tr>
<tr><td>4（最后）</td><td><code>=</code>、<code>&lt;&gt;</code>、<code>&lt;</code>、<code>&gt;</code>、<code>&lt;=</code>、<code>&gt;=</code></td></tr>
</table>
<p>比较运算最后计算，所以两个比较用 and、or 连接时要加括号：<code>(A &gt; 1) and (B &lt; 2)</code>。同一级的运算从左到右。</p>
<h3>运算规则</h3>
<ul>
<li>两段文字相加是连接：<code>'第' + '1' + '章'</code> → <code>第1章</code>。</li>
<li>数与能读成数的文字运算时，文字先转成数：<code>'2' * 3</code> → <code>6</code>；不能读成数的文字参与计算报“类型不匹配”。</li>
<li>整数相除得小数：<code>7 / 2</code> → <code>3.5</code>；<code>7 div 2</code> → <code>3</code>，<code>7 mod 2</code> → <code>1</code>；除数为零报“除数为零”。</li>
<li>任一边为空值（Null）时，计算结果为 Null；Null 在比较中小于其他任何值。</li>
<li>文字之间按字符比较，区分大小写；数与数按大小比较。</li>
<li>结果写成文字时：数最多 15 位有效数字，去掉末尾的 0（<code>1 / 4</code> → <code>0.25</code>）；是否写成 True、False；日期写成“yyyy-mm-dd”。</li>
</ul>

<a name="vars"></a><h2>变量</h2>
<h3>文本对象中</h3>
<table border="1" cellspacing="0">
<tr><th>写法</th><th>值</th></tr>
<tr><td>数据项代码，如 <code>[XMMC]</code></td><td>文档中该数据项当前的值：文字项和日期项为文字，整数项为整数，小数项为数。</td></tr>
<tr><td>数据表代码</td><td>数据表显示的文字。</td></tr>
<tr><td>列代码 C（字典中标为“转为变量”的列）</td><td>该列所有行的值，以回车连接。</td></tr>
<tr><td><code>C_1</code>、<code>C_2</code>……</td><td>该列第 1、2……行的值；个数由字典的“转为变量行数量”决定，行不够时为空文字。</td></tr>
<tr><td><code>T."F"</code>（也可写 <code>&lt;T."F"&gt;</code>）</td><td>数据表 T 当前记录的列 F；放在绑定了数据表 T 的数据带区里，每条记录打印各自的值。</td></tr>
<tr><td><code>Line#</code></td><td>本带区打印的第几条记录（从 1 数起）。</td></tr>
<tr><td><code>Page#</code></td><td>当前页码。</td></tr>
<tr><td><code>TotalPages#</code></td><td>总页数。</td></tr>
</table>
<h3>数据表函数的过滤表达式和记录表达式中</h3>
<table border="1" cellspacing="0">
<tr><th>写法</th><th>值</th></tr>
<tr><td>本表的列代码</td><td>当前记录该列的值。</td></tr>
<tr><td><code>No#</code></td><td>当前记录在整张表中的行号（从 1 数起）；明细表也按整张表计数。</td></tr>
<tr><td><code>T.F</code></td><td>数据表 T 当前记录的列 F。</td></tr>
<tr><td><code>.F</code></td><td>主表当前记录的列 F。</td></tr>
<tr><td><code>..F</code></td><td>从主表的上级起往上找，第一张有列 F 的表的当前记录的值。</td></tr>
<tr><td>其他名称</td><td>文档的数据项，同文本对象。</td></tr>
</table>
<p>都找不到的名称报“未知的名称”。</p>

<a name="funcs"></a><h2>函数</h2>
<p>函数写成 <code>函数名(参数1, 参数2)</code>。下面各表列出函数的声明和作用，例子写成“表达式 → 结果”。参数个数不对时报“函数 X 的参数个数不正确”；声明中带“= 值”的参数可以省略。</p>

<a name="funcs-basic"></a><h3>基本函数</h3>
<table border="1" cellspacing="0">
<tr><th>函数</th><th>作用</th></tr>
<tr><td><a name="fn-IIF"></a><code>IIF(Expr: Boolean; TrueValue, FalseValue: Variant): Variant</code></td><td>条件成立时取 TrueValue，否则取 FalseValue（Null 按不成立）。只计算选中的一边，所以 <code>IIF(B = 0, 0, A / B)</code> 不会除以零。<br><code>IIF(3 &gt; 2, '是', '否')</code> → <code>是</code></td></tr>
<tr><td><a name="fn-Copy"></a><code>Copy(const S: string; Index, Count: Integer): string</code></td><td>从第 Index 个字符起（从 1 数起）取 Count 个字符。<br><code>Copy('招标文件', 3, 2)</code> → <code>文件</code></td></tr>
<tr><td><a name="fn-Pos"></a><code>Pos(const SubStr, S: string): Integer</code></td><td>SubStr 在 S 中第一次出现的位置，没有时为 0。<br><code>Pos('标', '投标文件')</code> → <code>2</code></td></tr>
<tr><td><a name="fn-Length"></a><code>Length(const S: string): Integer</code></td><td>字符个数。<br><code>Length('施工组织')</code> → <code>4</code></td></tr>
<tr><td><a name="fn-Trim"></a><code>Trim(const S: string): string</code></td><td>去掉两端的空白。<br><code>Trim('  甲  ')</code> → <code>甲</code></td></tr>
<tr><td><a name="fn-UpperCase"></a><code>UpperCase(const S: string): string</code></td><td>字母变大写。<br><code>UpperCase('abc')</code> → <code>ABC</code></td></tr>
<tr><td><a name="fn-LowerCase"></a><code>LowerCase(const S: string): string</code></td><td>字母变小写。<br><code>LowerCase('ABC')</code> → <code>abc</code></td></tr>
<tr><td><a name="fn-IntToStr"></a><code>IntToStr(Value: Int64): string</code></td><td>整数写成文字；有小数时先四舍五入。<br><code>IntToStr(42)</code> → <code>42</code></td></tr>
<tr><td><a name="fn-FloatToStr"></a><code>FloatToStr(Value: Extended): string</code></td><td>数写成文字。<br><code>FloatToStr(2.50)</code> → <code>2.5</code></td></tr>
<tr><td><a name="fn-StrToInt"></a><code>StrToInt(const S: string): Integer</code></td><td>文字转成整数，不是整数时报错。<br><code>StrToInt('120') + 1</code> → <code>121</code></td></tr>
<tr><td><a name="fn-FormatFloat"></a><code>FormatFloat(const Format: string; Value: Extended): string</code></td><td>按格式写数：<code>0</code> 必写的数位，<code>#</code> 可省的数位，<code>.</code> 小数点，<code>,</code> 千分位，引号内原样照写，分号分开正数、负数、零三段。<br><code>FormatFloat('#,##0.00', 1234.5)</code> → <code>1,234.50</code></td></tr>
<tr><td><a name="fn-FormatDateTime"></a><code>FormatDateTime(const Format: string; DateTime: TDateTime): string</code></td><td>按格式写日期时间：yyyy（四位年）、yy、mm（两位月）、m、dd、d、hh、h、nn（分）、n、ss、s，引号内原样照写。<br><code>FormatDateTime('yyyy"年"m"月"', '2024-03-05')</code> → <code>2024年3月</code></td></tr>
<tr><td><a name="fn-Date"></a><code>Date: TDateTime</code></td><td>今天的日期。</td></tr>
<tr><td><a name="fn-Round"></a><code>Round(Value: Extended): Int64</code></td><td>四舍五入成整数，.5 远离零。<br><code>Round(2.5)</code> → <code>3</code></td></tr>
<tr><td><a name="fn-Trunc"></a><code>Trunc(Value: Extended): Int64</code></td><td>去掉小数部分。<br><code>Trunc(-2.7)</code> → <code>-2</code></td></tr>
<tr><td><a name="fn-Abs"></a><code>Abs(Value: Variant): Variant</code></td><td>绝对值。<br><code>Abs(-3)</code> → <code>3</code></td></tr>
</table>

<a name="funcs-ext"></a><h3>扩展函数</h3>
<p>“多行文字”指用回车换行分开的各行；函数返回的多行文字每行后面都有回车换行。“逗号列表”用逗号或空白分开各项，双引号括起的一项可以含逗号和空格。在各行或各项中查找时不分大小写。</p>
<table border="1" cellspacing="0">
<tr><th>函数</th><th>作用</th></tr>
<tr><td><a name="fn-IfEmptyThen"></a><code>IfEmptyThen(const ADefValue, AThenValue: string): string</code></td><td>ADefValue 为空文字或 Null 时取 AThenValue，否则取 ADefValue。<br><code>IfEmptyThen('', '无')</code> → <code>无</code></td></tr>
<tr><td><a name="fn-RepeatString"></a><code>RepeatString(const DestString: string; RepeatCount: Integer): string</code></td><td>文字重复若干次；次数不大于 0 时为空文字。<br><code>RepeatString('—', 3)</code> → <code>———</code></td></tr>
<tr><td><a name="fn-InsertNo"></a><code>InsertNo(const AListText, ANoFormater: string): string</code></td><td>给多行文字的每一行前面加序号。ANoFormater 为空时加数字；含“%d”时把“%d”换成序号；否则是一个模板函数的名字，用序号调用它，它的值作为序号。<br><code>Join(InsertNo('甲'#13#10'乙', '第%d条'), '；')</code> → <code>第1条甲；第2条乙</code></td></tr>
<tr><td><a name="fn-Join"></a><code>Join(const AListText, ADelimter: string): string</code></td><td>把各行用 ADelimter 连成一行。分隔符只有一个字符时，去掉末尾多出的分隔符。<br><code>Join('甲'#13#10'乙'#13#10#13#10, ',')</code> → <code>甲,乙</code></td></tr>
<tr><td><a name="fn-AsList"></a><code>AsList(const APlainText: string): string</code></td><td>把逗号列表变成多行文字。<br><code>Join(AsList('甲,乙 丙'), '/')</code> → <code>甲/乙/丙</code></td></tr>
<tr><td><a name="fn-IsListItem"></a><code>IsListItem(const APlainText, AItem: string): boolean</code></td><td>AItem 是否是逗号列表中的一项。<br><code>IsListItem('A,B,C', 'b')</code> → <code>True</code></td></tr>
<tr><td><a name="fn-AsList2"></a><code>AsList2(const APlainText, ADelimter: string): string</code></td><td>同 AsList，但用 ADelimter 的第一个字符代替逗号分项（空白仍分项）；ADelimter 为空时同 AsList。<br><code>Join(AsList2('甲;乙', ';'), '/')</code> → <code>甲/乙</code></td></tr>
<tr><td><a name="fn-OrderOf"></a><code>OrderOf(const AListText: string; const Item: string): string</code></td><td>Item 是第几行（从 1 数起），没有时为 0。<br><code>OrderOf('甲'#13#10'乙', '乙')</code> → <code>2</code></td></tr>
<tr><td><a name="fn-Contains"></a><code>Contains(const AListText: string; const Item: string): string</code></td><td>是否有一行等于 Item。<br><code>Contains('甲'#13#10'乙', '丙')</code> → <code>False</code></td></tr>
<tr><td><a name="fn-Find"></a><code>Find(const AListText: string; AOrder: Integer): string</code></td><td>第 AOrder 行；AOrder 为空文字时取第一行；不是 1 到行数之间的整数时为空文字。<br><code>Find('甲'#13#10'乙', 2)</code> → <code>乙</code></td></tr>
<tr><td><a name="fn-AsDateStr"></a><code>AsDateStr(const ADateValue: string): string</code></td><td>日期写成“YYYY年MM月DD日”（日期文字写成“yyyy-mm-dd”或“yyyy/mm/dd”）；空文字写成“&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;年&nbsp;&nbsp;&nbsp;月&nbsp;&nbsp;&nbsp;日”，Null 写成“&nbsp;&nbsp;&nbsp;&nbsp;年&nbsp;&nbsp;月&nbsp;&nbsp;日”，留给手写；不是日期的文字原样不变。<br><code>AsDateStr('2024-3-5')</code> → <code>2024年03月05日</code></td></tr>
<tr><td><a name="fn-StrToFloatDef"></a><code>StrToFloatDef(const AValue: string; ADef: Extended = 0): Extended</code></td><td>AValue 能读成数时取这个数，否则取 ADef（能读成数时），再否则为 0。<br><code>StrToFloatDef('12.5', 0)</code> → <code>12.5</code>，<code>StrToFloatDef('约10', 3)</code> → <code>3</code></td></tr>
<tr><td><a name="fn-StrToIntDef"></a><code>StrToIntDef(const AValue: string; ADef: Integer = 0): Integer</code></td><td>同上，读成整数。<br><code>StrToIntDef('1.5', -1)</code> → <code>-1</code></td></tr>
<tr><td><a name="fn-StrToBoolDef"></a><code>StrToBoolDef(const AValue: string; ADef: Boolean = False): Boolean</code></td><td>不为 0 的数、“True”为是，0、“False”为否（不分大小写）；都不是时按 ADef，再否则为否。<br><code>StrToBoolDef('true')</code> → <code>True</code></td></tr>
<tr><td><a name="fn-FRound"></a><code>FRound(AValue: Variant; ADecimal: Integer; AZeroAsNull: Boolean = False): Variant</code></td><td>四舍五入到 ADecimal 位小数（.5 远离零）；不能读成数的文字原样不变；值为 0 而 AZeroAsNull 为 True 时为空文字。<br><code>FRound(1.25, 1)</code> → <code>1.3</code>，<code>FRound(0, 2, True)</code> → <code></code></td></tr>
<tr><td><a name="fn-UpperCurrency"></a><code>UpperCurrency(AValue: Double): string</code></td><td>金额（先四舍五入到分）写成中文大写。<br><code>UpperCurrency(1234.5)</code> → <code>壹仟贰佰叁拾肆元伍角</code></td></tr>
<tr><td><a name="fn-FDiv"></a><code>FDiv(V1, V2: Variant; AForceNumber: Boolean = False): Variant</code></td><td>V1、V2 都是不为 0 的数时为 V1 / V2，否则为 0，不会报“除数为零”。<br><code>FDiv(1, 4)</code> → <code>0.25</code>，<code>FDiv(1, 0)</code> → <code>0</code></td></tr>
<tr><td><a name="fn-Muti"></a><code>Muti(V1, V2: Variant; AForceNumber: Boolean = False): Variant</code></td><td>依次相乘，遇到第一个不是数的值就停止，乘积为 0 时也停止。第一个值就不是数时：AForceNumber 为 True 得 0，否则得 V1。<br><code>Muti(2, 'x')</code> → <code>2</code></td></tr>
<tr><td><a name="fn-Muti3"></a><code>Muti3(V1, V2, V3: Variant; AForceNumber: Boolean = False): Variant</code></td><td>三个值的乘积，规则同 Muti。<br><code>Muti3(2, 3, 4)</code> → <code>24</code></td></tr>
<tr><td><a name="fn-Add"></a><code>Add(V1, V2: Variant; AForceNumber: Boolean = False): Variant</code></td><td>把是数的值相加，跳过不是数的值。没有一个是数时：AForceNumber 为 True 得 0，否则得 V1。<br><code>Add(1, 'x')</code> → <code>1</code></td></tr>
<tr><td><a name="fn-Add3"></a><code>Add3(V1, V2, V3: Variant; AForceNumber: Boolean = False): Variant</code></td><td>三个值相加，规则同 Add。<br><code>Add3(1, 'x', 2)</code> → <code>3</code></td></tr>
<tr><td><a name="fn-Add4"></a><code>Add4(V1, V2, V3, V4: Variant; AForceNumber: Boolean = False): Variant</code></td><td>四个值相加，规则同 Add。<br><code>Add4(1, 2, 3, 4)</code> → <code>10</code></td></tr>
<tr><td><a name="fn-GetPropValue"></a><code>GetPropValue(const APropCode: string): string</code></td><td>数据项填写的原始文字；没有这个数据项时为空文字。</td></tr>
</table>

<a name="funcs-table"></a><h3>数据表函数</h3>
<p>对文档一张数据表的记录求和或列出，只用于文档预览的报表。TableCode 是数据表代码（区分大小写），没有这张表时结果为空文字。明细表只算主表当前记录下的记录。</p>
<ul>
<li><b>按列过滤</b>（FilterField、FilterValue）：FilterField 为空时取全部记录；否则取该列的值等于 FilterValue 的记录（数按大小比较，文字区分大小写）。</li>
<li><b>按表达式过滤</b>（FilterExpr）：对每条记录计算，结果为不等于 0 的整数、True，或文字“是”“true”“yes”时取这条记录；表达式中可以直接写本表的列代码和 <code>No#</code>。为空时取全部记录。</li>
<li><b>记录表达式</b>（RecordExpr）：求和时对每条记录计算，数直接相加，文字读成数相加，读不成数或出错时加 0；列出时是一段带方括号表达式的文字，每条记录得一行，出错的表达式写成“?”。</li>
</ul>
<table border="1" cellspacing="0">
<tr><th>函数</th><th>作用</th></tr>
<tr><td><a name="fn-SumFieldAll"></a><code>SumFieldAll(const TableCode: string; const SumFieldCode: string): Double</code></td><td>全部记录该列的和。例：<code>SumFieldAll('T1', 'JE')</code></td></tr>
<tr><td><a name="fn-SumField"></a><code>SumField(const TableCode: string; const SumFieldCode, FilterField, FilterValue: string): Double</code></td><td>按列过滤后该列的和。</td></tr>
<tr><td><a name="fn-SumFieldWithFilter"></a><code>SumFieldWithFilter(const TableCode: string; const SumFieldCode, FilterExpr: string): Double</code></td><td>按表达式过滤后该列的和。例：<code>SumFieldWithFilter('T1', 'JE', 'SL &gt; 0')</code></td></tr>
<tr><td><a name="fn-SumAllRecords"></a><code>SumAllRecords(const TableCode: string; const RecordExpr, FilterField, FilterValue: string): Double</code></td><td>全部记录的记录表达式之和；后两个参数必须写，不起作用。</td></tr>
<tr><td><a name="fn-SumRecords"></a><code>SumRecords(const TableCode: string; const RecordExpr, FilterField, FilterValue: string): Double</code></td><td>按列过滤后记录表达式之和。例：<code>SumRecords('T1', 'SL * DJ', 'LB', '材料')</code></td></tr>
<tr><td><a name="fn-SumRecordsWithFilter"></a><code>SumRecordsWithFilter(const TableCode: string; const RecordExpr, FilterExpr: string): Double</code></td><td>按表达式过滤后记录表达式之和。</td></tr>
<tr><td><a name="fn-ListFieldAll"></a><code>ListFieldAll(const TableCode: string; const ListFieldCode: string): string</code></td><td>全部记录该列的值，每条一行。</td></tr>
<tr><td><a name="fn-ListField"></a><code>ListField(const TableCode: string; const ListFieldCode, FilterField, FilterValue: string): string</code></td><td>按列过滤后该列的值，每条一行。</td></tr>
<tr><td><a name="fn-ListFieldWithFilter"></a><code>ListFieldWithFilter(const TableCode: string; const SumFieldCode, FilterExpr: string): Double</code></td><td>按表达式过滤后该列的值，每条一行（结果是文字，不是声明写的数）。</td></tr>
<tr><td><a name="fn-ListAllRecords"></a><code>ListAllRecords(const TableCode: string; const RecordExpr: string): string</code></td><td>全部记录各得一行。例：<code>ListAllRecords('RY', '[XM]（[ZW]）')</code></td></tr>
<tr><td><a name="fn-ListRecords"></a><code>ListRecords(const TableCode: string; const RecordExpr, FilterField, FilterValue: string): string</code></td><td>按列过滤后各得一行。</td></tr>
<tr><td><a name="fn-ListRecordsWithFilter"></a><code>ListRecordsWithFilter(const TableCode: string; const RecordExpr, FilterExpr: string): string</code></td><td>按表达式过滤后各得一行。</td></tr>
</table>

<a name="funcs-template"></a><h3>模板函数</h3>
<p>报表模板可以自带函数：每个函数有名字、参数表和一个表达式作为函数体，参数是任意类型的值。模板函数和上面的函数一样调用，也可以作为 InsertNo 的序号函数。</p>

<a name="rich"></a><h2>格式化文本编辑器</h2>
<p>在预览中编辑格式化文本对象时打开。上方两页：“预览”页显示表达式换成值以后的样子（只读），“模板”页编辑模板本身。下方“模板参数”列出文档的变量。</p>
<table border="1" cellspacing="0">
<tr><th>命令</th><th>作用</th></tr>
<tr><td>打开</td><td>读入一个 RTF 文件（*.rtf）作为模板。</td></tr>
<tr><td>保存</td><td>把模板另存为 RTF 文件；无论选择哪种类型，扩展名都改为 .rtf。</td></tr>
<tr><td>撤销</td><td>撤销上一步编辑。</td></tr>
<tr><td>字体</td><td>在字体对话框中设置选中文字的字体。</td></tr>
<tr><td>字体名、字号</td><td>设置选中文字的字体和字号（字号可直接输入整数后按回车）。</td></tr>
<tr><td>B、I、U</td><td>粗体、斜体、下划线。</td></tr>
<tr><td>左、中、右、齐</td><td>段落左对齐、居中、右对齐、两端对齐。</td></tr>
<tr><td>•</td><td>项目符号：给所选段落加上或去掉。</td></tr>
<tr><td>标尺</td><td>三个三角形标记：上面的是首行缩进，左下的是其余各行的左缩进，右下的是右缩进。拖动标记，松开后作用于光标所在的段落。</td></tr>
<tr><td>F1</td><td>打开本帮助。</td></tr>
</table>
<ul>
<li>工具栏随光标所在文字变化，显示它的字体、字号、样式和对齐。</li>
<li>在“模板”页，双击“模板参数”中的一行，把“[代码]”插入模板光标处；单击模板中方括号里的文字，表格定位到这个变量。</li>
<li>模板用到的变量正常显示，可以改它的值；没用到的变量显示为灰色。右键菜单“显示所有代码”取消勾选后，只列出打开编辑器以来模板用过的变量。</li>
<li>停止输入 1 秒后重新查找模板用到的变量；改了模板或变量的值，切换到“预览”页时重新生成预览。</li>
<li>“预览”页中，出错的表达式保留自身的文字（不带括号），底部用红字显示原因；值本身又含有方括号时不再计算；值为格式化文本（以“{\rtf”开头）的变量按它自己的格式插入。</li>
</ul>

<a name="memo"></a><h2>模板文字编辑器</h2>
<p>编辑数据项的表达式（“设置表达式”）、表格单元格和预览中的文本对象时打开。上方三种模式：</p>
<table border="1" cellspacing="0">
<tr><th>模式</th><th>作用</th></tr>
<tr><td>预览模式</td><td>只读，显示模板计算后的文字。</td></tr>
<tr><td>模板模式</td><td>编辑模板；停止输入 1 秒后计算。</td></tr>
<tr><td>参数值模式</td><td>模板正好是一个变量（如 <code>[金额]</code>）且这个变量可以修改时可用：直接输入变量的值，立即写入文档。</td></tr>
</table>
<p>表达式出错时，上方用红字显示原因，改正后消失。下方“模板参数”的用法同格式化文本编辑器。</p>

<a name="errors"></a><h2>限制与错误信息</h2>
<p>表达式不能读写文件、启动程序或访问网络。为防止失控，计算有以下限制：</p>
<table border="1" cellspacing="0">
<tr><th>限制</th><th>超出时</th></tr>
<tr><td>一个表达式最长 65,536 个字符</td><td>表达式过长</td></tr>
<tr><td>括号、运算符和函数调用最多嵌套 200 层</td><td>表达式嵌套过深</td></tr>
<tr><td>一次计算最多 1,000,000 步</td><td>计算步数超出限制</td></tr>
<tr><td>函数调用函数最多 64 层</td><td>函数调用嵌套过深</td></tr>
<tr><td>一段文字最长 16,777,216 个字符</td><td>文本过长</td></tr>
</table>
<table border="1" cellspacing="0">
<tr><th>错误信息</th><th>原因</th></tr>
<tr><td>表达式为空</td><td>括号里只有空白。</td></tr>
<tr><td>语法错误 (第 n 个字符)</td><td>写法不对，n 是出错的位置。</td></tr>
<tr><td>字符串没有结束</td><td>单引号没有配对。</td></tr>
<tr><td>未知的函数</td><td>没有这个函数，检查拼写。</td></tr>
<tr><td>函数 X 的参数个数不正确</td><td>参数比声明的少或多。</td></tr>
<tr><td>未知的名称</td><td>没有这个变量：数据项代码写错，或不在绑定数据表的带区中使用列代码。</td></tr>
<tr><td>类型不匹配</td><td>不能读成数的文字参与了计算或与数比较。</td></tr>
<tr><td>除数为零、数值溢出、数值超出范围</td><td>计算结果无法表示；需要时改用 FDiv。</td></tr>
</table>
<p><a href="#top">回到目录</a></p>
</body></html>)HTML");
}
