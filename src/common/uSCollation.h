// The one collation of sorted string keys: Chinese (zh_CN) and case-sensitive, kept in one
// place so that every sorted list, sort field and search orders texts the same way.
#pragma once

#include <QStringView>

// Three-way comparison of two texts: negative when `a` sorts before `b`, 0 only when the
// texts are identical, positive otherwise. Texts the collation ranks equal (ignorable
// characters, different normal forms) are ordered by their UTF-16 code units, so the
// order is total and equal means identical. Usable from any thread.
int CompareCollated(QStringView a, QStringView b);
