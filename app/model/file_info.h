// Short texts about a file for the dialogs that describe the document's file.
#pragma once

#include <string>

// The size of an existing file: below 1024 bytes the number and "bytes", from 1,048,576 bytes
// on whole megabytes and " MB", otherwise whole kilobytes and "KB" (the texts of "IE_bytes" and
// "IE_KB"); withLabel puts the text of "IE_FileSize" and ": " first. A missing or empty file
// gives fallback.
std::string FileSizeText(const std::string& file, const std::string& fallback, bool withLabel = false);
