// kq742-tool records: test record files (.TRF732).
#pragma once

#include <string>

#include "core/record_file.h"
#include "tools/subcommand.h"

namespace kq::tools {

// kq742-tool records ACTION ARGS...: the actions are listed in records_command.cpp.
int RunRecords(Args args, std::ostream& out, std::ostream& err);

// Reads and loads a record file as the record window opens one. A refusal or a read error goes
// to `err` and gives false; warnings (a file of another version, damaged bytes passed over,
// chunks left out of the index) go to `err` too and the load goes on.
bool LoadRecordsForTool(const std::string& path, RecordStore& store, std::ostream& err);

}  // namespace kq::tools
