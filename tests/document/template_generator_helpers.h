// A large dictionary template and a large bill of quantities made on the fly for tests and
// benchmarks (never stored in the repository).
#pragma once

#include <QByteArray>

namespace doctest {

// A template with `items` items and `tables` tables spread over chapters of 100 items each
// (the tables of a chapter follow its items); every table has eight columns. Item codes are
// "G" + five digits, table codes "T" + four digits, column codes "C1" to "C8".
QByteArray GenerateTemplate(int items = 5000, int tables = 200);

// A tender bill of quantities (UTF-8) with `items` "清单项子目" under one section, one unit and
// one list, each holding a code, a name, a quantity and a description padded so that the whole
// file comes to about `bytes` bytes. Item n has the code "04" + ten digits of n.
QByteArray GenerateBill(int items, qsizetype bytes);

} // namespace doctest
