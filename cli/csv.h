// CSV input for the verbs that read records: a header line, fields split as
// RFC 4180 has them (quotes, "" for a quote inside), each record on one line.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace cli {

// Reads the first line of `fd` (the header) and returns it without its
// line end, a UTF-8 BOM at its start dropped. From a regular file the
// offset is left right after it; from a pipe the bytes read past it go to
// `rest` (to be read first). `end` gets its line end ("\r\n", "\n", "\r",
// or "" at the input's end). Throws RunError when reading fails or the
// line is longer than the line cap.
std::string ReadHeaderLine(int fd, std::string_view source, std::string& rest, std::string& end);

// The delimiter of a header: a comma, else a TAB or a semicolon when the
// header has one and no comma.
char CsvDelimiter(std::string_view header);

// Splits a line into its fields, unquoted. False when a quote is left open
// or something other than the delimiter follows a closing quote.
bool SplitCsv(std::string_view line, char delimiter, std::vector<std::string>& fields);

// The index of a column given by its header name (exact, else ignoring
// ASCII case) or its number from 1; throws CLI::ValidationError naming
// `option` and the header's columns when there is none.
std::size_t CsvColumn(const std::vector<std::string>& names, const std::string& wanted, const char* option);

}  // namespace cli
