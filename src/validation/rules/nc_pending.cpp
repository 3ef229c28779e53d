// NC rule blocks whose checks are not written yet: each contributes no
// findings, so the blocks around them keep their places in the run order.

#include "validation/rules/nc_internal.h"

namespace wren::validation::nc_detail {

void check_security_analysis_results(const NcRun&) {}

}  // namespace wren::validation::nc_detail
