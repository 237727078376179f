// quarrix-cli search: placeholder until the query parser exists.
#include "tools/quarrix_cli/commands.h"

namespace quarrix_cli {

CliResult<void> run_search(const SearchArgs& args, std::ostream& out) {
    (void)out;
    QX_TRY(open_existing_index(args.index));
    return Err{failure("search: no query parser yet")};
}

}  // namespace quarrix_cli
