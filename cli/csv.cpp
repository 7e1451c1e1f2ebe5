/*
 * Reads the header line of a CSV input and splits its rows, for callers that copy rows through and
 * need only the values of chosen columns. ReadHeaderLine goes first, because it leaves the input
 * standing at the first data row. Its header then gives the delimiter, and SplitCsv cuts header
 * and rows alike with it. CsvColumn turns a column given by the user into an index into those
 * fields. Nothing is kept between calls.
 */
#include "cli/csv.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cctype>

#include <CLI/CLI.hpp>

#include "calculator/file_io.h"
#include "cli/lines.h"
#include "cli/output.h"
#include "cli/platform.h"
#include "cli/system.h"

namespace cli {

// Returns the header without its line end, which goes to `end` so that output can repeat it; `end`
// is empty when the input stops first. Bytes read past the header must not be lost: a regular file
// is sought back, other input hands them over in `rest`.
std::string ReadHeaderLine(int fd, std::string_view source, std::string& rest, std::string& end) {
  const bool file = IsRegularFile(fd);
  const off_t start = file ? ::lseek(fd, 0, SEEK_CUR) : -1;
  std::string bytes;
  std::size_t scanned = 0;
  bool eof = false;
  for (;;) {
    const std::size_t at = bytes.find_first_of("\r\n", scanned);
    // A CR at the end of what was read may have its LF in the next read.
    if (at != std::string::npos && (bytes[at] == '\n' || at + 1 < bytes.size() || eof)) {
      std::string header = bytes.substr(0, at);
      // For "x,y\r\n" read from offset 0, `at` is 3 and `after` is 5, so the next read starts at
      // byte 5.
      const std::size_t after = at + ((bytes[at] == '\r' && at + 1 < bytes.size() && bytes[at + 1] == '\n') ? 2 : 1);
      end = bytes.substr(at, after - at);
      if (file && start >= 0) {
        ::lseek(fd, start + static_cast<off_t>(after), SEEK_SET);
      } else {
        rest = bytes.substr(after);
      }
      // Removed only after the seek offset is computed, since that offset counts these three bytes
      // too.
      if (header.starts_with("\xEF\xBB\xBF")) header.erase(0, 3);
      return header;
    }
    if (eof) {
      end.clear();
      std::string header = bytes;
      if (header.starts_with("\xEF\xBB\xBF")) header.erase(0, 3);
      return header;
    }
    if (bytes.size() > kMaxLineBytes) throw RunError(std::string(source) + ": Line 1 is too long");
    scanned = bytes.size();
    char block[65536];
    const long long n = ReadSome(fd, block, sizeof block);
    if (n < 0) {
      // An interrupted read is retried unless a stop signal has arrived.
      if (errno == EINTR) {
        if (const int signal = StopSignal()) throw Stopped(signal);
        continue;
      }
      throw RunError(std::string(source) + ": " + ErrnoMessage(errno));
    }
    if (n == 0) eof = true;
    bytes.append(block, static_cast<std::size_t>(n));
  }
}

char CsvDelimiter(std::string_view header) {
  if (header.find(',') != std::string_view::npos) return ',';
  if (header.find('\t') != std::string_view::npos) return '\t';
  if (header.find(';') != std::string_view::npos) return ';';
  // A header of one column has no delimiter to find.
  return ',';
}

// Returns false on bad quoting, and `fields` then holds only the fields before the bad one. An
// empty line gives one empty field.
bool SplitCsv(std::string_view line, char delimiter, std::vector<std::string>& fields) {
  fields.clear();
  std::size_t i = 0;
  for (;;) {
    std::string field;
    if (i < line.size() && line[i] == '"') {
      ++i;
      for (;;) {
        if (i >= line.size()) return false;  // open quote
        if (line[i] == '"') {
          if (i + 1 < line.size() && line[i + 1] == '"') {
            // A doubled quote stands for one: "a""b" in quotes reads as a"b.
            field.push_back('"');
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        field.push_back(line[i++]);
      }
      if (i < line.size() && line[i] != delimiter) return false;
    } else {
      const std::size_t next = line.find(delimiter, i);
      field.assign(line.substr(i, next == std::string_view::npos ? std::string_view::npos : next - i));
      i = next == std::string_view::npos ? line.size() : next;
    }
    // Blanks around a field are not part of it.
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!field.empty() && blank(field.back()) && field.back() != delimiter) field.pop_back();
    std::size_t lead = 0;
    while (lead < field.size() && blank(field[lead]) && field[lead] != delimiter) ++lead;
    fields.push_back(field.substr(lead));
    if (i >= line.size()) return true;
    // After a trailing delimiter the loop runs once more, so "a," gives "a" and an empty field.
    ++i;  // the delimiter
  }
}

// An exact name wins over one differing in case, and a name over a number; among duplicates the
// first wins.
std::size_t CsvColumn(const std::vector<std::string>& names, const std::string& wanted, const char* option) {
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i] == wanted) return i;
  }
  const auto lower = [](std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
  };
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (lower(names[i]) == lower(wanted)) return i;
  }
  // At most five digits, so stoul cannot overflow. With two columns "2" gives index 1, while "0"
  // and "3" are refused.
  if (!wanted.empty() && wanted.size() < 6 &&
      std::all_of(wanted.begin(), wanted.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    const std::size_t n = std::stoul(wanted);
    if (n >= 1 && n <= names.size()) return n - 1;
  }
  std::string list;
  for (const std::string& name : names) list += (list.empty() ? "" : ", ") + ShownText(name);
  throw CLI::ValidationError(std::string(option) + " " + ShownText(wanted) + ": the header has no such column (" +
                             std::to_string(names.size()) + ": " + list + ")");
}

}  // namespace cli
