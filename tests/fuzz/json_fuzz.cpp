// Fuzz target: any text given to the JSON reader ends in a tree, null or EJSONParseError,
// never a crash, a hang or a stack overflow; the accessors of what it builds never crash.
#include "json.h"

#include <cstdint>

namespace {

void visit(const TJSON& node)
{
    try {
        node.AsDateTime();
    } catch (const Exception&) {
    }
    try {
        node.AsFloat();
    } catch (const Exception&) {
    }
    for (const auto& element : node)
        visit(*element);
    for (int i = 0; node.Items() && i < node.Items()->Count(); ++i)
        visit(*node.Items()->Node(i));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    try {
        if (auto root = TJSON::Parse(QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size))))
            visit(*root);
    } catch (const EJSONParseError&) {
    }
    return 0;
}
