// A large dictionary template made on the fly for tests and benchmarks (never stored in the
// repository): chapters of items of every data type and tables with columns.
#pragma once

#include <QByteArray>

namespace doctest {

// A template with `items` items and `tables` tables spread over chapters of 100 items each
// (the tables of a chapter follow its items); every table has eight columns. Item codes are
// "G" + five digits, table codes "T" + four digits, column codes "C1" to "C8".
QByteArray GenerateTemplate(int items = 5000, int tables = 200);

} // namespace doctest
