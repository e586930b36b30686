// Reading tables that the gateway wrote as a chain (kelvara/stdfuncs/hdf_gateway.h): listings
// hide the continuation parts and readers join them back into one table.
#pragma once

#include <string>
#include <vector>

#include "platform/runtime/value.h"

namespace kelvara {

// True when the attached vdata is a continuation part.
bool isChainPart(double vdataId);
// True when the vdata `ref` of the file is a continuation part (attaches it briefly).
bool isChainPartRef(double fileId, double ref);

// An attached table (its head) with its continuation parts attached for reading; the parts are
// detached when this goes out of scope, the head is the caller's.
class ChainedTable {
  public:
    ChainedTable(double fileId, double headId);
    ~ChainedTable();
    ChainedTable(const ChainedTable&) = delete;
    ChainedTable& operator=(const ChainedTable&) = delete;
    // The head first, then the parts in chain order.
    const std::vector<double>& ids() const { return ids_; }
    bool chained() const { return ids_.size() > 1; }
    // The comma-separated field list of one vdata and its count (-1 when it cannot be read).
    static std::pair<std::string, double> fieldsOf(double vdataId);

  private:
    std::vector<double> ids_;
};

}  // namespace kelvara
