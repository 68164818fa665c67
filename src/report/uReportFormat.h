// Names and limits of the report template file (see doc/formats/report-template.md): one
// place for every element and attribute the reader and the writer share.
#pragma once

#include <QtGlobal>

namespace ReportFormat {

// The top element and its attributes.
inline constexpr char RootElement[] = "Report";
inline constexpr char VersionAttr[] = "Version"; // format version, a whole number
inline constexpr char TitleAttr[] = "Title"; // the report's title
inline constexpr int CurrentVersion = 1; // written by this program; newer files are refused

// Report variables: <Variables><Variable Name= Type= Value=/></Variables>.
inline constexpr char VariablesElement[] = "Variables";
inline constexpr char VariableElement[] = "Variable";
inline constexpr char TypeAttr[] = "Type"; // absent: the variable has no value
inline constexpr char ValueAttr[] = "Value"; // the value as text in the number form of the program
// Variable types.
inline constexpr char TypeNull[] = "Null";
inline constexpr char TypeString[] = "String";
inline constexpr char TypeInteger[] = "Integer"; // 64-bit whole number
inline constexpr char TypeFloat[] = "Float"; // general number format, "." decimal point
inline constexpr char TypeBoolean[] = "Boolean"; // "true" or "false"
inline constexpr char TypeDateTime[] = "DateTime"; // "yyyy-mm-dd" or "yyyy-mm-dd hh:nn:ss"

// Template functions: <Functions><Function Name= Params= Expr=/></Functions>.
inline constexpr char FunctionsElement[] = "Functions";
inline constexpr char FunctionElement[] = "Function";
inline constexpr char ParamsAttr[] = "Params"; // parameter names separated by ","
inline constexpr char ExprAttr[] = "Expr"; // the body: one expression over the parameters

// Every object element (Page, Band, a view class) carries its name; other attributes are
// the object's properties, written only where they differ from the class's defaults.
inline constexpr char NameAttr[] = "Name";

// Limits that keep a hostile file from exhausting memory or time.
inline constexpr qsizetype MaxFileBytes = 32 * 1024 * 1024; // bytes as stored
inline constexpr int MaxNodes = 1000000; // elements and attributes of the whole document
inline constexpr int MaxDepth = 64; // elements inside each other

} // namespace ReportFormat
