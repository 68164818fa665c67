// Shared by the document model tests: readable Qt texts in failures, fixture paths, and the
// dictionary's tree as text.
#pragma once

#include "uDmlData.h"

#include <QString>
#include <ostream>

inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace doctest {

// A file of tests/data/document.
inline QString FixturePath(const QString& name)
{
    return QStringLiteral(TENVORA_TEST_DATA "/document/") + name;
}

// One line per row below the root, indented two blanks per level: class, code, name and
// chapter serial ("Zj|名称|章节序号值" for chapters).
QString DumpTree(TDmlData& data);

// The content of a text file (UTF-8), empty when it cannot be read.
QString ReadText(const QString& path);

} // namespace doctest
