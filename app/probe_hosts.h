// The hosts the cell connection task probes to see whether the Internet
// answers.
//
// Four hosts, tried in order: the web portal's own host first, then three
// public web sites that answer a plain HTTP/1.1 HEAD request with 200 or a
// redirect. Each can be replaced in "app_cfg.txt" with the keys
// CELL_PROBE_HOST1 to CELL_PROBE_HOST4 (a host name or an http:// URL). A
// value that is empty, holds a blank or a control character, or starts with
// "-" (curl would read it as an option) is ignored with a warning and the
// default stays. Stateless; the task loads the list once when it starts.
#pragma once

#include <string>
#include <vector>

constexpr int kProbeHostCount = 4;

std::vector<std::string> DefaultProbeHosts();

// The defaults with the settings of "app_cfg.txt" applied; the defaults
// alone when the file cannot be read.
std::vector<std::string> LoadProbeHosts();

// Whether a setting value can be given to curl as its URL argument.
bool IsUsableProbeHost(const std::string& host);
