/*
 * Keeps the single rules pointer, null until a caller assigns it through the returned reference.
 */
#include "uFeeTableRules.h"

std::shared_ptr<IFeeTableRules>& FeeTableRules()
{
    static std::shared_ptr<IFeeTableRules> rules;
    return rules;
}
