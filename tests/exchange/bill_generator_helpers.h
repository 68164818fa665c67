// Generated bill-of-quantities content for tests and benchmarks: N bills under one single and
// one unit project, each with 2 features, 1 work content, 5 composition lines and 8 resource
// details.
#pragma once

#include "uZtbData.h"

namespace exchange_test {

// Fills the (initialised) module with a file of kind `kind` ("ZBQD" or "TBQD") holding `bills`
// bills; a tender list carries no analysis rows.
void GenerateBills(exchange::TdmlZtb& ztb, const QString& kind, int bills);

} // namespace exchange_test
