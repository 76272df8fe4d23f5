// The event records a data file manager has written, for tests of the
// modules that record events.
#pragma once

#include <vector>

#include "datalog/data_file_manager.h"
#include "datalog/log_records.h"

// Every event record in the manager's current event files, in file order; a
// damaged record fails the calling test.
std::vector<EventRecord> RecordedEvents(const DataFileManager& manager);
